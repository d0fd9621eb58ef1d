#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/platform/http/http_post_client.h"
#include "core/platform/json/json_value.h"

namespace quorvane::cloud {

// The answer envelope of the backend callables, shared by every backend that answers them (the embedded one, the
// cloud server): 200 and {"result": …}, or an error status and {"error": {"status", "message"}} with the code in
// upper case ("failed-precondition" -> "FAILED_PRECONDITION").
int callableHttpStatus(const std::string& code);
HttpPostResponse callableErrorResponse(const std::string& code, const std::string& message);

// A refusal a callable answers with its code and message.
struct CallableRefusal {
  std::string code;
  std::string message;
};

// A text member of a callable's data; none when it is missing or not text.
const std::string* callableTextField(const nlohmann::json& data, const char* name);

// A bug report's staging request: its id, the bundle's SHA-256 (lower-case hex) and size. Throws a CallableRefusal
// "invalid-argument" when a field is missing or malformed, or the size is not within 1 … `maxBytes`.
struct BugReportStaging {
  std::string reportId;
  std::string checksumSha256;
  std::int64_t sizeBytes = 0;
};
BugReportStaging parseBugReportStaging(const nlohmann::json& data, std::int64_t maxBytes);
// Where a member's bundle is uploaded: under their own path, where only they may write.
std::string bugReportBundlePath(const std::string& uid, const std::string& reportId);
// What staging answers: where to upload the bundle, the metadata to upload it with, and the report's status.
nlohmann::json bugReportStagedAnswer(const std::string& reportId, const std::string& storagePath,
                                     const std::string& checksumSha256, const std::string& status);

// A bug report's completion request: its id, and the generation of the upload it completes (as text) when it
// names one. Throws a CallableRefusal "invalid-argument" when malformed.
struct BugReportCompletion {
  std::string reportId;
  std::optional<std::string> generation;
};
BugReportCompletion parseBugReportCompletion(const nlohmann::json& data);

// A device link's code for the member to approve: 8 characters of the Crockford alphabet; and the secret only the
// desktop that started the link holds (32 random bytes, base64url).
std::string newDesktopLinkCode();
std::string newDesktopLinkSecret();

}  // namespace quorvane::cloud
