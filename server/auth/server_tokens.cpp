#include "server/auth/server_tokens.h"

#include <QByteArray>

#include <stdexcept>

#include "core/features/cloud/data/hs256_jwt.h"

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
    const auto bytes = QByteArray::fromHex(QByteArray::fromStdString(text.substr(2)));
    std::vector<std::uint8_t> key(bytes.begin(), bytes.end());
    const auto purpose = rows.text(row, 0);
    if (purpose == "id") keys.id = std::move(key);
    if (purpose == "custom") keys.custom = std::move(key);
    if (purpose == "attestation") keys.attestation = std::move(key);
  }
  constexpr std::size_t kMinKeyBytes = 32;
  if (keys.id.size() < kMinKeyBytes || keys.custom.size() < kMinKeyBytes || keys.attestation.size() < kMinKeyBytes) {
    throw std::runtime_error("The database lacks the token signing keys; run `quorvane-server init`.");
  }
  return keys;
}

ServerTokens::ServerTokens(SigningKeys keys, std::shared_ptr<Clock> clock)
    : keys_(std::move(keys)), clock_(std::move(clock)) {}

std::int64_t ServerTokens::nowSeconds() const {
  return (clock_ ? clock_->nowMicros() : Clock::current().nowMicros()) / 1'000'000;
}

cloud::CloudIdTokenResult ServerTokens::mintIdToken(const cloud::CloudAuthUser& user,
                                                    const std::string& signInProvider) const {
  const auto now = nowSeconds();
  nlohmann::json identities = nlohmann::json::object();
  if (user.email) identities["email"] = nlohmann::json::array({*user.email});
  nlohmann::json claims{{"iss", kIssuer},
                        {"aud", kIdAudience},
                        {"sub", user.uid},
                        {"user_id", user.uid},
                        {"iat", now},
                        {"auth_time", now},
                        {"exp", now + kLifetimeSeconds},
                        {"firebase", {{"sign_in_provider", signInProvider}, {"identities", identities}}}};
  if (user.email) {
    claims["email"] = *user.email;
    claims["email_verified"] = user.emailVerified;
  }
  if (user.displayName) claims["name"] = *user.displayName;
  cloud::CloudIdTokenResult result;
  result.token = cloud::signHs256Jwt(claims, keys_.id);
  result.claims = std::move(claims);
  result.expirationMicros = (now + kLifetimeSeconds) * 1'000'000;
  result.signInProvider = signInProvider;
  return result;
}

std::optional<std::string> ServerTokens::verifiedSubject(std::string_view token, const std::vector<std::uint8_t>& key,
                                                         const char* audience, const char* subjectClaim) const {
  const auto claims = cloud::verifyHs256Jwt(token, key);
  if (!claims || !claims->is_object()) return std::nullopt;
  const auto aud = claims->find("aud");
  const auto exp = claims->find("exp");
  const auto subject = claims->find(subjectClaim);
  if (aud == claims->end() || *aud != audience || exp == claims->end() || !exp->is_number_integer() ||
      subject == claims->end() || !subject->is_string() || subject->get_ref<const std::string&>().empty()) {
    return std::nullopt;
  }
  if (nowSeconds() >= exp->get<std::int64_t>()) return std::nullopt;
  return subject->get<std::string>();
}

std::optional<std::string> ServerTokens::verifyIdToken(std::string_view token) const {
  return verifiedSubject(token, keys_.id, kIdAudience, "sub");
}

std::string ServerTokens::mintCustomToken(const std::string& uid) const {
  const auto now = nowSeconds();
  return cloud::signHs256Jwt(
      {{"iss", kIssuer}, {"aud", kCustomAudience}, {"uid", uid}, {"iat", now}, {"exp", now + kLifetimeSeconds}},
      keys_.custom);
}

std::optional<std::string> ServerTokens::verifyCustomToken(std::string_view token) const {
  return verifiedSubject(token, keys_.custom, kCustomAudience, "uid");
}

std::pair<std::string, std::int64_t> ServerTokens::mintAttestationToken(const std::string& appId) const {
  const auto now = nowSeconds();
  const auto exp = now + kLifetimeSeconds;
  return {cloud::signHs256Jwt(
              {{"iss", kIssuer}, {"aud", kAttestationAudience}, {"sub", appId}, {"iat", now}, {"exp", exp}},
              keys_.attestation),
          exp * 1'000'000};
}

bool ServerTokens::verifyAttestationToken(std::string_view token) const {
  return verifiedSubject(token, keys_.attestation, kAttestationAudience, "sub").has_value();
}

}  // namespace quorvane::cloud_server
