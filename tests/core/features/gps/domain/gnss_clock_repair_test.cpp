#include "core/features/gps/domain/gnss_clock_repair.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/features/gps/domain/gps_fix_playback_timeline.h"
#include "core/features/gps/domain/position_fixes.h"

namespace quorvane::gps {
namespace {

using OptInt = std::optional<std::int64_t>;

struct RepairCase {
  const char* name;
  std::vector<std::int64_t> elapsed;
  std::vector<OptInt> weekTime;
  samples::GpsAxisRepairStatus status;
  std::vector<std::int64_t> times;  // expected when repaired
};

TEST(GnssClockRepairTest, StatusTable) {
  const std::vector<RepairCase> cases = {
      {"no time of week", {0, 100, 200}, {{}, {}, {}}, samples::GpsAxisRepairStatus::noDeviceClock, {}},
      {"two fixes with time of week", {0, 100, 500}, {{}, 1000, 1100}, samples::GpsAxisRepairStatus::tooFewFixes, {}},
      {"three fixes can run", {0, 0, 600}, {1000, 1300, 1600}, samples::GpsAxisRepairStatus::repaired, {0, 300, 600}},
      {"steps off by 249 at most", {0, 349, 449}, {1000, 1100, 1200}, samples::GpsAxisRepairStatus::noBacklog, {}},
      {"one step off by 250",
       {0, 350, 400, 600},
       {1000, 1100, 1200, 1600},
       samples::GpsAxisRepairStatus::repaired,
       {0, 100, 200, 600}},
      {"week wrap is a 200 ms step",
       {0, 350, 300},
       {604799800, 604799900, 100},
       samples::GpsAxisRepairStatus::repaired,
       {0, 100, 300}},
      {"fix after the anchor lacks time of week",
       {0, 300, 400, 500},
       {1000, 1100, {}, 1300},
       samples::GpsAxisRepairStatus::noDeviceClock,
       {}},
      {"repeated time of week later on",
       {0, 300, 400, 500, 600},
       {1000, 1100, 1100, 1200, 1300},
       samples::GpsAxisRepairStatus::sourceClockNotAdvancing,
       {}},
      // The first step repeats; starting one fix later finds the backlog.
      {"repeated time of week at the anchor",
       {0, 0, 400, 400, 500},
       {1000, 1000, 1100, 1300, 1500},
       samples::GpsAxisRepairStatus::repaired,
       {0, 0, 100, 300, 500}},
      // From the anchor (the second fix) arrival times run backwards into it.
      {"anchor before its predecessor",
       {500, 100, 450, 500},
       {{}, 1000, 1100, 1400},
       samples::GpsAxisRepairStatus::sourceClockNotAdvancing,
       {}},
  };
  for (const auto& c : cases) {
    const GnssClockRepair repair = repairFixTimesFromGnssClock(c.elapsed, c.weekTime);
    EXPECT_EQ(repair.status, c.status) << c.name << ": " << samples::gpsAxisRepairStatusName(repair.status);
    EXPECT_EQ(repair.times, c.times) << c.name;
  }
}

TEST(GnssClockRepairTest, ToleranceOnAHundredSecondSpan) {
  // Arrival span 100,000 ms; the first step arrives 300 ms late (a backlog), and the
  // GNSS clock ends 70 or 71 ms away from the last arrival time.
  auto run = [](std::int64_t gnssEnd) {
    std::vector<std::int64_t> elapsed{0, 1300, 2000, 100000};
    std::vector<OptInt> week{5000, 6000, 7000, 5000 + gnssEnd};
    return repairFixTimesFromGnssClock(elapsed, week);
  };
  EXPECT_EQ(run(100070).status, samples::GpsAxisRepairStatus::repaired);
  EXPECT_EQ(run(99930).status, samples::GpsAxisRepairStatus::repaired);
  EXPECT_EQ(run(100071).status, samples::GpsAxisRepairStatus::toleranceExceeded);
  EXPECT_EQ(run(99929).status, samples::GpsAxisRepairStatus::toleranceExceeded);
}

TEST(GnssClockRepairTest, RescaleEndsOnTheLastArrivalAndNeverDecreases) {
  // A burst: fixes every 100 ms by the GNSS clock arrive in pairs; the GNSS span
  // (1,040 ms) is 40 ms longer than the arrival span and gets squeezed.
  std::vector<std::int64_t> elapsed;
  std::vector<OptInt> week;
  for (int k = 0; k <= 10; ++k) {
    elapsed.push_back(k < 10 ? (k / 2) * 200 + 400 * (k == 3) : 1000);
    week.push_back(50000 + k * 104);
  }
  const GnssClockRepair repair = repairFixTimesFromGnssClock(elapsed, week);
  ASSERT_EQ(repair.status, samples::GpsAxisRepairStatus::repaired);
  EXPECT_EQ(repair.times.front(), 0);
  EXPECT_EQ(repair.times.back(), 1000);
  for (std::size_t i = 1; i < repair.times.size(); ++i) {
    EXPECT_GE(repair.times[i], repair.times[i - 1]);
    // round(1000 / 1040 * 104 * i), half away from zero
    EXPECT_EQ(repair.times[i], static_cast<std::int64_t>(std::round(1000.0 / 1040.0 * 104.0 * i)));
  }
}

TEST(GpsFixPlaybackTimelineTest, RowsPlayBetweenRepairedFixes) {
  // Fix rows 1, 3, 5, 7; rows 0, 2, 4, 6, 8 are not fixes.
  const std::vector<std::int32_t> fixRows{1, 3, 5, 7};
  const std::vector<std::int64_t> fixElapsed{100, 900, 1000, 1300};
  const std::vector<OptInt> fixWeek{10000, 10400, 10800, 11200};
  const GpsFixPlaybackTimeline timeline = GpsFixPlaybackTimeline::fromFixes(fixRows, fixElapsed, fixWeek);
  ASSERT_EQ(timeline.repairStatus(), samples::GpsAxisRepairStatus::repaired);
  EXPECT_EQ(timeline.fixPlaybackMs(), (std::vector<std::int64_t>{100, 500, 900, 1300}));

  EXPECT_EQ(timeline.playbackMsAt(0, 40), 40);      // before the first fix: arrival time
  EXPECT_EQ(timeline.playbackMsAt(1, 100), 100);    // a fix: its repaired time
  EXPECT_EQ(timeline.playbackMsAt(3, 900), 500);
  EXPECT_EQ(timeline.playbackMsAt(2, 880), 500);    // held between fixes 100 and 500
  EXPECT_EQ(timeline.playbackMsAt(2, 300), 300);
  EXPECT_EQ(timeline.playbackMsAt(4, 950), 900);
  EXPECT_EQ(timeline.playbackMsAt(8, 1250), 1300);  // after the last fix: no earlier than it
  EXPECT_EQ(timeline.playbackMsAt(8, 1400), 1400);
}

TEST(GpsFixPlaybackTimelineTest, UnrepairedAndEmptyTimelinesPlayArrivalTimes) {
  const GpsFixPlaybackTimeline empty = GpsFixPlaybackTimeline::fromFixes({}, {}, {});
  EXPECT_EQ(empty.repairStatus(), samples::GpsAxisRepairStatus::tooFewFixes);
  EXPECT_TRUE(empty.fixRowIndexes().empty());
  EXPECT_EQ(empty.playbackMsAt(3, 123), 123);

  const std::vector<std::int64_t> elapsed{0, 100, 200};
  const GpsFixPlaybackTimeline steady =
      GpsFixPlaybackTimeline::fromFixes({0, 1, 2}, elapsed, std::vector<OptInt>{1000, 1100, 1200});
  EXPECT_EQ(steady.repairStatus(), samples::GpsAxisRepairStatus::noBacklog);
  EXPECT_EQ(steady.fixPlaybackMs(), elapsed);
  EXPECT_EQ(steady.playbackMsAt(1, 100), 100);
}

TEST(GpsFixPlaybackTimelineTest, DecreasingNeighboursBeforeTheAnchorStillBoundARow) {
  // Fixes before the anchor keep arrival times that here run backwards (700, then 400).
  const GpsFixPlaybackTimeline timeline({0, 2, 4, 6}, {700, 400, 800, 1200}, samples::GpsAxisRepairStatus::repaired);
  EXPECT_EQ(timeline.playbackMsAt(1, 900), 700);
  EXPECT_EQ(timeline.playbackMsAt(1, 100), 400);
  EXPECT_EQ(timeline.playbackMsAt(1, 550), 550);
}

TEST(PositionFixesTest, FixFlagsFollowFreshnessOrMovement) {
  using D = std::optional<double>;
  using B = std::optional<bool>;
  const std::vector<D> lat{{}, 1.0, 1.0, 1.0, 2.0, 2.0, 2.0, 3.0};
  const std::vector<D> lon{5.0, 1.0, 1.0, 1.0, 2.0, 2.0, {}, 3.0};
  const std::vector<B> fresh{true, {}, {}, true, {}, false, true, false};
  // Row 0 has no latitude; 1 is the first positioned row; 2 repeats 1; 3 says fresh;
  // 4 moved; 5 says not fresh; 6 has no longitude; 7 says not fresh though it moved.
  EXPECT_EQ(positionFixRowIndexes(lat, lon, fresh), (std::vector<std::int32_t>{1, 3, 4}));
  EXPECT_EQ(positionFixRowIndexes(lat, lon, {}), (std::vector<std::int32_t>{1, 4, 7}));
}

}  // namespace
}  // namespace quorvane::gps
