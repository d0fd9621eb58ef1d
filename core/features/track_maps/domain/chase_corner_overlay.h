#pragma once

// The corner furniture of the chase map as small GeoJSON features: a label point beside each corner on the
// outside of the turn, a leader line from the apex towards it, and 8 m ticks across the track where braking
// began and where the driver was back on the power; and the choice of at most three corners to show around
// the car's route position.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/features/corners/domain/corner_speed_markers.h"
#include "core/features/track_maps/domain/chase_route_windower.h"
#include "core/platform/json/json_value.h"

namespace quorvane::track_maps {

// #0A0D10 at opacity 0.86, as 0xAARRGGBB.
inline constexpr std::uint32_t kChaseCornerLabelBackgroundColor = 0xDB0A0D10;
inline constexpr double kChaseLabelDistanceMetres = 35;
inline constexpr double kChaseLeaderGapMetres = 13;
inline constexpr double kChaseTickHalfLengthMetres = 4;

struct CornerOverlayItem {
  double routeDistanceMetres = 0;
  std::optional<nlohmann::ordered_json> labelFeature;
  std::optional<nlohmann::ordered_json> leaderFeature;
  std::optional<nlohmann::ordered_json> brakingTickFeature;
  std::optional<nlohmann::ordered_json> powerTickFeature;
};

// `iconIds` maps a marker's index to its label image id (no entry: no label); a missing route distance is 0.
std::vector<CornerOverlayItem> buildCornerOverlayItems(const std::vector<corners::CornerSpeedMarker>& markers,
                                                       const std::map<std::size_t, std::string>& iconIds,
                                                       const std::vector<double>& routeDistances,
                                                       double labelDistanceMetres, double leaderGapMetres);

// Ascending item indexes, at most three when more qualify.
std::vector<std::size_t> activeCornerIndices(const std::vector<CornerOverlayItem>& items, ChaseRouteWindow window,
                                             double routePositionMetres);

nlohmann::ordered_json chaseGeoJsonPoint(nlohmann::ordered_json properties, double longitude, double latitude);
nlohmann::ordered_json chaseGeoJsonLine(const std::vector<ChaseLonLat>& coordinates);

}  // namespace quorvane::track_maps
