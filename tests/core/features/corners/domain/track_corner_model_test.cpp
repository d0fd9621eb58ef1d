/*
 * Checks the arithmetic of the corner model's value types. Blending two gates weights the old one
 * by the number of observations behind it, with bearings taken around the circle. Scaling a model
 * returns a new one with every distance multiplied, while gates, counts and version carry over and
 * the source model keeps its own boundary objects.
 */
#include "core/features/corners/domain/track_corner_model.h"

#include <gtest/gtest.h>

namespace quorvane::corners {
namespace {

TEST(CornerGate, BlendingIsARunningMeanAlongTheShorterArc) {
  const CornerGate north{10, 20, 350};
  // With no observations behind it, the old gate has no weight and the new one is taken whole.
  EXPECT_EQ(north.blendedWith({30, 40, 10}, 0), (CornerGate{30, 40, 10}));
  const auto once = north.blendedWith({30, 40, 10}, 1);
  EXPECT_DOUBLE_EQ(once.x, 20);
  EXPECT_DOUBLE_EQ(once.y, 30);
  EXPECT_NEAR(once.bearing, 0, 1e-9);  // not 180
  EXPECT_NEAR((CornerGate{0, 0, 10}).blendedWith({0, 0, 350}, 1).bearing, 0, 1e-9);
  // Two observations against one new: 90 + 90 / 3 = 120.
  EXPECT_NEAR((CornerGate{0, 0, 90}).blendedWith({0, 0, 180}, 2).bearing, 120, 1e-9);
  // Exactly opposite: the arc of +180.
  EXPECT_NEAR((CornerGate{0, 0, 0}).blendedWith({0, 0, 180}, 1).bearing, 90, 1e-9);
}

TEST(TrackCornerModel, ScalingMovesDistancesAndKeepsGatesAndBoundaryObjectsApart) {
  ModelCorner corner;
  corner.id = "c1";
  corner.index = 1;
  corner.apex = {5, 6, 7};
  corner.entryDistance = 100;
  corner.apexDistance = 150;
  // The exit is smaller than the entry because the corner wraps past zero; scaling must not
  // reorder them, so 50 becomes 51 by itself.
  corner.exitDistance = 50;  // across the start/finish
  corner.complexGroup = 3;
  corner.observationCount = 4;
  const auto boundary = std::make_shared<const CornerSegmentBoundary>(CornerSegmentBoundary{{1, 2, 3}, 500, false});
  const TrackCornerModel model({corner}, {boundary}, 4, 12);
  const auto scaled = model.withDistancesScaled(1.02);
  ASSERT_EQ(scaled.corners().size(), 1u);
  EXPECT_DOUBLE_EQ(scaled.corners()[0].entryDistance, 102);
  EXPECT_DOUBLE_EQ(scaled.corners()[0].apexDistance, 153);
  EXPECT_DOUBLE_EQ(scaled.corners()[0].exitDistance, 51);
  EXPECT_EQ(scaled.corners()[0].apex, corner.apex);
  EXPECT_EQ(scaled.corners()[0].complexGroup, 3);
  EXPECT_DOUBLE_EQ(scaled.boundaries()[0]->distance, 510);
  EXPECT_EQ(scaled.boundaries()[0]->gate, boundary->gate);
  EXPECT_EQ(boundary->distance, 500);  // the original is shared, never changed
  EXPECT_EQ(model.boundaries()[0], boundary);
  EXPECT_EQ(scaled.referenceVersion(), 12);
  EXPECT_EQ(scaled.lapsObserved(), 4);
}

}  // namespace
}  // namespace quorvane::corners
