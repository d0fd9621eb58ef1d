#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/features/cloud/data/cloud_auth_client.h"
#include "core/features/cloud/domain/cloud_auth_user.h"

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
// The claims of a token signed with `key` for `audience`, unexpired at `nowSeconds`; none for anything else.
std::optional<nlohmann::json> verifiedCloudTokenClaims(std::string_view token, const std::vector<std::uint8_t>& key,
                                                       std::string_view audience, std::int64_t nowSeconds);
// The text of a claim, when the claims hold one that is not empty.
std::optional<std::string> cloudTokenText(const nlohmann::json& claims, const char* claim);

}  // namespace quorvane::cloud
