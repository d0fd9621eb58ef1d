#include "core/features/video_overlay/domain/session_video_geo_bounds.h"

#include "core/features/tracks/domain/track_outline_fit.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quorvane::video_overlay {

SessionVideoGeoBounds SessionVideoGeoBounds::over(const std::vector<TrackOutlinePoint>& positions,
                                                  const std::vector<TrackOutlinePoint>& outline) {
  const auto& points = outline.empty() ? positions : outline;
  if (points.size() < 2) return {};
  // The principal-axis turn is the track pictures' own; only the extent and the square fit are ours.
  const auto fit = TrackOutlineBestFit::fromOutline(points);
  SessionVideoGeoBounds b;
  b.cosLatitude = fit.longitudeScale;
  b.meanX = fit.meanX;
  b.meanY = fit.meanY;
  b.rotationCos = fit.cosTheta;
  b.rotationSin = fit.sinTheta;
  double minU = std::numeric_limits<double>::infinity(), maxU = -minU, minV = minU, maxV = -minU;
  for (const auto& p : points) {
    const auto turned = fit.rotate(p.latitude, p.longitude);
    const double u = turned.x;
    const double v = turned.y;
    minU = std::min(minU, u);
    maxU = std::max(maxU, u);
    minV = std::min(minV, v);
    maxV = std::max(maxV, v);
  }
  b.centreU = (minU + maxU) / 2;
  b.centreV = (minV + maxV) / 2;
  b.span = std::max(maxU - minU, maxV - minV);
  if (!std::isfinite(b.span) || !(b.span > 0)) return {};
  b.usable = true;
  return b;
}

std::pair<double, double> SessionVideoGeoBounds::normalize(double latitude, double longitude) const {
  if (!usable) return {0.5, 0.5};
  const double dx = longitude * cosLatitude - meanX;
  const double dy = -latitude - meanY;
  const double k = 0.88 / span;
  const double x = (dx * rotationCos - dy * rotationSin - centreU) * k + 0.5;
  const double y = (dx * rotationSin + dy * rotationCos - centreV) * k + 0.5;
  return {std::clamp(x, 0.0, 1.0), std::clamp(y, 0.0, 1.0)};
}

}  // namespace quorvane::video_overlay
