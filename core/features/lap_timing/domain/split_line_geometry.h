#pragma once

// Flat-earth geometry shared by every timing line: start/finish and sector
// split lines are short gates, and samples are measured against them on a
// plane of 111,320 m per degree around the line's centre.

namespace quorvane::lap_timing {

inline constexpr double kMetresPerDegree = 111320.0;
// Points closer than this to a line lie on neither side of it.
inline constexpr double kSplitLineSideBandMetres = 2.0;

// A point's offset from an origin: metres east (x) and north (y).
struct SplitLinePlaneOffset {
  double x = 0;
  double y = 0;

  bool operator==(const SplitLinePlaneOffset&) const = default;
};

// A point relative to a line: along it from its centre (positive to the right
// of the direction of travel) and across it (negative before, positive after).
struct SplitLineProjection {
  double alongMetres = 0;
  double offsetMetres = 0;

  bool operator==(const SplitLineProjection&) const = default;
};

// The longitude scale is the cosine of the origin's latitude.
SplitLinePlaneOffset splitLinePlaneOffset(double latitude, double longitude, double originLatitude,
                                          double originLongitude);

SplitLineProjection projectOntoSplitLine(double bearingDegrees, double x, double y);

// Where, from the earlier sample towards the later one, the offset reaches
// zero: 0..1, and 0 when both offsets are equal.
double splitLineCrossingFraction(double laterOffset, double earlierOffset);

// The along-line position at which the segment between two samples meets the line.
double interpolatedCrossingAlongLine(double laterAlong, double laterOffset, double earlierAlong,
                                     double earlierOffset);

// Short distance by the mean latitude; note the argument order (both
// latitudes, then both longitudes).
double equirectangularDistanceMetres(double latitude1, double latitude2, double longitude1, double longitude2);

// One line's plane and projection with its trigonometry worked out once, for
// code that measures many points against the same line. Gives exactly the
// values of splitLinePlaneOffset and projectOntoSplitLine.
class SplitLinePlane {
 public:
  SplitLinePlane(double centreLatitude, double centreLongitude, double bearingDegrees);

  SplitLinePlaneOffset offsetOf(double latitude, double longitude) const {
    return {(longitude - centreLongitude_) * cosLatitude_ * kMetresPerDegree,
            (latitude - centreLatitude_) * kMetresPerDegree};
  }
  SplitLineProjection project(double x, double y) const {
    return {x * sinAcross_ + y * cosAcross_, x * sinTheta_ + y * cosTheta_};
  }

 private:
  double centreLatitude_;
  double centreLongitude_;
  double cosLatitude_;
  double sinTheta_;
  double cosTheta_;
  double sinAcross_;
  double cosAcross_;
};

// −1 before the band, +1 after it, 0 inside it (bounds included).
inline int splitLineSideOf(double offsetMetres) {
  if (offsetMetres < -kSplitLineSideBandMetres) return -1;
  if (offsetMetres > kSplitLineSideBandMetres) return 1;
  return 0;
}

}  // namespace quorvane::lap_timing
