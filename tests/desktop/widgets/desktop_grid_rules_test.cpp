/*
 * Checks the grid's sorting and column layout rules as plain functions, without any widget. The
 * sort tests run small rows through sortDesktopGridRows() and read the resulting order as a string
 * of names. The layout tests check the compact decision and the column slots against widths worked
 * out by hand.
 */
#include "desktop/widgets/desktop_grid_rules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace quorvane::desktop {
namespace {

enum class Col { name, laps, best };

// Filled by position in the tests, so the order of the fields matters: {"a", 1, 5} has a best lap
// of 1 and 5 laps, and {"A"} has no best lap.
struct Row {
  std::string name;
  double best = std::numeric_limits<double>::quiet_NaN();  // NaN: no best lap
  int laps = 0;
};

int compareRows(Col c, const Row& a, const Row& b) {
  switch (c) {
    case Col::name:
      return a.name.compare(b.name);
    case Col::laps:
      return a.laps - b.laps;
    case Col::best:
      // With a NaN on either side both comparisons are false and the answer is 0, so a missing lap
      // looks equal to everything unless bestMissing() sets it apart first.
      return a.best < b.best ? -1 : (a.best > b.best ? 1 : 0);
  }
  return 0;
}

bool bestMissing(Col c, const Row& r) { return c == Col::best && std::isnan(r.best); }

std::string names(const std::vector<Row>& rows) {
  std::string s;
  for (const auto& r : rows) s += r.name;
  return s;
}

TEST(DesktopGridSort, MissingValuesTrailInBothDirections) {
  const std::vector<Row> rows{{"B", 3}, {"A"}, {"C", 1}};
  // A has no lap and stays last both times; just C (1) and B (3) change places.
  EXPECT_EQ(names(sortDesktopGridRows(rows, DesktopGridSort<Col>{Col::best, true}, compareRows, bestMissing)), "CBA");
  EXPECT_EQ(names(sortDesktopGridRows(rows, DesktopGridSort<Col>{Col::best, false}, compareRows, bestMissing)), "BCA");
}

TEST(DesktopGridSort, EqualItemsKeepTheirInputOrderInBothDirections) {
  const std::vector<Row> rows{{"a", 1, 5}, {"b", 2, 7}, {"c", 1, 5}, {"d", 1, 7}, {"e", 1, 5}};
  EXPECT_EQ(names(sortDesktopGridRows(rows, DesktopGridSort<Col>{Col::laps, true}, compareRows)), "acebd");
  // Rows with 7 laps come first, yet b stays before d and a before c before e. Simply reversing
  // the ascending result would give "dbeca".
  EXPECT_EQ(names(sortDesktopGridRows(rows, DesktopGridSort<Col>{Col::laps, false}, compareRows)), "bdace");
  // Several missing items keep their order too.
  const std::vector<Row> gaps{{"x"}, {"y", 2}, {"z"}};
  EXPECT_EQ(names(sortDesktopGridRows(gaps, DesktopGridSort<Col>{Col::best, false}, compareRows, bestMissing)), "yxz");
}

TEST(DesktopGridSort, AComparisonThatIsNoOrderStillGivesEveryRowOnce) {
  // NaN without isMissing: every comparison with it answers 0, and a hostile
  // comparison answers at random. Neither may lose, repeat or invent a row.
  std::vector<Row> rows;
  // The laps field holds the row's index as a unique tag, so lost or repeated rows can be found
  // after sorting. Every seventh row has no best lap.
  for (int i = 0; i < 200; ++i) rows.push_back({std::to_string(i), i % 7 == 0 ? NAN : double(i % 13), i});
  unsigned seed = 7;
  const auto hostile = [&seed](Col, const Row&, const Row&) {
    // Unsigned arithmetic wraps around by definition, and the start value is fixed, so the
    // random-looking answers follow a repeatable sequence.
    seed = seed * 1103515245u + 12345u;
    // Maps the remainder 0, 1 or 2 to -1, 0 or 1.
    return static_cast<int>((seed >> 16) % 3) - 1;
  };
  for (const auto& compare : {std::function<int(Col, const Row&, const Row&)>(compareRows),
                              std::function<int(Col, const Row&, const Row&)>(hostile)}) {
    auto sorted = sortDesktopGridRows(rows, DesktopGridSort<Col>{Col::best, true}, compare);
    // Has to stop the test on failure, because the loop below indexes seen up to 199.
    ASSERT_EQ(sorted.size(), rows.size());
    std::vector<int> seen;
    for (const auto& r : sorted) seen.push_back(r.laps);
    // Once sorted, the tags must read 0 to 199 with each at its own index; a lost or doubled row
    // would shift them.
    std::sort(seen.begin(), seen.end());
    for (int i = 0; i < 200; ++i) EXPECT_EQ(seen[i], i);
  }
  EXPECT_TRUE(sortDesktopGridRows(std::vector<Row>{}, DesktopGridSort<Col>{}, compareRows).empty());
}

TEST(DesktopGridSort, ClickedFlipsTheCurrentColumnAndStartsAnotherWithTheGivenDirection) {
  const DesktopGridSort<Col> byLapsUp{Col::laps, true};
  EXPECT_EQ(byLapsUp.clicked(Col::laps, true), (DesktopGridSort<Col>{Col::laps, false}));
  // The second argument differs between the two clicks but has no effect on the current column, so
  // two clicks lead back to the start.
  EXPECT_EQ(byLapsUp.clicked(Col::laps, true).clicked(Col::laps, false), byLapsUp);
  EXPECT_EQ(byLapsUp.clicked(Col::name, false), (DesktopGridSort<Col>{Col::name, false}));
  EXPECT_EQ(byLapsUp.clicked(Col::best, true), (DesktopGridSort<Col>{Col::best, true}));
}

TEST(DesktopGridLayout, CompactWhenTheWidthOverTheTextScaleIsBelowTheCompactWidth) {
  struct Case {
    double width, scale, compactWidth;
    bool compact;
  } cases[] = {
      {500, 1.0, 520, true},  {500, 0.9, 520, false},  // 555.6 in unscaled pixels
      {520, 1.0, 520, false}, {700, 1.5, 520, true},   // 466.7
      {500, 0.0, 520, true},                           // a broken scale counts as 1
  };
  for (const auto& c : cases) {
    // The limit itself is not compact: 520 at scale 1 stays wide. For scale 0, a plain division
    // would give infinity and the opposite answer.
    EXPECT_EQ(isDesktopGridCompact(c.width, c.scale, c.compactWidth), c.compact) << c.width << " at " << c.scale;
  }
}

TEST(DesktopGridLayout, SlotsGiveFixedWidthsAndShareTheRestByFlex) {
  const std::vector<DesktopGridColumnMeasure> columns{
      {std::nullopt, 2, std::nullopt, false},  // name
      {80.0, 1, std::nullopt, false},          // fixed
      {std::nullopt, 1, 3, true},              // dropped when compact
      {std::nullopt, 1, 2, false},             // wider when compact
  };
  // The 80 fixed pixels leave 400 for 2 + 1 + 1 parts, so one part is 100. The columns start at 0,
  // 200, 280 and 380.
  const auto wide = desktopGridColumnSlots(columns, false, 480);  // 400 free, 4 parts
  ASSERT_EQ(wide.size(), 4u);
  EXPECT_DOUBLE_EQ(wide[0].width, 200);
  EXPECT_DOUBLE_EQ(wide[1].start, 200);
  EXPECT_DOUBLE_EQ(wide[1].width, 80);
  EXPECT_DOUBLE_EQ(wide[2].width, 100);
  EXPECT_DOUBLE_EQ(wide[3].start, 380);
  EXPECT_DOUBLE_EQ(wide[3].width, 100);

  // A dropped column keeps its place in the result, so slot indexes still match column indexes.
  // The last column now counts 2 parts and starts at 280, right after the fixed one.
  const auto compact = desktopGridColumnSlots(columns, true, 480);  // 400 free, 2 + 2 parts
  EXPECT_TRUE(compact[0].shown);
  EXPECT_FALSE(compact[2].shown);
  EXPECT_DOUBLE_EQ(compact[0].width, 200);
  EXPECT_DOUBLE_EQ(compact[3].width, 200);
  EXPECT_DOUBLE_EQ(compact[3].start, 280);

  // Fixed columns wider than the row leave nothing for the flexible ones, never less.
  const auto cramped = desktopGridColumnSlots(columns, false, 50);
  // 50 minus 80 would be negative, so the flexible share is held at 0 while the fixed column keeps
  // its full 80.
  EXPECT_DOUBLE_EQ(cramped[0].width, 0);
  EXPECT_DOUBLE_EQ(cramped[1].width, 80);
}

}  // namespace
}  // namespace quorvane::desktop
