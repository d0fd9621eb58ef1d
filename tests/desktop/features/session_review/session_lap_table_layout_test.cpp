/*
 * Pins down the value rules behind the session lap table: row order, the effect of a header click
 * on the sort, which columns survive a given width, and the width of the time column. The sort
 * cases build rows from plain numbers and compare only lap numbers; the other tests pass values
 * straight in. The tests share no state.
 */
#include "desktop/features/session_review/session_lap_table_layout.h"

#include <gtest/gtest.h>

namespace quorvane::desktop {
namespace {

using session::SessionReviewLapRow;

SessionReviewLapRow row(std::int64_t number, std::int64_t startMs, std::int64_t durationMs,
                        std::optional<std::int64_t> gapMs, std::optional<double> topSpeed, bool isBest = false) {
  SessionReviewLapRow r;
  r.lap.number = number;
  r.lap.startedAtMs = startMs;
  r.lap.durationMs = durationMs;
  r.lap.isBest = isBest;
  r.gapMs = gapMs;
  r.topSpeedKph = topSpeed;
  return r;
}

std::vector<std::int64_t> numbers(const std::vector<SessionReviewLapRow>& rows) {
  std::vector<std::int64_t> n;
  for (const auto& r : rows) n.push_back(r.lap.number);
  return n;
}

TEST(SessionLapSort, OrdersByColumnWithMissingValuesLast) {
  // Lap 1 has neither gap nor top speed; lap 2 is the best (gap 0 though none is stored); laps 3 and 4 tie
  // on time and top speed.
  const std::vector<SessionReviewLapRow> rows{row(1, 0, 120000, std::nullopt, std::nullopt),
                                              row(4, 300000, 92000, 1500, 180),
                                              row(2, 100000, 90500, std::nullopt, 175, true),
                                              row(3, 200000, 92000, 1500, 180)};
  struct Case {
    const char* name;
    SessionLapSort sort;
    std::vector<std::int64_t> expected;
  };
  // Laps 3 and 4 both take 92000, so their starts, 200000 and 300000, decide the order, and that
  // tie-break turns round with the direction. A missing gap does not: lap 1 stays last both ways,
  // so a descending sort is not simply the ascending one reversed.
  const std::vector<Case> cases{
      {"lap ascending", {SessionLapColumn::lap, true}, {1, 2, 3, 4}},
      {"lap descending", {SessionLapColumn::lap, false}, {4, 3, 2, 1}},
      {"time ascending, ties by start", {SessionLapColumn::time, true}, {2, 3, 4, 1}},
      {"time descending, ties by start reversed", {SessionLapColumn::time, false}, {1, 4, 3, 2}},
      {"gap ascending: best first, missing last", {SessionLapColumn::gap, true}, {2, 3, 4, 1}},
      {"gap descending: missing still last", {SessionLapColumn::gap, false}, {4, 3, 2, 1}},
      {"top speed descending: missing last", {SessionLapColumn::topSpeed, false}, {4, 3, 2, 1}},
  };
  for (const auto& c : cases) EXPECT_EQ(numbers(sortedSessionLapRows(c.sort, rows)), c.expected) << c.name;
}

TEST(SessionLapSort, HeaderClicksFlipOrStartInTheColumnsDirection) {
  const SessionLapSort start{SessionLapColumn::lap, true};
  EXPECT_EQ(toggledSessionLapSort(start, SessionLapColumn::lap), (SessionLapSort{SessionLapColumn::lap, false}));
  // A newly clicked column ignores the old direction and takes its own first one: descending for
  // top speed, ascending for gap.
  EXPECT_EQ(toggledSessionLapSort(start, SessionLapColumn::topSpeed),
            (SessionLapSort{SessionLapColumn::topSpeed, false}));
  EXPECT_EQ(toggledSessionLapSort(start, SessionLapColumn::gap), (SessionLapSort{SessionLapColumn::gap, true}));
  EXPECT_EQ(toggledSessionLapSort({SessionLapColumn::time, false}, SessionLapColumn::time),
            (SessionLapSort{SessionLapColumn::time, true}));
}

TEST(SessionLapColumns, HideSectorsThenTopSpeedThenFootageThenGap) {
  // Everything at a 176 time width needs 176 + 104 + 3·76 + 88 + 28 + 84 = 708.
  struct Case {
    const char* name;
    double available;
    SessionLapColumns expected;
  };
  // Each width from 707 to 363 is one short of what the columns still shown need: 708, then 708 -
  // 228 = 480, 480 - 88 = 392 and 392 - 28 = 364. With only lap and time left, time gets 250 - 104
  // = 146; at 150 that would be 46, so the floor of 96 holds.
  const std::vector<Case> cases{
      {"all fit", 708, {3, true, true, true, 176}},
      {"sectors go first", 707, {0, true, true, true, 176}},
      {"then the top speed", 479, {0, true, false, true, 176}},
      {"then the footage", 391, {0, true, false, false, 176}},
      {"then the gap", 363, {0, false, false, false, 176}},
      {"time shrinks to the room left", 250, {0, false, false, false, 146}},
      {"but never below 96", 150, {0, false, false, false, 96}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SessionLapColumns::fit(true, 3, true, 176, c.available), c.expected) << c.name;
  }
  // No report, no footage: those columns never show.
  EXPECT_EQ(SessionLapColumns::fit(false, 0, false, 176, 1000), (SessionLapColumns{0, true, false, false, 176}));
}

// The width does not grow in proportion: scale 1.5 adds 16 and scale 2 adds 72, where multiplying
// 176 would give 264 and 352.
TEST(SessionLapColumns, TheTimeWidthFollowsTheTextScale) {
  EXPECT_EQ(sessionLapTimeWidth(1), 176);
  EXPECT_EQ(sessionLapTimeWidth(1.5), 192);
  EXPECT_EQ(sessionLapTimeWidth(2), 248);
}

}  // namespace
}  // namespace quorvane::desktop
