#include "core/features/cloud/data/callable_envelope.h"

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>

#include "core/features/cloud/data/hs256_jwt.h"

namespace quorvane::cloud {

int callableHttpStatus(const std::string& code) {
  if (code == "invalid-argument" || code == "failed-precondition" || code == "out-of-range") return 400;
  if (code == "unauthenticated") return 401;
  if (code == "permission-denied") return 403;
  if (code == "not-found") return 404;
  if (code == "already-exists" || code == "aborted") return 409;
  if (code == "resource-exhausted") return 429;
  return 500;
}

HttpPostResponse callableErrorResponse(const std::string& code, const std::string& message) {
  std::string status = code;
  std::transform(status.begin(), status.end(), status.begin(), [](char c) {
    return c == '-' ? '_' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  });
  return {callableHttpStatus(code), nlohmann::json{{"error", {{"status", status}, {"message", message}}}}.dump()};
}

std::string newDesktopLinkCode() {
  static constexpr const char* kCrockford = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
  // 256 is a multiple of 32, so masking each random byte keeps the alphabet uniform.
  std::string code;
  for (const auto b : secureRandomBytes(8)) code += kCrockford[b & 31];
  return code;
}

std::string newDesktopLinkSecret() {
  static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  for (const auto b : secureRandomBytes(32)) out += alphabet[b & 63];
  return out;
}

}  // namespace quorvane::cloud
