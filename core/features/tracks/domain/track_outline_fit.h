#pragma once

// Small track pictures turn the outline so that its longest direction runs across the picture, found in
// closed form from the principal axis of its points, and scale it to fill the space. The viewport fit maps
// any latitude/longitude (outline points, corner positions) to picture pixels, so markers land on the line.

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/features/tracks/domain/track_outline.h"

namespace quorvane {

// An outline too short to fit; names the argument and its value.
class TrackOutlineFitError : public std::invalid_argument {
 public:
  TrackOutlineFitError(std::string argumentName, std::size_t value)
      : std::invalid_argument("A best-fit outline needs at least two points."),
        argumentName(std::move(argumentName)),
        value(value) {}
  std::string argumentName;
  std::size_t value;
};

struct TrackPicturePoint {
  double x = 0;
  double y = 0;
};

class TrackOutlineViewportFit;

// The turn of an outline. The plane is x = longitude × |cos(mid latitude)|, y = −latitude (north up on a
// picture whose y grows downwards), in degrees of latitude.
class TrackOutlineBestFit {
 public:
  // TrackOutlineFitError("outline.length") below two points.
  static TrackOutlineBestFit fromOutline(const std::vector<TrackOutlinePoint>& outline);

  // The turned position of a latitude/longitude about the outline's mean.
  TrackPicturePoint rotate(double latitude, double longitude) const;
  TrackOutlineViewportFit fitViewport(double width, double height, double margin) const;

  double longitudeScale = 0;
  double meanX = 0;
  double meanY = 0;
  double cosTheta = 1;
  double sinTheta = 0;
  double minTurnedX = 0;
  double minTurnedY = 0;
  double turnedWidth = 0;
  double turnedHeight = 0;
};

class TrackOutlineViewportFit {
 public:
  TrackOutlineViewportFit(TrackOutlineBestFit fit, double scale, double offsetX, double offsetY)
      : fit_(fit), scale_(scale), offsetX_(offsetX), offsetY_(offsetY) {}

  // Picture pixels, origin at the top left.
  TrackPicturePoint project(double latitude, double longitude) const;

  const TrackOutlineBestFit& fit() const { return fit_; }
  double scale() const { return scale_; }
  double offsetX() const { return offsetX_; }
  double offsetY() const { return offsetY_; }

 private:
  TrackOutlineBestFit fit_;
  double scale_;
  double offsetX_;
  double offsetY_;
};

}  // namespace quorvane
