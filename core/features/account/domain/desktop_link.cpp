/*
 * Holds the rules of the desktop link that need no network: what a backend error code means, how
 * far a duration from the backend is believed, and how a code is cleaned, shown and put in a link.
 * Codes are meant to pass through normalisation first, since display and link building do not
 * check the characters.
 */
#include "core/features/account/domain/desktop_link.h"

#include <array>
#include <cctype>
#include <cmath>

namespace quorvane::account {

std::string_view desktopLinkFailureName(DesktopLinkFailure failure) {
  switch (failure) {
    case DesktopLinkFailure::networkUnavailable: return "networkUnavailable";
    case DesktopLinkFailure::unavailable: return "unavailable";
    case DesktopLinkFailure::expired: return "expired";
    case DesktopLinkFailure::rateLimited: return "rateLimited";
    case DesktopLinkFailure::failed: break;
  }
  return "failed";
}

// Several codes share a failure because callers act on the failure, not the code:
// networkUnavailable lets polling go on, while expired ends it. A code without a row becomes
// failed.
DesktopLinkFailure desktopLinkFailureForCode(std::string_view code) {
  struct Row {
    std::string_view code;
    DesktopLinkFailure failure;
  };
  static constexpr std::array<Row, 10> kTable{{
      {"unavailable", DesktopLinkFailure::networkUnavailable},
      {"deadline-exceeded", DesktopLinkFailure::networkUnavailable},
      {"permission-denied", DesktopLinkFailure::unavailable},
      {"unimplemented", DesktopLinkFailure::unavailable},
      {"unauthenticated", DesktopLinkFailure::unavailable},
      {"failed-precondition", DesktopLinkFailure::expired},
      {"not-found", DesktopLinkFailure::expired},
      {"invalid-argument", DesktopLinkFailure::expired},
      {"aborted", DesktopLinkFailure::expired},
      {"resource-exhausted", DesktopLinkFailure::rateLimited},
  }};
  for (const auto& row : kTable) {
    if (row.code == code) return row.failure;
  }
  return DesktopLinkFailure::failed;
}

std::optional<std::chrono::milliseconds> boundedMillis(const nlohmann::json& value, std::chrono::milliseconds bound) {
  if (!value.is_number()) return std::nullopt;
  const double millis = value.get<double>();
  if (!std::isfinite(millis) || millis <= 0) return std::nullopt;
  // The comparison is made in floating point before the cast, because converting a double too
  // large for the integer type is undefined. With a bound of 3,600,000, an input of 9e18 gives
  // 3,600,000 and 1500.9 is cut to 1500.
  if (millis >= static_cast<double>(bound.count())) return bound;
  return std::chrono::milliseconds(static_cast<std::int64_t>(millis));
}

// Missing details, details that are not an object and an unusable delay all give none, so callers
// have a single "no wait requested" case.
std::optional<std::chrono::milliseconds> retryAfterFromDetails(const std::optional<nlohmann::json>& details) {
  if (!details || !details->is_object()) return std::nullopt;
  const auto found = details->find("retryAfterMs");
  if (found == details->end()) return std::nullopt;
  return boundedMillis(*found, std::chrono::hours(1));
}

namespace desktop_link_code {

// Look-alikes are replaced before the alphabet check, which has no I, L or O. For example
// "oil5-abcd" becomes "0115ABCD".
std::optional<std::string> normalize(std::string_view text) {
  static constexpr std::string_view kAlphabet = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
  std::string code;
  for (const char raw : text) {
    const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(raw)));
    if (std::isspace(static_cast<unsigned char>(c)) || c == '-' || c == '_') continue;
    if (c == 'I' || c == 'L') {
      code.push_back('1');
    } else if (c == 'O') {
      code.push_back('0');
    } else {
      code.push_back(c);
    }
  }
  // The length is checked after separators are dropped, so "ABCD EFGH" passes although nine
  // characters were typed.
  if (code.size() != 8) return std::nullopt;
  for (const char c : code) {
    // U and punctuation are not in the alphabet, so one such character rejects the whole code.
    if (kAlphabet.find(c) == std::string_view::npos) return std::nullopt;
  }
  return code;
}

std::string forDisplay(std::string_view code) {
  if (code.size() != 8) return std::string(code);
  return std::string(code.substr(0, 4)) + " " + std::string(code.substr(4));
}

// The code goes into the fragment, which browsers keep out of the request they send to the host.
// It is added without escaping; a normalised code has only digits and letters and needs none.
std::string encode(std::string_view code) {
  return "https://" + std::string(kHost) + "/desktop-link#code=" + std::string(code);
}

}  // namespace desktop_link_code
}  // namespace quorvane::account
