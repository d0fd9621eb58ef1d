#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/features/cloud/data/cloud_auth_client.h"
#include "core/platform/time/clock.h"
#include "server/postgres/pg_database.h"

namespace quorvane::cloud_server {

// The keys of the `signing_keys` table, one per kind of token.
struct SigningKeys {
  std::vector<std::uint8_t> id;
  std::vector<std::uint8_t> custom;
  std::vector<std::uint8_t> attestation;

  // Reads the keys `init` made; throws PgException, or std::runtime_error when one is missing.
  static SigningKeys load(pg::PgConnection& connection);
};

// The ID, custom and attestation tokens of the cloud server: HS256 JWTs as the embedded backend signs them, with
// the keys every server process of one database shares, so each verifies every other's tokens. Checking a token
// needs no database. Thread-safe (immutable).
class ServerTokens {
 public:
  static constexpr std::int64_t kLifetimeSeconds = 3600;
  static constexpr const char* kIssuer = "https://auth.quorvane-server.invalid";

  // `clock`: the installed clock when null.
  explicit ServerTokens(SigningKeys keys, std::shared_ptr<Clock> clock = nullptr);

  cloud::CloudIdTokenResult mintIdToken(const cloud::CloudAuthUser& user, const std::string& signInProvider) const;
  // The uid ("sub") of an unexpired ID token signed with this database's key; none for anything else.
  std::optional<std::string> verifyIdToken(std::string_view token) const;
  // When an ID token that `verifyIdToken` accepts expires (seconds since the epoch); none for anything else.
  std::optional<std::int64_t> idTokenExpiry(std::string_view token) const;

  std::string mintCustomToken(const std::string& uid) const;
  std::optional<std::string> verifyCustomToken(std::string_view token) const;

  // An attestation token for the app id, with its expiry (µs since the epoch).
  std::pair<std::string, std::int64_t> mintAttestationToken(const std::string& appId) const;
  bool verifyAttestationToken(std::string_view token) const;

 private:
  std::int64_t nowSeconds() const;
  std::optional<std::string> verifiedSubject(std::string_view token, const std::vector<std::uint8_t>& key,
                                             const char* audience, const char* subjectClaim) const;

  SigningKeys keys_;
  std::shared_ptr<Clock> clock_;
};

}  // namespace quorvane::cloud_server
