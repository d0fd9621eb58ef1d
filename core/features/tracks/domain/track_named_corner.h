#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/features/gps/domain/geodesy.h"

namespace quorvane {

// A corner of a layout with a curated name. Only a corner with an official turn
// number ("3", "12", "7a") may carry entry and exit points.
struct TrackNamedCorner {
  std::string name;  // never empty
  std::optional<std::string> turn;
  std::optional<gps::GeoPoint> entryPoint;
  std::optional<gps::GeoPoint> exitPoint;
  std::string direction;  // "left" or "right"
  double latitude = 0;
  double longitude = 0;

  bool operator==(const TrackNamedCorner&) const = default;
};

// The corners that carry a turn number, each as a plain corner named "T" and
// the turn ("T3", "T7a"), without turn, entry or exit of its own.
std::vector<TrackNamedCorner> officialTurnCorners(const std::vector<TrackNamedCorner>& corners);

}  // namespace quorvane
