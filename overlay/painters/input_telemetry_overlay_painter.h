#pragma once

// The pedal widget: a scrolling four-second trace of brake and throttle, a bar and a percentage for each,
// and a dial with the gear and the speed.

#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "core/features/video_overlay/domain/session_video_overlay_frame.h"
#include "overlay/painters/heart_rate_graph_overlay_painter.h"
#include "overlay/painters/overlay_paint_context.h"
#include "overlay/painters/overlay_traces.h"

namespace quorvane::video_overlay {

// One channel's trace over the window as a path, one sub-path per run of readings: a gap of missing samples
// longer than 600 ms breaks the line, a shorter one is bridged.
class InputTracePathBuilder {
 public:
  static constexpr std::int64_t kWindowMs = 4000;
  static constexpr std::int64_t kMaxBridgedGapMs = 600;

  InputTracePathBuilder(std::int64_t windowStartMs, QRectF rect) : windowStart_(windowStartMs), rect_(rect) {}

  // A missing value only marks a gap. `readAtMs` is when the value was read, if not at `timeMs`.
  void addSample(std::int64_t timeMs, std::optional<double> value, std::optional<std::int64_t> readAtMs = {});
  QPainterPath build();

 private:
  void flushRun();

  std::int64_t windowStart_;
  QRectF rect_;
  QPainterPath path_;
  std::vector<QPointF> run_;
  std::optional<std::int64_t> lastReadMs_;
  bool sawGap_ = false;
};

class InputTelemetryOverlayPainter {
 public:
  InputTelemetryOverlayPainter(std::shared_ptr<const OverlayInputTrace> trace,
                               OverlayTraceClock clock = OverlayTraceClock::telemetry, QString label = {});

  void drawChrome(const OverlayPaintContext& context, const SessionVideoLayoutWidget& widget) const;
  void drawValues(const OverlayPaintContext& context, const SessionVideoLayoutWidget& widget,
                  const video_overlay::SessionVideoOverlayFrame& frame) const;

  // The trace rect inside a widget's rect.
  static QRectF traceRectOf(const QRectF& rect);
  enum class Channel { brake, throttle };
  // One channel's path over the window ending at t, with the current percentage at its right edge.
  QPainterPath channelPath(const QRectF& traceRect, std::int64_t t, Channel channel,
                           std::optional<double> current) const;

 private:
  std::shared_ptr<const OverlayInputTrace> trace_;
  OverlayTraceClock clock_;
  QString label_;
};

}  // namespace quorvane::video_overlay
