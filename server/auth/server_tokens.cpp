/*
 * Signs and checks three kinds of token, each with its own key and audience. `SigningKeys::load`
 * reads the keys from the database and throws unless all three are long enough; the constructor
 * takes them over, and minting and checking then work from that copy and the clock. A mint method
 * and its verify method must agree on key, audience and subject claim. The verify methods share
 * `verifiedSubject`, while `idTokenExpiry` repeats its steps to read one more claim.
 */
#include "server/auth/server_tokens.h"

#include <QByteArray>

#include <stdexcept>

#include "core/features/cloud/data/cloud_token_claims.h"
#include "core/platform/json/json_text.h"

namespace quorvane::cloud_server {

namespace {

constexpr const char* kIdAudience = "quorvane-server";
constexpr const char* kCustomAudience = "quorvane-server-custom";
constexpr const char* kAttestationAudience = "quorvane-server-attestation";


}  // namespace

SigningKeys SigningKeys::load(pg::PgConnection& connection) {
  const auto rows = connection.exec("SELECT purpose, key FROM signing_keys");
  SigningKeys keys;
  for (int row = 0; row < rows.rows(); ++row) {
    // bytea arrives in its hex text form: "\x" and two digits a byte.
    const auto text = rows.text(row, 1);
    // `substr(2)` drops the "\x" prefix, so "\x0aff" becomes the two bytes 0a and ff.
    const auto bytes = QByteArray::fromHex(QByteArray::fromStdString(text.substr(2)));
    std::vector<std::uint8_t> key(bytes.begin(), bytes.end());
    const auto purpose = rows.text(row, 0);
    // A purpose with no row leaves its key empty, and a row of another purpose is passed over.
    if (purpose == "id") keys.id = std::move(key);
    if (purpose == "custom") keys.custom = std::move(key);
    if (purpose == "attestation") keys.attestation = std::move(key);
  }
  constexpr std::size_t kMinKeyBytes = 32;
  // An absent key has size 0 and so fails the same test as a short one: 31 bytes throw, 32 pass.
  if (keys.id.size() < kMinKeyBytes || keys.custom.size() < kMinKeyBytes || keys.attestation.size() < kMinKeyBytes) {
    throw std::runtime_error("The database lacks the token signing keys; run `quorvane-server init`.");
  }
  return keys;
}

ServerTokens::ServerTokens(SigningKeys keys, std::shared_ptr<Clock> clock)
    : keys_(std::move(keys)), clock_(std::move(clock)) {}

std::int64_t ServerTokens::nowSeconds() const {
  // Whole seconds, rounded down: 1,999,999 µs gives 1. Without a clock of its own, the object
  // looks up the installed one at every call.
  return (clock_ ? clock_->nowMicros() : Clock::current().nowMicros()) / 1'000'000;
}

cloud::CloudIdTokenResult ServerTokens::mintIdToken(const cloud::CloudAuthUser& user,
                                                    const std::string& signInProvider) const {
  return cloud::mintCloudIdToken({kIssuer, kIdAudience, keys_.id, nowSeconds(), kLifetimeSeconds}, user, signInProvider);
}

std::optional<std::string> ServerTokens::verifiedSubject(std::string_view token, const std::vector<std::uint8_t>& key,
                                                         const char* audience, const char* subjectClaim) const {
  auto claims = cloud::verifiedCloudTokenClaims(token, key, audience, nowSeconds(), kLifetimeSeconds);
  if (!claims) return std::nullopt;
  // Emptied leaf first before they go: the JSON library's own destruction of an object allocates, and a failed
  // allocation in a destructor would end the server.
  const JsonRelease released(*claims);
  return cloud::cloudTokenText(*claims, subjectClaim);
}

std::optional<std::string> ServerTokens::verifyIdToken(std::string_view token) const {
  return verifiedSubject(token, keys_.id, kIdAudience, "sub");
}

std::optional<std::int64_t> ServerTokens::idTokenExpiry(std::string_view token) const {
  auto claims = cloud::verifiedCloudTokenClaims(token, keys_.id, kIdAudience, nowSeconds(), kLifetimeSeconds);
  if (!claims) return std::nullopt;
  const JsonRelease released(*claims);
  // Keeps this in step with `verifyIdToken`, which also gives none for a token without a "sub".
  if (!cloud::cloudTokenText(*claims, "sub")) return std::nullopt;
  const auto expiry = claims->find("exp");
  if (expiry == claims->end() || !expiry->is_number_integer()) return std::nullopt;
  return expiry->get<std::int64_t>();
}

std::string ServerTokens::mintCustomToken(const std::string& uid) const {
  // The uid goes under "uid", the claim `verifyCustomToken` reads; the expiry, second of the pair,
  // is dropped.
  return cloud::mintCloudSubjectToken({kIssuer, kCustomAudience, keys_.custom, nowSeconds(), kLifetimeSeconds}, "uid", uid)
      .first;
}

std::optional<std::string> ServerTokens::verifyCustomToken(std::string_view token) const {
  return verifiedSubject(token, keys_.custom, kCustomAudience, "uid");
}

std::pair<std::string, std::int64_t> ServerTokens::mintAttestationToken(const std::string& appId) const {
  return cloud::mintCloudSubjectToken(
      {kIssuer, kAttestationAudience, keys_.attestation, nowSeconds(), kLifetimeSeconds}, "sub", appId);
}

bool ServerTokens::verifyAttestationToken(std::string_view token) const {
  return verifiedSubject(token, keys_.attestation, kAttestationAudience, "sub").has_value();
}

}  // namespace quorvane::cloud_server
