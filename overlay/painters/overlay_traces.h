#pragma once

// The session-long series the trace painters draw from, as immutable values shared by reference. Each keeps
// what the painters derive from it (the thinned route, the running heart-rate peaks), made once on first use
// and safe to read from several threads; painters compare them by identity.

#include <QPointF>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "core/features/video_overlay/domain/session_video_overlay_points.h"

namespace quorvane::video_overlay {

using video_overlay::SessionVideoHeartRateTracePoint;
using video_overlay::SessionVideoInputTracePoint;
using video_overlay::SessionVideoOutlinePoint;
using video_overlay::SessionVideoRoutePoint;

// Ramer–Douglas–Peucker over a polyline with an explicit stack of ranges. The first and the last point are
// always kept; a point is kept only when it lies strictly farther than the tolerance from its chord.
class PolylineDecimation {
 public:
  // Throws std::invalid_argument for a tolerance that is not a positive number.
  PolylineDecimation(const std::vector<QPointF>& points, double tolerance);

  // Splits ranges until none is left.
  void advance();
  // The kept points in input order.
  std::vector<QPointF> kept() const;

 private:
  void splitNext();

  const std::vector<QPointF>& points_;
  double toleranceSquared_;
  std::vector<bool> keep_;
  std::vector<std::pair<std::size_t, std::size_t>> stack_;
};

inline constexpr double kRouteDecimationTolerance = 0.0004;

// The thinned polyline; a list of fewer than three points, or a tolerance that is not a positive number,
// gives the points as they are.
std::vector<QPointF> decimatePolyline(const std::vector<QPointF>& points,
                                      double tolerance = kRouteDecimationTolerance);

// The driven route, stably sorted by telemetry time, with its thinned line.
class OverlayRoute {
 public:
  explicit OverlayRoute(std::vector<SessionVideoRoutePoint> points);
  static std::shared_ptr<const OverlayRoute> of(std::vector<SessionVideoRoutePoint> points) {
    return std::make_shared<const OverlayRoute>(std::move(points));
  }

  const std::vector<SessionVideoRoutePoint>& points() const { return points_; }
  // The (x, y) of every point thinned with the route tolerance; computed on first use.
  const std::vector<QPointF>& decimated() const;

 private:
  std::vector<SessionVideoRoutePoint> points_;
  mutable std::once_flag decimatedOnce_;
  mutable std::vector<QPointF> decimated_;
};

// The heart-rate trace with, per point, the largest reading up to and including it.
class OverlayHeartRateTrace {
 public:
  explicit OverlayHeartRateTrace(std::vector<SessionVideoHeartRateTracePoint> points)
      : points_(std::move(points)) {}
  static std::shared_ptr<const OverlayHeartRateTrace> of(std::vector<SessionVideoHeartRateTracePoint> points) {
    return std::make_shared<const OverlayHeartRateTrace>(std::move(points));
  }

  const std::vector<SessionVideoHeartRateTracePoint>& points() const { return points_; }
  // Missing until the first point with a reading; computed on first use in one pass.
  const std::vector<std::optional<std::int64_t>>& runningPeaks() const;

 private:
  std::vector<SessionVideoHeartRateTracePoint> points_;
  mutable std::once_flag peaksOnce_;
  mutable std::vector<std::optional<std::int64_t>> peaks_;
};

using OverlayInputTrace = std::vector<SessionVideoInputTracePoint>;
using OverlayOutline = std::vector<SessionVideoOutlinePoint>;

}  // namespace quorvane::video_overlay
