/*
 * Gives the direction of travel at a spot on a polyline by finding the nearest segment and then a
 * vertex far enough away to give a usable direction. The search looks ahead first and turns back
 * only when the rest of the line stays too close.
 */
#include "core/features/tracks/domain/track_travel_direction.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

namespace quorvane {
namespace track_travel_direction {
namespace {

double squaredDistanceToSegment(TrackPicturePoint p, TrackPicturePoint a, TrackPicturePoint b) {
  const double dx = b.x - a.x;
  const double dy = b.y - a.y;
  const double lengthSquared = dx * dx + dy * dy;
  double t = 0;
  // The clamp keeps the foot of the perpendicular between a and b. A segment of zero length leaves
  // t at 0, which measures the distance to a.
  if (lengthSquared != 0) t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / lengthSquared, 0.0, 1.0);
  const double ex = p.x - a.x - t * dx;
  const double ey = p.y - a.y - t * dy;
  return ex * ex + ey * ey;
}

std::optional<TrackPicturePoint> unitOf(TrackPicturePoint from, TrackPicturePoint to) {
  const double vx = to.x - from.x;
  const double vy = to.y - from.y;
  const double length = std::hypot(vx, vy);
  // The negated comparison also refuses a NaN length.
  if (!(length >= 1)) return std::nullopt;
  return TrackPicturePoint{vx / length, vy / length};
}

}  // namespace
}  // namespace track_travel_direction

std::optional<TrackPicturePoint> trackTravelUnitAt(const std::vector<TrackPicturePoint>& points,
                                                   TrackPicturePoint point) {
  using namespace track_travel_direction;
  if (points.size() < 2) return std::nullopt;
  std::size_t nearest = 0;
  double nearestDistance = std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i + 1 < points.size(); ++i) {
    const double distance = squaredDistanceToSegment(point, points[i], points[i + 1]);
    if (distance < nearestDistance) {
      nearestDistance = distance;
      nearest = i;
    }
  }
  for (std::size_t k = nearest + 1; k < points.size(); ++k) {
    if (auto unit = unitOf(points[nearest], points[k])) return unit;
  }
  // Near the end the start point moves backwards instead. With vertices at x = 0, 10 and 10.4 and
  // the point at 10.3, the nearest segment starts at 10, which is only 0.4 from the end, so the
  // vertex at 0 gives the direction (1, 0).
  for (std::size_t i = nearest + 1; i-- > 0;) {
    if (auto unit = unitOf(points[i], points.back())) return unit;
  }
  return std::nullopt;
}

}  // namespace quorvane
