#pragma once

// One corner of one driven lap as the chase map, the overlay video and the lap analysis show
// it: the apex with its speed, gear and direction of travel, where braking began, where the
// driver went back to the power, and the corner's name once labelled.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/features/corners/domain/corner_detector.h"
#include "core/features/samples/domain/gps_table_rows.h"
#include "core/features/session/domain/session_lap_summary.h"
#include "core/features/tracks/domain/track_corner_reference.h"
#include "core/features/tracks/domain/track_named_corner.h"
#include "core/features/tracks/domain/track_named_straight.h"

namespace quorvane::corners {

struct CornerSpeedMarker {
  double latitude = 0;
  double longitude = 0;
  double speedKph = 0;  // the apex row's own speed
  std::optional<int> gear;
  std::int64_t elapsedMs = 0;  // the apex row's, on the session's GPS time axis
  double bearingDegrees = 0;
  double turnSign = 0;  // +1 right-hand, −1 left-hand
  std::optional<double> brakingLatitude;
  std::optional<double> brakingLongitude;
  double brakingBearingDegrees = 0;
  std::optional<double> powerLatitude;
  std::optional<double> powerLongitude;
  double powerBearingDegrees = 0;
  std::optional<std::string> name;

  bool operator==(const CornerSpeedMarker&) const = default;
};

// The value in effect at a GPS elapsed time; an empty function stands for a missing lookup.
using PercentAtTime = std::function<std::optional<double>(std::int64_t elapsedMs)>;
using GearAtTime = std::function<std::optional<int>(std::int64_t elapsedMs)>;

// Rows of one lap (or a longer stretch, with the detector's wrap turned off), in time order.
std::vector<CornerSpeedMarker> detectCornerSpeedMarkers(const samples::GpsSampleList& rows, const PercentAtTime& brake,
                                                        const CornerDetector& detector, const GearAtTime& gear,
                                                        const PercentAtTime& throttle);

std::vector<CornerSpeedMarker> labelCornerSpeedMarkers(const std::vector<CornerSpeedMarker>& markers,
                                                       const std::vector<SessionLapSummary>& laps,
                                                       const std::vector<TrackNamedCorner>& namedCorners,
                                                       const TrackCornerReferencePtr& reference);

// One name (or none) per marker strictly inside the stretch, in time order.
std::vector<std::optional<std::string>> cornerStretchNames(std::int64_t startMs, std::int64_t endMs,
                                                           const std::vector<CornerSpeedMarker>& markers,
                                                           const std::vector<TrackNamedCorner>& namedCorners);
// The same against the official turns only.
std::vector<std::optional<std::string>> cornerStretchTurns(std::int64_t startMs, std::int64_t endMs,
                                                           const std::vector<CornerSpeedMarker>& markers,
                                                           const std::vector<TrackNamedCorner>& namedCorners);
// The named straights after each marker strictly inside the stretch.
std::vector<std::optional<std::string>> cornerStretchStraightNames(const samples::GpsSampleListPtr& rows,
                                                                   std::int64_t startMs, std::int64_t endMs,
                                                                   const std::vector<CornerSpeedMarker>& markers,
                                                                   const std::vector<TrackNamedStraight>& straights);

}  // namespace quorvane::corners
