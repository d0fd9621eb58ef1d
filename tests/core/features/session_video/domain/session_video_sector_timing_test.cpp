#include "core/features/session_video/domain/session_video_sector_timing.h"

#include <gtest/gtest.h>

#include "tests/support/session_lap.h"

namespace quorvane::session_video {
namespace {

using S = SessionVideoSectorStatus;

TEST(SessionVideoSectorTimingSnapshot, NormalisesListsAndKeepsAllTimeValuesOnlyWithACompleteHistory) {
  const SessionVideoSectorTimingSnapshot partial(2, {{1, {10, 20, 30}}, {2, {15}}}, {10}, {}, SectorMicrosList{5, 6},
                                                 SectorMicrosList{7, 8}, 90000, false);
  EXPECT_EQ(*partial.durationsForLap(1), (SectorMicrosList{10, 20}));
  EXPECT_EQ(*partial.durationsForLap(2), (SectorMicrosList{15, std::nullopt}));
  EXPECT_EQ(partial.durationsForLap(3), nullptr);
  EXPECT_EQ(partial.optimal(), (SectorMicrosList(2, std::nullopt)));
  EXPECT_EQ(partial.allTimeSectorBest(), (SectorMicrosList(2, std::nullopt)));
  EXPECT_FALSE(partial.allTimeBestLapDurationMs());

  const SessionVideoSectorTimingSnapshot complete(2, {}, {}, {}, SectorMicrosList{5, 6}, SectorMicrosList{7, 8}, 0, true);
  EXPECT_EQ(complete.allTimeSectorBest(), (SectorMicrosList{7, 8}));
  EXPECT_FALSE(complete.allTimeBestLapDurationMs());  // 0 ms is no lap time
}

TEST(SessionVideoSectorFinalStatuses, JudgeEveryLapAgainstTheWholeSession) {
  SessionRecordingSummary session;
  session.laps = {testing::sessionLap(1, 0, 90000, SessionLapType::out), testing::sessionLap(2, 90000, 80000),
                  testing::sessionLap(3, 170000, 81000)};
  const std::map<std::int64_t, SectorMicrosList> laps{
      {1, {1'000'000, 2'000'000}}, {2, {40'000'000, 40'000'000}}, {3, {40'000'000, 41'000'000}}};
  // Equal first sectors: both session bests; the out lap is off target everywhere.
  const SessionVideoSectorTimingSnapshot incomplete(2, laps, {}, {});
  auto statuses = buildSessionVideoSectorFinalStatuses(session, incomplete);
  EXPECT_EQ(statuses[1], (std::vector<S>{S::offTarget, S::offTarget}));
  EXPECT_EQ(statuses[2], (std::vector<S>{S::sessionBest, S::sessionBest}));
  EXPECT_EQ(statuses[3], (std::vector<S>{S::sessionBest, S::offTarget}));
  // A complete history without all-time sector bests: the session's bests are all-time bests.
  const SessionVideoSectorTimingSnapshot complete(2, laps, {}, {}, std::nullopt, std::nullopt, std::nullopt, true);
  statuses = buildSessionVideoSectorFinalStatuses(session, complete);
  EXPECT_EQ(statuses[2], (std::vector<S>{S::allTimeBest, S::allTimeBest}));
  EXPECT_EQ(statuses[3], (std::vector<S>{S::allTimeBest, S::offTarget}));
  EXPECT_TRUE(buildSessionVideoSectorFinalStatuses(session, SessionVideoSectorTimingSnapshot(0, laps, {}, {})).empty());
}

}  // namespace
}  // namespace quorvane::session_video
