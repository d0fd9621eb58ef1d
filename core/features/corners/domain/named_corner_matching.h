#pragma once

// Gives detected or stored corners the curated names of the catalogue: model corners by an
// in-order alignment along one lap, corner positions by the nearest named corner of the same
// direction, and named straights by the corner they follow.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/features/corners/domain/coaching_lap_trace.h"
#include "core/features/corners/domain/track_corner_model.h"
#include "core/features/tracks/domain/track_named_corner.h"
#include "core/features/tracks/domain/track_named_straight.h"

namespace quorvane::corners {

struct LapProjection {
  double distance = 0;  // along the lap, metres
  double offset = 0;    // straight distance from the point to the lap, metres

  bool operator==(const LapProjection&) const = default;
};

struct CornerPosition {
  double latitude = 0;
  double longitude = 0;
  bool turnsRight = false;
};

struct RoutePoint {
  std::int64_t elapsedMs = 0;
  double latitude = 0;
  double longitude = 0;
};

// The nearest point of the lap's polyline; none with fewer than two samples.
std::optional<LapProjection> nearestPointOnLap(const CoachingLapTrace& lap, double x, double y);

// Model corner index → its names joined with " / "; empty unless at least half of the named
// corners found a model corner.
std::map<int, std::string> matchNamedCorners(const std::vector<ModelCorner>& modelCorners, const CoachingLapTrace& lap,
                                             const std::vector<TrackNamedCorner>& namedCorners, double originLatitude,
                                             double originLongitude);

// One name (or none) per position: each named corner names the nearest position of its
// direction within 60 m.
std::vector<std::optional<std::string>> curatedCornerNamesAt(const std::vector<TrackNamedCorner>& namedCorners,
                                                             const std::vector<CornerPosition>& positions);

// One text (or none) per corner: the named straights passed after it; a straight passed
// before the first corner belongs to the last one.
std::vector<std::optional<std::string>> curatedStraightsAfter(const std::vector<TrackNamedStraight>& straights,
                                                              const std::vector<std::int64_t>& cornerElapsedMs,
                                                              const std::vector<RoutePoint>& route);

}  // namespace quorvane::corners
