#include "core/platform/http/bounded_http_get.h"

#include <QCoreApplication>
#include <QCoro/QCoroNetworkReply>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QThread>
#include <memory>
#include <mutex>
#include <unordered_set>

#include "core/platform/http/loopback_hosts.h"

namespace quorvane {

namespace {

bool isHeaderText(const std::string& text) {
  for (const char c : text) {
    if (c == '\r' || c == '\n' || c == '\0') return false;
  }
  return true;
}

// What ended the exchange before Qt did.
enum class BoundedGetStop { none, timedOut, tooLarge, closedUnread };

struct BoundedGetState {
  BoundedGetStop stop = BoundedGetStop::none;
  bool headSeen = false;
  int status = 0;
  std::optional<std::string> etag;
  QByteArray body;
};

void noteHead(BoundedGetState& state, QNetworkReply& reply) {
  if (state.headSeen) return;
  const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
  if (!status.isValid()) return;
  state.headSeen = true;
  state.status = status.toInt();
  if (reply.hasRawHeader("etag")) state.etag = reply.rawHeader("etag").toStdString();
}

// Clients still open when the application object goes: a fetch in flight at quit, or one whose client was
// handed to deleteLater with no event loop left to delete it. Each keeps a connection thread that must
// not outlive the application object, so they are closed just before it goes, and their replies let go
// of the coroutines waiting on them without waking them.
class OpenClients {
 public:
  static void add(QNetworkAccessManager* network) {
    auto* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread()) return;
    {
      const std::lock_guard lock(mutex_);
      open_.insert(network);
      if (!closeRegistered_) {
        closeRegistered_ = true;
        qAddPostRoutine(&OpenClients::closeAll);
      }
    }
    QObject::connect(network, &QObject::destroyed, [network] {
      const std::lock_guard lock(mutex_);
      open_.erase(network);
    });
  }

 private:
  static void closeAll() {
    std::unordered_set<QNetworkAccessManager*> open;
    {
      const std::lock_guard lock(mutex_);
      open.swap(open_);
      closeRegistered_ = false;
    }
    for (auto* network : open) {
      for (auto* reply : network->findChildren<QNetworkReply*>()) QObject::disconnect(reply, nullptr, nullptr, nullptr);
      QObject::disconnect(network, &QObject::destroyed, nullptr, nullptr);
      delete network;
    }
  }

  static inline std::mutex mutex_;
  static inline std::unordered_set<QNetworkAccessManager*> open_;
  static inline bool closeRegistered_ = false;
};

// The client and its reply go once the coroutine is done with them, also when it fails. They are
// deleted later: the coroutine resumes inside the reply's own signal.
struct BoundedGetCleanup {
  QNetworkAccessManager* network;
  QNetworkReply* reply = nullptr;
  ~BoundedGetCleanup() {
    if (reply) {
      reply->abort();
      reply->deleteLater();
    }
    network->clearConnectionCache();
    network->deleteLater();
  }
};

std::string networkErrorName(QNetworkReply::NetworkError error) {
  const char* key = QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(error);
  return key != nullptr ? std::string(key) : "NetworkError(" + std::to_string(static_cast<int>(error)) + ")";
}

}  // namespace

std::string_view boundedHttpGetFailureName(BoundedHttpGetFailure failure) {
  switch (failure) {
    case BoundedHttpGetFailure::network: return "network";
    case BoundedHttpGetFailure::timeout: return "timeout";
    case BoundedHttpGetFailure::tooLarge: return "tooLarge";
  }
  return "network";
}

BoundedHttpGetException::BoundedHttpGetException(BoundedHttpGetFailure failure, std::string message)
    : std::runtime_error("BoundedHttpGetException(" + std::string(boundedHttpGetFailureName(failure)) + ": " +
                         message + ")"),
      failure_(failure),
      message_(std::move(message)) {}

