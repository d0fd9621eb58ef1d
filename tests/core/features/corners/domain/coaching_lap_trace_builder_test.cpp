/*
 * Checks how GPS rows, laps and OBD rows become one trace per timed lap, how a trace's quality
 * figures decide what it may be used for, and how a time is read off a trace by distance. A
 * synthetic circuit covers the ordinary case. The edge cases use a straight line north with chosen
 * steps, where distances and row times can be worked out by hand. The last two tests bypass the
 * builder and fill in quality figures and samples directly.
 */
#include "core/features/corners/domain/coaching_lap_trace_builder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/features/lap_timing/domain/lap_timing_processor.h"
#include "core/features/samples/domain/gps_sample_table_builder.h"
#include "core/features/samples/domain/obd_sample_table_builder.h"
#include "tests/support/synthetic_obd_rows.h"
#include "tests/support/synthetic_track.h"

namespace quorvane::corners {
namespace {

using namespace std::chrono_literals;
using testing::SyntheticTrack;

const RecordedCoachingLapTraceBuilder kBuilder;

// Start and end are milliseconds on the rows' elapsed scale, and the duration follows from them,
// so equal bounds give a lap without a duration.
SessionLapSummary lapOf(std::int64_t number, std::int64_t start, std::int64_t end,
                        SessionLapType type = SessionLapType::timed) {
  return {number, start, end, end - start, type, false, std::nullopt};
}

// Rows heading north from (47, 8.5), `stepsMetres[i]` after the previous one, `stepMs` apart.
samples::GpsSampleListPtr rowsWithSteps(const std::vector<double>& stepsMetres, std::int64_t stepMs,
                                        std::optional<double> accuracy = 1.0) {
  samples::GpsSampleTableBuilder builder;
  double north = 0;
  // Runs one past the last step: n steps join n + 1 rows, and row 0 stands at the starting point.
  for (std::size_t i = 0; i <= stepsMetres.size(); ++i) {
    if (i > 0) north += stepsMetres[i - 1];
    samples::GpsSampleFields row;
    row.elapsedMs = static_cast<std::int64_t>(i) * stepMs;
    row.timestamp = DateTime::fromEpochMicroseconds((1'710'000'000'000 + row.elapsedMs) * 1000, true);
    // Takes 111,320 m per degree of latitude. Longitude stays fixed, so the distance between two
    // rows is the chosen step and nothing else.
    row.latitude = 47.0 + north / 111320.0;
    row.longitude = 8.5;
    row.speedKph = 50;
    row.horizontalAccuracyMetres = accuracy;
    // Each row counts as a fix of its own, which makes the interval between fixes equal to stepMs.
    row.isFreshPositionFix = true;
    builder.add(row);
  }
  return builder.build()->rows();
}

// A table with a single row, stamped from the same base time as the GPS rows so that both kinds
// share one time scale.
samples::TelemetrySampleListPtr obdRowAt(std::int64_t elapsedMs, double brake) {
  samples::ObdSampleTableBuilder builder(1);
  builder.add({.elapsedMs = elapsedMs,
               .timestamp = DateTime::fromEpochMicroseconds((1'710'000'000'000 + elapsedMs) * 1000, true),
               .rpm = 4000,
               .acceleratorPedalPositionPercent = 60,
               .brakePositionPercent = brake,
               .selectedGear = 3});
  return builder.build()->rows();
}

struct CircuitDrive {
  SyntheticTrack track = SyntheticTrack::circuit();
  testing::SyntheticSession session;
  std::vector<SessionLapSummary> laps;
  samples::TelemetrySampleListPtr obd;
};

CircuitDrive circuitDrive() {
  CircuitDrive drive;
  drive.session = testing::generateSyntheticSession(drive.track, {});
  // The laps are cut from the same rows the traces are built from, so their bounds fit the row
  // times.
  drive.laps = lap_timing::recomputeRecordedLaps(drive.session.rows(), drive.track.startFinishLine(), 0us);
  drive.obd = testing::syntheticObdRows(drive.session);
  return drive;
}

TEST(CoachingLapTraceBuilder, TimedLapsOfACircuitBecomeTracesOnOnePlane) {
  const auto drive = circuitDrive();
  const auto built = kBuilder.build(CoastProfile(), drive.session.rows(), drive.laps, drive.obd);
  ASSERT_EQ(built.timedLapCount, 3);
  ASSERT_EQ(built.traces.size(), 3u);
  ASSERT_TRUE(built.originLatitude);
  for (std::size_t k = 0; k < built.traces.size(); ++k) {
    const auto& trace = built.traces[k];
    EXPECT_EQ(trace.samples.front().distanceMetres, 0);
    EXPECT_NEAR(trace.lapLengthMetres(), drive.track.lengthMetres(), 5.0);
    EXPECT_TRUE(trace.quality.isUsableForModel());
    // One fix every 40 ms is 25 per second.
    EXPECT_EQ(trace.quality.medianFixInterval, 40ms);
    for (const auto& sample : trace.samples) {
      ASSERT_TRUE(sample.throttlePercent && sample.rpm && sample.brakePercent);
      EXPECT_FALSE(sample.brakeEstimated);
      EXPECT_FALSE(sample.gear);  // the gear profile is not calibrated
    }
  }
  // Distances restart at each lap while positions stay on the session's plane.
  const auto& end = built.traces[0].samples.back();
  // The last row of one lap and the first of the next are neighbours on the track. They must lie
  // close together even though the distance has gone back to 0 between them.
  const auto& start = built.traces[1].samples.front();
  EXPECT_LT(std::hypot(end.xMetres - start.xMetres, end.yMetres - start.yMetres), 3.0);

  // Same input as before; the option alone makes the gear appear.
  const auto withGears = kBuilder.build(CoastProfile(), drive.session.rows(), drive.laps, drive.obd,
                                        {.gearProfileCalibrated = true});
  EXPECT_TRUE(withGears.traces[0].samples[10].gear);
}

TEST(CoachingLapTraceBuilder, CountsOnlyTimedLapsWithADuration) {
  // 200 steps of 100 ms reach 20 s, past the end of each lap below.
  const auto rows = rowsWithSteps(std::vector<double>(200, 2.0), 100);
  struct Case {
    std::vector<SessionLapSummary> laps;
    int minimum;
    std::int64_t timed;
    std::size_t traces;
  };
  // The first two cases differ only in the minimum: one timed lap is counted either way, but gives
  // a trace only when one is enough. In the third, the out lap, the in lap and the lap from 9000
  // to 9000 are not counted.
  const std::vector<Case> cases = {
      {{lapOf(1, 1000, 9000)}, 2, 1, 0},
      {{lapOf(1, 1000, 9000)}, 1, 1, 1},
      {{lapOf(0, 0, 1000, SessionLapType::out), lapOf(1, 1000, 9000), lapOf(2, 9000, 9000),
        lapOf(3, 9000, 19000, SessionLapType::inLap)},
       1, 1, 1},
      // Laps in any order are taken in start order; rows between laps are skipped.
      {{lapOf(2, 12000, 18000), lapOf(1, 1000, 9000)}, 2, 2, 2},
  };
  for (const auto& c : cases) {
    const auto built = kBuilder.build(CoastProfile(), rows, c.laps, nullptr, {.minimumTimedLaps = c.minimum});
    EXPECT_EQ(built.timedLapCount, c.timed);
    ASSERT_EQ(built.traces.size(), c.traces);
    if (c.traces == 2) {
      EXPECT_EQ(built.traces[0].lapNumber, 1);
      EXPECT_EQ(built.traces[1].lapNumber, 2);
      EXPECT_EQ(built.traces[1].samples.front().elapsed, 0us);
      EXPECT_EQ(built.traces[1].samples.front().distanceMetres, 0);
      // The row at 18.0 s, the lap's end, is left out: (17,900 - 12,000) / 100 + 1 = 60.
      EXPECT_EQ(built.traces[1].samples.size(), 60u);  // 12.0 s up to 17.9 s
    }
  }
  // Without GPS rows there is nothing to trace, and the result is empty rather than an error.
  EXPECT_TRUE(kBuilder.build(CoastProfile(), nullptr, {lapOf(1, 0, 9000), lapOf(2, 9000, 18000)}, nullptr)
                  .traces.empty());
}

TEST(CoachingLapTraceBuilder, MatchesAnObdRowUpToOneSecondBeforeTheRow) {
  const auto rows = rowsWithSteps(std::vector<double>(100, 2.0), 100);
  const std::vector<SessionLapSummary> laps = {lapOf(1, 0, 10000)};
  struct Case {
    std::int64_t obdMs;
    std::int64_t rowMs;
    bool matched;
  };
  // Rows every 100 ms; the OBD row is 1,000 ms, 1,001 ms, 0 ms or −100 ms before the row, or later than every row.
  for (const auto& c : std::vector<Case>{{3000, 4000, true}, {2999, 4000, false}, {3000, 3000, true},
                                         {3000, 2900, false}, {90000, 9900, false}}) {
    const auto built = kBuilder.build(CoastProfile(), rows, laps, obdRowAt(c.obdMs, 40), {.minimumTimedLaps = 1});
    ASSERT_EQ(built.traces.size(), 1u);
    // The lap starts at 0 and has a row every 100 ms, so the row at 4,000 ms is sample 40.
    const auto& sample = built.traces[0].samples.at(static_cast<std::size_t>(c.rowMs / 100));
    EXPECT_EQ(sample.rpm.has_value(), c.matched) << c.rowMs;
    EXPECT_EQ(sample.throttlePercent.has_value(), c.matched) << c.rowMs;
    if (c.matched) {
      EXPECT_EQ(sample.brakePercent, 40);
      EXPECT_FALSE(sample.brakeEstimated);
    } else {
      // Without a matching OBD row a sample may still carry a brake value, but then it must be
      // marked as estimated; with no value the mark stays off.
      EXPECT_EQ(sample.brakeEstimated, sample.brakePercent.has_value());
    }
  }
}

TEST(CoachingLapTraceBuilder, APositionJumpLeavesTheLapToSplitLineTimingWhenItsFixesArePlausible) {
  struct Case {
    std::int64_t stepMs;
    bool splitLineTiming;
  };
  // 10 m steps with one jump of 31 m: over 400 ms that is 77.5 m/s, over 200 ms 155 m/s.
  for (const auto& c : std::vector<Case>{{400, true}, {200, false}}) {
    std::vector<double> steps(60, 10.0);
    // The jump lies between rows 30 and 31, well inside the lap.
    steps[30] = 31;
    const auto rows = rowsWithSteps(steps, c.stepMs);
    // The lap ends one step after the last row, at 60 steps, because a row exactly at the end
    // would be left out.
    const auto built = kBuilder.build(CoastProfile(), rows, {lapOf(1, 0, 61 * c.stepMs)}, nullptr,
                                      {.minimumTimedLaps = 1});
    ASSERT_EQ(built.traces.size(), 1u);
    const auto& quality = built.traces[0].quality;
    EXPECT_NEAR(quality.largestStepMetres, 31.0, 1e-6);
    // A 31 m step rules out the model and the metrics at either speed; split-line timing then
    // depends on how fast the jump would have been.
    EXPECT_FALSE(quality.isUsableForModel());
    EXPECT_FALSE(quality.isUsableForMetrics());
    EXPECT_EQ(quality.isUsableForSplitLineTiming(), c.splitLineTiming);
    EXPECT_EQ(quality.longestFixInterval, std::chrono::milliseconds(c.stepMs));
  }
}

TEST(CoachingLapTraceQuality, UsabilityTests) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    CoachingLapTraceQuality quality;
    bool model, metrics, splitLine;
  };
  // Pairs of rows sit on either side of a limit: 0.8 and 0.9 for the model, 30 and 31 for the
  // metrics, 50 and 49 for all three uses, 2500 ms and 2501 ms for split-line timing. A trace fit
  // for metrics is fit for split-line timing even with the last three figures empty. A NaN must
  // fail its limit, so comparisons have to be written to come out false for it.
  const std::vector<Case> cases = {
      {{0.8, 30, 50, {}, {}, {}}, false, true, true},
      {{0.9, 30, 50, {}, {}, {}}, true, true, true},
      {{0.9, 30, 49, {}, {}, {}}, false, false, false},
      {{0.79, 10, 80, 2500ms, 100ms, 100.0}, false, false, false},
      {{0.8, 31, 80, 2500ms, 100ms, 100.0}, false, false, true},
      {{0.8, 31, 80, 2501ms, 100ms, 100.0}, false, false, false},
      {{0.8, 31, 80, 2500ms, 100ms, std::nullopt}, false, false, false},
      {{nan, 10, 80, 100ms, 100ms, 10.0}, false, false, false},
      {{0.95, nan, 80, 100ms, 100ms, 10.0}, false, false, true},
      {{0.95, 40, 80, 100ms, 100ms, nan}, false, false, false},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(cases[i].quality.isUsableForModel(), cases[i].model) << i;
    EXPECT_EQ(cases[i].quality.isUsableForMetrics(), cases[i].metrics) << i;
    EXPECT_EQ(cases[i].quality.isUsableForSplitLineTiming(), cases[i].splitLine) << i;
  }
}

