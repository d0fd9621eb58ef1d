#pragma once

// Chrome-only kinds: the placeholder box of a camera tile (where a camera sits when no footage covers it)
// and the product wordmark on its small panel.

#include <QString>

#include "overlay/painters/overlay_paint_context.h"

namespace quorvane::video_overlay {

class CameraOverlayPainter {
 public:
  // `label` is chosen by the caller (the camera's source id through a label resolver).
  void drawChrome(const OverlayPaintContext& context, const SessionVideoLayoutWidget& widget,
                  const QString& label) const;
};

class WatermarkOverlayPainter {
 public:
  void drawChrome(const OverlayPaintContext& context, const SessionVideoLayoutWidget& widget) const;
};

}  // namespace quorvane::video_overlay
