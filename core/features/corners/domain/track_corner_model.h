#pragma once

// The corners of a layout learned along a lap, and the gates that cut the lap
// between them.

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "core/features/tracks/domain/track_sector_split_line.h"

namespace quorvane::corners {

struct ModelCorner {
  double entryMetres = 0;
  double apexMetres = 0;
  double exitMetres = 0;
  // Corners with equal groups form one complex.
  std::optional<int> complexGroup;
};

// Boundaries are told apart by identity, so the model shares them by pointer.
struct CornerSegmentBoundary {
  TrackSectorSplitLine gate;
  double distanceMetres = 0;
  bool isStartFinish = false;
};

struct TrackCornerModel {
  std::vector<ModelCorner> corners;
  std::vector<std::shared_ptr<const CornerSegmentBoundary>> boundaries;
  int lapsObserved = 0;
  std::optional<int> referenceVersion;
};

// The farthest distance in [from, to] whose speed is at least 98% of the top
// speed there; none with 2 or fewer points in range or no positive top speed.
std::optional<double> brakingPointMetres(const std::vector<std::pair<double, double>>& speedProfile, double fromMetres,
                                         double toMetres);

}  // namespace quorvane::corners
