/*
 * Drives the lap timing processor with synthetic GPS samples and checks when it closes a lap, how
 * it types and numbers that lap, and which best lap and live delta it reports. Lapper turns a time
 * into a distance from the line, sampleAt turns that distance into a position, and feed hands the
 * samples over in order and keeps the last state. A processor accumulates state from sample to
 * sample, so a scenario under comparison gets a new one. The last tests check the summaries built
 * from a finished state or replayed from recorded rows.
 */
#include "core/features/lap_timing/domain/lap_timing_processor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <optional>
#include <set>
#include <vector>

#include "core/features/lap_timing/domain/split_line_geometry.h"
#include "core/features/samples/domain/gps_sample_table_builder.h"

namespace quorvane::lap_timing {
namespace {

using namespace std::chrono_literals;

constexpr double kLat = 47.0;
constexpr double kLon = 8.5;
const TrackStartFinishLine kLine{kLat, kLon, 0, 14};

// A sample `offset` metres past the line (north) and `along` metres east of its centre.
LapTimingSample sampleAt(std::int64_t ms, double offset, double along = 0, std::optional<double> speedKph = 120.0) {
  LapTimingSample s;
  s.elapsed = std::chrono::milliseconds(ms);
  s.latitude = kLat + offset / kMetresPerDegree;
  // A degree of longitude is shorter than one of latitude by the cosine of the latitude, about
  // 0.68 at 47°, so the east offset needs this extra factor.
  s.longitude = kLon + along / (kMetresPerDegree * std::cos(kLat * std::numbers::pi / 180));
  s.speedKph = speedKph;
  s.isFreshPositionFix = true;
  return s;
}

// A car circling at `speedKph` whose path crosses the line forwards at
// `firstCrossMs` and every `periodMs` after; between crossings it jumps back
// from far past the line to far before it, a backward pass that never counts.
struct Lapper {
  std::int64_t firstCrossMs = 0;
  std::int64_t periodMs = 60'000;
  double speedKph = 120;

