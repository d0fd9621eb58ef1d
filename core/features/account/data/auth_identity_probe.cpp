/*
 * Turns the current user's ID token into a short, coarse label and stores it as the auth identity
 * status for error reports. A refresh asks the client for the token result, looks for the
 * "firebase" claim first in the decoded claims and then in the raw token's payload, and reduces
 * its provider and linked identities to a fixed set of words. A failed read becomes a label too,
 * so the status still says why nothing is known.
 */
#include "core/features/account/data/auth_identity_probe.h"

#include <QByteArray>
#include <algorithm>
#include <set>

#include "core/features/cloud/data/cloud_wire_json.h"
#include "core/platform/async/settled.h"
#include "core/platform/database/error_text.h"
#include "core/platform/json/json_text.h"
#include "core/platform/logging/app_log.h"
#include "core/platform/observability/app_observability.h"
#include "core/platform/text/valid_utf8.h"

namespace quorvane::account {
namespace auth_identity_probe_detail {

constexpr const char* kGoogle = "google.com";
constexpr const char* kApple = "apple.com";

// An empty object counts as no claim, which lets the caller fall back to the raw token.
bool isIdentityClaim(const nlohmann::json& value) { return value.is_object() && !value.empty(); }

// The "firebase" claim of the token's unverified payload; none on any decoding failure.
std::optional<nlohmann::json> claimFromToken(const std::optional<std::string>& token) {
  if (!token || token->empty()) return std::nullopt;
  const auto first = token->find('.');
  if (first == std::string::npos) return std::nullopt;
  const auto second = token->find('.', first + 1);
  // Takes the part between the first two dots: for "aa.bbb.cc" the dots are at 2 and 6, giving
  // "bbb". Without a second dot the rest of the string is used.
  std::string payload = token->substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
  while (payload.size() % 4 != 0) payload.push_back('=');
  // Tokens leave out base64 padding, hence the "=" added above. The abort flag makes a stray
  // character fail the decoding instead of being skipped.
  const auto decoded = QByteArray::fromBase64Encoding(
      QByteArray::fromStdString(payload), QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) return std::nullopt;
  const std::string text = decoded.decoded.toStdString();
  if (!isValidUtf8(text)) return std::nullopt;
  // The server's text, nested no deeper than the cloud's wire reads.
  const auto parsed = parseSortedKeyJsonText(text, cloud::kCloudWireMaxDepth);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const auto found = parsed->find("firebase");
  if (found == parsed->end() || !isIdentityClaim(*found)) return std::nullopt;
  return *found;
}

}  // namespace auth_identity_probe_detail

std::string describeAuthIdentity(const std::vector<std::string>& identities, const std::optional<std::string>& provider) {
  using namespace auth_identity_probe_detail;
  // The set sorts and removes duplicates, so the label doesn't depend on input order: "google.com"
  // and "email" give "linked_guest:email+google.com", and several unlisted keys give a single
  // "other".
  std::set<std::string> names;
  for (const auto& key : identities) {
    names.insert(key == "email" || key == kGoogle || key == kApple ? key : "other");
  }
  // Linked identities alone don't settle the kind; without a provider the label stays unknown.
  if (!provider || provider->empty()) return "member:unknown";
  if (*provider == "anonymous") {
    if (names.empty()) return "guest";
    std::string joined;
    for (const auto& name : names) joined += (joined.empty() ? "" : "+") + name;
    return "linked_guest:" + joined;
  }
  if (*provider == "password" || *provider == kGoogle || *provider == kApple || *provider == "custom") {
    return "member:" + *provider;
  }
  return "member:other";
}

std::string describeAuthIdentityFromToken(const std::optional<nlohmann::json>& claims,
                                          const std::optional<std::string>& token) {
  using namespace auth_identity_probe_detail;
  std::optional<nlohmann::json> claim;
  if (claims && claims->is_object()) {
    const auto found = claims->find("firebase");
    if (found != claims->end() && isIdentityClaim(*found)) claim = *found;
  }
  if (!claim) claim = claimFromToken(token);
  std::optional<std::string> provider;
  std::vector<std::string> identities;
  if (claim) {
    const auto signIn = claim->find("sign_in_provider");
    if (signIn != claim->end() && signIn->is_string()) provider = signIn->get<std::string>();
    const auto linked = claim->find("identities");
    if (linked != claim->end() && linked->is_object()) {
      // Only the keys are taken. The values, which can hold addresses or account ids, stay out of
      // the status.
      for (const auto& item : linked->items()) identities.push_back(item.key());
    }
  }
  return describeAuthIdentity(identities, provider);
}

AuthIdentityProbe::AuthIdentityProbe(std::shared_ptr<cloud::CloudAuthClient> client) : client_(std::move(client)) {}

QCoro::Task<void> AuthIdentityProbe::refresh() const {
  // The local copy keeps the client alive while the coroutine is suspended, and nothing after the
  // await touches the probe's members.
  auto client = client_;
  if (!client->currentUser()) {
    AppObservability::setAuthIdentityStatus("signed_out");
    co_return;
  }
  // settle turns a thrown failure into an outcome that is checked below.
  auto reading = settle(client->idTokenResult());
  auto outcome = co_await std::move(reading);
  if (!outcome.failed()) {
    const auto result = std::move(outcome).get();
    AppObservability::setAuthIdentityStatus(describeAuthIdentityFromToken(result.claims, result.token));
    co_return;
  }
  const auto& log = AppLog::of("auth_identity");
  try {
    // Rethrowing recovers the type: a cloud failure contributes its code, anything else only its
    // type name in the log.
    std::rethrow_exception(outcome.error);
  } catch (const cloud::CloudException& e) {
    log.debug("Could not read the ID token for a failure report.", {{"code", e.code()}});
    AppObservability::setAuthIdentityStatus("token_error:" + e.code());
  } catch (...) {
    log.debug("Could not read the ID token for a failure report.", {{"type", db::errorTypeName(outcome.error)}});
    AppObservability::setAuthIdentityStatus("token_error:unknown");
  }
}

}  // namespace quorvane::account
