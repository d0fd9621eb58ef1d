#pragma once

// The sector row: one cell per sector of the lap, coloured as the driver completes them, and beside it the
// running time of the current sector, the delta of the sector just completed, or, once the lap is complete,
// the lap's total delta with the per-sector deltas over the cells. Laid out on a 606 × 84 design grid.

#include <QColor>
#include <QPainterPath>
#include <QRectF>
#include <QSizeF>

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "core/features/video_overlay/domain/session_video_overlay_frame.h"
#include "overlay/painters/overlay_paint_context.h"

namespace quorvane::video_overlay {

// The cell colour of a sector state.
QColor sectorStatusColor(lap_timing::SessionVideoSectorStatus status);

// One cell of the sector row in canvas pixels: its rounded fill and, inset by half the outline's width, the
// outline of the sector being driven. A cell of no width has neither path.
struct SectorStatusCell {
  QRectF rect;
  std::optional<QPainterPath> fillPath;
  std::optional<QPainterPath> outlinePath;
  double outlineWidth = 0;
};
using SectorStatusCells = std::shared_ptr<const std::vector<SectorStatusCell>>;

// The cells of `count` sectors across the band of a widget rect: a gap of min(band ÷ 2n, 6 units) between
// them, the last one ending at the band's right edge. Empty when the band or the count is.
std::vector<SectorStatusCell> sectorStatusCells(const QRectF& rect, std::size_t count);

// Where the painter takes a row's cells from: made on every call, or a host's cache of them.
class SectorStatusCellSource {
 public:
  virtual ~SectorStatusCellSource() = default;
  virtual SectorStatusCells cells(const QRectF& rect, QSizeF canvas, std::size_t count) const = 0;
};

class SectorStatusOverlayPainter {
 public:
  void drawChrome(const OverlayPaintContext& context, const SessionVideoLayoutWidget& widget) const;
  // The session-best comparison with the frame's progress.
  void drawValues(const OverlayPaintContext& context, const SessionVideoLayoutWidget& widget,
                  const video_overlay::SessionVideoOverlayFrame& frame) const;
  // One comparison. Without progress the readout shows the last finished sector's label and delta.
  void drawComparison(const OverlayPaintContext& context, const SessionVideoLayoutWidget& widget,
                      const video_overlay::SessionVideoSectorComparison& comparison,
                      const video_overlay::SessionVideoSectorProgress* progress,
                      const SectorStatusCellSource* cellSource = nullptr) const;
};

}  // namespace quorvane::video_overlay
