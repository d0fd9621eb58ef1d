#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

#include "core/platform/json/json_value.h"

namespace quorvane::account {

// How a device link can fail.
enum class DesktopLinkFailure { networkUnavailable, unavailable, expired, rateLimited, failed };

std::string_view desktopLinkFailureName(DesktopLinkFailure failure);
// The failure a callables error code means.
DesktopLinkFailure desktopLinkFailureForCode(std::string_view code);

// A link that could not be started.
class DesktopLinkException : public std::runtime_error {
 public:
  explicit DesktopLinkException(DesktopLinkFailure failure,
                                std::optional<std::chrono::milliseconds> retryAfter = std::nullopt)
      : std::runtime_error("DesktopLinkException(" + std::string(desktopLinkFailureName(failure)) + ")"),
        failure_(failure),
        retryAfter_(retryAfter) {}
  DesktopLinkFailure failure() const { return failure_; }
  std::optional<std::chrono::milliseconds> retryAfter() const { return retryAfter_; }

 private:
  DesktopLinkFailure failure_;
  std::optional<std::chrono::milliseconds> retryAfter_;
};

// One issued code. The secret goes back with every poll and is never shown or logged.
struct DesktopLinkRequest {
  std::string userCode;
  std::string secret;
  std::int64_t expiresAtMicros = 0;
  std::chrono::milliseconds pollInterval{0};
  std::chrono::milliseconds approvedGrace{0};

  // Polling may go on a little past expiry, to collect an approval given at the last moment.
  std::int64_t pollUntilMicros() const {
    return expiresAtMicros + std::chrono::duration_cast<std::chrono::microseconds>(approvedGrace).count();
  }
  bool isPollableAt(std::int64_t micros) const { return micros < pollUntilMicros(); }
};

struct DesktopLinkAttestation {
  std::string appCheckToken;
  std::int64_t expiresAtMicros = 0;
};

struct DesktopLinkPending {
  std::optional<std::chrono::milliseconds> retryAfter;
};
struct DesktopLinkRejected {
  DesktopLinkFailure failure;
};
struct DesktopLinkApproved {
  std::string token;
  std::optional<DesktopLinkAttestation> attestation;
};
using DesktopLinkPollResult = std::variant<DesktopLinkPending, DesktopLinkRejected, DesktopLinkApproved>;

enum class DesktopLinkStage { idle, starting, waiting, signingIn, failed };

// A duration the backend sent in milliseconds, bounded above: anything not a
// positive finite number is none, and a value at or past the bound is the bound.
std::optional<std::chrono::milliseconds> boundedMillis(const nlohmann::json& value, std::chrono::milliseconds bound);
// The "retryAfterMs" of an error's details, at most an hour.
std::optional<std::chrono::milliseconds> retryAfterFromDetails(const std::optional<nlohmann::json>& details);

// The code as the member types, reads and scans it.
namespace desktop_link_code {
inline constexpr const char* kHost = "quorvane.invalid";
// Upper case without separators, I and L read as 1 and O as 0; eight
// Crockford base-32 characters, else none.
std::optional<std::string> normalize(std::string_view text);
// "ABCD EFGH" for an eight-character code; anything else unchanged.
std::string forDisplay(std::string_view code);
// The link the phone app opens: https://<host>/desktop-link#code=<code>.
std::string encode(std::string_view code);
}  // namespace desktop_link_code

}  // namespace quorvane::account
