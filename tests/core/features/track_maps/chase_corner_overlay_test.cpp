/*
 * Checks the map features built for corner markers and the choice of which corners are active near
 * a point on the route. The overlay tests feed hand-made markers to buildCornerOverlayItems and
 * measure the resulting coordinates with the gps geodesy functions, so distances are compared in
 * metres rather than in degrees. The activeCornerIndices tests need no features, so they use items
 * that carry a route distance alone. Indices in the results refer to the order of the input, which
 * need not be the order along the route.
 */
#include "core/features/track_maps/domain/chase_corner_overlay.h"

#include <gtest/gtest.h>

#include "core/features/gps/domain/geodesy.h"

namespace quorvane::track_maps {
namespace {

// The marker sits at 50° N, 6° E on a track heading due north, so a label bearing of 270 means
// left of travel and 90 means right.
corners::CornerSpeedMarker marker(double turnSign) {
  corners::CornerSpeedMarker m;
  m.latitude = 50.0;
  m.longitude = 6.0;
  m.bearingDegrees = 0;
  m.turnSign = turnSign;
  return m;
}

// Coordinates are stored longitude first, so index 0 is compared with a longitude and index 1 with
// a latitude. The haversine calls take latitude first and therefore pass [1] before [0].
ChaseLonLat pairOf(const nlohmann::ordered_json& coordinates) { return {coordinates[0].get<double>(), coordinates[1].get<double>()}; }

TEST(CornerOverlayItems, LabelStandsOutsideTheTurn) {
  struct Case {
    double turnSign;
    double labelBearing;
  };
  // Sign 1 puts the label to the west and -1 to the east. A sign of 0 falls in with -1, so a
  // marker without a turn direction still gets a label side.
  for (const auto& c : std::vector<Case>{{1, 270}, {-1, 90}, {0, 90}}) {
    const auto items = buildCornerOverlayItems({marker(c.turnSign)}, {{0, "icon-a"}}, {}, 35, 13);
    ASSERT_EQ(items.size(), 1u);
    const auto& item = items[0];
    ASSERT_TRUE(item.labelFeature && item.leaderFeature);
    const auto label = pairOf((*item.labelFeature)["geometry"]["coordinates"]);
    const auto expected = gps::destinationPoint(50, 6, c.labelBearing, 35);
    EXPECT_NEAR(label[0], expected.longitude, 1e-12);
    EXPECT_NEAR(label[1], expected.latitude, 1e-12);
    EXPECT_EQ((*item.labelFeature)["properties"]["icon"], "icon-a");
    const auto leaderEnd = pairOf((*item.leaderFeature)["geometry"]["coordinates"][1]);
    // The leader stops short of the label by the gap: 35 m label distance less 13 m gap leaves 22
    // m from the marker.
    EXPECT_NEAR(gps::haversineMetres(50, 6, leaderEnd[1], leaderEnd[0]), 22, 1e-6);
    // The route distance list is empty here, and a marker with no entry in it gets 0.
    EXPECT_EQ(item.routeDistanceMetres, 0);
    EXPECT_FALSE(item.brakingTickFeature || item.powerTickFeature);
  }
}

TEST(CornerOverlayItems, FeatureShapesTicksAndShortLeaders) {
  auto m = marker(1);
  m.brakingLatitude = 50.001;
  m.brakingLongitude = 6.0;
  m.brakingBearingDegrees = 0;
  // The two identical markers differ by index alone: the icon belongs to index 1 and the one
  // distance to index 0. That shows a missing icon drops both label and leader but leaves the
  // braking tick in place.
  const auto items = buildCornerOverlayItems({m, m}, {{1, "b"}}, {120.5}, 10, 13);
  EXPECT_FALSE(items[0].labelFeature || items[0].leaderFeature);
  ASSERT_TRUE(items[0].brakingTickFeature);
  EXPECT_FALSE(items[0].powerTickFeature);
  EXPECT_EQ(items[0].routeDistanceMetres, 120.5);
  EXPECT_EQ(items[1].routeDistanceMetres, 0);
  const auto& tick = *items[0].brakingTickFeature;
  EXPECT_EQ(tick.dump(), nlohmann::ordered_json::parse(tick.dump()).dump());
  // Ordered JSON keeps insertion order, so this pins the order of the keys as well as their
  // presence.
  EXPECT_EQ(std::vector<std::string>({"type", "geometry"}), [&] {
    std::vector<std::string> keys;
    for (const auto& [k, v] : tick.items()) keys.push_back(k);
    return keys;
  }());
  const auto a = pairOf(tick["geometry"]["coordinates"][0]);
  const auto b = pairOf(tick["geometry"]["coordinates"][1]);
  // The tick is 8 m from end to end, measured between its two points.
  EXPECT_NEAR(gps::haversineMetres(a[1], a[0], b[1], b[0]), 8, 1e-6);
  EXPECT_NEAR(a[1], 50.001, 1e-9);  // across a northward track: due east and west
  // Gap ≥ label distance: the leader has no length.
  const auto leader = (*items[1].leaderFeature)["geometry"]["coordinates"];
  // A label distance of 10 m less a 13 m gap would be -3 m. The leader is held at zero length
  // instead of pointing backwards, and the feature is still built.
  EXPECT_EQ(pairOf(leader[0]), pairOf(leader[1]));
  const auto& point = *items[1].labelFeature;
  std::vector<std::string> keys;
  for (const auto& [k, v] : point.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"type", "properties", "geometry"}));
}

std::vector<CornerOverlayItem> itemsAt(const std::vector<double>& distances) {
  std::vector<CornerOverlayItem> items;
  // The distance comes first in the aggregate; the four features stay unset.
  for (double d : distances) items.push_back({d, {}, {}, {}, {}});
  return items;
}

TEST(ActiveCornerIndices, WindowEdgesAndPivot) {
  const ChaseRouteWindow window{200, 60};
  // With 200 m ahead and 60 m behind, the window around 1000 runs from 940 to 1200 with both ends
  // included, so 939.9 and 1200.1 fall just outside.
  EXPECT_EQ(activeCornerIndices(itemsAt({939.9, 940, 1200, 1200.1}), window, 1000), (std::vector<std::size_t>{1, 2}));
  // Negative window lengths count by their size, so this is the same window as above.
  EXPECT_EQ(activeCornerIndices(itemsAt({939.9, 940, 1200}), {-200, -60}, 1000), (std::vector<std::size_t>{1, 2}));
  // Index order is not distance order.
  const auto four = itemsAt({1150, 950, 1050, 980});
  // All four lie in the window, but at most three are kept around the pivot. By distance they are
  // 950, 980, 1050, 1150; the first past 1000 is 1050, and its neighbours are 980 and 1150. Their
  // indices 3, 2, 0 come back sorted.
  EXPECT_EQ(activeCornerIndices(four, window, 1000), (std::vector<std::size_t>{0, 2, 3}));
  EXPECT_EQ(activeCornerIndices(four, window, 960), (std::vector<std::size_t>{1, 2, 3}));
  EXPECT_EQ(activeCornerIndices(itemsAt({1100, 990}), window, 1000), (std::vector<std::size_t>{0, 1}));
  // A NaN distance lies in no window, so the item is dropped.
  EXPECT_TRUE(activeCornerIndices(itemsAt({std::nan("")}), window, 1000).empty());
}

}  // namespace
}  // namespace quorvane::track_maps