  // Folds the time into a phase from minus half a period to just under plus half, then multiplies
  // by the speed. With firstCrossMs 12,050 and periodMs 60,000, time 0 leaves a negative remainder
  // of −12,050, which is lifted to 47,950 and folded back to −12,050, about −402 m at 120 km/h.
  double offsetAt(std::int64_t ms) const {
    const double mps = speedKph / 3.6;
    std::int64_t phase = (ms - firstCrossMs) % periodMs;
    if (phase < 0) phase += periodMs;
    if (phase >= periodMs / 2) phase -= periodMs;
    return mps * static_cast<double>(phase) / 1000.0;
  }
};

std::vector<LapTimingSample> drive(const Lapper& lapper, std::int64_t fromMs, std::int64_t toMs,
                                   std::int64_t stepMs = 100) {
  std::vector<LapTimingSample> samples;
  for (std::int64_t t = fromMs; t <= toMs; t += stepMs) {
    samples.push_back(sampleAt(t, lapper.offsetAt(t), 0, lapper.speedKph));
  }
  return samples;
}

// Only the state after the last sample survives, so a test that needs one from midway calls
// addSample itself.
LapTimingState feed(LapTimingProcessor& processor, const std::vector<LapTimingSample>& samples) {
  LapTimingState state;
  for (const LapTimingSample& s : samples) state = processor.addSample(s);
  return state;
}

// The crossing comes well under the 20 s a lap otherwise needs, yet it closes the stretch from 0
// because the car is at speed when the samples begin. The out lap gets number 0 and leaves
// lapCount and lastCompletedLapTime untouched.
TEST(LapTimingProcessor, RecordingBegunAtSpeedAcceptsAnEarlyFirstCrossingAsAnOutLap) {
  LapTimingProcessor processor(kLine);
  // Crossing at 12.05 s, halfway between two samples.
  const LapTimingState state = feed(processor, drive({12'050, 60'000, 120}, 0, 12'500));
  ASSERT_EQ(state.completedLaps->size(), 1u);
  const LapTimingLap& lap = state.completedLaps->front();
  EXPECT_EQ(lap.number, 0);
  EXPECT_EQ(lap.type, SessionLapType::out);
  EXPECT_EQ(lap.startedAt, 0us);
  EXPECT_EQ(lap.endedAt, 12'050ms);
  EXPECT_EQ(state.lapCount, 0);
  EXPECT_FALSE(state.lastCompletedLapTime.has_value());
  EXPECT_EQ(state.currentLapStartedAt, 12'050ms);
}

// Both cases cross the line at 12.05 s just like the accepted out lap above, so only the opening
// can make the difference. The crossing is ignored altogether: the current lap still starts at 0,
// even when the first sample comes at 2.5 s.
TEST(LapTimingProcessor, StandingStartDoesNotCloseAnEarlyFirstCrossing) {
  struct Case {
    const char* name;
    std::vector<LapTimingSample> samples;
  };
  const Lapper slowStart{12'050, 60'000, 120};
  // First usable speed only after 2 s: no samples with a position before 2.5 s.
  std::vector<LapTimingSample> late = drive(slowStart, 2'500, 12'500);
  // A median below 100 km/h over the opening.
  std::vector<LapTimingSample> slow = drive(slowStart, 0, 12'500);
  // Only the reported speed changes; the positions still move at 120 km/h.
  for (auto& s : slow) {
    if (s.elapsed < 1'500ms) s.speedKph = 60;
  }
  for (const Case& c : {Case{"late first speed", late}, Case{"slow opening", slow}}) {
    LapTimingProcessor processor(kLine);
    const LapTimingState state = feed(processor, c.samples);
    EXPECT_TRUE(state.completedLaps->empty()) << c.name;
    EXPECT_EQ(state.currentLapStartedAt, 0us) << c.name;
  }
}

TEST(LapTimingProcessor, LapsShorterThanTwentySecondsDoNotClose) {
  struct Case {
    std::int64_t periodMs;
    std::size_t lapsAfterSecondCrossing;
  };
  for (const Case c : {Case{15'000, 1}, Case{19'990, 1}, Case{20'000, 2}, Case{25'000, 2}}) {
    LapTimingProcessor processor(kLine);
    // Crossings at 1.05 s and 1.05 s + period; only the first closes below 20 s.
    const Lapper lapper{1'050, c.periodMs, 120};
    // The 20 s minimum is inclusive. The 10 ms step puts samples exactly on both crossings, and
    // the extra 500 ms takes the car about 17 m past the line before laps are counted.
    const LapTimingState state = feed(processor, drive(lapper, 0, 1'050 + c.periodMs + 500, 10));
    EXPECT_EQ(state.completedLaps->size(), c.lapsAfterSecondCrossing) << c.periodMs;
  }
}

TEST(LapTimingProcessor, FirstClosedLapIsOutThenTimedLapsCountUpWithTheBest) {
  LapTimingProcessor processor(kLine);
  std::vector<LapTimingSample> samples = drive({5'050, 60'000, 120}, 0, 125'100);
  // A faster third lap: crossing at 185.05 s becomes 183.05 s.
  const std::vector<LapTimingSample> third = drive({183'050, 58'000, 120}, 125'200, 184'000);
  samples.insert(samples.end(), third.begin(), third.end());
  const LapTimingState state = feed(processor, samples);
  ASSERT_EQ(state.completedLaps->size(), 4u);
  const auto& laps = *state.completedLaps;
  EXPECT_EQ(laps[0].type, SessionLapType::out);
  EXPECT_EQ(laps[1].type, SessionLapType::timed);
  EXPECT_EQ(laps[1].number, 1);
  EXPECT_EQ(laps[1].duration, 60s);
  EXPECT_EQ(laps[3].number, 3);
  EXPECT_EQ(state.lapCount, 3);
  EXPECT_EQ(state.bestLapTime, laps[3].duration);
  EXPECT_TRUE(laps[3].isBest);
  EXPECT_FALSE(laps[1].isBest);
  ASSERT_TRUE(state.bestLapReferenceLap);
  EXPECT_EQ(state.bestLapReferenceLap->duration(), laps[3].duration);
  EXPECT_EQ(state.lastCompletedLapTime, laps[3].duration);
}

TEST(LapTimingProcessor, EqualLapTimesKeepTheEarlierBestAndReference) {
  LapTimingProcessor processor(kLine);
  LapTimingState state;
  LapDeltaReferenceLap::Ptr firstReference;
  for (const LapTimingSample& s : drive({5'050, 60'000, 120}, 0, 185'300)) {
    state = processor.addSample(s);
    // Two completed laps are the out lap and the first timed one, so this keeps the reference from
    // before laps 2 and 3 could replace it. The final check compares pointers: a rebuilt reference
    // with equal contents would fail too.
    if (state.completedLaps->size() == 2 && !firstReference) firstReference = state.bestLapReferenceLap;
  }
  ASSERT_EQ(state.completedLaps->size(), 4u);
  EXPECT_TRUE((*state.completedLaps)[1].isBest);
  EXPECT_FALSE((*state.completedLaps)[2].isBest);
  EXPECT_FALSE((*state.completedLaps)[3].isBest);
  EXPECT_EQ(state.bestLapReferenceLap, firstReference);
}

// At +1 m the car is past the line but still inside the band, so the pass is confirmed only by a
// later sample. The time must still come from the pair that brackets the line, −3 m and +1 m; the
// last two samples both lie beyond it.
TEST(LapTimingProcessor, CrossingThroughTheBandIsInterpolatedFromTheBandEntry) {
  LapTimingProcessor processor(kLine);
  std::vector<LapTimingSample> samples = drive({3'000, 60'000, 120}, 0, 1'000);
  // At 120 km/h: −3 m at 1,100 ms, +1 m at 1,220 ms, +3 m at 1,280 ms.
  samples.push_back(sampleAt(1'100, -3));
  samples.push_back(sampleAt(1'220, 1));
  samples.push_back(sampleAt(1'280, 3));
  const LapTimingState state = feed(processor, samples);
  ASSERT_EQ(state.completedLaps->size(), 1u);
  EXPECT_EQ(state.completedLaps->front().endedAt, 1'190ms);  // 3/4 of the way from 1,100 to 1,220
}

struct NoCrossingCase {
  const char* name;
  std::vector<LapTimingSample> samples;
};

TEST(LapTimingProcessor, PassesThatAreNotForwardThroughTheGateNeverCloseALap) {
  // Dividing by 30 moves the car 33.3 m/s, matching the default 120 km/h. The path runs from about
  // −102 m to +98 m and meets the line at 3,050 ms; a direction of −1 mirrors it.
  auto straight = [](double along, double direction, std::optional<double> speed = 120.0) {
    std::vector<LapTimingSample> samples;
    for (std::int64_t t = 0; t <= 6'000; t += 100) {
      samples.push_back(sampleAt(t, direction * (static_cast<double>(t) - 3'050) / 30.0, along, speed));
    }
    return samples;
  };
  // Grazing: approaches to 1.5 m past the line (inside the band) and turns back.
  std::vector<LapTimingSample> grazing;
  for (std::int64_t t = 0; t <= 6'000; t += 100) {
    grazing.push_back(sampleAt(t, 1.5 - std::abs(static_cast<double>(t) - 3'000) / 30.0));
  }
  // At 7.5 m east the car passes just beyond half of the 14 given to kLine. The 10 km/h case keeps
  // the positions of a 120 km/h pass, so the reported speed alone rules it out.
  const std::vector<NoCrossingCase> cases = {
      {"backwards", straight(0, -1)},
      {"outside the gate", straight(7.5, 1)},
      {"below crossing speed", straight(0, 1, 10.0)},
      {"grazing the line", grazing},
  };
  for (const NoCrossingCase& c : cases) {
    LapTimingProcessor processor(kLine);
    const LapTimingState state = feed(processor, c.samples);
    EXPECT_TRUE(state.completedLaps->empty()) << c.name;
    // Shows that the samples were taken in, so the missing lap is due to the crossing rules and
    // not to dropped samples.
    EXPECT_TRUE(state.hasTimingData) << c.name;
  }
}

// The accuracy limit is inclusive: 25.01 m is left out and 25.0 m counts. The lap time follows the
// sample clock even before there is a usable position.
TEST(LapTimingProcessor, InaccurateOrPositionlessSamplesOnlyAdvanceTheLapTime) {
  LapTimingProcessor processor(kLine);
  LapTimingSample noPosition;
  noPosition.elapsed = 500ms;
  LapTimingState state = processor.addSample(noPosition);
  EXPECT_FALSE(state.hasTimingData);
  EXPECT_EQ(state.currentLapTime, 500ms);
  LapTimingSample inaccurate = sampleAt(600, -20);
  inaccurate.horizontalAccuracyMetres = 25.01;
  state = processor.addSample(inaccurate);
  EXPECT_FALSE(state.hasTimingData);
  inaccurate.horizontalAccuracyMetres = 25.0;
  state = processor.addSample(inaccurate);
  EXPECT_TRUE(state.hasTimingData);
}

// The disturbed lap still closes at 185.05 s, but as an out lap it gets number 0 and is not
// counted, so lapCount stays at 2.
TEST(LapTimingProcessor, StopsGapsAndSlowStretchesMakeTheNextLapAnOutLap) {
  struct Case {
    const char* name;
    std::int64_t holdFromMs;
    std::int64_t holdToMs;
    bool dropSamples;    // a GPS gap
    double holdSpeed;    // speed reported while held
  };
  // Laps cross at 5.05 s, 65.05 s, 125.05 s, 185.05 s. The hold sits inside lap 3 (125–185 s).
  for (const Case c : {Case{"30 s standing", 130'000, 160'500, false, 0.0},
                       Case{"31 s without fixes", 130'000, 161'000, true, 120.0},
                       Case{"31 s below 15 km/h", 130'000, 161'000, false, 10.0}}) {
    LapTimingProcessor processor(kLine);
    const Lapper lapper{5'050, 60'000, 120};
    std::vector<LapTimingSample> samples;
    for (std::int64_t t = 0; t <= 185'500; t += 100) {
      const bool held = t >= c.holdFromMs && t < c.holdToMs;
      if (held && c.dropSamples) continue;
      // A held car stays 165 m past the line, where it was at 130 s, and afterwards rejoins the
      // lapper's schedule at once. That keeps the crossing at 185.05 s the same in the three
      // cases.
      LapTimingSample s = sampleAt(t, lapper.offsetAt(held ? c.holdFromMs : t));
      if (held) s.speedKph = c.holdSpeed;
      samples.push_back(s);
    }
    const LapTimingState state = feed(processor, samples);
    ASSERT_EQ(state.completedLaps->size(), 4u) << c.name;
    const LapTimingLap& held = (*state.completedLaps)[3];
    EXPECT_EQ(held.type, SessionLapType::out) << c.name;
    EXPECT_EQ(held.number, 0) << c.name;
    EXPECT_EQ(state.lapCount, 2) << c.name;
    EXPECT_EQ(state.bestLapTime, 60s) << c.name;
  }
}

TEST(LapTimingProcessor, LiveDeltaToTheBestLapTracksTheTimeLost) {
  LapTimingProcessor processor(kLine);
  const Lapper fast{5'050, 60'000, 120};
  LapTimingState state = feed(processor, drive(fast, 0, 125'000));
  ASSERT_EQ(state.completedLaps->size(), 2u);
  ASSERT_TRUE(state.bestLapReferenceLap);
  // The next lap 10% slower: at the same distance it is 10% later.
  const Lapper slower{125'050, 66'000, 120 / 1.1};
  // Ends before either Lapper jumps back: after about 30 s the slower car is some 908 m past the
  // line, within the 1,000 m the reference lap covers before its jump.
  for (const LapTimingSample& s : drive(slower, 125'100, 155'050)) state = processor.addSample(s);
  ASSERT_TRUE(state.currentLapDeltaToBestLap);
  // Takes the elapsed time from the processor because the crossing is interpolated between samples
  // of two different speeds. For about 29.95 s the expected loss is 29.95 − 27.23 = 2.72 s.
  const double elapsed = static_cast<double>(state.currentLapDeltaToBestLap->elapsed.count()) / 1e6;
  // The display filter trails a steadily growing delta by about its time constant times the growth.
  EXPECT_NEAR(state.currentLapDeltaToBestLap->deltaSeconds(), elapsed - elapsed / 1.1, 0.08);
}

TEST(LapTimingProcessor, ReceiverWeekTimeSteadiesTheLapClockAcrossTheWeekRollover) {
  struct Case {
    const char* name;
    bool withWeekTime;
    std::size_t expectedPhases;
  };
  // Every third sample reaches the sample clock 30 ms late. With the week time the
  // lap clock follows the receiver and stays on one 100 ms grid, also across the
  // rollover of the week 25 s into the lap; without it the late samples show.
  for (const Case c : {Case{"week time", true, 1}, Case{"sample clock only", false, 2}}) {
    LapTimingProcessor processor(kLine);
    // Crossings fall between an on-time and a late sample and are seen at an on-time one.
    const Lapper lapper{5'050, 60'000, 120};
    const std::int64_t weekMs = 604'800'000;
    std::set<std::int64_t> phases;
    for (std::int64_t t = 0; t <= 124'000; t += 100) {
      LapTimingSample s = sampleAt(t, lapper.offsetAt(t));
      if ((t / 100) % 3 == 2) s.elapsed += 30ms;
      if (c.withWeekTime) s.gpsWeekTimeMs = (weekMs - 90'200 + t) % weekMs;  // rolls over at a late sample
      const LapTimingState& state = processor.addSample(s);
      // Holds from the crossing at 65.05 s to the end, since the drive stops short of the next one
      // at 125.05 s.
      if (state.completedLaps->size() == 2 && state.currentLapDeltaToBestLap) {
        // Adding the lap start cancels the crossing time, which lies between samples, and puts the
        // clock back on the sample grid. Late samples then stand out as a second remainder, 30 ms
        // from the first.
        const auto lapClock = state.currentLapDeltaToBestLap->elapsed + state.currentLapStartedAt;
        phases.insert(std::chrono::duration_cast<std::chrono::milliseconds>(lapClock).count() % 100);
      }
    }
    EXPECT_EQ(phases.size(), c.expectedPhases) << c.name;
  }
}

// A trailing lap appears once the session end lies after its start, even by 1 µs, which shows as 0
// ms. With no completed laps it is an out lap; after completed ones it is an in-lap numbered
// lapCount + 1.
TEST(LapTimingSummaries, TrailingLapRunsToTheSessionEnd) {
  LapTimingState state;
  state.hasTimingData = true;
  state.currentLapStartedAt = 5s;
  EXPECT_TRUE(sessionLapSummariesFromTimingState(state, 5s).empty());
  const auto one = sessionLapSummariesFromTimingState(state, 5s + 1us);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].type, SessionLapType::out);
  EXPECT_EQ(one[0].durationMs, 0);
  EXPECT_EQ(one[0].startedAtMs, 5'000);

  state.completedLaps = std::make_shared<const std::vector<LapTimingLap>>(std::vector<LapTimingLap>{
      {0, 0us, 1'234'567us, 1'234'567us, SessionLapType::out, false},
      {1, 1'234'567us, 61'234'999us, 60'000'432us, SessionLapType::timed, true}});
  state.lapCount = 1;
  state.currentLapStartedAt = 61'234'999us;
  const auto laps = sessionLapSummariesFromTimingState(state, 70s);
  ASSERT_EQ(laps.size(), 3u);
  EXPECT_EQ(laps[1].startedAtMs, 1'234);
  EXPECT_EQ(laps[1].endedAtMs, 61'234);
  EXPECT_EQ(laps[1].durationMs, 60'000);
  EXPECT_TRUE(laps[1].isBest);
  EXPECT_EQ(laps[2].type, SessionLapType::inLap);
  EXPECT_EQ(laps[2].number, 2);
  // The duration is cut to milliseconds from microseconds, not taken from the rounded ends:
  // 70,000,000 − 61,234,999 = 8,765,001 µs gives 8,765, while 70,000 − 61,234 would give 8,766.
  EXPECT_EQ(laps[2].durationMs, 8'765);
}

// Accuracy and week time are not carried into the rows, and without positions the coordinates stay
// unset while speed and the fix flag remain.
samples::GpsSampleListPtr tableOf(const std::vector<LapTimingSample>& samples, bool withPositions = true) {
  samples::GpsSampleTableBuilder builder;
  for (const LapTimingSample& s : samples) {
    samples::GpsSampleFields row;
    row.elapsedMs = std::chrono::duration_cast<std::chrono::milliseconds>(s.elapsed).count();
    if (withPositions) {
      row.latitude = s.latitude;
      row.longitude = s.longitude;
    }
    row.speedKph = s.speedKph;
    row.isFreshPositionFix = s.isFreshPositionFix;
    builder.add(row);
  }
  return builder.build()->rows();
}

TEST(RecomputeRecordedLaps, ReplaysRowsIntoLapSummaries) {
  const auto samples = drive({5'050, 60'000, 120}, 0, 130'000);
  // A recorded duration of 0 is shorter than the rows, so the last lap ends at the final row, 130
  // s.
  const auto laps = recomputeRecordedLaps(tableOf(samples), kLine, 0us);
  ASSERT_EQ(laps.size(), 4u);
  EXPECT_EQ(laps[0].type, SessionLapType::out);
  EXPECT_EQ(laps[0].endedAtMs, 5'050);
  EXPECT_EQ(laps[1].durationMs, 60'000);
  EXPECT_EQ(laps[2].durationMs, 60'000);
  EXPECT_EQ(laps[3].type, SessionLapType::inLap);
  EXPECT_EQ(laps[3].number, 3);
  EXPECT_EQ(laps[3].startedAtMs, 125'050);
  EXPECT_EQ(laps[3].endedAtMs, 130'000);
  // A longer recorded duration moves the end of the last lap.
  EXPECT_EQ(recomputeRecordedLaps(tableOf(samples), kLine, 140s).back().endedAtMs, 140'000);
}

// The drive stops at 3 s, before the crossing at 5.05 s. With positions the whole session becomes
// one out lap up to the recorded duration; without positions, or without a list, there are no
// laps.
TEST(RecomputeRecordedLaps, SessionsWithoutPositionsOrCrossings) {
  const auto samples = drive({5'050, 60'000, 120}, 0, 3'000);
  EXPECT_TRUE(recomputeRecordedLaps(tableOf(samples, false), kLine, 10s).empty());
  EXPECT_TRUE(recomputeRecordedLaps(nullptr, kLine, 10s).empty());
  const auto laps = recomputeRecordedLaps(tableOf(samples), kLine, 10s);
  ASSERT_EQ(laps.size(), 1u);
  EXPECT_EQ(laps[0].type, SessionLapType::out);
  EXPECT_EQ(laps[0].startedAtMs, 0);
  EXPECT_EQ(laps[0].endedAtMs, 10'000);
}

}  // namespace
}  // namespace quorvane::lap_timing
