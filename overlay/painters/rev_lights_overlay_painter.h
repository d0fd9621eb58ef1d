#pragma once

// The strip of 15 shift lights: they fill left to right in green, amber and red as the engine nears its
// maximum speed and all flash teal at the shift point. The rules live in the rev-lights functions of the
// session video domain; this painter only draws them.

#include <QColor>
#include <QRectF>

#include <array>
#include <cstdint>
#include <optional>

#include "core/features/session_video/domain/rev_lights.h"
#include "core/features/video_overlay/domain/session_video_overlay_frame.h"
#include "overlay/painters/overlay_paint_context.h"

namespace quorvane::video_overlay {

using RevLightsColours = std::array<std::optional<QRgb>, session_video::kRevLightsLedCount>;

// The colour of every light for an engine speed (none: unlit), at the flash clock `telemetryMs`.
RevLightsColours revLightsColours(double rpm, double maxRpm, std::int64_t telemetryMs);

// The engine speed of the frame's "revs" text; 0 when it is missing or not a number.
double revLightsCurrentRpm(const video_overlay::SessionVideoOverlayFrame& frame);

// The cell of light `index` inside the strip's rect.
QRectF revLightsCellOf(const QRectF& rect, int index);

class RevLightsOverlayPainter {
 public:
  explicit RevLightsOverlayPainter(double maxRpm) : maxRpm_(maxRpm) {}

  void drawChrome(const OverlayPaintContext& context, const SessionVideoLayoutWidget& widget) const;
  void drawValues(const OverlayPaintContext& context, const SessionVideoLayoutWidget& widget,
                  const video_overlay::SessionVideoOverlayFrame& frame) const;

 private:
  double maxRpm_;
};

}  // namespace quorvane::video_overlay
