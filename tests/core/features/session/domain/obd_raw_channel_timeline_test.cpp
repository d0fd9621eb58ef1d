/*
 * Checks how a timeline of timed readings answers lookups between readings, past the last one,
 * across long gaps and at equal times. The helper appends the readings in the given order and
 * calls finish before any lookup. A gap limit taken from the spacing of the readings decides
 * whether a value is interpolated or held. TimeCursor is tested on its own against a list of times
 * that holds a duplicate.
 */
#include "core/features/session/domain/obd_raw_channel_timeline.h"

#include <gtest/gtest.h>

namespace quorvane::session {
namespace {

ObdRawChannelTimeline timelineOf(std::vector<std::pair<int64_t, double>> readings, bool step = false) {
  ObdRawChannelTimeline timeline;
  for (auto [t, v] : readings) timeline.append(t, v);
  timeline.finish(step);
  return timeline;
}

TEST(ObdRawChannelTimelineTest, InterpolatesOrStepsBetweenReadings) {
  auto value = timelineOf({{0, 10}, {100, 20}});
  EXPECT_EQ(value.valueAt(-1), std::nullopt);
  EXPECT_EQ(value.valueAt(0), 10);
  EXPECT_EQ(value.valueAt(50), 15);
  EXPECT_EQ(value.valueAt(100), 20);
  auto gear = timelineOf({{0, 2}, {100, 3}}, true);
  EXPECT_EQ(gear.valueAt(50), 2);
  EXPECT_EQ(gear.valueAt(100), 3);
}

TEST(ObdRawChannelTimelineTest, HoldsOneSecondPastTheLastReading) {
  std::vector<std::pair<int64_t, double>> readings;
  for (int i = 0; i <= 10; ++i) readings.emplace_back(i * 100, i);
  auto timeline = timelineOf(readings);
  EXPECT_EQ(timeline.gapLimitMs(), 1000);
  EXPECT_EQ(timeline.valueAt(2000), 10);
  EXPECT_EQ(timeline.valueAt(2001), std::nullopt);
  // Queries may go back in time.
  EXPECT_EQ(timeline.valueAt(150), 1.5);
}

TEST(ObdRawChannelTimelineTest, GapLimitFromTheMedianInterval) {
  // Too few intervals give the 1,000 ms floor. With five intervals the limit is three times the
  // median, held between 1,000 and 60,000 ms: 30,000 would give 90,000 and is cut to 60,000, while
  // 500 gives 1,500.
  EXPECT_EQ(ObdRawChannelTimeline::gapLimitFor(std::vector<int64_t>{0, 10, 20, 30, 40}), 1000);  // 4 intervals
  EXPECT_EQ(ObdRawChannelTimeline::gapLimitFor(std::vector<int64_t>{0, 30000, 60000, 90000, 120000, 150000}), 60000);
  EXPECT_EQ(ObdRawChannelTimeline::gapLimitFor(std::vector<int64_t>{0, 500, 1000, 1500, 2000, 2500}), 1500);
  // Upper middle of an even count: intervals 100, 100, 900, 900, 900, 900 → 900.
  EXPECT_EQ(ObdRawChannelTimeline::gapLimitFor(std::vector<int64_t>{0, 100, 200, 1100, 2000, 2900, 3800}), 2700);
  // Readings 5 s apart with a 5 s median: gap limit 15 s, so values interpolate across 5 s.
  auto sparse = timelineOf({{0, 0}, {5000, 5}, {10000, 10}, {15000, 15}, {20000, 20}, {25000, 25}});
  EXPECT_EQ(sparse.valueAt(2500), 2.5);
  // A gap beyond the limit holds the earlier value for a second, then nothing.
  auto gap = timelineOf({{0, 1}, {100, 2}, {200, 3}, {300, 4}, {400, 5}, {500, 6}, {5000, 9}});
  // The median interval is 100 ms, so the limit is 1,000 ms and the 4,500 ms gap exceeds it. The 6
  // read at 500 ms stands up to 1,500 ms.
  EXPECT_EQ(gap.valueAt(1400), 6);
  EXPECT_EQ(gap.valueAt(1600), std::nullopt);
  EXPECT_EQ(gap.valueAt(5000), 9);
}

TEST(ObdRawChannelTimelineTest, EqualTimesKeepTheLaterValue) {
  auto timeline = timelineOf({{0, 1}, {0, 2}, {100, 3}});
  EXPECT_EQ(timeline.readingCount(), 2u);
  EXPECT_EQ(timeline.valueAt(0), 2);
}

TEST(TimeCursorTest, CountsForwardAndBack) {
  const std::vector<int64_t> times{0, 10, 10, 20};
  TimeCursor cursor(times);
  EXPECT_EQ(cursor.countAtOrBefore(-5), 0u);
  EXPECT_EQ(cursor.countAtOrBefore(10), 3u);
  EXPECT_EQ(cursor.countAtOrBefore(25), 4u);
  // Going back from 25 to 9, the cursor must step over both entries at 10.
  EXPECT_EQ(cursor.countAtOrBefore(9), 1u);
  EXPECT_EQ(cursor.countAtOrBefore(20), 4u);
}

}  // namespace
}  // namespace quorvane::session
