#pragma once

// Satellite tiles for the track map, fetched from the one imagery host this build was given. Tiles live in
// memory only (no disk cache); a tile that failed is not asked for again by the same loader, so a host that
// is down costs one request per tile, not one per repaint.

#include <QCache>
#include <QImage>
#include <QNetworkAccessManager>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>
#include <optional>

namespace quorvane::desktop {

inline constexpr int kMapTileMaxNativeZoom = 19;

class MapTileLoader : public QObject {
  Q_OBJECT

 public:
  // `origin` is the imagery host: "https://host[:port]", or plain http on a loopback address (tests).
  explicit MapTileLoader(const QUrl& origin, QObject* parent = nullptr);

  // The origin as a loader accepts it (scheme, host and port, nothing else), or none: another scheme, a
  // path, credentials or a query would send tile requests somewhere else than the configured host.
  static std::optional<QUrl> acceptedOrigin(const QString& text);
  // The address of one tile on the origin.
  static QUrl tileUrl(const QUrl& origin, int zoom, int x, int y);
  static QByteArray userAgent();

  // The tile if it arrived; otherwise starts fetching it (unless it is already on its way or failed) and
  // gives null. Tiles outside the world give null and are never fetched.
  const QImage* tile(int zoom, int x, int y);
  // The tile if it is in memory; never fetches.
  const QImage* cachedTile(int zoom, int x, int y) const;
  int requestsStarted() const { return requestsStarted_; }

 signals:
  void tileArrived();
  // The kind of failure (a network error's name, an HTTP status, or "NotAnImage"), never a message.
  void tileFailed(const QString& errorType);

 private:
  void finished(QNetworkReply* reply, quint64 key);

  QUrl origin_;
  QNetworkAccessManager network_;
  QCache<quint64, QImage> tiles_;
  QSet<quint64> pending_;
  QSet<quint64> failed_;
  int requestsStarted_ = 0;
};

// The imagery host this build was configured with; empty when the build has none (no imagery).
QString configuredMapTileOrigin();

}  // namespace quorvane::desktop
