/*
 * Builds and signs the claims of HS256 tokens, and hands back the claims of a received token once
 * its signature, audience and times have passed. Times inside a token are whole seconds, as is the
 * clock they are checked against, while the expiry given to callers of the minting functions is in
 * microseconds. cloudTokenText reads single text claims from such a set.
 */
#include "core/features/cloud/data/cloud_token_claims.h"

#include "core/features/cloud/data/hs256_jwt.h"

namespace quorvane::cloud {

CloudIdTokenResult mintCloudIdToken(const CloudTokenMint& mint, const CloudAuthUser& user,
                                    const std::string& signInProvider) {
  const auto expires = mint.nowSeconds + mint.lifetimeSeconds;
  nlohmann::json identities = nlohmann::json::object();
  // An account without an email keeps "identities" as an empty object rather than losing the
  // claim.
  if (user.email) identities["email"] = nlohmann::json::array({*user.email});
  nlohmann::json claims{{"iss", mint.issuer},
                        {"aud", mint.audience},
                        {"sub", user.uid},
                        {"user_id", user.uid},
                        {"iat", mint.nowSeconds},
                        {"auth_time", mint.nowSeconds},
                        {"exp", expires},
                        {"firebase", {{"sign_in_provider", signInProvider}, {"identities", identities}}}};
  if (user.email) {
    claims["email"] = *user.email;
    claims["email_verified"] = user.emailVerified;
  }
  if (user.displayName) claims["name"] = *user.displayName;
  CloudIdTokenResult result;
  // Signed before the claims are moved into the result; afterwards there would be nothing left
  // here to sign.
  result.token = signHs256Jwt(claims, mint.key);
  result.claims = std::move(claims);
  // Minted at second 1,000 for 3,600 seconds, a token expires at 4,600, given here as
  // 4,600,000,000 µs.
  result.expirationMicros = expires * 1'000'000;
  result.signInProvider = signInProvider;
  return result;
}

std::pair<std::string, std::int64_t> mintCloudSubjectToken(const CloudTokenMint& mint, const char* claim,
                                                           const std::string& subject) {
  const auto expires = mint.nowSeconds + mint.lifetimeSeconds;
  return {signHs256Jwt({{"iss", mint.issuer},
                        {"aud", mint.audience},
                        {claim, subject},
                        {"iat", mint.nowSeconds},
                        {"exp", expires}},
                       mint.key),
          expires * 1'000'000};
}

std::optional<nlohmann::json> verifiedCloudTokenClaims(std::string_view token, const std::vector<std::uint8_t>& key,
                                                       std::string_view audience, std::int64_t nowSeconds,
                                                       std::optional<std::int64_t> lifetimeSeconds) {
  auto claims = verifyHs256Jwt(token, key);
  if (!claims || !claims->is_object()) return std::nullopt;
  const auto aud = claims->find("aud");
  const auto exp = claims->find("exp");
  // The type is tested before get_ref, which throws on any other type. An "aud" that is an array
  // is refused, even when it lists the audience.
  if (aud == claims->end() || !aud->is_string() || aud->get_ref<const std::string&>() != audience ||
      exp == claims->end() || !exp->is_number_integer()) {
    return std::nullopt;
  }
  const auto expires = exp->get<std::int64_t>();
  // The expiry second itself is too late: a token with "exp" 4,600 passes at 4,599 and fails at
  // 4,600.
  if (nowSeconds >= expires) return std::nullopt;
  if (!lifetimeSeconds) return claims;
  // With the clock at 1,000, an issue time of 1,060 still passes and 1,061 does not.
  const auto iat = claims->find("iat");
  if (iat == claims->end() || !iat->is_number_integer()) return std::nullopt;
  const auto issued = iat->get<std::int64_t>();
  // Issued after 1970 and no later than it expires, so the difference cannot overflow.
  if (issued < 0 || issued > nowSeconds + kCloudTokenClockSkewSeconds || issued > expires ||
      expires - issued > *lifetimeSeconds) {
    return std::nullopt;
  }
  return claims;
}

std::optional<std::string> cloudTokenText(const nlohmann::json& claims, const char* claim) {
  const auto found = claims.find(claim);
  if (found == claims.end() || !found->is_string() || found->get_ref<const std::string&>().empty()) return std::nullopt;
  return found->get<std::string>();
}

}  // namespace quorvane::cloud
