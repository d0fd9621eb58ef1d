/*
 * Boils the free text of an app check failure down to a short reason, what armed a throttle if
 * that is the reason, and the stage it happened in. An HTTP status outranks the marker texts, and
 * those outrank the SDK's numeric code; a throttle notice wins only if it stands before the
 * status. The formatter then joins these parts into one line of limited length.
 */
#include "core/features/cloud/domain/app_check_failure_classification.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <regex>
#include <string_view>
#include <utility>

namespace quorvane::cloud {

namespace app_check_failure_classification {

constexpr std::size_t kMaxCauseLength = 120;

// Searched in order: the first contained text wins, so "network … timed out" is a network failure.
constexpr std::array<std::pair<std::string_view, std::string_view>, 24> kMarkers = {{
    {"not supported", "provider_unsupported"},
    {"app not registered", "app_not_registered"},
    {"unable to resolve host", "network_unavailable"},
    {"network", "network_unavailable"},
    {"timed out", "timeout"},
    {"timeout", "timeout"},
    {"too many", "rate_limited"},
    {"quota", "quota_exceeded"},
    {"app attest", "app_attest_error"},
    {"appattest", "app_attest_error"},
    {"device check", "device_check_error"},
    {"devicecheck", "device_check_error"},
    {"keychain", "keychain_error"},
    {"attestkey:clientdatahash:", "app_attest_error"},
    {"generateassertion:clientdatahash:", "app_attest_error"},
    {"api request error", "server_unreachable"},
    {"unexpected app check token response format", "malformed_response"},
    {"unexpected attestation response format", "malformed_response"},
    {"failed to parse the initial handshake response", "malformed_response"},
    {"empty server response body", "malformed_response"},
    {"json serialization error", "malformed_response"},
    {"missing or empty request parameter", "invalid_request"},
    {"app check not available for app", "app_check_not_initialized"},
    {"firebase app not found", "app_check_not_initialized"},
}};

// Compared for equality with the method name in the URL, so upper and lower case count here.
constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kEndpointStages = {{
    {"generateAppAttestChallenge", "app_attest_challenge"},
    {"exchangeAppAttestAttestation", "app_attest_attestation"},
    {"exchangeAppAttestAssertion", "app_attest_assertion"},
    {"exchangeDeviceCheckToken", "device_check_exchange"},
    {"exchangeDebugToken", "debug_exchange"},
}};

// Searched for in the lowered message, so these texts must be lower case.
constexpr std::array<std::pair<std::string_view, std::string_view>, 3> kCallStages = {{
    {"generatekeywithcompletionhandler:", "app_attest_key_generation"},
    {"attestkey:clientdatahash:", "app_attest_key_attestation"},
    {"generateassertion:clientdatahash:", "app_attest_assertion_signing"},
}};

const std::regex& statusPattern(int which) {
  static const std::regex first(R"(HTTP status code:\s*(\d{3}))");
  static const std::regex second(R"(Error returned from API\. code:\s*(\d{3}))");
  return which == 0 ? first : second;
}

std::string lowerCase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Expects lowered text, since the markers are lower case.
std::optional<std::string> markerFor(const std::string& lower) {
  for (const auto& [contained, reason] : kMarkers) {
    if (lower.find(contained) != std::string::npos) return std::string(reason);
  }
  return std::nullopt;
}

// The attestation SDK's numeric error code, from its own error domain or its core library's.
std::optional<std::string> sdkErrorCodeFor(const std::string& message) {
  // Up to 16 non-digits may stand between the domain and the number, matched lazily so that a
  // minus sign stays with the number: "com.google.app_check_core error -3" gives
  // "sdk_error_code:-3".
  static const std::regex pattern(R"(com\.(?:firebase\.appCheck|google\.app_check_core)\D{0,16}?(-?\d{1,6}))",
                                  std::regex::icase);
  std::smatch match;
  if (!std::regex_search(message, match, pattern)) return std::nullopt;
  return "sdk_error_code:" + match[1].str();
}

std::optional<std::string> stageFor(const std::string& message, const std::string& lower) {
  static const std::regex endpoint(R"(URL:\s*(\S+)\s+-\s*HTTP status code:)");
  // Takes the letters after a colon at the URL's end, skipping a query: "x:exchangeDebugToken?k=1"
  // yields exchangeDebugToken, hence the stage debug_exchange.
  static const std::regex method(R"(:([A-Za-z]+)(?:\?\S*)?$)");
  std::smatch match;
  if (std::regex_search(message, match, endpoint)) {
    // A named copy, because the match below points into this string.
    const std::string url = match[1].str();
    std::smatch methodMatch;
    if (std::regex_search(url, methodMatch, method)) {
      for (const auto& [name, stage] : kEndpointStages) {
        if (methodMatch[1].str() == name) return std::string(stage);
      }
    }
    // A URL that was found but not recognised settles the stage; the call names below are tried
    // only when the message has no such URL.
    return "unknown_endpoint";
  }
  for (const auto& [contained, stage] : kCallStages) {
    if (lower.find(contained) != std::string::npos) return std::string(stage);
  }
  return std::nullopt;
}

// The position is kept so that the caller can tell whether a throttle notice came before the
// status.
struct StatusMatch {
  std::size_t position;
  std::string text;
};

// Of the two status patterns, the match that starts first (the first pattern on a tie).
std::optional<StatusMatch> firstHttpStatus(const std::string& message) {
  std::optional<StatusMatch> best;
  for (int which = 0; which < 2; ++which) {
    std::smatch match;
    if (!std::regex_search(message, match, statusPattern(which))) continue;
    const auto position = static_cast<std::size_t>(match.position(0));
    if (!best || position < best->position) best = StatusMatch{position, "http_error:" + match[1].str()};
  }
  return best;
}

// What armed a throttle, read from the text after "underlying error:".
std::optional<std::string> armingMarkerFor(const std::string& lower) {
  constexpr std::string_view kUnderlying = "underlying error:";
  const auto at = lower.find(kUnderlying);
  if (at == std::string::npos) return std::nullopt;
  // Only the text behind the phrase is searched, so the throttle's own wording in front of it
  // cannot be taken for the cause.
  const std::string rest = lower.substr(at + kUnderlying.size());
  std::optional<std::string> marker = markerFor(rest);
  if (!marker) marker = sdkErrorCodeFor(rest);
  // A throttle armed by a rate limit would only repeat the reason, so nothing is reported.
  if (marker == "rate_limited") return std::nullopt;
  return marker;
}

}  // namespace app_check_failure_classification


AppCheckFailureClassification classifyAppCheckFailure(const std::optional<std::string>& message) {
  if (!message || message->empty()) return {"no_message", std::nullopt, std::nullopt};
  const std::string lower = app_check_failure_classification::lowerCase(*message);
  const std::optional<std::string> stage = app_check_failure_classification::stageFor(*message, lower);
  const std::optional<app_check_failure_classification::StatusMatch> status = app_check_failure_classification::firstHttpStatus(*message);

  static const std::regex throttle("too many attempts", std::regex::icase);
  std::smatch throttleMatch;
  // "Too many attempts" followed by "HTTP status code: 403" gives rate_limited armed by
  // http_error:403. With the status first, the result is http_error:403 and the throttle is not
  // mentioned.
  if (std::regex_search(*message, throttleMatch, throttle) &&
      (!status || static_cast<std::size_t>(throttleMatch.position(0)) < status->position)) {
    return {"rate_limited", status ? std::optional<std::string>(status->text) : app_check_failure_classification::armingMarkerFor(lower), stage};
  }
  if (status) return {status->text, std::nullopt, stage};
  // Markers come before the SDK code because they say more: a message with both "network" and a
  // code becomes network_unavailable.
  if (auto marker = app_check_failure_classification::markerFor(lower)) return {*marker, std::nullopt, stage};
  if (auto code = app_check_failure_classification::sdkErrorCodeFor(*message)) return {*code, std::nullopt, stage};
  return {"unrecognized", std::nullopt, stage};
}

std::string formatAppCheckFailureCause(const std::string& reason, const std::optional<std::string>& prefix,
                                       const std::optional<std::string>& armedBy,
                                       const std::optional<std::string>& stage) {
  std::string head = reason;
  // What armed the throttle is shown for rate_limited only and ignored for other reasons.
  if (reason == "rate_limited" && armedBy) head += " after " + *armedBy;
  if (prefix) head = *prefix + ": " + head;
  const std::string suffix = stage ? " (" + *stage + ")" : std::string();
  // The stage is kept whole and the head gives way: " (app_attest_challenge)" takes 23 of the 120
  // bytes, leaving 97. The min keeps the unsigned subtraction from wrapping when the suffix alone
  // is longer than the limit.
  const std::size_t budget = app_check_failure_classification::kMaxCauseLength - std::min(suffix.size(), app_check_failure_classification::kMaxCauseLength);
  if (head.size() > budget) head.resize(budget);
  std::string result = head + suffix;
  // Takes effect only when the suffix alone exceeds the limit; the head is then already empty.
  if (result.size() > app_check_failure_classification::kMaxCauseLength) result.resize(app_check_failure_classification::kMaxCauseLength);
  return result;
}

}  // namespace quorvane::cloud
