#pragma once

#include <QCoro/QCoroTask>
#include <chrono>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace quorvane {

struct HttpPostRequest {
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // The whole exchange, from sending to the last byte of the answer.
  std::chrono::milliseconds totalLimit{70'000};
};

struct HttpPostResponse {
  int status = 0;
  std::string body;
};

// No HTTP answer at all: the total limit passed, a socket failed, or the
// client refused or could not send the request.
class HttpTransportError : public std::runtime_error {
 public:
  enum class Kind { timeout, socket, client };
  HttpTransportError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

// The seam the backend callables are posted through: any HTTP status is an
// answer; only a transport failure is an HttpTransportError.
class HttpPostClient {
 public:
  virtual ~HttpPostClient() = default;
  virtual QCoro::Task<HttpPostResponse> post(HttpPostRequest request) = 0;
};

}  // namespace quorvane
