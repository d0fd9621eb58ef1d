#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/features/cloud/data/cloud_auth_client.h"
#include "core/features/cloud/domain/cloud_auth_user.h"
#include "core/platform/json/json_value.h"

namespace quorvane::cloud {

// The HS256 tokens the app's backends (the embedded backend, the cloud server) mint: who issues them, for which
// audience, with which key, when, and for how long. Each kind of token has its own audience, so one kind never
// passes for another.
struct CloudTokenMint {
  std::string issuer;
  std::string audience;
  const std::vector<std::uint8_t>& key;
  std::int64_t nowSeconds = 0;
  std::int64_t lifetimeSeconds = 0;
};

// An ID token of `user`: "sub" and "user_id" the uid, "firebase.sign_in_provider" and "firebase.identities",
// "email" and "email_verified" and "name" when the account has them.
CloudIdTokenResult mintCloudIdToken(const CloudTokenMint& mint, const CloudAuthUser& user,
                                    const std::string& signInProvider);
// A token naming one subject under `claim` ("uid" in custom tokens, "sub" in attestation tokens); answers it with
// its expiry (µs since the epoch).
std::pair<std::string, std::int64_t> mintCloudSubjectToken(const CloudTokenMint& mint, const char* claim,
                                                           const std::string& subject);
// How far ahead of the checking clock a token's issue time may be: the servers of one cloud check each other's
// tokens, and their clocks differ a little.
constexpr std::int64_t kCloudTokenClockSkewSeconds = 60;

// The claims of a token signed with `key` for `audience`, unexpired at `nowSeconds`; none for anything else. With
// `lifetimeSeconds` (the life its kind is minted with; the cloud server's checks) also issued ("iat") no later
// than the clock skew ahead of now and living ("exp" less "iat") no longer than that, so that no token, however
// it was signed, is good for more than its life from now.
std::optional<nlohmann::json> verifiedCloudTokenClaims(std::string_view token, const std::vector<std::uint8_t>& key,
                                                       std::string_view audience, std::int64_t nowSeconds,
                                                       std::optional<std::int64_t> lifetimeSeconds = std::nullopt);
// The text of a claim, when the claims hold one that is not empty.
std::optional<std::string> cloudTokenText(const nlohmann::json& claims, const char* claim);

}  // namespace quorvane::cloud
