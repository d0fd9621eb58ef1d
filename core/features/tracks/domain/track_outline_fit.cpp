/*
 * Finds the turn that lays an outline's longest direction across the picture, then the scale and
 * offsets that centre it there. The outline's points are measured on a flat plane, the angle comes
 * from their spread about the mean, and a last pass through rotate records the turned bounding
 * box, so scale, mean and angle must be set before that pass. The viewport fit carries a copy of
 * the finished turn and repeats it before scaling.
 */
#include "core/features/tracks/domain/track_outline_fit.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace quorvane {
namespace track_outline_fit {
namespace {

// Floor for the turned width and height, so that a flat outline or one with all points on one spot
// does not make fitViewport divide by zero.
constexpr double kMinimumExtent = 1e-9;

// NaN-propagating extremes, so a broken coordinate shows up as a broken fit rather than a silent one.
double lesser(double a, double b) { return std::isnan(a) || std::isnan(b) ? std::nan("") : std::min(a, b); }
double greater(double a, double b) { return std::isnan(a) || std::isnan(b) ? std::nan("") : std::max(a, b); }

}  // namespace
}  // namespace track_outline_fit

TrackOutlineBestFit TrackOutlineBestFit::fromOutline(const std::vector<TrackOutlinePoint>& outline) {
  if (outline.size() < 2) throw TrackOutlineFitError("outline.length", outline.size());
  double minLatitude = std::numeric_limits<double>::infinity();
  double maxLatitude = -std::numeric_limits<double>::infinity();
  for (const auto& p : outline) {
    minLatitude = track_outline_fit::lesser(minLatitude, p.latitude);
    maxLatitude = track_outline_fit::greater(maxLatitude, p.latitude);
  }
  TrackOutlineBestFit fit;
  // A degree of longitude shrinks towards the poles: around latitude 60 the factor is about 0.5.
  fit.longitudeScale = std::abs(std::cos((minLatitude + maxLatitude) / 2 * std::numbers::pi / 180.0));
  const double n = static_cast<double>(outline.size());
  double sumX = 0, sumY = 0;
  for (const auto& p : outline) {
    sumX += p.longitude * fit.longitudeScale;
    sumY += -p.latitude;
  }
  fit.meanX = sumX / n;
  fit.meanY = sumY / n;
  double sxx = 0, syy = 0, sxy = 0;
  for (const auto& p : outline) {
    const double dx = p.longitude * fit.longitudeScale - fit.meanX;
    const double dy = -p.latitude - fit.meanY;
    sxx += dx * dx;
    syy += dy * dy;
    sxy += dx * dy;
  }
  // Half the atan2 angle is the principal axis, and the minus sign turns that axis onto x. Points
  // along a rising diagonal have sxx = syy and sxy > 0, which gives −45 degrees.
  const double theta = -0.5 * std::atan2(2 * sxy, sxx - syy);
  fit.cosTheta = std::cos(theta);
  fit.sinTheta = std::sin(theta);
  double minX = std::numeric_limits<double>::infinity(), maxX = -minX;
  double minY = minX, maxY = -minX;
  for (const auto& p : outline) {
    const auto turned = fit.rotate(p.latitude, p.longitude);
    minX = track_outline_fit::lesser(minX, turned.x);
    maxX = track_outline_fit::greater(maxX, turned.x);
    minY = track_outline_fit::lesser(minY, turned.y);
    maxY = track_outline_fit::greater(maxY, turned.y);
  }
  fit.minTurnedX = minX;
  fit.minTurnedY = minY;
  // std::max returns its first argument when the comparison is false, so a NaN extent stays NaN
  // instead of turning into the floor.
  fit.turnedWidth = std::max(maxX - minX, track_outline_fit::kMinimumExtent);
  fit.turnedHeight = std::max(maxY - minY, track_outline_fit::kMinimumExtent);
  return fit;
}

TrackPicturePoint TrackOutlineBestFit::rotate(double latitude, double longitude) const {
  const double dx = longitude * longitudeScale - meanX;
  const double dy = -latitude - meanY;
  return {dx * cosTheta - dy * sinTheta, dx * sinTheta + dy * cosTheta};
}

TrackOutlineViewportFit TrackOutlineBestFit::fitViewport(double width, double height, double margin) const {
  const double availableWidth = std::max(width - 2 * margin, 1.0);
  const double availableHeight = std::max(height - 2 * margin, 1.0);
  // The tighter side decides: a 4 by 1 box in a 100 by 50 picture with margin 10 could scale by
  // 80/4 = 20 or 30/1 = 30, takes 20, and gets offsets 10 and 15.
  const double scale = std::min(availableWidth / turnedWidth, availableHeight / turnedHeight);
  return TrackOutlineViewportFit(*this, scale, (width - turnedWidth * scale) / 2, (height - turnedHeight * scale) / 2);
}

TrackPicturePoint TrackOutlineViewportFit::project(double latitude, double longitude) const {
  const auto turned = fit_.rotate(latitude, longitude);
  return {(turned.x - fit_.minTurnedX) * scale_ + offsetX_, (turned.y - fit_.minTurnedY) * scale_ + offsetY_};
}

}  // namespace quorvane
