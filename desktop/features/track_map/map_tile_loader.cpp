/*
 * Serves map tiles from memory and fetches absent ones over the network. A call to tile either
 * finds the image in the cache or starts a request and returns null. When the reply ends, finished
 * takes the key out of the pending set and puts it into the cache or the failed set, then signals
 * the result. The caller is expected to ask again after tileArrived.
 */
#include "desktop/features/track_map/map_tile_loader.h"

#include <QHostAddress>
#include <QMetaEnum>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace quorvane::desktop {
namespace map_tile_loader {
namespace {

// Requests in flight at once; the rest are asked for again on a later paint.
constexpr int kMaxPendingTiles = 24;
// About 64 MB of decoded 256 px tiles.
constexpr int kTileCacheKilobytes = 64 * 1024;

// Zoom sits from bit 56, x from bit 28 and y below. At zoom 19 a coordinate stays under 2^19, so
// the fields of a valid tile cannot overlap.
quint64 tileKey(int zoom, int x, int y) {
  return (static_cast<quint64>(zoom) << 56) | (static_cast<quint64>(static_cast<quint32>(x)) << 28) |
         static_cast<quint64>(static_cast<quint32>(y));
}

// Accepts the literal name or a numeric loopback address. No name is looked up, so another host
// name that resolves to loopback is refused.
bool isLoopback(const QString& host) {
  const QHostAddress address(host);
  return host == QLatin1String("localhost") || (!address.isNull() && address.isLoopback());
}

}  // namespace
}  // namespace map_tile_loader

using namespace map_tile_loader;

// The cache limit is in kilobytes and must match the cost unit used in finished. At four bytes per
// pixel a 256 px tile costs 256, so 256 such tiles fit. With the manual policy a redirect comes
// back as an ordinary reply, which finished turns into a failure.
MapTileLoader::MapTileLoader(const QUrl& origin, QObject* parent)
    : QObject(parent), origin_(origin), tiles_(kTileCacheKilobytes) {
  // No cache is set on the manager, so nothing is written to disk.
  network_.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

std::optional<QUrl> MapTileLoader::acceptedOrigin(const QString& text) {
  const QUrl url(text.trimmed(), QUrl::StrictMode);
  if (!url.isValid() || url.host().isEmpty()) return std::nullopt;
  if (!url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment()) return std::nullopt;
  if (!url.path().isEmpty() && url.path() != QLatin1String("/")) return std::nullopt;
  const bool secure = url.scheme() == QLatin1String("https");
  const bool loopback = url.scheme() == QLatin1String("http") && isLoopback(url.host());
  if (!secure && !loopback) return std::nullopt;
  // Rebuilding from the checked parts drops a lone trailing slash. A missing port is -1, which
  // setPort takes as unset.
  QUrl origin;
  origin.setScheme(url.scheme());
  origin.setHost(url.host());
  origin.setPort(url.port());
  return origin;
}

QUrl MapTileLoader::tileUrl(const QUrl& origin, int zoom, int x, int y) {
  QUrl url = origin;
  // The row (y) comes before the column (x) in the path.
  url.setPath(QStringLiteral("/ArcGIS/rest/services/World_Imagery/MapServer/tile/%1/%2/%3").arg(zoom).arg(y).arg(x));
  return url;
}

QByteArray MapTileLoader::userAgent() { return "QuorvaneTrackMap (com.quorvane.quorvaneDesktop)"; }

// The cache owns the returned image, and a later insert may evict it, so use the pointer at once
// and don't keep it.
const QImage* MapTileLoader::tile(int zoom, int x, int y) {
  if (zoom < 0 || zoom > kMapTileMaxNativeZoom) return nullptr;
  // Each zoom doubles the grid: zoom 3 has 8 × 8 tiles, with indices 0 to 7.
  const int count = 1 << zoom;
  if (x < 0 || y < 0 || x >= count || y >= count) return nullptr;
  const quint64 key = tileKey(zoom, x, y);
  if (const QImage* image = tiles_.object(key)) return image;
  // Hitting the limit records nothing, so that tile stays eligible for a later call.
  if (pending_.contains(key) || failed_.contains(key) || pending_.size() >= kMaxPendingTiles) return nullptr;
  QNetworkRequest request(tileUrl(origin_, zoom, x, y));
  request.setHeader(QNetworkRequest::UserAgentHeader, userAgent());
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
  // A stalled transfer is aborted after 15 seconds and ends in finished as an error, which frees
  // its pending slot.
  request.setTransferTimeout(15000);
  pending_.insert(key);
  ++requestsStarted_;
  QNetworkReply* reply = network_.get(request);
  connect(reply, &QNetworkReply::finished, this, [this, reply, key] { finished(reply, key); });
  return nullptr;
}

const QImage* MapTileLoader::cachedTile(int zoom, int x, int y) const {
  if (zoom < 0 || zoom > kMapTileMaxNativeZoom || x < 0 || y < 0) return nullptr;
  return tiles_.object(tileKey(zoom, x, y));
}

void MapTileLoader::finished(QNetworkReply* reply, quint64 key) {
  // The reply is still emitting its signal, so it is deleted later and stays readable below.
  reply->deleteLater();
  pending_.remove(key);
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  QString errorType;
  QImage image;
  // Qt reports HTTP errors such as 404 as network errors, so that one yields
  // "ContentNotFoundError", while a 302 reaches the status branch and yields "HttpStatus302".
  if (reply->error() != QNetworkReply::NoError) {
    errorType = QString::fromLatin1(QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(reply->error()));
  } else if (status < 200 || status >= 300) {
    // Redirects are not followed: they would lead away from the configured host.
    errorType = QStringLiteral("HttpStatus%1").arg(status);
  } else if (!image.loadFromData(reply->readAll()) || image.isNull()) {
    errorType = QStringLiteral("NotAnImage");
  }
  if (!errorType.isEmpty()) {
    failed_.insert(key);
    emit tileFailed(errorType);
    return;
  }
  const int kilobytes = static_cast<int>(std::max<qsizetype>(image.sizeInBytes() / 1024, 1));
  // The cache takes ownership and evicts the least recently used tiles to make room. The minimum
  // cost of 1 makes tiny images count too.
  tiles_.insert(key, new QImage(std::move(image)), kilobytes);
  emit tileArrived();
}

}  // namespace quorvane::desktop