QCoro::Task<BoundedHttpGetResponse> boundedHttpGet(QUrl uri, HttpHeaders headers, BoundedHttpGetLimits limits) {
  if (!uri.isValid() || (uri.scheme() != QLatin1String("https") && uri.scheme() != QLatin1String("http")) ||
      uri.host().isEmpty()) {
    throw std::invalid_argument("Only an http(s) URL with a host can be fetched.");
  }
  if (nonLoopbackHostsRefused() && !isLoopbackHost(uri.host())) {
    throw std::invalid_argument("Requests to hosts other than loopback are refused here.");
  }
  for (const auto& [name, value] : headers) {
    if (name.empty() || !isHeaderText(name) || !isHeaderText(value)) {
      throw std::invalid_argument("A request header holds a line break or is unnamed.");
    }
  }
  const std::string path = uri.path(QUrl::FullyEncoded).toStdString();

  QNetworkRequest request(uri);
  // A redirect is an answer like any other: following one could leave the checked host.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
  // The decoded bytes are counted below against our own bound instead.
  request.setDecompressedSafetyCheckThreshold(-1);
  for (const auto& [name, value] : headers) {
    request.setRawHeader(QByteArray::fromStdString(name), QByteArray::fromStdString(value));
  }
  request.setRawHeader("Connection", "close");

  BoundedGetCleanup cleanup{new QNetworkAccessManager()};
  OpenClients::add(cleanup.network);
  QNetworkReply* reply = cleanup.network->get(request);
  cleanup.reply = reply;
  auto state = std::make_shared<BoundedGetState>();
  auto* wait = new QTimer(reply);
  wait->setSingleShot(true);
  QObject::connect(wait, &QTimer::timeout, reply, [state, reply] {
    state->stop = BoundedGetStop::timedOut;
    reply->abort();
  });
  QObject::connect(reply, &QNetworkReply::requestSent, wait, [state, wait, limits] {
    if (!state->headSeen && state->stop == BoundedGetStop::none) wait->start(limits.head);
  });
  QObject::connect(reply, &QNetworkReply::metaDataChanged, wait, [state, wait, reply, limits] {
    if (state->headSeen || state->stop != BoundedGetStop::none) return;
    noteHead(*state, *reply);
    if (!state->headSeen) return;
    if (state->status != 200) {
      state->stop = BoundedGetStop::closedUnread;
      wait->stop();
      // Aborted on the next turn: Qt may be about to finish the reply inside this very signal.
      QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
      return;
    }
    wait->start(limits.chunkGap);
  });
  QObject::connect(reply, &QNetworkReply::readyRead, wait, [state, wait, reply, limits] {
    if (state->stop != BoundedGetStop::none || !state->headSeen || state->status != 200) return;
    state->body.append(reply->readAll());
    if (state->body.size() > limits.maxBodyBytes) {
      state->stop = BoundedGetStop::tooLarge;
      state->body.clear();
      wait->stop();
      reply->abort();
      return;
    }
    wait->start(limits.chunkGap);
  });
  wait->start(limits.connect);

  co_await reply;
  wait->stop();

  switch (state->stop) {
    case BoundedGetStop::timedOut:
      throw BoundedHttpGetException(BoundedHttpGetFailure::timeout, "Timed out fetching " + path + ".");
    case BoundedGetStop::tooLarge:
      throw BoundedHttpGetException(BoundedHttpGetFailure::tooLarge,
                                    path + " is larger than " + std::to_string(limits.maxBodyBytes) + " bytes.");
    case BoundedGetStop::closedUnread: {
      BoundedHttpGetResponse answer{state->status, {}, state->etag};
      co_return answer;
    }
    case BoundedGetStop::none: break;
  }
  noteHead(*state, *reply);
  const QNetworkReply::NetworkError error = reply->error();
  if (state->headSeen && state->status != 200) {
    // An answer whose head and end came in one go; its body is dropped unread all the same.
    BoundedHttpGetResponse answer{state->status, {}, state->etag};
    co_return answer;
  }
  if (error != QNetworkReply::NoError) {
    // Qt reports a compressed body that would not inflate as a content (or protocol) error after a
    // head that named an encoding.
    const bool contentFault = error == QNetworkReply::UnknownContentError || error == QNetworkReply::ProtocolFailure;
    if (state->headSeen && contentFault && reply->hasRawHeader("content-encoding")) {
      throw BoundedHttpGetException(BoundedHttpGetFailure::network, "The body of " + path + " would not inflate.");
    }
    throw BoundedHttpGetException(BoundedHttpGetFailure::network,
                                  "Could not fetch " + path + ": " + networkErrorName(error) + ".");
  }
  state->body.append(reply->readAll());
  if (state->body.size() > limits.maxBodyBytes) {
    throw BoundedHttpGetException(BoundedHttpGetFailure::tooLarge,
                                  path + " is larger than " + std::to_string(limits.maxBodyBytes) + " bytes.");
  }
  BoundedHttpGetResponse answer{200, std::move(state->body), state->etag};
  co_return answer;
}

}  // namespace quorvane
