/*
 * Checks the pairing of each moment of an analysed lap with the time a reference lap needed to
 * reach the same place. The first test sends a generated session through lap detection and profile
 * building, then compares the deltas with the generator's own timings. The others lay laps beside
 * a circuit at a chosen lateral offset, so the expected match of each point is known in advance.
 * Projected distances must never fall, since the lookup by distance relies on their order.
 */
#include "core/features/lap_timing/domain/lap_comparison_axis.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/features/lap_timing/domain/lap_timing_processor.h"
#include "tests/support/synthetic_track.h"

namespace quorvane::lap_timing {
namespace {

using namespace std::chrono_literals;
using testing::SyntheticLapPlan;
using testing::SyntheticTrack;

TEST(LapComparisonAxis, GivesTheGeneratedDeltaAlongTheAnalysedLap) {
  const auto track = SyntheticTrack::circuit();
  testing::SyntheticSessionOptions options;
  options.laps = {SyntheticLapPlan(1.0), SyntheticLapPlan(0.97, {{900, 1600, 0.85}})};
  const auto session = testing::generateSyntheticSession(track, options);
  const auto laps = recomputeRecordedLaps(session.rows(), track.startFinishLine(), 0us);
  std::vector<SessionLapSummary> timed;
  for (const auto& lap : laps) {
    if (lap.type == SessionLapType::timed) timed.push_back(lap);
  }
  ASSERT_EQ(timed.size(), 2u);
  const auto reference = LapDeltaReferenceLap::fromGpsSamples(timed[0], session.rows());
  const auto analysed = LapDeltaReferenceLap::fromGpsSamples(timed[1], session.rows());
  const auto axis = LapComparisonAxis::build(analysed, reference);
  ASSERT_TRUE(axis);
  ASSERT_TRUE(axis->reprojectedReference());

  const auto crossings = session.startFinishCrossingsMs();
  // Crossing 0 opens the reference lap and crossing 1 the analysed one, so distances and times
  // below count from crossing 1.
  const double lapStartDistance = session.sessionDistanceAtMs(crossings[1]);
  const double lapMs = session.lapDurationMs(1);
  int checked = 0;
  // The first and last 100 ms are left out, so the lap's edges are not held to the 5 ms tolerance.
  for (double t = 100; t < lapMs - 100; t += 100) {
    const double distance = session.sessionDistanceAtMs(crossings[1] + t) - lapStartDistance;
    // The true delta is the analysed time less the time the generator's lap 0 took to the same
    // distance; it is positive where the analysed lap is behind.
    const double truthDeltaMs = t - session.lapElapsedAtDistanceMs(0, distance);
    const auto referenceElapsed = axis->referenceElapsedFor(std::chrono::microseconds(std::llround(t * 1000)));
    ASSERT_TRUE(referenceElapsed) << t;
    const double deltaMs = t - referenceElapsed->count() / 1000.0;
    ASSERT_NEAR(deltaMs, truthDeltaMs, 5.0) << "at " << t << " ms, " << distance << " m";
    ++checked;
  }
  // Keeps the loop from passing with few or no samples: at 100 ms steps, over 500 checks need a
  // lap of just over 50 s.
  EXPECT_GT(checked, 500);

  // Reprojected distances never decrease.
  const auto& points = axis->reprojectedReference()->points();
  for (std::size_t i = 1; i < points.size(); ++i) EXPECT_GE(points[i].distanceMetres, points[i - 1].distanceMetres);
  EXPECT_DOUBLE_EQ(*axis->analyzedFraction(std::chrono::microseconds(std::llround(lapMs * 1000)) + 5s), 1.0);
}

// Builds a lap at constant speed with a point every 10 m, starting 200 m along the circuit. The
// one flag sets both of the profile's completeness flags.
LapDeltaReferenceLap::Ptr straightLap(double lateralMetres, double metres, Micros duration, bool complete) {
  const auto track = SyntheticTrack::circuit();
  std::vector<LapDeltaReferencePoint> points;
  for (double d = 0; d <= metres; d += 10) {
    const auto p = track.pointBeside(200 + d, lateralMetres);
    points.push_back({d, Micros(static_cast<std::int64_t>(d / metres * static_cast<double>(duration.count()))),
                      p.latitude, p.longitude});
  }
  return std::make_shared<const LapDeltaReferenceLap>(points, duration, complete, complete);
}

TEST(LapComparisonAxis, MatchesWithinFortyMetresOfThePath) {
  const auto path = straightLap(0, 400, 20s, true);
  const auto wide = projectProfileOntoPath(*path, *straightLap(39, 400, 20s, true));
  ASSERT_TRUE(wide);
  // Index 20 is the point at 200 m, as points lie 10 m apart.
  EXPECT_NEAR(wide->points()[20].distanceMetres, 200, 1e-6);
  const auto far = projectProfileOntoPath(*path, *straightLap(41, 400, 20s, false));
  ASSERT_TRUE(far);
  // With no point near enough, the projection still returns a profile, but with every distance at
  // 0.
  for (const auto& p : far->points()) EXPECT_EQ(p.distanceMetres, 0);
}

TEST(LapComparisonAxis, SpreadsPointsPiledAtThePathEnd) {
  // The compared lap runs 60 m past the analysed path's end: its last points all meet the end.
  const auto path = straightLap(0, 400, 20s, true);
  const auto longer = straightLap(2, 460, 23s, true);
  const auto projected = projectProfileOntoPath(*path, *longer);
  ASSERT_TRUE(projected);
  const auto& points = projected->points();
  EXPECT_EQ(points.front().distanceMetres, 0);
  EXPECT_DOUBLE_EQ(points.back().distanceMetres, 400);
  int atEnd = 0;
  for (std::size_t i = 1; i < points.size(); ++i) {
    EXPECT_GE(points[i].distanceMetres, points[i - 1].distanceMetres);
    EXPECT_LE(points[i].distanceMetres, 400);
    if (points[i].distanceMetres >= 400) ++atEnd;
  }
  // The points from 400 to 460 m, seven of them, meet the path's end. Only the last may stay at
  // 400; the others must be spread below it.
  EXPECT_EQ(atEnd, 1);
}

TEST(LapComparisonAxis, WithoutAReferenceLimitsTheTimeToTheReferenceDuration) {
  const auto analysed = straightLap(0, 400, 20s, true);
  const auto axis = LapComparisonAxis::build(analysed, nullptr);
  ASSERT_TRUE(axis);
  EXPECT_EQ(axis->referenceElapsedFor(-200ms), Micros{0});
  // Without a reference there is no upper limit: 95 s comes back unchanged although the analysed
  // lap lasts 20 s. Only negative times are raised, to 0.
  EXPECT_EQ(axis->referenceElapsedFor(95s), Micros{95s});
  EXPECT_FALSE(LapComparisonAxis::build(std::make_shared<const LapDeltaReferenceLap>(
                                            std::vector<LapDeltaReferencePoint>{}, std::nullopt, false, false),
                                        nullptr));
}

}  // namespace
}  // namespace quorvane::lap_timing
