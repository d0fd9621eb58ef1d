#pragma once

// A small timing table: optional title, session-best band, column header (lap, time, delta), the lap being
// driven and the most recent completed laps. Laid out on a reference rect taller than the widget, of which
// the widget shows the top down to the end of its last row.

#include <QRectF>
#include <QString>

#include "core/features/video_overlay/domain/session_video_overlay_frame.h"
#include "overlay/painters/overlay_paint_context.h"

namespace quorvane::video_overlay {

// The bands of a lap log widget in canvas pixels.
struct LapTimeLogGeometry {
  QRectF reference;  // same left, top and width as the widget; taller
  double scale = 0;  // lapTimeLogScale of the reference rect
  std::optional<QRectF> title;
  QRectF accent;
  QRectF sessionBest;
  QRectF columnHeader;
  std::vector<QRectF> rows;
  double lapX = 0;
  double timeX = 0;
  double deltaRightX = 0;
};

LapTimeLogGeometry lapTimeLogGeometry(const OverlayPaintContext& context, const SessionVideoLayoutWidget& widget);

class LapTimeLogOverlayPainter {
 public:
  explicit LapTimeLogOverlayPainter(QString title) : title_(std::move(title)) {}

  void drawChrome(const OverlayPaintContext& context, const SessionVideoLayoutWidget& widget) const;
  void drawValues(const OverlayPaintContext& context, const SessionVideoLayoutWidget& widget,
                  const video_overlay::SessionVideoOverlayFrame& frame) const;

 private:
  QString title_;
};

}  // namespace quorvane::video_overlay
