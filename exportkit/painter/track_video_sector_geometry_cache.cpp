/*
 * Remembers one row of sector cells: a request whose numbers all match the stored key gets the
 * same shared row back, and two alternating rects therefore rebuild on every call.
 */
#include "exportkit/painter/track_video_sector_geometry_cache.h"

#include <memory>
#include <vector>

namespace quorvane::exportkit {

namespace vo = video_overlay;

vo::SectorStatusCells TrackVideoSectorGeometryCache::cells(const QRectF& rect, QSizeF canvas, std::size_t count) const {
  const std::lock_guard guard(lock_);
  // QRectF and QSizeF compare with a tolerance; the key wants exact numbers.
  const auto same = [](const Key& a, const Key& b) {
    // A NaN coordinate equals nothing, itself included, so such a request always rebuilds.
    return a.rect.x() == b.rect.x() && a.rect.y() == b.rect.y() && a.rect.width() == b.rect.width() &&
           a.rect.height() == b.rect.height() && a.canvas.width() == b.canvas.width() &&
           a.canvas.height() == b.canvas.height() && a.count == b.count;
  };
  const Key key{rect, canvas, count};
  if (entry_ && same(entry_->first, key)) return entry_->second;
  auto built = vo::sectorStatusCells(rect, count);
  // Leaves before the entry and counter change: the earlier row stays cached, and the caller gets
  // an empty vector, not null.
  if (built.empty()) return std::make_shared<const std::vector<vo::SectorStatusCell>>();
  auto shared = std::make_shared<const std::vector<vo::SectorStatusCell>>(std::move(built));
  // Replacing the entry drops only the cache's reference; a caller still drawing the old row keeps
  // it alive.
  entry_ = std::pair{key, shared};
  ++buildCount_;
  return shared;
}

std::size_t TrackVideoSectorGeometryCache::buildCount() const {
  const std::lock_guard guard(lock_);
  return buildCount_;
}

}  // namespace quorvane::exportkit
