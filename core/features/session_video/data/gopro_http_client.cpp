/*
 * Fetches from a camera over HTTP and hands the body out piece by piece, as coroutines resumed by
 * Qt's event loop. A request starts in get(), which waits for the answer's head and then passes
 * the same ReplyState on to the response object. Reply signals and clock timers do little more
 * than set flags and call signal(); the woken coroutine looks at the reply again and decides what
 * happened. The state has one wake slot, so only one read of a response may wait at a time.
 * readGoProBody sits on top and collects the pieces up to a byte limit.
 */
#include "core/features/session_video/data/gopro_http_client.h"

#include <QCoreApplication>
#include <algorithm>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include "core/platform/async/completer.h"
#include "core/platform/http/loopback_hosts.h"

namespace quorvane::session_video {

namespace {

// Serves twice: as the limit of what Qt buffers per reply and as the largest chunk nextChunk hands
// out, 1,048,576 bytes.
constexpr qint64 kReadBufferBytes = 1024 * 1024;

// valueToKey gives null for a number the enum does not list; the text then shows the number, as in
// NetworkError(1234).
std::string networkErrorName(QNetworkReply::NetworkError error) {
  const char* key = QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(error);
  return key != nullptr ? std::string(key) : "NetworkError(" + std::to_string(static_cast<int>(error)) + ")";
}

// Never yields timeout, which comes from GoProHttpTimeoutException alone. Qt also reports HTTP
// error statuses as reply errors, 404 as ContentNotFoundError for instance, and those take the
// default branch.
GoProHttpFailure failureOf(QNetworkReply::NetworkError error) {
  switch (error) {
    case QNetworkReply::ProtocolUnknownError:
    case QNetworkReply::ProtocolInvalidOperationError:
    case QNetworkReply::ProtocolFailure:
    case QNetworkReply::UnknownContentError:
      return GoProHttpFailure::protocol;
    default:
      return GoProHttpFailure::socket;
  }
}

// The manager of the camera client: every request it makes bypasses proxies, follows no redirect and
// speaks HTTP/1.1 without content encoding.
class GoProNetworkAccessManager final : public QNetworkAccessManager {
 public:
  GoProNetworkAccessManager() { setProxy(QNetworkProxy::NoProxy); }

 protected:
  QNetworkReply* createRequest(Operation op, const QNetworkRequest& original, QIODevice* data) override {
    QNetworkRequest request(original);
    // A redirect comes back to the caller as a plain 3xx status instead of leading the request to
    // another host.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    // Replaces any Accept-Encoding the caller set. With an unencoded body the bytes counted in
    // nextChunk can be compared with the declared Content-Length.
    request.setRawHeader("Accept-Encoding", "identity");
    QNetworkReply* reply = QNetworkAccessManager::createRequest(op, request, data);
    // Once the buffer is full Qt stops reading from the socket, so a slow reader holds the camera
    // back instead of filling memory.
    reply->setReadBufferSize(kReadBufferBytes);
    return reply;
  }
};

struct ReplyState {
  // Turns null when Qt deletes the reply, so code that runs after deleteLater() has taken effect
  // finds null and not a dangling pointer.
  QPointer<QNetworkReply> reply;
  bool headSeen = false;
  bool timedOut = false;
  bool aborted = false;
  std::int64_t received = 0;
  std::optional<Completer<void>> wake;
  // The timer's callback holds this state and the state holds the timer; get() resets it after its
  // wait, which also breaks that cycle.
  std::unique_ptr<ClockTimer> timer;

  // Wakes the waiting read on the next turn of the loop, never inside the reply's own signal: the reader may
  // give the reply up, which Qt does not allow while it is still emitting.
  void signal() {
    // Without a waiter the event is dropped. Nothing is lost by that, since both waiting loops
    // test the reply itself before they suspend.
    if (!wake) return;
    // The slot is emptied before the completion is queued, so a second signal in the same turn,
    // such as readyRead followed by finished, cannot complete the same waiter twice.
    auto waiting = std::move(*wake);
    wake.reset();
    QMetaObject::invokeMethod(QCoreApplication::instance(), [waiting]() mutable { waiting.complete(); },
                              Qt::QueuedConnection);
  }
};

class QtGoProHttpResponse final : public GoProHttpResponse {
 public:
  QtGoProHttpResponse(std::shared_ptr<ReplyState> state, std::shared_ptr<Clock> clock, QUrl uri)
      : state_(std::move(state)), clock_(std::move(clock)), uri_(std::move(uri)) {
    // The reply must still exist here. Status and length are copied out, so they stay readable
    // after abort() has given the reply up.
    QNetworkReply* reply = state_->reply;
    status_ = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid()) contentLength_ = length.toLongLong();
  }
  ~QtGoProHttpResponse() override { abort(); }

