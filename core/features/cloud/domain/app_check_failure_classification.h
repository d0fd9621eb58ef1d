#pragma once

#include <optional>
#include <string>

namespace quorvane::cloud {

// What an attestation failure message says, as short stable texts: the reason
// ("rate_limited", "http_error:403", "keychain_error", ...), what armed a
// throttle, and the stage of the attestation exchange that failed.
struct AppCheckFailureClassification {
  std::string reason;
  std::optional<std::string> armedBy;
  std::optional<std::string> stage;

  bool operator==(const AppCheckFailureClassification&) const = default;
};

AppCheckFailureClassification classifyAppCheckFailure(const std::optional<std::string>& message);

// "<prefix>: <reason>[ after <armedBy>] (<stage>)", at most 120 characters;
// the stage suffix is kept whole before the head is.
std::string formatAppCheckFailureCause(const std::string& reason, const std::optional<std::string>& prefix = std::nullopt,
                                       const std::optional<std::string>& armedBy = std::nullopt,
                                       const std::optional<std::string>& stage = std::nullopt);

}  // namespace quorvane::cloud
