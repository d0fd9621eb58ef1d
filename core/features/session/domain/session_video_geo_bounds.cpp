/*
 * Fits a track into the unit square, turned so that its long axis lies horizontally. over()
 * derives the projection from a set of points: a longitude scale, a mean, a rotation, a centre and
 * a span. normalize() then applies the same steps in the same order to any coordinate, so the two
 * must be changed together.
 */
#include "core/features/session/domain/session_video_geo_bounds.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace quorvane::session {

SessionVideoGeoBounds SessionVideoGeoBounds::over(const std::vector<TrackOutlinePoint>& positions,
                                                  const std::vector<TrackOutlinePoint>& outline) {
  const auto& points = outline.empty() ? positions : outline;
  // Fewer than two points have no direction or extent, so the default bounds are returned.
  if (points.size() < 2) return {};
  double minLat = points.front().latitude;
  double maxLat = minLat;
  for (const auto& p : points) {
    minLat = std::min(minLat, p.latitude);
    maxLat = std::max(maxLat, p.latitude);
  }
  SessionVideoGeoBounds b;
  // A degree of longitude shrinks with the cosine of latitude; at 60° it counts half as much as a
  // degree of latitude.
  b.cosLatitude = std::fabs(std::cos((minLat + maxLat) / 2 * std::numbers::pi / 180));
  for (const auto& p : points) {
    b.meanX += p.longitude * b.cosLatitude;
    b.meanY += -p.latitude;
  }
  b.meanX /= static_cast<double>(points.size());
  b.meanY /= static_cast<double>(points.size());
  double sxy = 0, sxx = 0, syy = 0;
  for (const auto& p : points) {
    const double dx = p.longitude * b.cosLatitude - b.meanX;
    const double dy = -p.latitude - b.meanY;
    sxy += dx * dy;
    sxx += dx * dx;
    syy += dy * dy;
  }
  // Angle that turns the points' principal axis onto u. For points along dx = dy, sxx equals syy
  // and sxy is positive, so atan2 gives 90°, the angle is -45° and every v becomes 0.
  const double angle = -0.5 * std::atan2(2 * sxy, sxx - syy);
  b.rotationCos = std::cos(angle);
  b.rotationSin = std::sin(angle);
  double minU = std::numeric_limits<double>::infinity(), maxU = -minU, minV = minU, maxV = -minU;
  for (const auto& p : points) {
    const double dx = p.longitude * b.cosLatitude - b.meanX;
    const double dy = -p.latitude - b.meanY;
    const double u = dx * b.rotationCos - dy * b.rotationSin;
    const double v = dx * b.rotationSin + dy * b.rotationCos;
    minU = std::min(minU, u);
    maxU = std::max(maxU, u);
    minV = std::min(minV, v);
    maxV = std::max(maxV, v);
  }
  b.centreU = (minU + maxU) / 2;
  b.centreV = (minV + maxV) / 2;
  b.span = std::max(maxU - minU, maxV - minV);
  // Identical points give a span of 0, which normalize() would divide by; NaN and infinity are
  // turned away here too.
  if (!std::isfinite(b.span) || !(b.span > 0)) return {};
  b.usable = true;
  return b;
}

std::pair<double, double> SessionVideoGeoBounds::normalize(double latitude, double longitude) const {
  if (!usable) return {0.5, 0.5};
  const double dx = longitude * cosLatitude - meanX;
  const double dy = -latitude - meanY;
  // The longer side fills 0.88 of the square, from 0.06 to 0.94, and one factor for both axes
  // keeps the shape.
  const double k = 0.88 / span;
  const double x = (dx * rotationCos - dy * rotationSin - centreU) * k + 0.5;
  const double y = (dx * rotationSin + dy * rotationCos - centreV) * k + 0.5;
  return {std::clamp(x, 0.0, 1.0), std::clamp(y, 0.0, 1.0)};
}

}  // namespace quorvane::session
