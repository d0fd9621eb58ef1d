/*
 * Checks which timed laps are too long to be believed, how a sector time is classed against
 * earlier bests, and how the best time of each sector is gathered. Sector times are in
 * microseconds and may be absent; zero and negative values count as no time, so they can neither
 * be a best nor replace one.
 */
#include "core/features/lap_timing/domain/lap_outliers.h"

#include <gtest/gtest.h>

#include "core/features/lap_timing/domain/lap_timing_processor.h"
#include "tests/support/synthetic_track.h"

namespace quorvane::lap_timing {
namespace {

using namespace std::chrono_literals;

// Leaves the start at its default and ends the lap at its duration, so laps in a list overlap; the
// outlier rule is tested on number, duration and type alone.
SessionLapSummary lap(std::int64_t number, std::int64_t durationMs, SessionLapType type = SessionLapType::timed) {
  SessionLapSummary l;
  l.number = number;
  l.durationMs = durationMs;
  l.endedAtMs = durationMs;
  l.type = type;
  return l;
}

TEST(LapOutliers, FlagsLapsMoreThanTwiceTheFastest) {
  // The limit is twice the fastest, 2 × 90,000 = 180,000, and must be exceeded: 185,000 is
  // flagged, exactly 180,000 is not. With fewer than three timed laps nothing is flagged, however
  // long one is.
  EXPECT_EQ(outlierTimedLapNumbers({lap(1, 90000), lap(2, 92000), lap(3, 185000)}), (std::vector<std::int64_t>{3}));
  EXPECT_TRUE(outlierTimedLapNumbers({lap(1, 90000), lap(2, 92000), lap(3, 180000)}).empty());
  EXPECT_TRUE(outlierTimedLapNumbers({lap(1, 90000), lap(2, 400000)}).empty());
  // Out laps, in laps and empty laps neither count towards the three nor become outliers.
  EXPECT_TRUE(outlierTimedLapNumbers({lap(0, 500000, SessionLapType::out), lap(1, 90000), lap(2, 0),
                                      lap(3, 400000), lap(4, 500000, SessionLapType::inLap)})
                  .empty());
}

TEST(LapOutliers, FlagsTheMergedLapOfAGeneratedSession) {
  // A lap run at well under half pace stands for two laps merged into one.
  const auto track = testing::SyntheticTrack::circuit();
  testing::SyntheticSessionOptions options;
  options.laps = {1.0, 1.02, 0.35, 0.99};
  const auto session = testing::generateSyntheticSession(track, options);
  const auto laps = recomputeRecordedLaps(session.rows(), track.startFinishLine(), 0us);
  std::vector<std::int64_t> expected;
  for (const auto& l : laps) {
    // Recorded lap numbers need not equal the generator's indexes, so the slow lap is found by its
    // duration, within 50 ms.
    if (l.type == SessionLapType::timed && std::abs(l.durationMs - session.lapDurationMs(2)) < 50) expected.push_back(l.number);
  }
  ASSERT_EQ(expected.size(), 1u);
  EXPECT_EQ(outlierTimedLapNumbers(laps), expected);
}

TEST(SectorAchievement, ClassesAgainstCompleteAndIncompleteHistory) {
  using S = SessionVideoSectorStatus;
  struct Case {
    OptionalSectorMicros historical;
    bool complete;
    bool isSessionBest;
    std::int64_t sector;
    OptionalSectorMicros sessionBest;
    S expected;
  };
  // The all-time mark is the smaller of the historical and session bests, and a sector must at
  // least equal it. With no earlier best, a complete history makes the first time an all-time
  // best; an incomplete one cannot prove that, so the result depends on isSessionBest.
  const Case cases[] = {
      {30'100'000, true, true, 0, 30'300'000, S::offTarget},
      {30'100'000, true, false, 30'100'000, 30'300'000, S::allTimeBest},
      {30'100'000, true, true, 30'300'000, 30'300'000, S::sessionBest},
      {30'100'000, true, false, 30'500'000, 30'300'000, S::offTarget},
      {30'300'000, true, false, 30'100'000, 30'000'000, S::offTarget},  // the session best is the smaller
      {std::nullopt, true, false, 45'000'000, std::nullopt, S::allTimeBest},
      {std::nullopt, false, true, 45'000'000, std::nullopt, S::sessionBest},
      {std::nullopt, false, false, 45'000'000, std::nullopt, S::offTarget},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(classifySectorAchievement(c.historical, c.complete, c.isSessionBest, c.sector, c.sessionBest), c.expected)
        << c.sector;
  }
}

TEST(SectorBests, MergeAndFormKeepOnlyPositiveTimes) {
  std::vector<OptionalSectorMicros> bests{40'000'000, std::nullopt, 35'000'000};
  // The shorter list leaves the third sector alone, the missing second is filled, and 41 s does
  // not replace 40 s.
  mergeSectorBestMicros(bests, {41'000'000, 30'000'000});
  EXPECT_EQ(bests, (std::vector<OptionalSectorMicros>{40'000'000, 30'000'000, 35'000'000}));
  mergeSectorBestMicros(bests, {0, -5});
  EXPECT_EQ(bests, (std::vector<OptionalSectorMicros>{40'000'000, 30'000'000, 35'000'000}));

  // The result is sized by the sector count, 4, not by the laps: the third sector has only a 0 and
  // the fourth no time, so both stay empty.
  EXPECT_EQ(sectorBestMicrosFromLapTimes({{5, std::nullopt, 0}, {7, 3}, {}}, 4),
            (std::vector<OptionalSectorMicros>{5, 3, std::nullopt, std::nullopt}));
}

}  // namespace
}  // namespace quorvane::lap_timing
