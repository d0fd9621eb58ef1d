/*
 * Turns a photo address into an image once and remembers the outcome. load() answers from the
 * finished images, joins a fetch already under way, or records a new one and starts it. fetch()
 * races the download against a timer, while fetchBytes() checks, resolves, downloads and decodes,
 * throwing at the first step that fails; fetch() turns that error into a null image. The maps sit
 * in a shared state that a running fetch holds too, so it can finish after its loader is gone.
 */
#include "desktop/features/community/community_avatar_loader.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QHostInfo>
#include <QImageReader>
#include <QTimer>

#include "core/platform/async/settled.h"
#include "core/platform/database/error_text.h"
#include "core/platform/http/bounded_http_get.h"
#include "core/platform/logging/app_log.h"

namespace quorvane::desktop {
namespace {

const AppLogger& avatarLog() { return AppLog::of("desktop.community"); }

bool inSubnet(const QHostAddress& address, const char* subnet) {
  return address.isInSubnet(QHostAddress::parseSubnet(QString::fromLatin1(subnet)));
}

QCoro::Task<QHostInfo> resolveHost(QString host) {
  Completer<QHostInfo> resolved;
  // The application object as context makes the answer arrive on its thread, through the event
  // loop.
  QHostInfo::lookupHost(host, QCoreApplication::instance(), [resolved](const QHostInfo& info) mutable {
    resolved.complete(info);
  });
  co_return co_await resolved.future().wait();
}

}  // namespace

bool communityAvatarUrlAllowed(const QUrl& url) {
  return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty() &&
         url.userInfo().isEmpty();
}

bool communityAvatarAddressAllowed(const QHostAddress& given) {
  if (given.isNull()) return false;
  QHostAddress address = given;
  // An IPv4 address written inside IPv6 (::ffff:a.b.c.d) is judged as the IPv4 address it names.
  bool mapped = false;
  const quint32 v4 = given.toIPv4Address(&mapped);
  if (mapped) address = QHostAddress(v4);
  if (address.isLoopback() || address.isMulticast() || address.isBroadcast() || address.isLinkLocal() ||
      address.isUniqueLocalUnicast() || address.isSiteLocal() || address == QHostAddress::AnyIPv4 ||
      address == QHostAddress::AnyIPv6) {
    return false;
  }
  if (address.protocol() == QAbstractSocket::IPv4Protocol) {
    for (const char* subnet : {"0.0.0.0/8", "10.0.0.0/8", "100.64.0.0/10", "172.16.0.0/12", "192.168.0.0/16",
                               "192.0.0.0/24", "198.18.0.0/15", "240.0.0.0/4"}) {
      if (inSubnet(address, subnet)) return false;
    }
    return true;
  }
  // The NAT64 and 6to4 prefixes can carry any IPv4 address, private ones included.
  for (const char* subnet : {"64:ff9b::/96", "64:ff9b:1::/48", "2002::/16", "::/96"}) {
    if (inSubnet(address, subnet)) return false;
  }
  return address.protocol() == QAbstractSocket::IPv6Protocol;
}

CommunityAvatarLoader::CommunityAvatarLoader(CommunityAvatarFetchRules rules) : state_(std::make_shared<State>()) {
  state_->rules = std::move(rules);
}

CommunityAvatarLoader& CommunityAvatarLoader::shared() {
  static CommunityAvatarLoader loader;
  return loader;
}

// An empty optional means the fetch has not ended or was never asked for; a null image inside it
// means the fetch ended in failure.
std::optional<QImage> CommunityAvatarLoader::cached(const QString& url) const {
  if (auto it = state_->done.find(url); it != state_->done.end()) return it->second;
  return std::nullopt;
}

QCoro::Task<QImage> CommunityAvatarLoader::load(QString url) {
  if (auto it = state_->done.find(url); it != state_->done.end()) co_return QImage(it->second);
  auto it = state_->fetches.find(url);
  if (it != state_->fetches.end()) {
    // The future is copied out because fetch() erases the map entry when it ends, which can happen
    // while this caller still waits.
    auto future = it->second;
    co_return co_await future.wait();
  }
  Completer<QImage> result;
  auto future = result.future();
  state_->fetches.emplace(url, future);
  // A fetch refused at once ends inside this call and takes its entry out of the map again.
  auto fetching = fetch(state_, url, result);
  co_return co_await future.wait();
}

// Ends at the first of the fetch's own end and the deadline; a fetch still running at the deadline runs on
// to its own limits, unheard.
QCoro::Task<void> CommunityAvatarLoader::fetch(std::shared_ptr<State> state, QString url, Completer<QImage> result) {
  auto* deadline = new QTimer(QCoreApplication::instance());
  deadline->setSingleShot(true);
  QObject::connect(deadline, &QTimer::timeout, deadline, [result, deadline]() mutable {
    avatarLog().info("A member's photo took too long; showing the initial.");
    result.complete(QImage());
    deadline->deleteLater();
  });
  deadline->start(state->rules.timeout);
  Completer<QImage> fetched;
  // The lambda captures nothing and takes what it needs as parameters, which the coroutine keeps
  // for itself across its waits. It completes `done` on failure as well, or the wait below would
  // never end.
  auto running = [](CommunityAvatarFetchRules rules, QUrl address, Completer<QImage> done) -> QCoro::Task<void> {
    auto outcome = co_await settle(fetchBytes(std::move(rules), std::move(address)));
    if (outcome.failed()) {
      avatarLog().info("A member's photo could not be fetched; showing the initial.",
                       {{"errorType", db::errorTypeName(outcome.error)}});
      done.complete(QImage());
    } else {
      done.complete(std::move(*outcome.value));
    }
  }(state->rules, QUrl(url), fetched);
  QImage image = co_await fetched.future().wait();
  // When the deadline came first, its handler has already completed the result and arranged the
  // timer's deletion, so the timer must not be touched again.
  if (!result.isCompleted()) {
    QMetaObject::invokeMethod(deadline, &QObject::deleteLater, Qt::QueuedConnection);
    deadline->stop();
  }
  result.complete(image);
  // The value is read back from the result rather than taken from `image`, so what is remembered
  // is what the waiting callers were given, even if the download ended after the deadline.
  QImage kept = co_await result.future().wait();
  state->done[url] = kept;
  state->fetches.erase(url);
}

QCoro::Task<QImage> CommunityAvatarLoader::fetchBytes(CommunityAvatarFetchRules rules, QUrl url) {
  if (!rules.urlAllowed(url)) throw std::invalid_argument("The photo's address is not an https address with a host.");
  const QHostInfo info = co_await resolveHost(url.host());
  if (info.error() != QHostInfo::NoError || info.addresses().isEmpty()) {
    throw std::runtime_error("The photo's host did not resolve.");
  }
  for (const auto& address : info.addresses()) {
    if (!rules.addressAllowed(address)) throw std::invalid_argument("The photo's host is not a public address.");
  }
  BoundedHttpGetLimits limits;
  // Each stage is given the full timeout, so together they may take longer: with 10 s, 8 s to
  // connect and 8 s for the head break neither limit. The timer in fetch() is what ends the
  // callers' wait.
  limits.connect = rules.timeout;
  limits.head = rules.timeout;
  limits.chunkGap = rules.timeout;
  limits.maxBodyBytes = rules.maxBytes;
  const auto answer = co_await boundedHttpGet(url, {}, limits);
  if (answer.statusCode != 200) throw std::runtime_error("The photo's server answered " + std::to_string(answer.statusCode) + ".");
  QImage image = decode(answer.bodyBytes);
  if (image.isNull()) throw std::runtime_error("The photo is not an image of a size that can be shown.");
  co_return image;
}

QImage CommunityAvatarLoader::decode(const QByteArray& bytes, int maxSide) {
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  reader.setAutoTransform(true);
  // The size the header declares decides before any pixel is decoded.
  const QSize size = reader.size();
  // An image whose format gives no size up front is refused as well. Both sides face the same
  // limit, so a rotation applied by the automatic transform cannot change the verdict: 4096 x 4096
  // passes, 4097 x 10 does not.
  if (!size.isValid() || size.width() > maxSide || size.height() > maxSide) return {};
  QImage image;
  if (!reader.read(&image)) return {};
  return image;
}

}  // namespace quorvane::desktop
