#pragma once

// Metric readouts: one value (a frame metric or a recorded channel, optionally labelled), a plain panel, and
// a strip of readouts, one cell per metric the frame has. A readout is either scaled with its box against
// the default readout box or fitted into its box through the measured reach of its glyphs.

#include <optional>
#include <string>

#include "core/features/video_overlay/domain/session_video_overlay_frame.h"
#include "overlay/painters/overlay_paint_context.h"

namespace quorvane::video_overlay {

using video_overlay::SessionVideoOverlayFrame;

// The frame's labelled text for a metric; none where the session lacks that data.
std::optional<std::string> overlayMetricText(const SessionVideoOverlayFrame& frame,
                                             overlay_layouts::OverlayMetric metric);

class MetricOverlayPainter {
 public:
  // Chrome of a metric value and of a plain panel.
  void drawMetricValueChrome(const OverlayPaintContext& context, const SessionVideoLayoutWidget& widget) const;
  void drawMetricValueValues(const OverlayPaintContext& context, const SessionVideoLayoutWidget& widget,
                             const SessionVideoOverlayFrame& frame) const;
  void drawStripChrome(const OverlayPaintContext& context, const SessionVideoLayoutWidget& widget) const;
  void drawStripValues(const OverlayPaintContext& context, const SessionVideoLayoutWidget& widget,
                       const SessionVideoOverlayFrame& frame) const;
};

}  // namespace quorvane::video_overlay
