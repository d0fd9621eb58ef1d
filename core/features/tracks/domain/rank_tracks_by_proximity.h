#pragma once

#include <optional>
#include <vector>

#include "core/features/tracks/domain/test_track.h"

namespace quorvane {

// The point tracks are ranked from, in degrees.
struct TrackLocation {
  double latitude = 0;
  double longitude = 0;
};

struct RankedTrack {
  TestTrackPtr track;
  // Metres from the location to the centre of the start/finish line; none without a line.
  std::optional<double> distanceMetres;
};

// Tracks nearest first, for matching a recording to its circuit. Tracks without a start/finish line
// come last. Tracks at one distance are ordered by display name ignoring case, except that the
// places a venue holds among them go to its default layouts first. The order is total and stable,
// so equal tracks keep their catalogue order.
std::vector<RankedTrack> rankTracksByProximity(const std::vector<TestTrackPtr>& tracks, TrackLocation location);

}  // namespace quorvane
