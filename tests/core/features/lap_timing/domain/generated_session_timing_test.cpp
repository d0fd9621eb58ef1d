// Lap, sector and delta results on generated sessions against the generator's exact truth.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/features/lap_timing/domain/lap_delta_reference_lap.h"
#include "core/features/lap_timing/domain/lap_delta_trace.h"
#include "core/features/lap_timing/domain/lap_timing_processor.h"
#include "core/features/lap_timing/domain/sector_split_timing.h"
#include "core/features/samples/domain/sample_list.h"
#include "tests/support/synthetic_track.h"

namespace quorvane::lap_timing {
namespace {

using namespace std::chrono_literals;
using testing::generateSyntheticSession;
using testing::SyntheticLapPlan;
using testing::SyntheticSession;
using testing::SyntheticSessionOptions;
using testing::SyntheticTrack;

std::vector<LapTimingLap> detectLaps(const SyntheticSession& session, const TrackStartFinishLine& line) {
  LapTimingProcessor processor(line);
  const auto rows = session.rows();
  const GpsRowReader reader(*rows);
  for (std::size_t i = 0; i < reader.size(); ++i) processor.addSample(lapTimingSampleAt(reader, i));
  return *processor.state().completedLaps;
}

double ms(Micros t) { return static_cast<double>(t.count()) / 1000.0; }

struct RateCase {
  double rateHz;
  double toleranceMs;
};

class GeneratedLaps : public ::testing::TestWithParam<RateCase> {};

TEST_P(GeneratedLaps, CrossingsMatchTheTruthAndLapsAreClassed) {
  const SyntheticTrack track = SyntheticTrack::circuit();
  SyntheticSessionOptions options;
  options.rateHz = GetParam().rateHz;
  options.laps = {1.0, 1.03, 0.98, 1.01};  // the second lap is the fastest
  const SyntheticSession session = generateSyntheticSession(track, options);
  const std::vector<double> truth = session.startFinishCrossingsMs();
  ASSERT_EQ(truth.size(), 5u);

  const std::vector<LapTimingLap> laps = detectLaps(session, track.startFinishLine());
  ASSERT_EQ(laps.size(), 5u);
  // Began at speed: the first crossing closes the out lap at once.
  EXPECT_EQ(laps[0].type, SessionLapType::out);
  EXPECT_EQ(laps[0].startedAt, 0us);
  for (std::size_t i = 0; i < laps.size(); ++i) {
    EXPECT_NEAR(ms(laps[i].endedAt), truth[i], GetParam().toleranceMs) << "crossing " << i;
    if (i > 0) {
      EXPECT_EQ(laps[i].type, SessionLapType::timed);
      EXPECT_EQ(laps[i].number, static_cast<std::int64_t>(i));
      EXPECT_NEAR(ms(laps[i].duration), truth[i] - truth[i - 1], 2 * GetParam().toleranceMs);
    }
  }
  for (std::size_t i = 0; i < laps.size(); ++i) EXPECT_EQ(laps[i].isBest, i == 2) << i;

  // The replay of the stored rows gives the same laps, then the in lap to the end.
  const auto summaries = recomputeRecordedLaps(session.rows(), track.startFinishLine(), 0us);
  ASSERT_EQ(summaries.size(), 6u);
  for (std::size_t i = 0; i < laps.size(); ++i) {
    EXPECT_EQ(summaries[i].endedAtMs, laps[i].endedAt.count() / 1000);
    EXPECT_EQ(summaries[i].type, laps[i].type);
    EXPECT_EQ(summaries[i].isBest, laps[i].isBest);
  }
  EXPECT_EQ(summaries.back().type, SessionLapType::inLap);
  EXPECT_EQ(summaries.back().number, 5);
  EXPECT_EQ(summaries.back().endedAtMs, session.durationMs());

  // So does a replay of stored samples (not a table view).
  std::vector<samples::SessionGpsSample> stored;
  for (const auto& row : *session.rows()) stored.push_back(row.stored());
  EXPECT_EQ(recomputeRecordedLaps(samples::StoredSampleList<samples::SessionGpsSample>::of(stored),
                                  track.startFinishLine(), 0us),
            summaries);
}

INSTANTIATE_TEST_SUITE_P(Rates, GeneratedLaps, ::testing::Values(RateCase{25, 1.0}, RateCase{10, 1.0}),
                         [](const auto& info) { return std::to_string(static_cast<int>(info.param.rateHz)) + "Hz"; });

TEST(GeneratedLaps, PitStartStandingBesideTheLineMakesALongOutLap) {
  const SyntheticTrack track = SyntheticTrack::circuit();
  SyntheticSessionOptions options;
  options.startDistanceMetres = 100;  // 50 m before the line, in the pit lane
  options.standingStartSeconds = 45;
  options.pitLaneOffsetMetres = 15;
  options.pitExitMetres = 400;
  options.laps = {{}, {}};
  const SyntheticSession session = generateSyntheticSession(track, options);
  const std::vector<double> truth = session.startFinishCrossingsMs();
  ASSERT_EQ(truth.size(), 2u);  // the pass down the pit lane is outside the gate

  const auto laps = recomputeRecordedLaps(session.rows(), track.startFinishLine(), 0us);
  ASSERT_EQ(laps.size(), 3u);
  EXPECT_EQ(laps[0].type, SessionLapType::out);
  EXPECT_EQ(laps[0].startedAtMs, 0);
  EXPECT_NEAR(static_cast<double>(laps[0].endedAtMs), truth[0], 1.0);
  EXPECT_EQ(laps[1].type, SessionLapType::timed);
  EXPECT_EQ(laps[1].number, 1);
  EXPECT_TRUE(laps[1].isBest);
  EXPECT_EQ(laps[2].type, SessionLapType::inLap);
}

TEST(GeneratedLaps, StandingStartOnTheGridAcceptsTheFirstCrossingOnlyAfterTwentySeconds) {
  const SyntheticTrack track = SyntheticTrack::circuit();
  SyntheticSessionOptions options;
  options.startDistanceMetres = 100;  // 50 m before the line: crossed within seconds
  options.standingStartSeconds = 3;
  options.laps = {{}, {}};
  const SyntheticSession session = generateSyntheticSession(track, options);
  const std::vector<double> truth = session.startFinishCrossingsMs();
  ASSERT_EQ(truth.size(), 3u);
  ASSERT_LT(truth[0], 20'000);
  const auto laps = recomputeRecordedLaps(session.rows(), track.startFinishLine(), 0us);
  ASSERT_EQ(laps.size(), 3u);
  // The early crossing closes nothing: the out lap runs to the second crossing.
  EXPECT_EQ(laps[0].type, SessionLapType::out);
  EXPECT_NEAR(static_cast<double>(laps[0].endedAtMs), truth[1], 1.0);
  EXPECT_EQ(laps[1].type, SessionLapType::timed);
  EXPECT_NEAR(static_cast<double>(laps[1].durationMs), truth[2] - truth[1], 2.0);
}

TEST(GeneratedLaps, MissingFixesAroundTheLineAndNoiseStayClose) {
  const SyntheticTrack track = SyntheticTrack::circuit();
  SyntheticSessionOptions clean;
  const std::vector<double> truth = generateSyntheticSession(track, clean).startFinishCrossingsMs();

  struct Case {
    const char* name;
    bool keepRows;
    double noise;
    double toleranceMs;
  };
  for (const Case c : {Case{"rows left out", false, 0, 5}, Case{"rows without position", true, 0, 5},
                       Case{"0.3 m noise", false, 0.3, 25}}) {
    SyntheticSessionOptions options;
    options.positionNoiseMetres = c.noise;
    if (c.noise == 0) {
      // 0.4 s without fixes around the second crossing.
      const auto around = static_cast<std::int64_t>(truth[1]);
      options.dropouts = {{around - 200, around + 200, c.keepRows}};
    }
    const SyntheticSession session = generateSyntheticSession(track, options);
    const auto laps = recomputeRecordedLaps(session.rows(), track.startFinishLine(), 0us);
    ASSERT_EQ(laps.size(), truth.size() + 1) << c.name;
    for (std::size_t i = 0; i < truth.size(); ++i) {
      EXPECT_NEAR(static_cast<double>(laps[i].endedAtMs), truth[i], c.toleranceMs) << c.name << " " << i;
    }
  }
}

// The rows after the middle of the third lap moved `gapMs` later, as a logger whose clock jumped ahead gives
// them: from an hour on the laps end at the last row before the gap and begin again after it, so that no lap
// holds the gap and the laps add up to the time driven; a shorter step stays inside its lap, as before.
TEST(GeneratedLaps, AGapOfAnHourOrMoreInTheRowsIsNoPartOfAnyLap) {
  const SyntheticTrack track = SyntheticTrack::circuit();
  SyntheticSessionOptions options;
  options.rateHz = 10;
  options.laps = {1.0, 1.02, 0.99, 1.01};
  const SyntheticSession session = generateSyntheticSession(track, options);
  const std::vector<double> truth = session.startFinishCrossingsMs();
  ASSERT_EQ(truth.size(), 5u);
  const auto middle = static_cast<std::int64_t>((truth[2] + truth[3]) / 2);

  struct Case {
    const char* name;
    std::int64_t gapMs;
    bool splits;
  };
  const std::int64_t hour = 3'600'000;
  for (const Case c : {Case{"59 minutes", hour - 60'000, false}, Case{"an hour", hour, true},
                       Case{"a year", 365 * 24 * hour, true}}) {
    SCOPED_TRACE(c.name);
    std::vector<samples::SessionGpsSample> rows;
    std::int64_t lastBefore = 0;
    for (const auto& row : *session.rows()) {
      const bool after = row.elapsedMs() > middle;
      if (!after) lastBefore = row.elapsedMs();
      rows.push_back(row.stored().copyWith(row.elapsedMs() + (after ? c.gapMs : 0)));
    }
    const std::int64_t end = rows.back().elapsedMs();
    const auto laps = recomputeRecordedLaps(samples::StoredSampleList<samples::SessionGpsSample>::of(rows),
                                            track.startFinishLine(), 0us);
    std::int64_t driven = 0;
    std::int64_t longest = 0;
    for (const auto& lap : laps) {
      driven += lap.durationMs;
      longest = std::max(longest, lap.durationMs);
    }
    if (!c.splits) {
      // Out, 1, 2, the lap across the step (an out lap: its fixes broke off), 3, in.
      ASSERT_EQ(laps.size(), 6u);
      EXPECT_GE(laps[3].durationMs, c.gapMs);
      // Each lap's milliseconds are cut from its microseconds: the sum may fall short by one a lap.
      EXPECT_NEAR(static_cast<double>(driven), static_cast<double>(end), static_cast<double>(laps.size()));
      continue;
    }
    const std::int64_t firstAfter = lastBefore + 100 + c.gapMs;
    ASSERT_EQ(laps.size(), 7u);
    EXPECT_EQ(laps[2].type, SessionLapType::timed);
    EXPECT_EQ(laps[2].number, 2);
    // The lap the rows broke off in ends at the last row before the gap, an in lap.
    EXPECT_EQ(laps[3].type, SessionLapType::inLap);
    EXPECT_EQ(laps[3].startedAtMs, laps[2].endedAtMs);
    EXPECT_EQ(laps[3].endedAtMs, lastBefore);
    // Numbered 0 as the out laps are: a lap is found by its number, and lap 3 is the timed one after the gap.
    EXPECT_EQ(laps[3].number, 0);
    // The rows take up again with an out lap to the next crossing; the timed laps go on from there.
    EXPECT_EQ(laps[4].type, SessionLapType::out);
    EXPECT_EQ(laps[4].startedAtMs, firstAfter);
    EXPECT_NEAR(static_cast<double>(laps[4].endedAtMs), truth[3] + static_cast<double>(c.gapMs), 1.0);
    EXPECT_EQ(laps[5].type, SessionLapType::timed);
    EXPECT_EQ(laps[5].number, 3);
    EXPECT_NEAR(static_cast<double>(laps[5].durationMs), truth[4] - truth[3], 2.0);
    EXPECT_EQ(laps[6].type, SessionLapType::inLap);
    EXPECT_EQ(laps[6].endedAtMs, end);
    EXPECT_LT(longest, hour);
    EXPECT_NEAR(static_cast<double>(driven), static_cast<double>(end - (firstAfter - lastBefore)),
                static_cast<double>(laps.size()));
  }
}

TEST(GeneratedSectors, SplitsMatchTheTruthWithinAMillisecond) {
  const SyntheticTrack track = SyntheticTrack::circuit();
  SyntheticSessionOptions options;
  options.laps = {{1.0}, {0.97, {{900, 1600, 0.9}}}, {1.02}};
  const SyntheticSession session = generateSyntheticSession(track, options);
  const auto laps = recomputeRecordedLaps(session.rows(), track.startFinishLine(), 0us);
  const auto lines = track.sectorLines();
  const std::vector<double> lineDistances = track.sectorLineDistances();

  int timedLaps = 0;
  for (const SessionLapSummary& lap : laps) {
    if (lap.type != SessionLapType::timed) continue;
    ++timedLaps;
    const auto fixes = lapTimingFixes(session.rows(), lap.number, laps);
    const auto boundaries = sectionBoundaryElapsedFromSplitLines(fixes, recordedLapTimingSpan(lap), lines);
    ASSERT_EQ(boundaries.size(), 4u);
    double previous = 0;
    double total = 0;
    const auto sections = sectionTimesFromSplitLines(fixes, recordedLapTimingSpan(lap), lines);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      // The truth of the line's pass in this lap, on the lap's millisecond axis.
      double crossing = 0;
      for (double t : session.gateCrossingsMs(lineDistances[i])) {
        if (t > static_cast<double>(lap.startedAtMs) && t < static_cast<double>(lap.endedAtMs)) crossing = t;
      }
      ASSERT_TRUE(boundaries[i + 1]) << lap.number << " " << i;
      const double expected = crossing - static_cast<double>(lap.startedAtMs);
      EXPECT_NEAR(ms(*boundaries[i + 1]), expected, 1.0) << lap.number << " line " << i;
      ASSERT_TRUE(sections[i]);
      EXPECT_NEAR(ms(*sections[i]), expected - previous, 1.0);
      previous = expected;
    }
    for (const auto& section : sections) total += ms(*section);
    EXPECT_DOUBLE_EQ(total, static_cast<double>(lap.endedAtMs - lap.startedAtMs));

    // Distances run from the lap's first fix, just past the line.
    const double firstFixDistance =
        session.sessionDistanceAtMs(static_cast<double>(lap.startedAtMs) + ms(fixes.front().elapsed));
    const double lineCrossedAt = session.sessionDistanceAtMs(static_cast<double>(lap.startedAtMs));
    const auto distances = sectorBoundaryDistances(fixes, lines);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      ASSERT_TRUE(distances[i]);
      const double expected = lineDistances[i] - SyntheticTrack::kStartFinishDistance -
                              (firstFixDistance - lineCrossedAt);
      EXPECT_NEAR(*distances[i], expected, 0.1);
    }
  }
  EXPECT_EQ(timedLaps, 3);
}

TEST(GeneratedDeltas, TraceAgainstTheBestLapMatchesTheTruthAndSplitsTheLoss) {
  const SyntheticTrack track = SyntheticTrack::circuit();
  SyntheticSessionOptions options;
  // Lap 2 matches lap 1 except for a slow stretch from 1,000 m to 1,400 m.
  options.laps = {{1.0}, {1.0, {{1000, 1400, 0.85}}}};
  options.inLapPace = 1.0;  // no braking for a slower in lap at the end of lap 2
  const SyntheticSession session = generateSyntheticSession(track, options);
  const auto rows = session.rows();
  const auto laps = recomputeRecordedLaps(rows, track.startFinishLine(), 0us);
  ASSERT_GE(laps.size(), 3u);
  const SessionLapSummary& reference = laps[1];
  const SessionLapSummary& lap = laps[2];
  ASSERT_TRUE(reference.isBest);

  const auto referenceProfile = LapDeltaReferenceLap::fromGpsSamples(reference, rows);
  const auto lapProfile = LapDeltaReferenceLap::fromGpsSamples(lap, rows);
  EXPECT_NEAR(*referenceProfile->totalDistanceMetres(), track.lengthMetres(), 0.5);
  const auto trace = LapDeltaTrace::fromProfiles(*lapProfile, lap, *referenceProfile);
  ASSERT_TRUE(trace);
  EXPECT_TRUE(trace->reachesLapEnd());

  // The truth at a session time of the lap: its elapsed time minus the
  // reference's elapsed time at the same distance from the line.
  const double lapStartDistance = session.sessionDistanceAtMs(static_cast<double>(lap.startedAtMs));
  const double referenceStartDistance = session.sessionDistanceAtMs(static_cast<double>(reference.startedAtMs));
  auto truthAt = [&](std::int64_t sessionMs) {
    const double d = session.sessionDistanceAtMs(static_cast<double>(sessionMs)) - lapStartDistance;
    const double referenceMs = session.timeAtSessionDistanceMs(referenceStartDistance + d) -
                               static_cast<double>(reference.startedAtMs);
    return (static_cast<double>(sessionMs - lap.startedAtMs) - referenceMs) / 1000.0;
  };
  double worst = 0;
  for (const LapDeltaTracePoint& point : trace->points()) {
    worst = std::max(worst, std::abs(point.deltaSeconds - truthAt(point.sessionMs)));
  }
  EXPECT_LT(worst, 0.003);
  const double totalLoss = truthAt(lap.endedAtMs);
  EXPECT_GT(totalLoss, 0.5);
  EXPECT_NEAR(trace->points().back().deltaSeconds, totalLoss, 0.003);

  // Segments before, across and after the slow stretch: the loss lands in the middle one.
  auto atDistance = [&](double d) {
    return static_cast<std::int64_t>(std::llround(session.timeAtSessionDistanceMs(lapStartDistance + d)));
  };
  const std::vector<std::int64_t> boundaries = {lap.startedAtMs, atDistance(800), atDistance(1900), lap.endedAtMs};
  const auto segments = lapDeltaBySegment(*trace, boundaries);
  ASSERT_EQ(segments.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    const double expected = truthAt(boundaries[i + 1]) - truthAt(boundaries[i]);
    EXPECT_NEAR(segments[i].deltaSeconds, expected, 0.01) << i;
  }
  EXPECT_NEAR(segments[1].deltaSeconds, totalLoss, 0.01);
  EXPECT_NEAR(segments[0].deltaSeconds, 0, 0.01);

  // The smoothed trace ends on the raw final gap.
  const auto smoothed = trace->toDisplaySmoothed();
  EXPECT_DOUBLE_EQ(smoothed->points().back().deltaSeconds, trace->points().back().deltaSeconds);
  EXPECT_EQ(trace->displayDeltaAt(lap.endedAtMs), smoothed->deltaAt(lap.endedAtMs));
}

}  // namespace
}  // namespace quorvane::lap_timing
