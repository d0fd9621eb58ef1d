#pragma once

// The sector row: one cell per sector of the lap, coloured as the driver completes them, and beside it the
// running time of the current sector, the delta of the sector just completed, or, once the lap is complete,
// the lap's total delta with the per-sector deltas over the cells. Laid out on a 606 × 84 design grid.

#include <QColor>

#include "core/features/session/domain/session_video_overlay_frame.h"
#include "overlay/features/video_overlay/presentation/painter/overlay_paint_context.h"

namespace quorvane::video_overlay {

// The cell colour of a sector state.
QColor sectorStatusColor(session::SessionVideoSectorStatus status);

class SectorStatusOverlayPainter {
 public:
  void drawChrome(const OverlayPaintContext& context, const SessionVideoLayoutWidget& widget) const;
  void drawValues(const OverlayPaintContext& context, const SessionVideoLayoutWidget& widget,
                  const session::SessionVideoOverlayFrame& frame) const;
};

}  // namespace quorvane::video_overlay
