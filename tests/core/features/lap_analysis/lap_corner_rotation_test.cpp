#include "core/features/lap_analysis/presentation/lap_corner_rotation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/features/lap_timing/domain/lap_timing_processor.h"
#include "tests/support/coaching_traces.h"
#include "tests/support/synthetic_motion.h"
#include "tests/support/synthetic_track.h"

namespace quorvane::lap_analysis {
namespace {

using namespace std::chrono_literals;

// A session on the test circuit with its playback data, its timed laps and each timed lap's apex times
// (the middle of every arc), in lap order.
struct CircuitLaps {
  playback::SessionPlaybackData::Ptr playback;
  std::vector<SessionLapSummary> laps;
  std::vector<std::vector<std::int64_t>> apexMs;  // per entry of laps

  static CircuitLaps of(const samples::GpsSampleListPtr& rows) {
    const auto track = testing::SyntheticTrack::circuit();
    CircuitLaps out;
    out.playback = playback::SessionPlaybackData::make({.gpsSamples = rows});
    for (const auto& lap : lap_timing::recomputeRecordedLaps(rows, track.startFinishLine(), 0us)) {
      if (lap.type == SessionLapType::timed) out.laps.push_back(lap);
    }
    for (const auto& lap : out.laps) {
      const auto profile = lap_timing::LapDeltaReferenceLap::fromGpsSamples(lap, rows);
      std::vector<std::int64_t> apexes;
      for (const auto& bend : testing::bendsOf(track)) {
        double lapDistance = bend.middle - testing::SyntheticTrack::kStartFinishDistance;
        if (lapDistance < 0) lapDistance += track.lengthMetres();
        const auto elapsed = profile->elapsedAtDistance(lapDistance);
        if (elapsed) apexes.push_back(lap.startedAtMs + elapsed->count() / 1000);
      }
      out.apexMs.push_back(apexes);
    }
    return out;
  }

  lap_timing::LapComparisonAxis axis(std::size_t analysed, std::size_t reference, bool withReference = true) const {
    const auto& rows = playback->gpsSamples();
    return *lap_timing::LapComparisonAxis::build(
        lap_timing::LapDeltaReferenceLap::fromGpsSamples(laps[analysed], rows),
        withReference ? lap_timing::LapDeltaReferenceLap::fromGpsSamples(laps[reference], rows) : nullptr);
  }

