#include "core/features/tracks/data/asset_track_catalog.h"

#include <QFile>

#include "core/features/tracks/data/track_catalog_text.h"

namespace quorvane {

std::vector<TestTrackPtr> AssetTrackCatalog::readTracks() const {
  QFile file(QString::fromStdString(path_));
  if (!file.open(QIODevice::ReadOnly)) throw TrackCatalogFormatError("track catalog asset " + path_ + " cannot be read");
  // One byte past the bound is enough to tell an oversized asset.
  const QByteArray bytes = file.read(static_cast<qint64>(kTrackCatalogMaxBytes) + 1);
  return trackCatalogFromText(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()))).tracks;
}

QCoro::Task<std::vector<TestTrackPtr>> AssetTrackCatalog::loadTracks() const { co_return readTracks(); }

}  // namespace quorvane
