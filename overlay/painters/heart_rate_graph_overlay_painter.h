#pragma once

// The heart-rate widget. Full: a header with a heart, the current rate and the peak so far, over a graph of
// the last four minutes on a grid with rate labels. Mini: the heart and the current rate.

#include <QPainterPath>
#include <QPointF>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "core/features/video_overlay/domain/session_video_overlay_frame.h"
#include "overlay/painters/overlay_paint_context.h"
#include "overlay/painters/overlay_traces.h"

namespace quorvane::video_overlay {

// Which of the frame's clocks the trace painters follow; the traces' times are on the same clock.
enum class OverlayTraceClock { telemetry, video };

std::int64_t traceClockTimeOf(const video_overlay::SessionVideoOverlayFrame& frame, OverlayTraceClock clock);

// The graph's rate range: integers, at least 40 apart, never below 40.
struct HeartRateRange {
  std::int64_t low = 0;
  std::int64_t high = 0;
  bool operator==(const HeartRateRange&) const = default;
};
HeartRateRange heartRateGraphRange(const std::vector<std::int64_t>& readings, std::optional<std::int64_t> bpm,
                                   std::optional<std::int64_t> peak);

// The peak word without heart-rate abbreviations standing as whole words ("Peak HR" → "Peak").
QString compactPeakHeartRateLabel(const QString& peakWord, const QString& heartRateShort);

// An open uniform Catmull-Rom curve through the points (a line for two).
QPainterPath smoothedTracePath(const std::vector<QPointF>& points);

class HeartRateGraphOverlayPainter {
 public:
  static constexpr std::int64_t kWindowMs = 240000;

  HeartRateGraphOverlayPainter(std::shared_ptr<const OverlayHeartRateTrace> trace, QString heartRateLabel,
                               QString peakHeartRateLabel, OverlayTraceClock clock = OverlayTraceClock::telemetry);

  void drawChrome(const OverlayPaintContext& context, const SessionVideoLayoutWidget& widget) const;
  void drawValues(const OverlayPaintContext& context, const SessionVideoLayoutWidget& widget,
                  const video_overlay::SessionVideoOverlayFrame& frame) const;

  // The points inside the window ending at t with a reading that differs from the one kept before.
  std::vector<SessionVideoHeartRateTracePoint> visiblePoints(std::int64_t t) const;
  // The larger of the trace's peak up to t and the current reading.
  std::optional<std::int64_t> peakBpm(std::int64_t t, std::optional<std::int64_t> bpm) const;

 private:
  std::shared_ptr<const OverlayHeartRateTrace> trace_;
  QString heartRateLabel_;
  QString peakHeartRateLabel_;
  // The peak word as drawn (compacted, upper case): the labels never change, so it is worked out once.
  QString peakLabelShown_;
  OverlayTraceClock clock_;
};

}  // namespace quorvane::video_overlay