  std::vector<LapCornerRotation> rotations(std::size_t analysed, std::size_t reference,
                                           const std::vector<std::int64_t>& apexes,
                                           const std::vector<std::string>& names = {}) const {
    return buildLapCornerRotations(apexes, axis(analysed, reference), names, {}, *playback, laps[analysed], *playback,
                                   laps[reference]);
  }
};

const CircuitLaps& circuitLaps() {
  static const CircuitLaps laps = [] {
    testing::SyntheticSessionOptions options;
    options.laps = {{1.0}, {0.97}, {1.0}};
    return CircuitLaps::of(testing::generateSyntheticSession(testing::SyntheticTrack::circuit(), options).rows());
  }();
  return laps;
}

TEST(LapCornerRotationTest, MeasuresEachBendOfTheCircuitWithItsDirection) {
  const auto& c = circuitLaps();
  ASSERT_GE(c.laps.size(), 2u);
  ASSERT_EQ(c.apexMs[0].size(), 6u);
  const auto rotations = c.rotations(0, 1, c.apexMs[0], {"Turn 1", "Hairpin"});
  ASSERT_EQ(rotations.size(), 6u);
  struct Expected {
    double degrees;
    bool right;
  };
  // Turn 1, the hairpin, the S (left, then right), the sweeper and the last corner.
  const Expected expected[] = {{90, true}, {90, true}, {45, false}, {45, true}, {90, true}, {90, true}};
  double previousEnd = 0;
  for (std::size_t i = 0; i < rotations.size(); ++i) {
    SCOPED_TRACE(::testing::Message() << "corner " << i);
    const auto& r = rotations[i];
    EXPECT_EQ(r.index, i);
    EXPECT_NEAR(r.totalRotationDegrees, expected[i].degrees, 4);
    EXPECT_EQ(r.turnsPositive, expected[i].right);
    EXPECT_LE(r.startFraction, r.apexFraction);
    EXPECT_LE(r.apexFraction, r.endFraction);
    EXPECT_GE(r.startFraction, previousEnd - 1e-9);
    previousEnd = r.endFraction;
    // Both laps drive the same line, so each sits about halfway round at the apex and reaches half
    // of the turn at the same place.
    EXPECT_NEAR(r.apexPercent, 50, 15);
    EXPECT_NEAR(r.referenceApexPercent, r.apexPercent, 5);
    ASSERT_TRUE(r.halfTurnLeadMetres.has_value());
    EXPECT_LE(std::abs(*r.halfTurnLeadMetres), 2);
    EXPECT_FALSE(r.percents.empty());
    EXPECT_EQ(r.percents.size(), r.referencePercents.size());
    // No gyro on these rows: pure GPS courses, no slip.
    EXPECT_TRUE(r.slipDegrees.empty());
    EXPECT_EQ(r.apexSlipDegrees, std::nullopt);
  }
  EXPECT_EQ(rotations[0].name, "Turn 1");
  EXPECT_EQ(rotations[1].shortName, std::nullopt);
  EXPECT_EQ(rotations[2].name, std::nullopt);  // beyond the caller's list
}

TEST(LapCornerRotationTest, NothingWithoutAReferenceOrWithASingleApexInsideTheLap) {
  const auto& c = circuitLaps();
  const auto& apexes = c.apexMs[0];
  const auto& lap = c.laps[0];
  EXPECT_TRUE(buildLapCornerRotations(apexes, c.axis(0, 1, false), {}, {}, *c.playback, lap, *c.playback, c.laps[1])
                  .empty());
  // One apex inside, the other on the lap's end.
  EXPECT_TRUE(c.rotations(0, 1, {apexes[1], lap.endedAtMs}).empty());
}

TEST(LapCornerRotationTest, ShortSegmentsAreSkippedAndKeepTheirIndex) {
  const auto& c = circuitLaps();
  auto apexes = c.apexMs[0];
  // Two extra apexes 40 and 80 ms after turn 1's: the one in the middle gets a segment of about 1 m.
  apexes.insert(apexes.begin() + 1, apexes[0] + 40);
  apexes.insert(apexes.begin() + 2, apexes[0] + 80);
  const auto rotations = c.rotations(0, 1, apexes);
  std::vector<std::size_t> indexes;
  for (const auto& r : rotations) indexes.push_back(r.index);
  ASSERT_FALSE(indexes.empty());
  EXPECT_EQ(std::count(indexes.begin(), indexes.end(), 1u), 0);
  EXPECT_EQ(indexes.back(), 7u);  // the last corner keeps its place
}

TEST(LapCornerRotationTest, AnApexOnTheMainStraightTurnsTooLittleToCount) {
  const auto& c = circuitLaps();
  auto apexes = c.apexMs[0];
  const auto& lap = c.laps[0];
  // A third of the way from the lap's start to turn 1, still on the main straight.
  apexes.insert(apexes.begin(), lap.startedAtMs + (apexes[0] - lap.startedAtMs) / 3);
  const auto rotations = c.rotations(0, 1, apexes);
  std::vector<std::size_t> indexes;
  for (const auto& r : rotations) indexes.push_back(r.index);
  EXPECT_EQ(indexes, (std::vector<std::size_t>{1, 2, 3, 4, 5, 6}));
  ASSERT_FALSE(rotations.empty());
  EXPECT_NEAR(rotations.front().totalRotationDegrees, 90, 4);  // turn 1 is measured whole
}

TEST(LapCornerRotationTest, SlipIsSignedTheWayEachCornerTurns) {
  // The synthetic car slides outwards of each bend: its channel is positive in right-handers and
  // negative in left-handers; signed by the turn, both read positive.
  testing::SyntheticMotionOptions options;
  const auto motion = testing::generateSyntheticMotion(options);
  const auto c = CircuitLaps::of(motion.table->rows());
  ASSERT_TRUE(c.playback->channels().slipAngle().has_value());
  ASSERT_GE(c.laps.size(), 3u);
  const auto rotations = c.rotations(1, 2, c.apexMs[1]);
  ASSERT_EQ(rotations.size(), 6u);
  EXPECT_FALSE(rotations[2].turnsPositive);
  for (const auto& r : rotations) {
    SCOPED_TRACE(::testing::Message() << "corner " << r.index);
    ASSERT_TRUE(r.apexSlipDegrees.has_value());
    ASSERT_TRUE(r.referenceApexSlipDegrees.has_value());
    EXPECT_GT(*r.apexSlipDegrees, 0);
    EXPECT_GT(*r.referenceApexSlipDegrees, 0);
    EXPECT_FALSE(r.slipDegrees.empty());
    EXPECT_EQ(r.slipDegrees.size(), r.referenceSlipDegrees.size());
    EXPECT_GT(r.slipDegrees.size(), r.percents.size());  // the whole segment, not only the turn
  }
}

LapCornerRotation handMadeRotation() {
  LapCornerRotation r;
  r.startFraction = 0.1;
  r.endFraction = 0.2;
  r.sampleStepFraction = 0.01;  // samples 0 … 10 of the segment
  r.turnStartIndex = 2;         // the turn window is samples 2 … 6
  r.totalRotationDegrees = 90;
  r.percents = {0, 20, std::nullopt, 80, 100};
  r.referencePercents = {0, 10, 50, 70, 100};
  r.slipDegrees = {1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6};
  return r;
}

TEST(LapCornerRotationTest, ReadingsAlongTheSegment) {
  const auto r = handMadeRotation();
  struct Case {
    double position;
    std::optional<LapCornerRotationPhase> phase;
    double degrees;
    double referenceDegrees;
    std::optional<double> slip;
  };
  using P = LapCornerRotationPhase;
  const Case cases[] = {
      {0.0999, std::nullopt, 0, 0, std::nullopt},  // before the segment
      {0.1, P::approaching, 0, 0, 1},              // on its start, the turn window starts later
      {0.12, P::approaching, 0, 0, 2},             // on the turn window's first sample
      {0.13, P::turning, 18, 9, 2},                //
      {0.145, P::turning, 58.5, 54, 3},            // a gap: 20 % and 80 % either side
      {0.161, P::exited, 90, 90, 4},               // past the window's last sample
      {0.2, P::exited, 90, 90, 6},                 // on the segment's end
      {0.2001, std::nullopt, 0, 0, std::nullopt},  // past it
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "at " << c.position);
    const auto reading = r.readingAt(c.position);
    ASSERT_EQ(reading.has_value(), c.phase.has_value());
    if (!reading) continue;
    EXPECT_EQ(reading->phase, *c.phase);
    EXPECT_NEAR(reading->rotationDegrees, c.degrees, 1e-9);
    EXPECT_NEAR(reading->referenceRotationDegrees, c.referenceDegrees, 1e-9);
    ASSERT_TRUE(reading->slipDegrees.has_value());
    EXPECT_NEAR(*reading->slipDegrees, *c.slip, 1e-9);
    EXPECT_EQ(reading->referenceSlipDegrees, std::nullopt);
  }
}

TEST(LapCornerRotationTest, ReadingsFallBackAndStayWithinTheTurn) {
  auto r = handMadeRotation();
  r.referencePercents.clear();   // the reference reads as the analysed lap
  r.percents = {-10, 50, 130};  // overshoots are held to 0 … the total rotation
  r.turnStartIndex = 0;
  EXPECT_EQ(r.readingAt(0.1)->referenceRotationDegrees, 0);
  EXPECT_NEAR(r.readingAt(0.115)->rotationDegrees, 81, 1e-9);
  EXPECT_NEAR(r.readingAt(0.115)->referenceRotationDegrees, 81, 1e-9);
  EXPECT_EQ(r.readingAt(0.15)->rotationDegrees, 90);

  r.percents = {std::nullopt, std::nullopt};  // nothing finite: 0 before, 100 after
  EXPECT_EQ(r.readingAt(0.1)->rotationDegrees, 0);
  EXPECT_EQ(r.readingAt(0.15)->rotationDegrees, 90);

  r.percents.clear();
  EXPECT_EQ(r.readingAt(0.15), std::nullopt);
  r.percents = {0, 100};
  r.sampleStepFraction = 0;
  EXPECT_EQ(r.readingAt(0.15), std::nullopt);
}

TEST(LapCornerRotationTest, TheFirstRotationWithAReadingAnswersForAPosition) {
  auto first = handMadeRotation();
  auto second = handMadeRotation();
  second.index = 1;
  second.startFraction = 0.2;  // shares the first one's end
  second.endFraction = 0.3;
  const std::vector rotations = {first, second};
  const auto atEnd = lapCornerRotationAt(rotations, 0.2);
  ASSERT_TRUE(atEnd.has_value());
  EXPECT_EQ(atEnd->first, &rotations[0]);
  EXPECT_EQ(atEnd->second.phase, LapCornerRotationPhase::exited);
  EXPECT_EQ(lapCornerRotationAt(rotations, 0.25)->first, &rotations[1]);
  EXPECT_EQ(lapCornerRotationAt(rotations, 0.35), std::nullopt);
}

TEST(LapCornerRotationTest, StraightestCourseIndex) {
  const RotationSeries level = {0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(straightestCourseIndex(level, 0, 7), 0u);
  EXPECT_EQ(straightestCourseIndex(level, 0, 7, true), 7u);
  EXPECT_EQ(straightestCourseIndex(level, 2, 5, true), 5u);

  // Straight, then turning ever faster.
  const RotationSeries turning = {0, 0, 0, 0, 0, 1, 3, 6, 10, 15, 21, 28};
  EXPECT_EQ(straightestCourseIndex(turning, 0, 11, true), 1u);
  EXPECT_EQ(straightestCourseIndex(turning, 5, 11), 5u);

  // Indexes whose own course or either end of their reach is missing do not count.
  const RotationSeries gaps = {std::nullopt, 0, 0, 0, 5, 10, std::nullopt, 20};
  EXPECT_EQ(straightestCourseIndex(gaps, 0, 7), 4u);
  EXPECT_EQ(straightestCourseIndex({std::nullopt, std::nullopt}, 0, 1), std::nullopt);
  EXPECT_EQ(straightestCourseIndex({5}, 0, 0), std::nullopt);  // no reach either side
  EXPECT_EQ(straightestCourseIndex({}, 0, 0), std::nullopt);
}

}  // namespace
}  // namespace quorvane::lap_analysis