TEST(CoachingLapTrace, ElapsedAtDistanceInterpolatesInsideTheTraceOnly) {
  // The first sample keeps its default distance, which the test relies on being 0.
  std::vector<CoachingTraceSample> samples(3);
  samples[0].elapsed = 0us;
  samples[1].elapsed = 1000us;
  samples[1].distanceMetres = 10;
  samples[2].elapsed = 3001us;
  samples[2].distanceMetres = 20;
  // The end of the trace is included; just beyond it, or before its start, there is no answer
  // instead of an extrapolated one.
  EXPECT_EQ(elapsedAtDistanceInTrace(samples, 20), 3001us);
  EXPECT_EQ(elapsedAtDistanceInTrace(samples, 20.0001), std::nullopt);
  EXPECT_EQ(elapsedAtDistanceInTrace(samples, -0.1), std::nullopt);
  // Halfway between 10 m and 20 m: 1000 + 0.5 × 2001 = 2000.5, which truncation would turn into
  // 2000.
  EXPECT_EQ(elapsedAtDistanceInTrace(samples, 15), 2001us);  // 2000.5 rounds away from zero
  EXPECT_EQ(elapsedAtDistanceInTrace(samples, std::numeric_limits<double>::quiet_NaN()), std::nullopt);
  EXPECT_EQ(elapsedAtDistanceInTrace({}, 0), std::nullopt);
}

}  // namespace
}  // namespace quorvane::corners
