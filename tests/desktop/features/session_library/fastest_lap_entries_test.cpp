/*
 * Checks how fastest-lap records become the headings and rows of a table, and how they are
 * filtered and re-sorted. Hand-built sessions pass through the record builder, then through the
 * grouping, filter or sort function under test. Grouped results are flattened into short strings,
 * so a whole table compares as one list.
 */
#include "desktop/features/session_library/domain/fastest_lap_entries.h"

#include <gtest/gtest.h>

#include "tests/desktop/features/session_library/library_table_sessions.h"
#include "tests/support/fake_track_layout_catalog.h"

namespace quorvane::desktop {
namespace {

using testing::TableSession;

// The best laps are computed from the same library the records come from. That library is a local,
// while the tests read each record's session later, so the records must keep their sessions alive.
std::vector<SessionTrackRecord> recordsOf(const std::vector<TableSession>& sessions) {
  auto catalog = std::make_shared<testing::FakeTrackLayoutCatalog>();
  const auto library = testing::tableLibrary(sessions);
  return sessionTrackRecords(library, TrackLayoutBestLaps(*library, catalog));
}

// "T:" heading titles and "venue/car/time" rows.
std::vector<std::string> shown(const std::vector<FastestLapEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& entry : entries) {
    // An entry is either a heading or a row; anything that is not a heading is read as a row, and
    // std::get would throw on another kind.
    if (const auto* heading = std::get_if<FastestLapHeadingEntry>(&entry)) {
      out.push_back("T:" + heading->title);
    } else {
      const auto& r = std::get<FastestLapRowEntry>(entry).record;
      out.push_back(r.displayName() + "/" + r.session->carName + "/" + std::to_string(r.lap.durationMs));
    }
  }
  return out;
}

// Each car drives both tracks once, which gives four records. Car z is spelled "zeta" on day 1 and
// "Zeta" on day 3 under one id, so grouping has to go by id and choose one spelling for the title.
const std::vector<TableSession> kLibrary{
    {.id = "1", .track = "bay", .trackName = "Bay", .day = 1, .timedLapsMs = {70'000}, .carId = "z", .carName = "zeta"},
    {.id = "2", .trackName = "Ring", .day = 2, .timedLapsMs = {91'000}, .carId = "a", .carName = "Alfa"},
    {.id = "3", .trackName = "Ring", .day = 3, .timedLapsMs = {90'000}, .carId = "z", .carName = "Zeta"},
    {.id = "4", .track = "bay", .trackName = "Bay", .day = 4, .timedLapsMs = {72'000}, .carId = "a", .carName = "Alfa"},
};

TEST(FastestLapEntries, GroupsAndSortsByTheTableSort) {
  const auto records = recordsOf(kLibrary);
  struct Case {
    SessionTrackRecordGrouping grouping;
    FastestLapSort sort;
    std::vector<std::string> shown;
  };
  // The flag after the column means ascending. In the grouped time case it is false, so Zeta's
  // 90000 comes before its 70000. Zeta's group still leads although Alfa has the slowest lap,
  // 91000: the time sort moves rows inside groups and leaves the groups in place.
  const std::vector<Case> cases{
      // Sorted by the grouped column: groups by case-blind title ("alfa" before "zeta"; the latest Zeta names
      // its group), rows of one car keep the records' order.
      {SessionTrackRecordGrouping::car,
       {FastestLapColumn::car, true},
       {"T:Alfa", "Bay/Alfa/72000", "Ring/Alfa/91000", "T:Zeta", "Bay/zeta/70000", "Ring/Zeta/90000"}},
      {SessionTrackRecordGrouping::car,
       {FastestLapColumn::car, false},
       {"T:Zeta", "Bay/zeta/70000", "Ring/Zeta/90000", "T:Alfa", "Bay/Alfa/72000", "Ring/Alfa/91000"}},
      // Sorted by time: groups keep the order of their first records, rows fastest first.
      {SessionTrackRecordGrouping::car,
       {FastestLapColumn::time, false},
       {"T:Zeta", "Ring/Zeta/90000", "Bay/zeta/70000", "T:Alfa", "Ring/Alfa/91000", "Bay/Alfa/72000"}},
      {SessionTrackRecordGrouping::none,
       {FastestLapColumn::time, true},
       {"Bay/zeta/70000", "Bay/Alfa/72000", "Ring/Zeta/90000", "Ring/Alfa/91000"}},
      {SessionTrackRecordGrouping::none,
       {FastestLapColumn::date, false},
       {"Bay/Alfa/72000", "Ring/Zeta/90000", "Ring/Alfa/91000", "Bay/zeta/70000"}},
      {SessionTrackRecordGrouping::track,
       {FastestLapColumn::track, false},
       {"T:Ring", "Ring/Zeta/90000", "Ring/Alfa/91000", "T:Bay", "Bay/zeta/70000", "Bay/Alfa/72000"}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(shown(buildFastestLapEntries(records, cases[i].grouping, cases[i].sort)), cases[i].shown) << "case " << i;
  }
}

TEST(FastestLapEntries, FilterSearchesVenuesOnly) {
  const auto records = recordsOf(kLibrary);
  // A filter of blanks alone keeps every record.
  EXPECT_EQ(filterFastestLaps(records, "  ").size(), records.size());
  // Alfa is a car name, so it matches no venue.
  EXPECT_TRUE(filterFastestLaps(records, "alfa").empty());
  // The leading space is trimmed and case ignored, which leaves the two Ring records of the four.
  const auto ring = filterFastestLaps(records, " RIN");
  ASSERT_EQ(ring.size(), 2u);
  EXPECT_EQ(ring[0].trackName, "Ring");
}

TEST(FastestLapEntries, EmptyLayoutNameShowsTheBareTrackAndAnEqualLapIsTheAllTimeBest) {
  // The layout name is present but empty, and displayName must then leave out the separator too.
  // Both cars drove 80000 on the same layout, so neither may lose the all-time best to the other
  // through order.
  const auto records = recordsOf({{.id = "1", .layoutName = "", .timedLapsMs = {80'000}, .carId = "a"},
                                  {.id = "2", .layoutName = "", .timedLapsMs = {80'000}, .carId = "b"}});
  ASSERT_EQ(records.size(), 2u);
  for (const auto& r : records) {
    EXPECT_EQ(r.displayName(), "Ring");
    EXPECT_TRUE(r.isAllTimeBest());
  }
}

TEST(FastestLapEntries, DateStartsNewestFirstAndOtherColumnsAscending) {
  FastestLapSort sort{FastestLapColumn::time, true};
  // A newly clicked column starts in its own direction and does not inherit the current one: time
  // was ascending, date begins descending. A second click on the same column flips it.
  sort = fastestLapSortClicked(sort, FastestLapColumn::date);
  EXPECT_EQ(sort, (FastestLapSort{FastestLapColumn::date, false}));
  sort = fastestLapSortClicked(sort, FastestLapColumn::date);
  EXPECT_EQ(sort, (FastestLapSort{FastestLapColumn::date, true}));
  EXPECT_EQ(fastestLapSortClicked(sort, FastestLapColumn::car), (FastestLapSort{FastestLapColumn::car, true}));
}

}  // namespace
}  // namespace quorvane::desktop
