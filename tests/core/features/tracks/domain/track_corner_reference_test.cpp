#include "core/features/tracks/domain/track_corner_reference.h"

#include <gtest/gtest.h>

#include <GeographicLib/Geodesic.hpp>

#include <cmath>
#include <numbers>

namespace quorvane {
namespace {

using corners::CornerDirection;

// The reference path runs 1113.2 m due east along the equator, so one metre on
// the local plane is 1/111,320 of a degree of longitude and the lap distance of
// a point on it is its plane x.
constexpr double kMetresPerDegree = 111320;
constexpr double kPathMetres = 1113.2;

double longitudeAt(double metres) { return metres / kMetresPerDegree; }

TrackCornerReferenceCorner measured(double entry, double apex, double exit, std::optional<std::int64_t> group = {},
                                    bool wraps = false) {
  return {CornerDirection::right, entry, apex, exit, 0.02, group, wraps, 90.5};
}

TrackCornerReferencePtr referenceWith(std::vector<TrackCornerReferenceCorner> corners) {
  auto reference = std::make_shared<TrackCornerReference>();
  reference->version = 3;
  reference->vehicleType = "car";
  reference->lapLengthMetres = kPathMetres;
  reference->lapsObserved = 6;
  reference->boundaries.assign(corners.size(), 0);
  reference->corners = std::move(corners);
  reference->path = {{0, 0}, {0, longitudeAt(kPathMetres)}};
  return reference;
}

TrackNamedCorner turn(const std::string& number, double apexMetres, std::string direction = "left") {
  TrackNamedCorner corner;
  corner.name = "Turn " + number;
  corner.turn = number;
  corner.direction = std::move(direction);
  corner.latitude = 0;
  corner.longitude = longitudeAt(apexMetres);
  return corner;
}

TEST(TrackCornerReference, OneOfficialTurnTakesItsMeasuredCornerAndHashesIntoTheVersion) {
  const auto reference = referenceWith({measured(100, 150, 200, 4), measured(380, 420, 455.5)});
  const auto merged = withOfficialCorners(reference, {turn("3", 412.4)});
  ASSERT_NE(merged, reference);
  // "3:412:380:456" hashes to 35817.
  EXPECT_EQ(merged->version, 335817);
  ASSERT_EQ(merged->corners.size(), 1u);
  const auto& corner = merged->corners[0];
  EXPECT_EQ(corner.direction, CornerDirection::left);
  EXPECT_NEAR(corner.apexDistance, 412.4, 1e-6);
  EXPECT_EQ(corner.entryDistance, 380);
  EXPECT_EQ(corner.exitDistance, 455.5);
  EXPECT_EQ(corner.peakCurvature, 0.02);
  EXPECT_EQ(corner.apexSpeedKph, 90.5);
  EXPECT_FALSE(corner.complexGroup);
  EXPECT_EQ(merged->boundaries, (std::vector<double>{0}));
  EXPECT_EQ(merged->path, reference->path);
  EXPECT_EQ(merged->lapsObserved, 6);
}

TEST(TrackCornerReference, TurnsOutsideMeasuredCornersGetAWindowInsideTheLap) {
  // A measured corner that wraps the start/finish never matches.
  const auto reference = referenceWith({measured(0, 15, 50, std::nullopt, true)});
  const auto merged = withOfficialCorners(reference, {turn("1", 10), turn("9", 1100)});
  ASSERT_EQ(merged->corners.size(), 2u);
  const auto& first = merged->corners[0];
  EXPECT_EQ(first.entryDistance, 0);
  EXPECT_NEAR(first.exitDistance, 40, 1e-6);
  EXPECT_EQ(first.peakCurvature, 0);
  EXPECT_FALSE(first.complexGroup);
  EXPECT_FALSE(first.apexSpeedKph);
  EXPECT_FALSE(first.wrapsStartFinish);
  EXPECT_NEAR(merged->corners[1].entryDistance, 1070, 1e-6);
  EXPECT_EQ(merged->corners[1].exitDistance, kPathMetres);
  ASSERT_EQ(merged->boundaries.size(), 2u);
  EXPECT_NEAR(merged->boundaries[0], (40 + 1070) / 2.0, 1e-6);
  EXPECT_EQ(merged->boundaries[1], 0);
}

TEST(TrackCornerReference, TurnsSplittingOneMeasuredCornerFormAComplex) {
  const auto reference = referenceWith({measured(100, 150, 200), measured(500, 600, 700)});
  // Named in reverse order: they are placed by their apex along the lap.
  const auto merged = withOfficialCorners(reference, {turn("5", 640, "right"), turn("4", 560)});
  ASSERT_EQ(merged->corners.size(), 2u);
  for (const auto& corner : merged->corners) {
    EXPECT_EQ(corner.complexGroup, 1001);
    EXPECT_FALSE(corner.apexSpeedKph);
    EXPECT_EQ(corner.peakCurvature, 0.02);
  }
  EXPECT_EQ(merged->corners[0].direction, CornerDirection::left);
  EXPECT_EQ(merged->corners[0].entryDistance, 500);
  EXPECT_NEAR(merged->corners[0].exitDistance, 600, 1e-6);  // the midpoint of the apexes
  EXPECT_NEAR(merged->corners[1].entryDistance, 600, 1e-6);
  EXPECT_EQ(merged->corners[1].exitDistance, 700);
  EXPECT_NEAR(merged->boundaries[0], 600, 1e-6);

  // A measured group wins over the made-up one.
  const auto grouped = withOfficialCorners(referenceWith({measured(500, 600, 700, 8)}), {turn("4", 560), turn("5", 640)});
  EXPECT_EQ(grouped->corners[0].complexGroup, 8);
}

TEST(TrackCornerReference, NamedEntryAndExitPointsBoundTheTurn) {
  const auto reference = referenceWith({measured(500, 600, 700)});
  auto early = turn("4", 560);
  early.entryPoint = gps::GeoPoint{0, longitudeAt(540)};
  early.exitPoint = gps::GeoPoint{0, longitudeAt(620)};
  auto late = turn("5", 640);
  late.entryPoint = gps::GeoPoint{0, longitudeAt(650)};  // after its apex: ignored
  const auto merged = withOfficialCorners(reference, {early, late});
  ASSERT_EQ(merged->corners.size(), 2u);
  EXPECT_NEAR(merged->corners[0].entryDistance, 540, 1e-6);
  // The named exit of the first turn pushes the second's entry back.
  EXPECT_NEAR(merged->corners[0].exitDistance, 620, 1e-6);
  EXPECT_NEAR(merged->corners[1].entryDistance, 620, 1e-6);

  late.entryPoint = gps::GeoPoint{0, longitudeAt(610)};
  const auto named = withOfficialCorners(reference, {early, late});
  EXPECT_NEAR(named->corners[0].exitDistance, 610, 1e-6);  // a named entry wins over the exit before it
  EXPECT_NEAR(named->corners[1].entryDistance, 610, 1e-6);
}

TEST(TrackCornerReference, WithoutTurnNumbersNothingChanges) {
  const auto reference = referenceWith({measured(500, 600, 700)});
  auto plain = turn("4", 600);
  plain.turn.reset();
  EXPECT_EQ(withOfficialCorners(reference, {plain}), reference);
  const auto at = officialCornersAt(reference, {plain}, {{0, longitudeAt(600)}, {0, 0}});
  EXPECT_EQ(at, (std::vector<std::optional<TrackNamedCorner>>(2)));
}

TEST(TrackCornerReference, OfficialCornersAtNamesTheTurnWithinFortyMetresOfThePath) {
  const auto reference = referenceWith({measured(500, 600, 700)});
  const std::vector<TrackNamedCorner> named{turn("5", 900), turn("4", 600)};
  // A sphere on which a degree is 111,320 m, so geodesic metres are plane metres at the equator.
  const GeographicLib::Geodesic sphere(kMetresPerDegree * 180 / std::numbers::pi, 0);
  const auto north = [&](double alongMetres, double offsetMetres) {
    double latitude = 0;
    double longitude = 0;
    sphere.Direct(0, longitudeAt(alongMetres), 0, offsetMetres, latitude, longitude);
    return gps::GeoPoint{latitude, longitude};
  };
  const auto at = officialCornersAt(reference, named, {north(620, 40), north(620, 41), north(880, 0), north(300, 0)});
  ASSERT_EQ(at.size(), 4u);
  ASSERT_TRUE(at[0]);
  EXPECT_EQ(at[0]->name, "Turn 4");
  EXPECT_FALSE(at[1]);
  ASSERT_TRUE(at[2]);
  EXPECT_EQ(at[2]->name, "Turn 5");
  EXPECT_FALSE(at[3]);
}

TEST(TrackCornerReference, CuratedCornerNearWithinSixtyMetres) {
  std::vector<TrackNamedCorner> named{turn("1", 500), turn("2", 500)};
  named[1].name = "Same place";
  named.push_back(turn("3", 900));
  // The haversine sphere: 6,371 km.
  const GeographicLib::Geodesic sphere(6371000, 0);
  const auto fromFirst = [&](double metres) {
    double latitude = 0;
    double longitude = 0;
    sphere.Direct(named[0].latitude, named[0].longitude, 0, metres, latitude, longitude);
    return gps::GeoPoint{latitude, longitude};
  };
  const auto at60 = fromFirst(60);
  const auto near = curatedCornerNear(named, at60.latitude, at60.longitude);
  ASSERT_TRUE(near);
  EXPECT_EQ(near->name, "Turn 1");  // the earlier of two at the same distance
  const auto beyond = fromFirst(60.1);
  EXPECT_FALSE(curatedCornerNear(named, beyond.latitude, beyond.longitude));
}

TEST(TrackCornerReference, ModelAtPlacesGatesOnTheOriginsPlane) {
  auto reference = std::make_shared<TrackCornerReference>(*referenceWith({measured(200, 300, 400, 2)}));
  // The stored lap is twice as long as the path: every gate sits at half its distance.
  reference->lapLengthMetres = 2 * kPathMetres;
  reference->boundaries = {0.05, 0};
  reference->version = 335817;
  // An origin 1113.2 m west of the path's start.
  const auto model = modelAt(*reference, 0, -longitudeAt(kPathMetres));
  ASSERT_EQ(model.corners().size(), 1u);
  const auto& corner = model.corners()[0];
  EXPECT_EQ(corner.id, "c1");
  EXPECT_EQ(corner.index, 1);
  EXPECT_EQ(corner.direction, CornerDirection::right);
  EXPECT_NEAR(corner.entry.x, kPathMetres + 100, 1e-6);
  EXPECT_NEAR(corner.apex.x, kPathMetres + 150, 1e-6);
  EXPECT_NEAR(corner.exit.x, kPathMetres + 200, 1e-6);
  EXPECT_NEAR(corner.apex.y, 0, 1e-9);
  EXPECT_NEAR(corner.apex.bearing, 90, 1e-9);
  EXPECT_EQ(corner.entryDistance, 200);
  EXPECT_EQ(corner.exitDistance, 400);
  EXPECT_EQ(corner.complexGroup, 2);
  EXPECT_EQ(corner.observationCount, 6);
  EXPECT_EQ(corner.apexSpeedKph, 90.5);
  ASSERT_EQ(model.boundaries().size(), 2u);
  EXPECT_FALSE(model.boundaries()[0]->isStartFinish);
  EXPECT_EQ(model.boundaries()[0]->distance, 0.05);
  EXPECT_TRUE(model.boundaries()[1]->isStartFinish);
  // At the very start the gate looks 10 m ahead only, still due east.
  EXPECT_NEAR(model.boundaries()[1]->gate.x, kPathMetres, 1e-6);
  EXPECT_NEAR(model.boundaries()[1]->gate.bearing, 90, 1e-9);
  EXPECT_EQ(model.referenceVersion(), 335817);
  EXPECT_EQ(model.lapsObserved(), 6);
  EXPECT_TRUE(model.locked());
}

}  // namespace
}  // namespace quorvane