  int status() const override { return status_; }
  std::optional<std::int64_t> contentLength() const override { return contentLength_; }
  // Compares names without regard to case and keeps each match in the reply's order. The list is
  // empty once the reply is gone.
  std::vector<QByteArray> headerValues(const QByteArray& name) const override {
    std::vector<QByteArray> values;
    if (!state_->reply) return values;
    for (const auto& [key, value] : state_->reply->rawHeaderPairs()) {
      if (key.compare(name, Qt::CaseInsensitive) == 0) values.push_back(value);
    }
    return values;
  }

  // Hands out what is buffered, else settles the end of the body, else waits for a signal and
  // looks again. Buffered bytes come before the finished check, so data that arrived ahead of an
  // error is still delivered first.
  QCoro::Task<std::optional<QByteArray>> nextChunk(std::chrono::milliseconds idleLimit) override {
    auto state = state_;
    while (true) {
      QNetworkReply* reply = state->reply;
      if (!reply || state->aborted) {
        throw GoProHttpException(GoProHttpFailure::socket, "The camera answer was given up.", uri_);
      }
      if (reply->bytesAvailable() > 0) {
        // Exactly what is there: a read of the buffer's size would reserve that much for every small chunk.
        QByteArray chunk = reply->read(std::min(reply->bytesAvailable(), kReadBufferBytes));
        state->received += chunk.size();
        co_return chunk;
      }
      if (reply->isFinished()) {
        const auto error = reply->error();
        if (error != QNetworkReply::NoError) {
          throw GoProHttpException(failureOf(error), "Camera connection failed: " + networkErrorName(error) + ".", uri_);
        }
        // With 1000 bytes declared and 600 received this fails; with exactly 1000, or with no
        // declared length, the finished reply counts as the end of the body.
        if (contentLength_ && state->received < *contentLength_) {
          throw GoProHttpException(GoProHttpFailure::protocol,
                                   "The camera's body ended after " + std::to_string(state->received) + " of " +
                                       std::to_string(*contentLength_) + " declared byte(s).",
                                   uri_);
        }
        co_return std::nullopt;
      }
      // Nothing suspends between the checks above and storing the completer, so no reply signal
      // can slip in unseen between them.
      Completer<void> wake;
      state->wake = wake;
      bool idle = false;
      // A new timer is started for each wait, so idleLimit bounds the silence between wakes and
      // not the time for the whole body.
      auto timer = clock_->startTimer(idleLimit, [state, &idle] {
        idle = true;
        state->signal();
      });
      auto waiting = wake.future().wait();
      co_await std::move(waiting);
      // The callback refers to the local idle, so the timer has to go before this iteration ends.
      timer.reset();
      if (idle) {
        throw GoProHttpTimeoutException("No data received within " + std::to_string(idleLimit.count()) + " ms.",
                                        idleLimit, uri_);
      }
    }
  }

  void abort() override {
    if (state_->aborted) return;
    // Set before the reply is aborted, because QNetworkReply::abort() emits finished at once; a
    // read woken by it then finds the flag and fails as given up. The flag also makes later calls,
    // including the destructor's, do nothing.
    state_->aborted = true;
    if (QNetworkReply* reply = state_->reply) {
      reply->abort();
      reply->deleteLater();
    }
    state_->signal();
  }

 private:
  std::shared_ptr<ReplyState> state_;
  std::shared_ptr<Clock> clock_;
  QUrl uri_;
  int status_ = 0;
  std::optional<std::int64_t> contentLength_;
};

class QtGoProHttpClient final : public GoProHttpClient {
 public:
  explicit QtGoProHttpClient(std::shared_ptr<Clock> clock) : clock_(std::move(clock)) {}

