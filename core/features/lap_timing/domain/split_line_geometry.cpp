/*
 * Turns coordinates into local metres and measures them along a split line and along its bearing,
 * then interpolates where a move between two fixes meets the line.
 */
#include "core/features/lap_timing/domain/split_line_geometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quorvane::lap_timing {

namespace {
constexpr double kRadiansPerDegree = std::numbers::pi / 180.0;
}

SplitLinePlaneOffset splitLinePlaneOffset(double latitude, double longitude, double originLatitude,
                                          double originLongitude) {
  // The cosine shrinks longitude degrees with latitude; x points east and y north.
  return {(longitude - originLongitude) * std::cos(originLatitude * kRadiansPerDegree) * kMetresPerDegree,
          (latitude - originLatitude) * kMetresPerDegree};
}

SplitLinePlane::SplitLinePlane(double centreLatitude, double centreLongitude, double bearingDegrees)
    : centreLatitude_(centreLatitude),
      centreLongitude_(centreLongitude),
      cosLatitude_(std::cos(centreLatitude * kRadiansPerDegree)) {
  const double theta = bearingDegrees * kRadiansPerDegree;
  const double across = theta + std::numbers::pi / 2;
  sinTheta_ = std::sin(theta);
  cosTheta_ = std::cos(theta);
  sinAcross_ = std::sin(across);
  cosAcross_ = std::cos(across);
}

// The first value runs along the line, the second along the bearing. At bearing 90, a point 5 m
// east gives about 0 and 5.
SplitLineProjection projectOntoSplitLine(double bearingDegrees, double x, double y) {
  const double theta = bearingDegrees * kRadiansPerDegree;
  const double across = theta + std::numbers::pi / 2;
  return {x * std::sin(across) + y * std::cos(across), x * std::sin(theta) + y * std::cos(theta)};
}

// Share of the way from the earlier fix to the line: offsets -4 then 6 give 0.4. Equal offsets
// give 0 instead of dividing by zero.
double splitLineCrossingFraction(double laterOffset, double earlierOffset) {
  const double span = earlierOffset - laterOffset;
  if (span == 0) return 0;
  return std::clamp(earlierOffset / span, 0.0, 1.0);
}

// With that 0.4, positions 2 then 7 along the line give 4.
double interpolatedCrossingAlongLine(double laterAlong, double laterOffset, double earlierAlong,
                                     double earlierOffset) {
  return earlierAlong + (laterAlong - earlierAlong) * splitLineCrossingFraction(laterOffset, earlierOffset);
}

double equirectangularDistanceMetres(double latitude1, double latitude2, double longitude1, double longitude2) {
  // The mean latitude makes the result the same in both directions.
  const double dx =
      (longitude2 - longitude1) * std::cos((latitude1 + latitude2) / 2 * kRadiansPerDegree) * kMetresPerDegree;
  const double dy = (latitude2 - latitude1) * kMetresPerDegree;
  return std::sqrt(dx * dx + dy * dy);
}

}  // namespace quorvane::lap_timing
