#pragma once

// The fitting of a session's positions into the unit square shared by the route and the outline: the
// point cloud's main axis laid horizontal, the figure centred, its longer side covering 0.06..0.94.

#include <utility>
#include <vector>

#include "core/features/tracks/domain/track_outline.h"

namespace quorvane::video_overlay {

struct SessionVideoGeoBounds {
  bool usable = false;
  double cosLatitude = 1;
  double meanX = 0;
  double meanY = 0;
  double rotationCos = 1;
  double rotationSin = 0;
  double centreU = 0;
  double centreV = 0;
  double span = 0;

  // Over the outline when it has points, else over the given positions; unusable below two points or
  // without extent.
  static SessionVideoGeoBounds over(const std::vector<TrackOutlinePoint>& positions,
                                    const std::vector<TrackOutlinePoint>& outline);
  // (x, y) in 0..1; (0.5, 0.5) when unusable.
  std::pair<double, double> normalize(double latitude, double longitude) const;
};

}  // namespace quorvane::video_overlay
