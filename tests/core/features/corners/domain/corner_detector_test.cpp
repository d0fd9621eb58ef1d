/*
 * Runs CornerDetector over synthetic laps and checks how many corners it reports, which way they
 * turn, where they lie and how they are grouped. Traces come from a generated session, a stretch
 * of the circuit, a list of track pieces or samples filled in by hand. Expected distances follow
 * from the track geometry, so they can be worked out from the pieces. The last test leaves the
 * detector out and queries a SmoothedTrackPath directly.
 */
#include "core/features/corners/domain/corner_detector.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/features/corners/domain/coaching_lap_trace_builder.h"
#include "core/features/lap_timing/domain/lap_timing_processor.h"
#include "tests/support/coaching_traces.h"
#include "tests/support/synthetic_track.h"

namespace quorvane::corners {
namespace {

using namespace std::chrono_literals;
using testing::SyntheticTrack;

const CornerDetector kCar = CoachingTuningProfile::car().detector;
const CornerDetector kKart = CoachingTuningProfile::kart().detector;

CoachingLapTrace traceAlong(const SyntheticTrack& track, double start, double length, double speedKph = 80,
                            double spacing = 1.0) {
  return testing::traceAlongTrack(track, start, length, speedKph, spacing);
}

// A piece is a length in metres and a turn in degrees: 0 is a straight, a positive turn goes right
// and a negative one left.
CoachingLapTrace traceOfPieces(const std::vector<SyntheticTrack::Piece>& pieces, double speedKph) {
  return testing::traceOfTrackPieces(pieces, speedKph);
}

TEST(CornerDetector, FindsTheSixBendsOfTheCircuitWithTheirDirections) {
  const auto track = SyntheticTrack::circuit();
  const auto session = testing::generateSyntheticSession(track, {});
  const auto laps = lap_timing::recomputeRecordedLaps(session.rows(), track.startFinishLine(), 0us);
  const auto traces = RecordedCoachingLapTraceBuilder{}.build(CoastProfile(), session.rows(), laps, nullptr);
  ASSERT_FALSE(traces.traces.empty());
  using enum CornerDirection;
  const std::vector<CornerDirection> expected = {right, right, left, right, right, right};
  // No bend lies across this circuit's start/finish line, so the same checks must hold with the
  // closed-loop wrap switched off.
  for (const auto& detector : {kCar, kCar.withClosedLoopWrapDisabled()}) {
    for (const auto& trace : traces.traces) {
      const auto corners = detector.detect(trace);
      ASSERT_EQ(corners.size(), expected.size());
      for (std::size_t i = 0; i < corners.size(); ++i) {
        EXPECT_EQ(corners[i].direction, expected[i]) << i;
        EXPECT_FALSE(corners[i].wrapsStartFinish);
        EXPECT_FALSE(corners[i].complexGroup);
        // Apex distances count from the start/finish line but pointAt counts from the track's own
        // zero, so the offset is added first. A radius above zero means the point lies on an arc.
        const double trackDistance = corners[i].apexDistance + SyntheticTrack::kStartFinishDistance;
        EXPECT_GT(track.pointAt(trackDistance).radiusMetres, 0) << "apex " << i << " off its arc";
        EXPECT_LE(corners[i].entryDistance, corners[i].apexDistance);
        EXPECT_LE(corners[i].apexDistance, corners[i].exitDistance);
        ASSERT_TRUE(corners[i].apexSpeedKph);
      }
    }
  }
}

TEST(CornerDetector, ACornerAcrossTheLineIsReportedOnceOnAClosedLoop) {
  const auto track = SyntheticTrack::circuit();
  // The lap starts halfway round turn 1 (an arc of 94 m from 700 m).
  const double start = 747;
  const auto trace = traceAlong(track, start, track.lengthMetres() - 0.5);
  const auto corners = kCar.detect(trace);
  ASSERT_EQ(corners.size(), 6u);
  int wrapping = 0;
  for (const auto& corner : corners) {
    if (!corner.wrapsStartFinish) continue;
    ++wrapping;
    // A wrapping corner enters near the end of the lap and leaves just after its start, so code
    // that relies on entry <= exit has to look at wrapsStartFinish first.
    EXPECT_LT(corner.exitDistance, corner.entryDistance);
    EXPECT_EQ(corner.direction, CornerDirection::right);
    EXPECT_GT(track.pointAt(start + corner.apexDistance).radiusMetres, 0);
  }
  EXPECT_EQ(wrapping, 1);
  for (const auto& corner : kCar.withClosedLoopWrapDisabled().detect(trace)) EXPECT_FALSE(corner.wrapsStartFinish);
}

TEST(CornerDetector, GroupsAChicaneAndMergesCloseBendsOfOneDirection) {
  // With 10 m of straight between them, a left and a right stay two corners but share one
  // complexGroup; the 60 m gap in the next case leaves them ungrouped. Two rights 10 m apart, in
  // the last case, become one corner.
  auto corners = kCar.detect(traceOfPieces({{300, 0}, {40, -60}, {10, 0}, {40, 60}, {300, 0}}, 60));
  ASSERT_EQ(corners.size(), 2u);
  EXPECT_EQ(corners[0].direction, CornerDirection::left);
  EXPECT_EQ(corners[1].direction, CornerDirection::right);
  ASSERT_TRUE(corners[0].complexGroup);
  EXPECT_EQ(corners[0].complexGroup, corners[1].complexGroup);

  corners = kCar.detect(traceOfPieces({{300, 0}, {40, -60}, {60, 0}, {40, 60}, {300, 0}}, 60));
  ASSERT_EQ(corners.size(), 2u);
  EXPECT_FALSE(corners[0].complexGroup);

  corners = kCar.detect(traceOfPieces({{300, 0}, {40, 45}, {10, 0}, {40, 45}, {300, 0}}, 60));
  ASSERT_EQ(corners.size(), 1u);
  EXPECT_EQ(corners[0].direction, CornerDirection::right);
}

TEST(CornerDetector, ShortOrSlowLapsGiveNoCorners) {
  struct Case {
    std::vector<SyntheticTrack::Piece> pieces;
    double speedKph;
  };
  // The first two laps are 8 m and 12 m long, at most six cells of 2 m, one fewer than analysis
  // needs. The third is 240 m long but driven at 5 km/h, and its smoothed path comes out empty.
  const std::vector<Case> cases = {{{{2, 0}, {6, 90}}, 80}, {{{4, 0}, {8, 90}}, 80}, {{{100, 0}, {40, 180}, {100, 0}}, 5}};
  for (const auto& c : cases) {
    const auto detection = kCar.detectDetailed(traceOfPieces(c.pieces, c.speedKph));
    EXPECT_TRUE(detection.corners.empty());
    EXPECT_EQ(detection.smoothingLevel, 1);
  }
  EXPECT_TRUE(kCar.smoothedPath(traceOfPieces(cases.back().pieces, 5)).points.empty());
  CoachingLapTrace one;
  one.samples.resize(1);
  EXPECT_TRUE(kCar.detect(one).empty());
}

TEST(CornerDetector, SevenCellsAreAnalysedAndNoiseRaisesTheSmoothing) {
  // Positions zig-zag 4 m either side of a straight line.
  const auto zigzag = [](double length) {
    CoachingLapTrace trace;
    for (int i = 0; i * 2.0 <= length; ++i) {
      CoachingTraceSample sample;
      sample.distanceMetres = i * 2.0;
      sample.xMetres = (i % 2 == 0) ? 4.0 : -4.0;
      sample.yMetres = i * 2.0;
      trace.samples.push_back(sample);
    }
    return trace;
  };
  // The zig-zag is equally strong at each length, so the step from 1 to 5 comes from the seventh
  // cell alone.
  EXPECT_EQ(kCar.detectDetailed(zigzag(12)).smoothingLevel, 1);  // 6 cells
  EXPECT_EQ(kCar.detectDetailed(zigzag(14)).smoothingLevel, 5);  // 7 cells
  EXPECT_EQ(kCar.detectDetailed(zigzag(400)).smoothingLevel, 5);
}

TEST(CornerDetector, KartLapsCopyAQuarterLapAcrossTheLine) {
  // A 400 m oval whose lap starts 20 m into a 150 m bend: the bend runs to 130 m after the line.
  const SyntheticTrack oval({{50, 0}, {150, 180}, {50, 0}, {150, 180}});
  const auto trace = traceAlong(oval, 70, 399.5, 40);
  auto longOverlap = kKart;
  // Without the fraction the kart's copy is no longer cut to a quarter of the lap, here 100 m of
  // 400 m, and the end of the bend comes into reach.
  longOverlap.wrapOverlapLapFraction.reset();
  const auto exitOf = [](const std::vector<DetectedCorner>& corners) {
    for (const auto& c : corners) {
      if (c.wrapsStartFinish) return c.exitDistance;
    }
    return -1.0;
  };
  const double quarter = exitOf(kKart.detect(trace));
  const double full = exitOf(longOverlap.detect(trace));
  // exitOf gives -1 when no corner wraps, which would pass the upper limit below, so this check
  // has to stand beside it.
  EXPECT_GT(quarter, 0);
  EXPECT_LT(quarter, 100);  // the copy ends 100 m after the line
  EXPECT_GT(full, 115);
  // Cars copy 200 m whatever the lap length.
  EXPECT_GT(exitOf(kCar.detect(trace)), 115);
}

TEST(CornerDetector, TheApexSitsInTheMiddleOfAnEvenBend) {
  const auto corners = kCar.detect(traceOfPieces({{200, 0}, {100, 90}, {200, 0}}, 70));
  ASSERT_EQ(corners.size(), 1u);
  EXPECT_NEAR(corners[0].apexDistance, 250, 4);
  EXPECT_NEAR(corners[0].peakCurvature, (M_PI / 2) / 100, 0.004);  // a quarter turn over 100 m
}

TEST(SmoothedTrackPath, PointAtWrapsAndInterpolatesBearingsTheShortWay) {
  // Points are distance, x, y and bearing, on a lap of 30 m. At 6 m, halfway between the first
  // two, y is 4 and the bearing 0, because 350 to 10 degrees is a 20 degree step through north; a
  // plain mean would give 180.
  SmoothedTrackPath path{{{2, 0, 0, 350}, {10, 0, 8, 10}, {20, 0, 18, 10}}, 30};
  auto p = path.pointAt(6);
  EXPECT_DOUBLE_EQ(p.distance, 6);
  EXPECT_DOUBLE_EQ(p.y, 4);
  EXPECT_NEAR(p.bearing, 0, 1e-9);
  p = path.pointAt(36);  // one lap on
  EXPECT_DOUBLE_EQ(p.y, 4);
  // Before the first point and past the last the path holds the end point; it does not interpolate
  // across the line.
  EXPECT_EQ(path.pointAt(1), path.points.front());
  EXPECT_EQ(path.pointAt(25), path.points.back());
  EXPECT_EQ(SmoothedTrackPath({{{5, 1, 1, 90}}, 30}).pointAt(17), (SmoothedTrackPathPoint{5, 1, 1, 90}));
}

}  // namespace
}  // namespace quorvane::corners
