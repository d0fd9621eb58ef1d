#pragma once

// The sector row's cells of one painter, kept for the last (widget rect, canvas size, sector count) asked:
// these stay the same for a whole export, so the rounded paths are built once. Lookup and build run under
// one lock, so threads drawing the same painter always see a whole entry.

#include <QRectF>
#include <QSizeF>

#include <cstddef>
#include <mutex>
#include <optional>

#include "overlay/painters/sector_status_overlay_painter.h"

namespace quorvane::exportkit {

class TrackVideoSectorGeometryCache final : public video_overlay::SectorStatusCellSource {
 public:
  // The cached cells on an equal key (exact comparison); else new cells, which replace the entry. An empty
  // row is returned without touching the cache.
  video_overlay::SectorStatusCells cells(const QRectF& rect, QSizeF canvas, std::size_t count) const override;

  // How many rows were built so far.
  std::size_t buildCount() const;

 private:
  struct Key {
    QRectF rect;
    QSizeF canvas;
    std::size_t count = 0;
  };

  mutable std::mutex lock_;  // sectorStatusGeometryCacheLock
  mutable std::optional<std::pair<Key, video_overlay::SectorStatusCells>> entry_;
  mutable std::size_t buildCount_ = 0;
};

}  // namespace quorvane::exportkit
