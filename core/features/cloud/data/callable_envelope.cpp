/*
 * Turns callable requests into checked values, and refusals into HTTP answers. The parsers read
 * text through one shared field lookup and throw a CallableRefusal at the first sign of bad input,
 * so a caller gets either a complete value or none. Link codes and secrets are drawn from secure
 * random bytes, one character per byte.
 */
#include "core/features/cloud/data/callable_envelope.h"

#include <algorithm>
#include <cctype>

#include "core/features/cloud/data/hs256_jwt.h"
#include "core/features/cloud/domain/cloud_path.h"

namespace quorvane::cloud {

// A code not listed here, an unknown or empty one included, answers 500.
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
  // The cast to unsigned char matters because toupper is undefined for negative char values.
  std::transform(status.begin(), status.end(), status.begin(), [](char c) {
    return c == '-' ? '_' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  });
  return {callableHttpStatus(code), nlohmann::json{{"error", {{"status", status}, {"message", message}}}}.dump()};
}

// The pointer refers to the string inside `data`, so it holds only while that JSON value lives
// unchanged. Data that is not an object has no members to find and gives nullptr.
const std::string* callableTextField(const nlohmann::json& data, const char* name) {
  const auto it = data.find(name);
  if (it == data.end() || !it->is_string()) return nullptr;
  return it->get_ptr<const std::string*>();
}

namespace {

// Upper-case digits are refused, so one digest has one accepted spelling.
bool isLowerHexSha256(const std::string& text) {
  return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

}  // namespace

BugReportStaging parseBugReportStaging(const nlohmann::json& data, std::int64_t maxBytes) {
  const auto* reportId = callableTextField(data, "reportId");
  const auto* summary = callableTextField(data, "summary");
  const auto* checksum = callableTextField(data, "bundleChecksumSha256");
  const auto size = data.find("bundleSizeBytes");
  // The null and end checks come before the dereferences they guard. A size written as 10.0 is
  // refused since it is not an integer, and an unsigned value too large for int64 turns negative
  // and fails the lower bound. The summary must be present as text, though it is not returned.
  if (reportId == nullptr || !isValidCloudId(*reportId) || reportId->size() > 128 || summary == nullptr ||
      checksum == nullptr || !isLowerHexSha256(*checksum) || size == data.end() || !size->is_number_integer() ||
      size->get<std::int64_t>() <= 0 || size->get<std::int64_t>() > maxBytes) {
    throw CallableRefusal{"invalid-argument", "The bug report staging request is malformed."};
  }
  return {*reportId, *checksum, size->get<std::int64_t>()};
}

std::string bugReportBundlePath(const std::string& uid, const std::string& reportId) {
  return "users/" + uid + "/bugReports/" + reportId + "/bundle.zip";
}

nlohmann::json bugReportStagedAnswer(const std::string& reportId, const std::string& storagePath,
                                     const std::string& checksumSha256, const std::string& status) {
  return {{"reportId", reportId},
          {"storagePath", storagePath},
          {"uploadMetadata", {{"reportId", reportId}, {"bundleChecksumSha256", checksumSha256}}},
          {"status", status}};
}

BugReportCompletion parseBugReportCompletion(const nlohmann::json& data) {
  const auto* reportId = callableTextField(data, "reportId");
  const auto generation = data.find("generation");
  // Leaving out `generation` is fine, but an explicit null is refused, being neither integer nor
  // text.
  if (reportId == nullptr || (generation != data.end() && !generation->is_number_integer() && !generation->is_string())) {
    throw CallableRefusal{"invalid-argument", "The bug report completion request is malformed."};
  }
  BugReportCompletion completion{*reportId, std::nullopt};
  if (generation != data.end()) {
    // Both spellings end up as the same text: 42 and "42" each give "42".
    completion.generation =
        generation->is_string() ? generation->get<std::string>() : std::to_string(generation->get<std::int64_t>());
  }
  return completion;
}

std::string newDesktopLinkCode() {
  static constexpr const char* kCrockford = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
  // 256 is a multiple of 32, so masking each random byte keeps the alphabet uniform.
  std::string code;
  // The low five bits pick the character, so byte 255 gives index 31, 'Z'. Eight characters carry
  // 40 random bits.
  for (const auto b : secureRandomBytes(8)) code += kCrockford[b & 31];
  return code;
}

std::string newDesktopLinkSecret() {
  static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  // The 64 characters also divide 256 evenly, so the low six bits pick without bias. The result is
  // 32 characters carrying 192 random bits.
  for (const auto b : secureRandomBytes(32)) out += alphabet[b & 63];
  return out;
}

}  // namespace quorvane::cloud
