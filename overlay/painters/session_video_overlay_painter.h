#pragma once

// Draws one overlay layout for the current frame onto a canvas the size of the video picture. It keeps the
// layout's z-order and hands every visible widget to its kind's painter in two passes: the chrome pass (what
// does not change from frame to frame) and the value pass (what the frame carries). A widget's chrome that
// overlaps a value-only widget below it is lifted into the value pass, just before its own values. A painter
// may draw one band of the overlay: the widgets between two chase maps in z-order, so that a host can stack
// live maps between the bands.

#include <QPainter>
#include <QSizeF>
#include <QString>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/features/overlay_layouts/domain/session_video_layout_document.h"
#include "core/features/video_overlay/domain/session_video_overlay_frame.h"
#include "core/features/video_overlay/domain/session_video_overlay_points.h"
#include "overlay/painters/gauge_pill_painters.h"
#include "overlay/painters/heart_rate_graph_overlay_painter.h"
#include "overlay/painters/input_telemetry_overlay_painter.h"
#include "overlay/painters/lap_time_log_overlay_painter.h"
#include "overlay/painters/overlay_frame_holder.h"
#include "overlay/painters/rev_lights_overlay_painter.h"
#include "overlay/painters/route_map_overlay_painter.h"

namespace quorvane::video_overlay {

// `design`: layout previews (the intro title always shows); `export`: over footage.
enum class OverlayTimelineMode { design, exportTimeline };

using CameraSourceLabelResolver = std::function<std::optional<QString>(const std::string& sourceId)>;

// Everything a painter draws from, fixed for its life. Shared values are compared by identity in the repaint
// test, texts and numbers by value.
struct SessionVideoOverlayPainterInputs {
  std::shared_ptr<OverlayFrameHolder> frame;
  QString heartRateLabel;
  std::shared_ptr<const OverlayHeartRateTrace> heartRateTrace;
  QString lapTimeLogLabel;
  overlay_layouts::SessionVideoLayoutDocument layout;
  double revLightsMaxRpm = 0;
  std::optional<double> maxDisplaySpeed;
  std::shared_ptr<const OverlayOutline> outline;
  std::shared_ptr<const OverlayRoute> route;
  std::shared_ptr<const video_overlay::SessionVideoTrackOverlayText> trackText;
  std::shared_ptr<const OverlayInputTrace> inputTrace;
  QString inputTelemetryLabel;
  QString peakHeartRateLabel;
  OverlayTimelineMode timelineMode = OverlayTimelineMode::exportTimeline;
  OverlayTraceClock traceClock = OverlayTraceClock::telemetry;
  // Compared by identity; none shows a camera's raw source id.
  std::shared_ptr<const CameraSourceLabelResolver> cameraSourceLabelResolver;
  // The band drawn; none draws the whole overlay (chase maps stay empty).
  std::optional<int> chaseMapBand;
};

// The intro title's opacity for a frame: always 1 in design mode; in an export 1 until the last half second
// of its duration, then fading in 1/255 steps to 0, and 0 from the end on or without an export time.
double introTitleOpacity(const SessionVideoLayoutWidget& widget, const video_overlay::SessionVideoOverlayFrame& frame,
                         OverlayTimelineMode mode);

class SessionVideoOverlayPainter {
 public:
  enum class Pass { chrome, values };
  // Told of every widget drawn, by its position in z-order; for diagnostics and tests.
  using DrawObserver = std::function<void(Pass pass, std::size_t position)>;

  explicit SessionVideoOverlayPainter(SessionVideoOverlayPainterInputs inputs);

  void paint(QPainter& painter, QSizeF size) const;

  // Whether replacing `old` with this painter changes what is drawn.
  bool shouldRepaint(const SessionVideoOverlayPainter& old) const;

  const SessionVideoOverlayPainterInputs& inputs() const { return inputs_; }
  const std::vector<SessionVideoLayoutWidget>& widgetsInZOrder() const;
  // The positions whose chrome the last paint drew in the value pass.
  const std::set<std::size_t>& liftedChrome() const { return lifted_; }
  void setDrawObserver(DrawObserver observer) { observer_ = std::move(observer); }

 private:
  void drawChrome(const OverlayPaintContext& context, const SessionVideoLayoutWidget& widget,
                  const video_overlay::SessionVideoOverlayFrame* frame) const;
  void drawValues(const OverlayPaintContext& context, const SessionVideoLayoutWidget& widget,
                  const video_overlay::SessionVideoOverlayFrame& frame) const;
  QString cameraLabel(const SessionVideoLayoutWidget& widget) const;

  SessionVideoOverlayPainterInputs inputs_;
  RouteMapOverlayPainter routeMap_;
  SpeedGaugeOverlayPainter speedGauge_;
  InputTelemetryOverlayPainter inputTelemetry_;
  HeartRateGraphOverlayPainter heartRate_;
  LapTimeLogOverlayPainter lapTimeLog_;
  RevLightsOverlayPainter revLights_;
  DrawObserver observer_;

  // Caches: the z-order (first use) and the lifted set of the last canvas size.
  mutable std::optional<std::vector<SessionVideoLayoutWidget>> widgetsInZOrder_;
  mutable std::optional<QSizeF> lastSize_;
  mutable std::set<std::size_t> lifted_;
};

}  // namespace quorvane::video_overlay
