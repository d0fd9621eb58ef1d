#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QUrl>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/platform/time/clock.h"

namespace quorvane::session_video {

enum class GoProHttpFailure { timeout, socket, protocol };

// A camera exchange that failed in transport: a time limit passed, the connection failed, or the exchange
// broke the protocol (a body shorter than it declared, more values of a header than one). The text ends
// with the request URI.
class GoProHttpException : public std::runtime_error {
 public:
  GoProHttpException(GoProHttpFailure failure, const std::string& message, const QUrl& uri);
  GoProHttpFailure failure() const { return failure_; }
  const std::string& message() const { return message_; }

 private:
  GoProHttpFailure failure_;
  std::string message_;
};

// A time limit of a camera exchange: "<message>" with the limit it waited.
class GoProHttpTimeoutException : public GoProHttpException {
 public:
  GoProHttpTimeoutException(const std::string& message, std::chrono::milliseconds limit, const QUrl& uri)
      : GoProHttpException(GoProHttpFailure::timeout, message, uri), limit_(limit) {}
  std::chrono::milliseconds limit() const { return limit_; }

 private:
  std::chrono::milliseconds limit_;
};

// An answer's head and its streamed body. Reading the body is bounded in memory: at most one chunk is held.
class GoProHttpResponse {
 public:
  virtual ~GoProHttpResponse() = default;
  virtual int status() const = 0;
  // The declared length; none when the answer declared none.
  virtual std::optional<std::int64_t> contentLength() const = 0;
  virtual std::vector<QByteArray> headerValues(const QByteArray& name) const = 0;
  // The next chunk of the body, none at its end. Fails with GoProHttpTimeoutException when no chunk comes
  // within `idleLimit`, with a protocol failure when the body ends short of its declared length.
  virtual QCoro::Task<std::optional<QByteArray>> nextChunk(std::chrono::milliseconds idleLimit) = 0;
  // Gives the body up unread and closes the connection.
  virtual void abort() = 0;
};

// GET against a camera. The open limit bounds the time to send the request, the response limit the time
// from then to the answer's head.
class GoProHttpClient {
 public:
  virtual ~GoProHttpClient() = default;
  virtual QCoro::Task<std::unique_ptr<GoProHttpResponse>> get(QUrl uri,
                                                              std::vector<std::pair<QByteArray, QByteArray>> headers,
                                                              std::chrono::milliseconds openLimit,
                                                              std::chrono::milliseconds responseLimit) = 0;
};

// The camera client over Qt's network stack: no proxy, no redirects followed, HTTP/1.1 only, no content
// encoding, a bounded read buffer, and time limits on the given clock. In test programs any host other
// than loopback is refused before a socket opens.
std::shared_ptr<GoProHttpClient> makeQtGoProHttpClient(std::shared_ptr<Clock> clock);

// Reads a whole body into memory; more than `maxBytes` is a protocol failure.
QCoro::Task<QByteArray> readGoProBody(GoProHttpResponse& response, std::int64_t maxBytes,
                                      std::chrono::milliseconds idleLimit, QUrl uri);

}  // namespace quorvane::session_video
