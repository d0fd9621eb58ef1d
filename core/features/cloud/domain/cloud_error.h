#pragma once

#include <stdexcept>
#include <string>

namespace quorvane::cloud {

// The client part that raised a cloud failure.
inline constexpr const char* kDocumentStoreClient = "document_store";
inline constexpr const char* kObjectStorageClient = "object_storage";

// The failure codes callers branch on.
namespace cloud_code {
inline constexpr const char* invalidArgument = "invalid-argument";
inline constexpr const char* notFound = "not-found";
inline constexpr const char* aborted = "aborted";
inline constexpr const char* unavailable = "unavailable";
inline constexpr const char* permissionDenied = "permission-denied";
inline constexpr const char* failedPrecondition = "failed-precondition";
inline constexpr const char* internal = "internal";
inline constexpr const char* downloadSizeExceeded = "download-size-exceeded";
inline constexpr const char* objectNotFound = "object-not-found";
// The server has no room for the request now (memory); the same request may succeed later.
inline constexpr const char* resourceExhausted = "resource-exhausted";
// The cloud's own files are damaged (a database that is not SQLite, cut short, or with broken pages).
inline constexpr const char* dataLoss = "data-loss";
}  // namespace cloud_code

// A failure of a cloud client: which client raised it, its code and a message.
// The text form is "[<client>/<code>] <message>".
class CloudException : public std::runtime_error {
 public:
  CloudException(std::string client, std::string code, std::string message)
      : std::runtime_error("[" + client + "/" + code + "] " + message),
        client_(std::move(client)),
        code_(std::move(code)),
        message_(std::move(message)) {}

  const std::string& client() const { return client_; }
  const std::string& code() const { return code_; }
  const std::string& message() const { return message_; }

 private:
  std::string client_;
  std::string code_;
  std::string message_;
};

}  // namespace quorvane::cloud
