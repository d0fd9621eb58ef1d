#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QUrl>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quorvane {

struct BoundedHttpGetResponse {
  int statusCode = 0;
  // Empty for every status other than 200.
  QByteArray bodyBytes;
  // The answer's "etag" header, when it had one.
  std::optional<std::string> etag;
};

enum class BoundedHttpGetFailure { network, timeout, tooLarge };

std::string_view boundedHttpGetFailureName(BoundedHttpGetFailure failure);

// A GET that did not give an answer within its bounds. The message names the URL's path only: hosts and
// query strings (which may carry tokens) never reach a log through it.
class BoundedHttpGetException : public std::runtime_error {
 public:
  BoundedHttpGetException(BoundedHttpGetFailure failure, std::string message);
  BoundedHttpGetFailure failure() const { return failure_; }
  const std::string& message() const { return message_; }

 private:
  BoundedHttpGetFailure failure_;
  std::string message_;
};

inline constexpr std::int64_t kBoundedHttpGetMaxBodyBytes = 10'485'760;

struct BoundedHttpGetLimits {
  std::chrono::milliseconds connect{20'000};
  // From the request being sent to the answer's head.
  std::chrono::milliseconds head{20'000};
  // Between two chunks of the body.
  std::chrono::milliseconds chunkGap{20'000};
  // Counted after any content encoding was undone.
  std::int64_t maxBodyBytes = kBoundedHttpGetMaxBodyBytes;
};

using HttpHeaders = std::map<std::string, std::string>;

// One GET over a connection of its own that is closed afterwards, bounded in time and size so a slow or
// oversized answer can neither hang the caller nor fill its memory. An answer other than 200 gives its
// status and "etag" with an empty body; its body is never read (a server trickling an error page would
// otherwise hold the caller without bound). Fails with BoundedHttpGetException; a URL that is not
// http(s), a header with a CR, LF or NUL, or (in test programs) a host other than loopback fails with
// std::invalid_argument before anything is sent. TLS certificates are always checked.
QCoro::Task<BoundedHttpGetResponse> boundedHttpGet(QUrl uri, HttpHeaders headers, BoundedHttpGetLimits limits = {});

}  // namespace quorvane
