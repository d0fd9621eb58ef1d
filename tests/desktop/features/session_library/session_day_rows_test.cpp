/*
 * Checks the day rows of the session library: the totals of a day, the venue filter, the
 * all-time-best mark and the column sorts. Sessions are grouped by month first and the groups are
 * turned into rows, which the tests compare as short name-and-day strings. The rows arrive newest
 * day first, an order the sort tests rely on for ties.
 */
#include "desktop/features/session_library/domain/session_day_rows.h"

#include <gtest/gtest.h>

#include "tests/desktop/features/session_library/library_table_sessions.h"
#include "tests/support/fake_track_layout_catalog.h"

namespace quorvane::desktop {
namespace {

using testing::TableSession;

std::vector<SessionDayRow> rowsOf(const std::vector<TableSession>& sessions, const std::string& filter = "",
                                  const std::set<std::string>& allTimeBest = {}) {
  testing::FakeTrackLayoutCatalog catalog;
  return buildSessionDayRows(groupSessionsByMonth(testing::tableLibrary(sessions), catalog), allTimeBest, filter);
}

// Gives strings such as "Ring · GP@3", the display name and the day of the month.
std::vector<std::string> namesOf(const std::vector<SessionDayRow>& rows) {
  std::vector<std::string> names;
  for (const auto& row : rows) names.push_back(row.displayName() + "@" + std::to_string(row.group.day.day()));
  return names;
}

TEST(DaySessionSummary, CountsTimedLapsAndEveryLapsTimeWithNegativeAsZero) {
  auto a = std::make_shared<SessionRecordingSummary>(testing::tableSession({.id = "a", .timedLapsMs = {90'000, 0}}));
  // The session helper makes timed laps only, so the out and in laps are built by hand and
  // appended.
  SessionLapSummary out{.number = 0, .durationMs = 30'000, .type = SessionLapType::out};
  SessionLapSummary in{.number = 3, .durationMs = -5'000, .type = SessionLapType::inLap};
  a->laps.push_back(out);
  a->laps.push_back(in);
  auto b = std::make_shared<SessionRecordingSummary>(
      testing::tableSession({.id = "b", .timedLapsMs = {-1}, .carId = "Car-A"}));
  auto c = std::make_shared<SessionRecordingSummary>(testing::tableSession({.id = "c", .carId = "car-a"}));

  const auto summary = DaySessionSummary::fromSessions({a, b, c});
  // Session a gives two timed laps and b gives one; the out and in laps are left out of this
  // count.
  EXPECT_EQ(summary.timedLaps, 3);  // a zero and a negative timed lap still count as timed laps
  // 90'000 + 0 + 30'000 from session a, with its -5'000 and b's -1 each taken as zero. Without
  // that, the negative laps would shorten the day.
  EXPECT_EQ(summary.timeOnTrack, std::chrono::milliseconds(120'000));
  EXPECT_EQ(summary.sessionCount, 3);
  EXPECT_EQ(summary.carCount, 2);  // car ids compare with their case
}

TEST(SessionDayRows, FilterIsATrimmedCaseBlindSubstringOfTheVenueName) {
  // The third car is called "Ring Racer" at a venue without "Ring" in its name, so a filter that
  // looked at cars would show up in the cases.
  const std::vector<TableSession> library{
      {.id = "1", .trackName = "Ring", .layoutName = "GP", .day = 3},
      {.id = "2", .trackName = "Ring", .layoutName = "Short", .day = 2},
      {.id = "3", .track = "bay", .trackName = "Bay Park", .day = 1, .carName = "Ring Racer"},
  };
  struct Case {
    std::string filter;
    std::vector<std::string> kept;
  };
  // The filter runs against the whole display name, separator included, which is why "ring · gp"
  // finds one layout. Wildcard characters such as % and * are taken literally and match nothing
  // here.
  const std::vector<Case> cases{
      {"", {"Ring · GP@3", "Ring · Short@2", "Bay Park@1"}},
      {"   \t", {"Ring · GP@3", "Ring · Short@2", "Bay Park@1"}},
      {"  rING ", {"Ring · GP@3", "Ring · Short@2"}},
      {"ring · gp", {"Ring · GP@3"}},
      {"racer", {}},  // car names are not searched
      {"%_*[", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(namesOf(rowsOf(library, c.filter)), c.kept) << "filter '" << c.filter << "'";
}

TEST(SessionDayRows, FilterLowerCasesLettersBeyondAscii) {
  // The capital Ö lies outside ASCII, so lower-casing only A to Z would leave it different from
  // the ö in the filter.
  const auto rows = rowsOf({{.id = "1", .trackName = "ÖSTERREICHRING"}}, "österreich");
  ASSERT_EQ(rows.size(), 1u);
}

TEST(SessionDayRows, MarksTheDaysHoldingTheAllTimeBest) {
  // The first build only supplies the row's key. The second, from equal sessions, must produce the
  // same key for the mark to land.
  const auto all = rowsOf({{.id = "1", .day = 2, .timedLapsMs = {80'000}}, {.id = "2", .day = 1, .timedLapsMs = {90'000}}});
  const auto rows = rowsOf({{.id = "1", .day = 2, .timedLapsMs = {80'000}}, {.id = "2", .day = 1, .timedLapsMs = {90'000}}}, "",
                           {all[0].key()});
  EXPECT_TRUE(rows[0].dayOwnsAllTimeBestLap);
  EXPECT_FALSE(rows[1].dayOwnsAllTimeBestLap);
  EXPECT_EQ(rows[0].bestLapMs(), 80'000);
}

TEST(SessionDayRows, SortsWithMissingBestLapsLastAndTiesNewestDayFirst) {
  // "beta" and "Beta" tie on a best lap of 90'000, and two days have no laps. Track b2 gives Beta
  // a venue of its own on day 5, which Delta shares as a date.
  const std::vector<TableSession> library{
      {.id = "a", .trackName = "Alpha", .day = 1, .timedLapsMs = {95'000}},
      {.id = "n1", .trackName = "NoLaps1", .day = 2},
      {.id = "b", .trackName = "beta", .day = 3, .timedLapsMs = {90'000, 91'000}},
      {.id = "n2", .trackName = "NoLaps2", .day = 4},
      {.id = "c", .track = "b2", .trackName = "Beta", .day = 5, .timedLapsMs = {90'000}},
      {.id = "d", .trackName = "Delta", .day = 5, .hour = 11, .timedLapsMs = {99'000}},
  };
  const auto rows = rowsOf(library);
  struct Case {
    SessionTableSort sort;
    std::vector<std::string> order;
  };
  // Reversing the best-lap sort reverses only the days that have one: the days without stay last,
  // and Beta@5 stays ahead of beta@3 both ways. In the laps case beta leads with two laps, then
  // come the three days with one lap, newest first.
  const std::vector<Case> cases{
      {{SessionTableColumn::bestLap, true},
       {"Beta@5", "beta@3", "Alpha@1", "Delta@5", "NoLaps2@4", "NoLaps1@2"}},
      {{SessionTableColumn::bestLap, false},
       {"Delta@5", "Alpha@1", "Beta@5", "beta@3", "NoLaps2@4", "NoLaps1@2"}},
      // Same day, equal counts: the month grouping's order (Beta's session came first).
      {{SessionTableColumn::sessions, false},
       {"Beta@5", "Delta@5", "NoLaps2@4", "beta@3", "NoLaps1@2", "Alpha@1"}},
      {{SessionTableColumn::laps, false}, {"beta@3", "Beta@5", "Delta@5", "Alpha@1", "NoLaps2@4", "NoLaps1@2"}},
      // "Beta" and "beta" differ only in case: equal, newest day first.
      {{SessionTableColumn::track, true}, {"Alpha@1", "Beta@5", "beta@3", "Delta@5", "NoLaps1@2", "NoLaps2@4"}},
      {{SessionTableColumn::date, true}, {"Alpha@1", "NoLaps1@2", "beta@3", "NoLaps2@4", "Beta@5", "Delta@5"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(namesOf(sortSessionDayRows(rows, c.sort)), c.order)
        << sessionTableColumnName(c.sort.column) << (c.sort.ascending ? " asc" : " desc");
  }
}

TEST(SessionDayRows, HeaderPressesStartNamesAndTimesAscendingAndCountsNewestFirst) {
  const SessionTableSort start;
  EXPECT_EQ(start.column, SessionTableColumn::date);
  EXPECT_FALSE(start.ascending);
  // Each pair holds a column and whether its first press sorts ascending.
  const std::vector<std::pair<SessionTableColumn, bool>> first{{SessionTableColumn::track, true},
                                                               {SessionTableColumn::sessions, false},
                                                               {SessionTableColumn::laps, false},
                                                               {SessionTableColumn::bestLap, true}};
  for (const auto& [column, ascending] : first) {
    const auto next = start.toggled(column);
    EXPECT_EQ(next.column, column);
    EXPECT_EQ(next.ascending, ascending) << sessionTableColumnName(column);
    EXPECT_EQ(next.toggled(column).ascending, !ascending);
  }
  // Date is already the sorted column, so the first press on it flips the direction from
  // descending.
  EXPECT_TRUE(start.toggled(SessionTableColumn::date).ascending);
}

}  // namespace
}  // namespace quorvane::desktop
