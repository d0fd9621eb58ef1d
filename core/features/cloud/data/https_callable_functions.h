#pragma once

#include <QCoro/QCoroTask>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "core/platform/http/http_post_client.h"
#include "core/platform/json/json_value.h"
#include "core/platform/time/clock.h"

namespace quorvane::cloud {

// Every failed backend call, in one vocabulary of codes ("unavailable",
// "deadline-exceeded", "permission-denied", ...), so callers branch on codes
// and never on transport errors. Text form: "CallableFunctionsException(<code>: <message>)".
class CallableFunctionsException : public std::runtime_error {
 public:
  CallableFunctionsException(std::string code, std::string message,
                             std::optional<nlohmann::json> details = std::nullopt);

  const std::string& code() const { return code_; }
  const std::string& message() const { return message_; }
  // The server's details, untouched.
  const std::optional<nlohmann::json>& details() const { return details_; }

 private:
  std::string code_;
  std::string message_;
  std::optional<nlohmann::json> details_;
};

// Gives a token, or none (signed out, nothing minted).
using CallableTokenSource = std::function<QCoro::Task<std::optional<std::string>>()>;

// The client of the backend's named functions: posts {"data": …} to
// <base URL>/<name> with the identity and attestation tokens when there are
// any, and gives the answer's "result" (or "data"). Immutable; calls share
// nothing but the HTTP client, and outlive the client object.
class HttpsCallableFunctions {
 public:
  static constexpr std::chrono::milliseconds kDefaultTimeout{70'000};

  struct Options {
    std::string baseUrl;
    std::shared_ptr<HttpPostClient> http;
    CallableTokenSource idToken;        // none: no "Authorization" header
    CallableTokenSource appCheckToken;  // none: no "X-Firebase-AppCheck" header
    std::chrono::milliseconds timeout = kDefaultTimeout;
    std::shared_ptr<Clock> clock;  // the installed clock when null
  };

  explicit HttpsCallableFunctions(Options options);

  // `data` must be a JSON object. JSON null in the answer counts as none.
  QCoro::Task<std::optional<nlohmann::json>> call(std::string name, nlohmann::json data) const;
  QCoro::Task<std::optional<nlohmann::json>> call(std::string name, nlohmann::json data,
                                                  std::chrono::milliseconds timeout) const;

  // The base URL's non-empty path segments, then `name`; scheme, host, port and query stay.
  static std::string functionUri(const std::string& baseUrl, const std::string& name);
  // The exception for a non-200 answer whose body decoded to `body` (none: empty or not JSON).
  static CallableFunctionsException errorFrom(int status, const std::optional<nlohmann::json>& body);

 private:
  std::shared_ptr<const Options> options_;
};

}  // namespace quorvane::cloud