  QCoro::Task<std::unique_ptr<GoProHttpResponse>> get(QUrl uri, std::vector<std::pair<QByteArray, QByteArray>> headers,
                                                      std::chrono::milliseconds openLimit,
                                                      std::chrono::milliseconds responseLimit) override {
    // As this is a coroutine, the exceptions thrown here reach the caller when it awaits the task,
    // not at the call.
    if (!uri.isValid() || uri.scheme() != QLatin1String("http") || uri.host().isEmpty()) {
      throw std::invalid_argument("Only an http URL with a host can be fetched from a camera.");
    }
    if (nonLoopbackHostsRefused() && !isLoopbackHost(uri.host())) {
      throw std::invalid_argument("Requests to hosts other than loopback are refused here.");
    }
    QNetworkRequest request(uri);
    for (const auto& [name, value] : headers) request.setRawHeader(name, value);
    auto state = std::make_shared<ReplyState>();
    QNetworkReply* reply = network_.get(request);
    state->reply = reply;
    // The reply is the context object, so these connections end with it. metaDataChanged counts as
    // the head only once a status code is there.
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [state, reply] {
      if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) {
        state->headSeen = true;
        state->signal();
      }
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [state] { state->signal(); });
    QObject::connect(reply, &QNetworkReply::finished, reply, [state] { state->signal(); });
    // Assigning the new timer drops the open timer, so the response limit starts counting when the
    // request has gone out. An answer that came earlier needs no further limit.
    QObject::connect(reply, &QNetworkReply::requestSent, reply, [state, clock = clock_, responseLimit] {
      if (state->headSeen) return;
      state->timer = clock->startTimer(responseLimit, [state] {
        state->timedOut = true;
        state->signal();
      });
    });
    state->timer = clock_->startTimer(openLimit, [state] {
      state->timedOut = true;
      state->signal();
    });
    // A wake only means that something changed; these three conditions decide whether the wait is
    // over.
    while (!state->headSeen && !state->timedOut && !reply->isFinished()) {
      Completer<void> wake;
      state->wake = wake;
      auto waiting = wake.future().wait();
      co_await std::move(waiting);
    }
    state->timer.reset();
    // A head that arrived wins over a limit that passed in the same turn. Without head or timeout
    // the loop ended because the reply finished, so abort() leaves its error as it was, and
    // deleteLater() keeps the reply readable below.
    if (!state->headSeen) {
      reply->abort();
      reply->deleteLater();
      if (state->timedOut) {
        throw GoProHttpTimeoutException("No answer from the camera within its time limit.", openLimit, uri);
      }
      const auto error = reply->error();
      throw GoProHttpException(failureOf(error), "Camera connection failed: " + networkErrorName(error) + ".", uri);
    }
    std::unique_ptr<GoProHttpResponse> response = std::make_unique<QtGoProHttpResponse>(state, clock_, uri);
    co_return response;
  }

 private:
  std::shared_ptr<Clock> clock_;
  GoProNetworkAccessManager network_;
};

}  // namespace

// what() carries the URI after the text, while message() returns the text alone.
GoProHttpException::GoProHttpException(GoProHttpFailure failure, const std::string& message, const QUrl& uri)
    : std::runtime_error(message + ", uri = " + uri.toString().toStdString()), failure_(failure), message_(message) {}

// The client owns a QNetworkAccessManager, which Qt ties to the thread that creates it, so make
// and use the client on the same thread.
std::shared_ptr<GoProHttpClient> makeQtGoProHttpClient(std::shared_ptr<Clock> clock) {
  return std::make_shared<QtGoProHttpClient>(std::move(clock));
}

// The response is taken by reference and must outlive the task.
QCoro::Task<QByteArray> readGoProBody(GoProHttpResponse& response, std::int64_t maxBytes,
                                      std::chrono::milliseconds idleLimit, QUrl uri) {
  // A declared length over the limit is refused before a single chunk is read.
  if (response.contentLength() && *response.contentLength() > maxBytes) {
    response.abort();
    throw GoProHttpException(GoProHttpFailure::protocol,
                             "The camera's answer is larger than " + std::to_string(maxBytes) + " bytes.", uri);
  }
  QByteArray body;
  while (auto chunk = co_await response.nextChunk(idleLimit)) {
    // Catches bodies that declare no length. With a limit of 100 and 80 bytes held, a chunk of 30
    // fails before it is appended, while a chunk of 20 fills the limit exactly and passes.
    if (body.size() + chunk->size() > maxBytes) {
      response.abort();
      throw GoProHttpException(GoProHttpFailure::protocol,
                               "The camera's answer is larger than " + std::to_string(maxBytes) + " bytes.", uri);
    }
    body.append(*chunk);
  }
  co_return body;
}

}  // namespace quorvane::session_video
