/*
 * Turns corner markers into small GeoJSON features and picks the corners to show around a route
 * position. buildCornerOverlayItems makes one item per marker in marker order, so an item's index
 * is also its marker's index, and activeCornerIndices answers with those indexes. Geodesy calls
 * take latitude first while the GeoJSON builders put longitude first, so the order swaps wherever
 * a computed point becomes a feature.
 */
#include "core/features/track_maps/domain/chase_corner_overlay.h"

#include <algorithm>
#include <cmath>

#include "core/features/gps/domain/geodesy.h"

namespace quorvane::track_maps {
namespace {

// std::fmod keeps the sign of the value, so -90 against 360 gives -90 and the added modulus makes
// it 270.
double positiveModulo(double value, double modulus) {
  double r = std::fmod(value, modulus);
  if (r < 0) r += modulus;
  return r;
}

nlohmann::ordered_json perpendicularTickFeature(double latitude, double longitude, double bearing) {
  const auto a = gps::destinationPoint(latitude, longitude, positiveModulo(bearing + 90, 360), kChaseTickHalfLengthMetres);
  const auto b = gps::destinationPoint(latitude, longitude, positiveModulo(bearing + 270, 360), kChaseTickHalfLengthMetres);
  return chaseGeoJsonLine({{a.longitude, a.latitude}, {b.longitude, b.latitude}});
}

}  // namespace

nlohmann::ordered_json chaseGeoJsonPoint(nlohmann::ordered_json properties, double longitude, double latitude) {
  nlohmann::ordered_json feature;
  feature["type"] = "Feature";
  feature["properties"] = std::move(properties);
  feature["geometry"] = {{"type", "Point"}, {"coordinates", {longitude, latitude}}};
  return feature;
}

nlohmann::ordered_json chaseGeoJsonLine(const std::vector<ChaseLonLat>& coordinates) {
  auto list = nlohmann::ordered_json::array();
  for (const auto& c : coordinates) list.push_back({c[0], c[1]});
  nlohmann::ordered_json feature;
  feature["type"] = "Feature";
  feature["geometry"] = {{"type", "LineString"}, {"coordinates", std::move(list)}};
  return feature;
}

std::vector<CornerOverlayItem> buildCornerOverlayItems(const std::vector<corners::CornerSpeedMarker>& markers,
                                                       const std::map<std::size_t, std::string>& iconIds,
                                                       const std::vector<double>& routeDistances,
                                                       double labelDistanceMetres, double leaderGapMetres) {
  double leader = labelDistanceMetres - leaderGapMetres;
  // With 35 and 13 the leader is 22 m long; with a label distance of 10 it would be -3, which
  // becomes 0 and puts both ends of the line on the corner.
  if (leader <= 0) leader = 0;  // a NaN stays NaN
  std::vector<CornerOverlayItem> items;
  items.reserve(markers.size());
  for (std::size_t i = 0; i < markers.size(); ++i) {
    const auto& m = markers[i];
    CornerOverlayItem item;
    if (const auto icon = iconIds.find(i); icon != iconIds.end()) {
      // The sign flips the side: bearing 90 with turnSign 1 gives 90 - 90 + 360, which wraps to 0,
      // and a sign of 0 falls back to the right-hand side.
      const double side = m.turnSign != 0 ? -m.turnSign : 1.0;
      const double bearing = positiveModulo(m.bearingDegrees + side * 90 + 360, 360);
      const auto label = gps::destinationPoint(m.latitude, m.longitude, bearing, labelDistanceMetres);
      const auto end = gps::destinationPoint(m.latitude, m.longitude, bearing, leader);
      item.labelFeature = chaseGeoJsonPoint({{"icon", icon->second}}, label.longitude, label.latitude);
      item.leaderFeature = chaseGeoJsonLine({{m.longitude, m.latitude}, {end.longitude, end.latitude}});
    }
    if (m.brakingLatitude && m.brakingLongitude) {
      item.brakingTickFeature = perpendicularTickFeature(*m.brakingLatitude, *m.brakingLongitude, m.brakingBearingDegrees);
    }
    if (m.powerLatitude && m.powerLongitude) {
      item.powerTickFeature = perpendicularTickFeature(*m.powerLatitude, *m.powerLongitude, m.powerBearingDegrees);
    }
    // The item is added even when it has no feature at all, because skipping one would shift the
    // indexes of those after it.
    item.routeDistanceMetres = i < routeDistances.size() ? routeDistances[i] : 0.0;
    items.push_back(std::move(item));
  }
  return items;
}

std::vector<std::size_t> activeCornerIndices(const std::vector<CornerOverlayItem>& items, ChaseRouteWindow window,
                                             double position) {
  const double ahead = std::abs(window.aheadMetres), behind = std::abs(window.behindMetres);
  std::vector<std::size_t> candidates;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const double d = items[i].routeDistanceMetres;
    // Both edges count: position 100 with 30 behind and 50 ahead accepts 70 to 150. A NaN distance
    // fails the comparison and stays out, which also keeps the sort below well ordered.
    if (position - behind <= d && d <= position + ahead) candidates.push_back(i);
  }
  if (candidates.size() <= 3) return candidates;
  // selectPivotWindow searches by halves and needs ascending distances, which item order does not
  // promise.
  std::stable_sort(candidates.begin(), candidates.end(), [&](std::size_t a, std::size_t b) {
    return items[a].routeDistanceMetres < items[b].routeDistanceMetres;
  });
  // For distances 10, 40, 70 and 100 at position 75 the last one passed is 70; the window moves
  // inwards at the end and gives 40, 70 and 100.
  auto chosen = selectPivotWindow<std::size_t>(
      candidates, [&](const std::size_t& i) { return items[i].routeDistanceMetres; }, position);
  std::sort(chosen.begin(), chosen.end());
  return chosen;
}

}  // namespace quorvane::track_maps
