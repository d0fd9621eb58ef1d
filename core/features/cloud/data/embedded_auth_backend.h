#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/features/cloud/data/cloud_auth_client.h"
#include "core/features/cloud/data/cloud_token_claims.h"
#include "core/features/cloud/data/embedded_cloud.h"
#include "core/platform/json/json_value.h"

namespace quorvane::cloud {

// The authentication service of the embedded cloud: anonymous accounts and the
// local member in the cloud database, and the tokens that vouch for them.
// ID, custom and attestation tokens are JWTs signed with a key that lives in
// this process's memory only, so no token outlives the process; refresh
// tokens are random and the database keeps only their SHA-256.
class EmbeddedAuthBackend {
 public:
  static constexpr std::int64_t kTokenLifetimeMicros = 3'600'000'000;

  // `memberLogin` names the local member (see memberLoginFromEnvironment).
  EmbeddedAuthBackend(std::shared_ptr<EmbeddedCloud> cloud, std::string memberLogin);

  // QUORVANE_CLOUD_MEMBER when set (two instances, two accounts), else the
  // login name of the user running the process.
  static std::string memberLoginFromEnvironment();

  EmbeddedCloud& cloud() { return *cloud_; }
  const std::string& memberLogin() const { return memberLogin_; }

  CloudAuthUser createAnonymousAccount();
  // The member with provider "password" and a verified address, made on first need.
  CloudAuthUser localMember();
  std::optional<CloudAuthUser> account(const std::string& uid);

  std::string mintCustomToken(const std::string& uid);
  // The account a custom token names; invalid-custom-token for a tampered,
  // expired or foreign token, user-not-found for an account that is gone.
  CloudAuthUser accountForCustomToken(std::string_view token);

  std::string issueRefreshToken(const std::string& uid, const std::string& signInProvider);
  // The account and sign-in provider behind a refresh token; none when unknown.
  std::optional<std::pair<CloudAuthUser, std::string>> accountForRefreshToken(const std::string& token);
  void revokeRefreshToken(const std::string& token);

  CloudIdTokenResult mintIdToken(const CloudAuthUser& user, const std::string& signInProvider);
  // The claims of an ID token this process issued that has not expired.
  std::optional<nlohmann::json> verifyIdToken(std::string_view token);

  // An attestation token for the app id, with its expiry (µs since the epoch).
  std::pair<std::string, std::int64_t> mintAttestationToken(const std::string& appId);
  bool verifyAttestationToken(std::string_view token);

 private:
  std::optional<nlohmann::json> verifiedUnexpired(std::string_view token, const char* audience);
  // How this backend mints a token for `audience` now.
  CloudTokenMint tokenMint(const char* audience) const;

  std::shared_ptr<EmbeddedCloud> cloud_;
  std::string memberLogin_;
  std::vector<std::uint8_t> key_;
};

}  // namespace quorvane::cloud
