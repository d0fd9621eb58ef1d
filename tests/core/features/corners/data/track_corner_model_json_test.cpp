/*
 * Compares the JSON of a track corner model as text, which pins the key order, the number format
 * and the null fields along with the values.
 */
#include "core/features/corners/data/track_corner_model_json.h"

#include <gtest/gtest.h>

namespace quorvane::corners {
namespace {

// Leaves complexGroup, apexSpeedKph and wrapsStartFinish at their defaults; the two nulls and the
// false in the first expected text come from there.
ModelCorner sampleCorner() {
  ModelCorner corner;
  corner.id = "c1";
  corner.index = 1;
  corner.direction = CornerDirection::right;
  corner.entry = {1.5, -2, 90};
  corner.apex = {10, 0, 92.25};
  corner.exit = {20, 1, 95};
  corner.entryDistance = 100;
  corner.apexDistance = 112.5;
  corner.exitDistance = 130;
  corner.observationCount = 3;
  corner.peakCurvature = 0.0125;
  return corner;
}

TEST(TrackCornerModelJson, WritesKeysInOrderWithNullsAndOptionalVersion) {
  const auto boundary = std::make_shared<const CornerSegmentBoundary>(CornerSegmentBoundary{{0, 0, 45}, 0, true});
  // Built without a reference version, so that key is left out entirely, unlike the corner's empty
  // fields, which are written as null.
  const TrackCornerModel learned({sampleCorner()}, {boundary}, 3);
  EXPECT_EQ(trackCornerModelToJson(learned).dump(),
            R"({"locked":true,"lapsObserved":3,"corners":[{"id":"c1","index":1,"direction":"right",)"
            R"("entry":{"x":1.5,"y":-2.0,"bearing":90.0},"apex":{"x":10.0,"y":0.0,"bearing":92.25},)"
            R"("exit":{"x":20.0,"y":1.0,"bearing":95.0},"entryDistance":100.0,"apexDistance":112.5,)"
            R"("exitDistance":130.0,"complexGroup":null,"observationCount":3,"wrapsStartFinish":false,)"
            R"("peakCurvature":0.0125,"apexSpeedKph":null}],)"
            R"("boundaries":[{"gate":{"x":0.0,"y":0.0,"bearing":45.0},"distance":0.0,"isStartFinish":true}]})");

  auto grouped = sampleCorner();
  grouped.direction = CornerDirection::left;
  grouped.complexGroup = 1002;
  grouped.apexSpeedKph = 84.2;
  grouped.wrapsStartFinish = true;
  const TrackCornerModel fromReference({grouped}, {}, 6, 335817);
  const auto json = trackCornerModelToJson(fromReference);
  // The 55 characters end after the first four digits of 335817, far enough to show that the
  // version follows lapsObserved.
  EXPECT_EQ(json.dump().substr(0, 55), R"({"locked":true,"lapsObserved":6,"referenceVersion":3358)");
  const auto& corner = json["corners"][0];
  EXPECT_EQ(corner["direction"], "left");
  // dump() compares the text, so the group must be written as an integer, without a decimal point.
  EXPECT_EQ(corner["complexGroup"].dump(), "1002");
  EXPECT_EQ(corner["apexSpeedKph"].dump(), "84.2");
  EXPECT_EQ(corner["wrapsStartFinish"], true);
}

}  // namespace
}  // namespace quorvane::corners
