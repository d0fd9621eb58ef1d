#pragma once

// The kinds that show the frame's numbers graphically: the timing pill at the top, the current corner, the
// g-force friction circle and the speed dial.

#include <optional>
#include <utility>

#include "core/features/video_overlay/domain/session_video_overlay_frame.h"
#include "overlay/painters/overlay_paint_context.h"

namespace quorvane::video_overlay {

using video_overlay::SessionVideoOverlayFrame;

class TimingPillOverlayPainter {
 public:
  void drawChrome(const OverlayPaintContext& context, const SessionVideoLayoutWidget& widget) const;
  void drawValues(const OverlayPaintContext& context, const SessionVideoLayoutWidget& widget,
                  const SessionVideoOverlayFrame& frame) const;
};

// Value pass only; nothing at all outside a corner.
class CurrentCornerOverlayPainter {
 public:
  void drawValues(const OverlayPaintContext& context, const SessionVideoLayoutWidget& widget,
                  const SessionVideoOverlayFrame& frame) const;
};

class GForceOverlayPainter {
 public:
  void drawChrome(const OverlayPaintContext& context, const SessionVideoLayoutWidget& widget) const;
  void drawValues(const OverlayPaintContext& context, const SessionVideoLayoutWidget& widget,
                  const SessionVideoOverlayFrame& frame) const;
};

struct SpeedDialScale {
  double maximum = 0;
  double step = 0;

  bool operator==(const SpeedDialScale&) const = default;
};

class SpeedGaugeOverlayPainter {
 public:
  explicit SpeedGaugeOverlayPainter(std::optional<double> maxDisplaySpeed = std::nullopt)
      : maxDisplaySpeed_(maxDisplaySpeed) {}

  // The dial follows the frame's speed unit; without a frame it is the 120 / 20 dial.
  void drawChrome(const OverlayPaintContext& context, const SessionVideoLayoutWidget& widget,
                  const SessionVideoOverlayFrame* frame) const;
  void drawValues(const OverlayPaintContext& context, const SessionVideoLayoutWidget& widget,
                  const SessionVideoOverlayFrame& frame) const;

  // The dial's top and tick step for a speed unit ("kph" and "km/h": 200 / 40, else 120 / 20), widened to
  // the session's highest speed (at most 1,000) with at most seven steps.
  SpeedDialScale dialScaleFor(const std::optional<QString>& unit) const;

 private:
  std::optional<double> maxDisplaySpeed_;
};

}  // namespace quorvane::video_overlay
