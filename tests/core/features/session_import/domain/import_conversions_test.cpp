#include "core/features/session_import/domain/import_conversions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <functional>
#include <numbers>

namespace quorvane::session_import {
namespace {

using Samples = std::vector<ParsedImportSample>;
using Warnings = std::vector<ImportWarning>;

TEST(NormalizeHeadingTest, WrapsIntoZeroTo360) {
  EXPECT_EQ(normalizeHeading(-90), 270);
  EXPECT_EQ(normalizeHeading(720), 0);
  EXPECT_EQ(normalizeHeading(359.5), 359.5);
  EXPECT_EQ(normalizeHeading(360), 0);
  EXPECT_EQ(normalizeHeading(-1e-15), 0);  // would round to 360
  EXPECT_TRUE(std::isnan(normalizeHeading(std::nan(""))));
}

TEST(FinalizeSamplesTest, LeavesOutSamplesBeforeTheStartSortsAndMerges) {
  Samples samples{
      {.elapsedMs = 40, .latitude = 9},
      {.elapsedMs = -20, .latitude = 1, .speedKph = 10},
      {.elapsedMs = -5, .speedKph = 20, .rpm = 1000},
      {.elapsedMs = 0, .altitude = 300, .rpm = 2000},
      {.elapsedMs = 40, .speedKph = 50},
  };
  Warnings warnings;
  const Samples result = finalizeSamples(samples, &warnings);
  // The sample at the start keeps its own values: nothing from -20 or -5 ms lands on it.
  EXPECT_EQ(result, (Samples{{.elapsedMs = 0, .altitude = 300, .rpm = 2000},
                             {.elapsedMs = 40, .latitude = 9, .speedKph = 50}}));
  EXPECT_EQ(warnings, (Warnings{{ImportWarningKind::negativeTimestampsClamped, 2, std::nullopt},
                                {ImportWarningKind::overlappingSamplesMerged, 1, std::nullopt}}));

  // Only samples before the start: nothing is left.
  warnings.clear();
  EXPECT_TRUE(finalizeSamples({{.elapsedMs = -1}}, &warnings).empty());
  EXPECT_EQ(warnings, (Warnings{{ImportWarningKind::negativeTimestampsClamped, 1, std::nullopt}}));
}

TEST(FinalizeSamplesTest, LaterPresentValuesWinAndNoSinkMeansNoWarnings) {
  Samples samples{{.elapsedMs = 10, .latitude = 50, .speedKph = 100}, {.elapsedMs = 10, .speedKph = 110}};
  const Samples result = finalizeSamples(samples);
  ASSERT_EQ(result.size(), 1u);
  EXPECT_EQ(result[0].latitude, 50);
  EXPECT_EQ(result[0].speedKph, 110);

  Warnings warnings;
  EXPECT_TRUE(finalizeSamples({}, &warnings).empty());
  EXPECT_EQ(finalizeSamples({{.elapsedMs = 1}, {.elapsedMs = 2}}, &warnings).size(), 2u);
  EXPECT_TRUE(warnings.empty());
}

// Only a sample far past both its neighbours is a damaged stamp; a pause or a second recording stays.
TEST(FinalizeSamplesTest, LeavesOutIsolatedSamplesFarPastTheirNeighbours) {
  constexpr std::int64_t kDay = 86'400'000;
  constexpr std::int64_t kYear2100 = 2'400'000'000'000;
  struct Case {
    std::string name;
    std::vector<std::int64_t> times;
    std::vector<std::int64_t> kept;
    std::int64_t dropped;
  };
  const std::vector<Case> cases{
      {"one in the middle", {0, 40, kYear2100, 80, 120}, {0, 40, 80, 120}, 1},
      {"the last one", {0, 40, 80, kYear2100}, {0, 40, 80}, 1},
      {"two apart", {0, kYear2100, 40, 80, kYear2100 + 5, 120}, {0, 40, 80, 120}, 2},
      {"beside a sample before the start", {0, 40, -kYear2100, kYear2100, 120}, {0, 40, 120}, 1},
      {"the very end of the clock", {0, 40, INT64_MAX, -kYear2100}, {0, 40}, 1},
      {"just a day on", {0, 40, 40 + kDay, 80}, {0, 40, 80, 40 + kDay}, 0},
      {"a second recording a week on", {0, 40, 7 * kDay, 7 * kDay + 40}, {0, 40, 7 * kDay, 7 * kDay + 40}, 0},
      {"two together", {0, 40, kYear2100, kYear2100 + 40}, {0, 40, kYear2100, kYear2100 + 40}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Samples samples;
    for (auto t : c.times) samples.push_back({.elapsedMs = t, .latitude = 51.0});
    Warnings warnings;
    std::vector<std::int64_t> kept;
    for (const auto& sample : finalizeSamples(samples, &warnings)) kept.push_back(sample.elapsedMs);
    EXPECT_EQ(kept, c.kept);
    const auto dropped = std::find_if(warnings.begin(), warnings.end(), [](const ImportWarning& warning) {
      return warning.kind == ImportWarningKind::farFutureSamplesDropped;
    });
    EXPECT_EQ(dropped == warnings.end() ? 0 : dropped->count.value_or(0), c.dropped);
  }
}

// Rows as a file recorded them: a clock set back and running on from there has the rows after it re-timed on
// from the rows before, a run stamped back or ahead for a moment is timed on too, and rows a second late or
// less are sorted in. Rows gathered from several streams come in any order and are only sorted.
TEST(FinalizeSamplesTest, RowsAsRecordedFollowTheClockAsItRan) {
  constexpr std::int64_t kDay = 86'400'000;
  struct Case {
    std::string name;
    ImportRowOrder order;
    std::vector<std::int64_t> times;
    std::vector<std::int64_t> kept;
    std::int64_t merged;    // the overlappingSamplesMerged count
    std::int64_t stepsBack = 0;  // the clockSteppedBack count
    std::int64_t farPast = 0;    // the farFutureSamplesDropped count
    std::int64_t ranAhead = 0;   // the clockRanAhead count
  };
  // Rows a second apart from `from` to `to` ms, both included.
  const auto run = [](std::int64_t from, std::int64_t to) {
    std::vector<std::int64_t> times;
    for (std::int64_t t = from; t <= to; t += 1'000) times.push_back(t);
    return times;
  };
  const auto joined = [](std::vector<std::vector<std::int64_t>> parts) {
    std::vector<std::int64_t> times;
    for (const auto& part : parts) times.insert(times.end(), part.begin(), part.end());
    return times;
  };
  // A lone row off the clock, the rows after it back on it, is kept, timed on between the rows either side; one stamped
// ahead is named as the clock running ahead.
  const std::vector<Case> cases{
      {"back 14 s, then running on", ImportRowOrder::asRecorded, joined({run(0, 20'000), run(6'000, 26'000)}),
       run(0, 41'000), 0, 1},
      {"a lone row back", ImportRowOrder::asRecorded, joined({run(0, 10'000), {2'000}, run(11'000, 12'000)}),
       joined({run(0, 10'000), {10'500}, run(11'000, 12'000)}), 0, 1},
      {"back before the start, then climbing", ImportRowOrder::asRecorded,
       joined({run(0, 10'000), run(-2'000, 12'000)}), run(0, 25'000), 0, 1},
      {"a row 3 s out of order", ImportRowOrder::asRecorded, joined({run(0, 4'000), {1'000, 5'000}}),
       joined({run(0, 4'000), {4'500, 5'000}}), 0, 1},
      {"a row a second out of order", ImportRowOrder::asRecorded, joined({run(0, 4'000), {3'000, 5'000}}),
       joined({run(0, 4'000), {5'000}}), 1},
      {"a lone row far ahead", ImportRowOrder::asRecorded, joined({run(0, 2'000), {30'000}, run(3'000, 4'000)}),
       joined({run(0, 2'000), {2'500}, run(3'000, 4'000)}), 0, 0, 0, 1},
      {"a lone row more than a day on", ImportRowOrder::asRecorded, {0, 40, 100 + kDay, 80}, {0, 40, 80}, 0, 0, 1},
      {"a row a day on", ImportRowOrder::asRecorded, {0, 40, 40 + kDay, 80}, {0, 40, 60, 80}, 0, 0, 0, 1},
      {"the last row a day on stays", ImportRowOrder::asRecorded, {0, 40, 80, 80 + kDay}, {0, 40, 80, 80 + kDay}, 0},
      {"a lone row 30 s ahead among rows 10 s apart", ImportRowOrder::asRecorded,
       {0, 10'000, 20'000, 60'000, 30'000, 40'000}, {0, 10'000, 20'000, 25'000, 30'000, 40'000}, 0, 0, 0, 1},
      {"a pause", ImportRowOrder::asRecorded, joined({run(0, 2'000), run(9'000, 11'000), {11'100}}),
       joined({run(0, 2'000), run(9'000, 11'000), {11'100}}), 0},
      {"gathered rows are only sorted", ImportRowOrder::gathered, joined({run(0, 20'000), run(6'000, 26'000)}),
       run(0, 26'000), 15},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ParsedImportSamples samples;
    for (std::size_t i = 0; i < c.times.size(); ++i) {
      samples.push_back({.elapsedMs = c.times[i], .rpm = static_cast<int>(i)});
    }
    Warnings warnings;
    const ParsedImportSamples result = finalizeSampleColumns(samples, &warnings, c.order);
    std::vector<std::int64_t> kept(result.elapsedMs().begin(), result.elapsedMs().end());
    EXPECT_EQ(kept, c.kept);
    const auto countOf = [&](ImportWarningKind kind) {
      const auto found = std::find_if(warnings.begin(), warnings.end(),
                                      [kind](const ImportWarning& warning) { return warning.kind == kind; });
      return found == warnings.end() ? 0 : found->count.value_or(-1);
    };
    EXPECT_EQ(countOf(ImportWarningKind::clockWentBack), 0);
    EXPECT_EQ(countOf(ImportWarningKind::overlappingSamplesMerged), c.merged);
    EXPECT_EQ(countOf(ImportWarningKind::clockSteppedBack), c.stepsBack);
    EXPECT_EQ(countOf(ImportWarningKind::farFutureSamplesDropped), c.farPast);
    EXPECT_EQ(countOf(ImportWarningKind::clockRanAhead), c.ranAhead);
    // The finder of the mapped session's timeline keeps the same rows as finishing does.
    EXPECT_EQ(finalizedSampleOrder(c.times, c.order).farPastDropped, c.farPast);
  }
}

// 10 Hz rows with a fault at row 100: a run stamped ahead (1, 2, 3 or 10 rows; 30 s, an hour or a year on: named as
// the clock running ahead) or back (3 rows 30 s) is kept, timed on from the row before it, and named once, the laps
// across it not timed; a
// lone row a year on is left out; a clock set back (3 s, 8 s) keeps every row, the rows after the step timed on at
// the row rate, and is named once.
TEST(FinalizeSamplesTest, ShortRunsOffTheClockAndStepsBackKeepEveryRealRow) {
  constexpr int kRows = 300;
  constexpr int kFaultRow = 100;
  constexpr std::int64_t kYear = 365LL * 86'400'000;
  const auto steady = [](int i) { return static_cast<std::int64_t>(i) * 100; };
  struct Case {
    std::string name;
    std::function<std::int64_t(int)> stamp;
    int leftOutRows;                      // rows from the fault row on that are left out
    std::vector<ImportWarning> warnings;  // the clock's warnings, all of them
    bool lapsUntimed;                     // whether the laps across the fault are not timed
  };
  const std::vector<ImportWarning> steppedBack{{ImportWarningKind::clockSteppedBack, 1, std::nullopt}};
  const std::vector<ImportWarning> ranAhead{{ImportWarningKind::clockRanAhead, 1, std::nullopt}};
  std::vector<Case> cases;
  for (const int length : {1, 2, 3, 10}) {
    for (const std::int64_t ahead : {std::int64_t{30'000}, std::int64_t{3'600'000}, kYear}) {
      const bool lone = length == 1 && ahead == kYear;
      cases.push_back({std::to_string(length) + " rows " + std::to_string(ahead) + " ms ahead",
                       [=](int i) { return steady(i) + (i >= kFaultRow && i < kFaultRow + length ? ahead : 0); },
                       lone ? 1 : 0,
                       lone ? std::vector<ImportWarning>{{ImportWarningKind::farFutureSamplesDropped, 1, std::nullopt}}
                            : ranAhead,
                       !lone});
    }
  }
  for (const std::int64_t back : {std::int64_t{3'000}, std::int64_t{8'000}, std::int64_t{120'000}}) {
    cases.push_back({"set back " + std::to_string(back) + " ms",
                     [=](int i) { return steady(i) - (i >= kFaultRow ? back : 0); }, 0, steppedBack, false});
  }
  cases.push_back({"set back 3 s twice", [=](int i) { return steady(i) - (i >= kFaultRow ? 3'000 : 0) -
                                                               (i >= 2 * kFaultRow ? 3'000 : 0); },
                   0, {{ImportWarningKind::clockSteppedBack, 2, std::nullopt}}, false});
  cases.push_back({"3 rows 30 s back", [=](int i) {
                     return steady(i) - (i >= kFaultRow && i < kFaultRow + 3 ? 30'000 : 0); },
                   0, steppedBack, true});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ParsedImportSamples samples;
    for (int i = 0; i < kRows; ++i) samples.push_back({.elapsedMs = c.stamp(i), .rpm = i});
    Warnings warnings;
    ImportClockFixes fixes;
    const ParsedImportSamples result = finalizeSampleColumns(samples, &warnings, ImportRowOrder::asRecorded, &fixes);
    ASSERT_EQ(result.size(), static_cast<std::size_t>(kRows - c.leftOutRows));
    for (std::size_t k = 0; k < result.size(); ++k) {
      const int row = static_cast<int>(k) < kFaultRow ? static_cast<int>(k) : static_cast<int>(k) + c.leftOutRows;
      ASSERT_EQ(result[k].rpm, row) << k;
      // Left out or re-timed, every real row lies where it was driven.
      ASSERT_EQ(result.elapsedMs()[k], steady(row)) << k;
    }
    EXPECT_EQ(warnings, c.warnings);
    EXPECT_EQ(!fixes.untimedStepsMs.empty(), c.lapsUntimed);
    ASSERT_EQ(fixes.rowTimes.size(), static_cast<std::size_t>(kRows));
    EXPECT_EQ(fixes.rowTimes[kFaultRow], c.leftOutRows > 0 ? kImportRowLeftOut : steady(kFaultRow));
  }
}

// A step back among rows that are not steady is re-timed on the file's median interval all the same, and its
// time is given, so the lap across it is not timed.
TEST(FinalizeSamplesTest, AStepBackAmongUnsteadyRowsIsNoted) {
  const std::vector<std::int64_t> times{0, 100, 200, 300, 400, 450, 700, 100, 200, 300, 400, 500, 600, 700, 800};
  ParsedImportSamples samples;
  for (const auto t : times) samples.push_back({.elapsedMs = t});
  Warnings warnings;
  ImportClockFixes fixes;
  const ParsedImportSamples result = finalizeSampleColumns(samples, &warnings, ImportRowOrder::asRecorded, &fixes);
  EXPECT_EQ(result.size(), times.size());
  EXPECT_EQ(fixes.untimedStepsMs, (std::vector<std::int64_t>{800}));
  EXPECT_EQ(result.elapsedMs()[7], 800);
  EXPECT_EQ(warnings, (Warnings{{ImportWarningKind::clockSteppedBack, 1, std::nullopt}}));
}

// 100 rows at 10 Hz of a car driving north at 20 m/s (2 m a row), each with its position, as a file writes them:
// the positions tell a clock fault from rows or pieces written out of order. Every row keeps the instant it was
// driven (`kept`, counted from the earliest); the session's start moves with the earliest row.
TEST(FinalizeSamplesTest, RowsWithAPositionAreJudgedByWhereTheCarWas) {
  constexpr int kRows = 100;
  constexpr std::int64_t kHour = 3'600'000;
  struct Row {
    std::int64_t stampMs;
    int driven;  // the row's index in the drive
  };
  struct Case {
    std::string name;
    std::vector<Row> file;
    std::vector<int> kept;  // the rows kept, by their index in the drive
    std::int64_t startShiftMs;
    Warnings warnings;
    std::vector<std::int64_t> untimedStepsMs;
  };
  const auto drive = [](int from, int to) {
    std::vector<Row> rows;
    for (int i = from; i < to; ++i) rows.push_back({i * 100, i});
    return rows;
  };
  const auto joined = [](std::vector<std::vector<Row>> parts) {
    std::vector<Row> rows;
    for (const auto& part : parts) rows.insert(rows.end(), part.begin(), part.end());
    return rows;
  };
  const auto restamped = [](std::vector<Row> rows, int from, int to, std::int64_t byMs) {
    for (auto& row : rows) {
      if (row.driven >= from && row.driven < to) row.stampMs += byMs;
    }
    return rows;
  };
  std::vector<int> everyRow;
  for (int i = 0; i < kRows; ++i) everyRow.push_back(i);
  std::vector<int> allButFirst(everyRow.begin() + 1, everyRow.end());
  const std::vector<Case> cases{
      // Two rows at one time a row's travel apart: the clock stepped; the lap on either side of it is not timed.
      {"set back one interval", restamped(drive(0, kRows), 50, kRows, -100), everyRow, 0,
       {{ImportWarningKind::clockSteppedBack, 1, std::nullopt}}, {4'901, 5'000}},
      // Times counted from a first row stamped an hour on: it is left out and the rest counted from a row
      // interval before the next, where the first row was driven.
      {"the first row an hour on", restamped(drive(0, kRows), 0, 1, kHour), allButFirst, -kHour,
       {{ImportWarningKind::farFutureSamplesDropped, 1, std::nullopt}}, {}},
      {"a late fix", joined({drive(0, 50), drive(51, 52), drive(50, 51), drive(52, kRows)}), everyRow, 0, {}, {}},
      {"the same fix twice", joined({drive(0, 51), drive(50, kRows)}), everyRow, 0,
       {{ImportWarningKind::overlappingSamplesMerged, 1, std::nullopt}}, {}},
      // The path jumps back with the time: another piece, placed by its own stamps.
      {"the second half written first", joined({drive(50, kRows), drive(0, 50)}), everyRow, -5'000, {}, {}},
      // Every other row in one piece, the rest in the next: the path jumps back with the time.
      {"two pieces interleaved", [&] {
         std::vector<Row> rows;
         for (int i = 0; i < kRows; i += 2) rows.push_back({i * 100, i});
         for (int i = 1; i < kRows; i += 2) rows.push_back({i * 100, i});
         return rows;
       }(), everyRow, 0, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ParsedImportSamples samples;
    // Counted from the first row written, as the parsers count them.
    const std::int64_t origin = c.file.front().stampMs;
    for (const Row& row : c.file) {
      samples.push_back({.elapsedMs = row.stampMs - origin, .latitude = 47.0 + row.driven * 2.0 / 111'320,
                         .longitude = 8.5, .rpm = row.driven});
    }
    Warnings warnings;
    ImportClockFixes fixes;
    const ParsedImportSamples result =
        finalizeSampleColumns(samples, &warnings, ImportRowOrder::asRecorded, &fixes);
    std::vector<int> kept;
    for (std::size_t k = 0; k < result.size(); ++k) {
      kept.push_back(*result[k].rpm);
      EXPECT_EQ(result.elapsedMs()[k] + origin + fixes.startShiftMs, *result[k].rpm * 100) << k;
    }
    EXPECT_EQ(kept, c.kept);
    EXPECT_EQ(fixes.startShiftMs, c.startShiftMs);
    EXPECT_EQ(warnings, c.warnings);
    EXPECT_EQ(fixes.untimedStepsMs, c.untimedStepsMs);
  }
}

// 300 rows at 10 Hz of a car driving north at 20 m/s (2 m a row) whose clock is set ahead and stays so: every row
// keeps its stamp, so the gap stays, and each step is named once with its size in whole seconds, rounded, by the
// warning of an hour or more when the gap it leaves is that long. A stretch the logger did not record, or
// rows without a position (which cannot tell a pause from a clock set), are no fault of the clock.
TEST(FinalizeSamplesTest, AClockSetAheadThatStaysIsNamedOncePerStepWithItsSize) {
  constexpr int kRows = 300;
  struct Step {
    int row;  // the first row stamped on
    std::int64_t aheadMs;
  };
  struct Case {
    std::string name;
    std::vector<Step> steps;
    Warnings warnings;
    std::vector<int> unrecorded = {};  // rows the logger did not write
    bool positions = true;
  };
  const auto setAhead = [](std::int64_t seconds) { return ImportWarning{ImportWarningKind::clockSetAhead, seconds, {}}; };
  std::vector<int> eightSeconds;
  for (int i = 150; i < 230; ++i) eightSeconds.push_back(i);
  const std::vector<Case> cases{
      {"8 s", {{150, 8'000}}, {setAhead(8)}},
      {"20 min", {{150, 1'200'000}}, {setAhead(1'200)}},
      {"4 min 30.4 s", {{150, 270'400}}, {setAhead(270)}},
      {"5.6 s", {{150, 5'600}}, {setAhead(6)}},
      {"8 s, then 20 min more", {{100, 8'000}, {200, 1'200'000}}, {setAhead(8), setAhead(1'200)}},
      // The rows either side an hour apart: the hour's warning names it, and nothing else.
      {"59 min 59.9 s", {{150, 3'599'900}}, {{ImportWarningKind::clockJumpedAhead, 1, std::nullopt}}},
      {"a year", {{150, 365LL * 86'400'000}}, {{ImportWarningKind::clockJumpedAhead, 365 * 24, std::nullopt}}},
      {"8 s not recorded", {}, {}, eightSeconds},
      {"8 s without positions", {{150, 8'000}}, {}, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ParsedImportSamples samples;
    std::vector<std::int64_t> stamps;
    for (int i = 0; i < kRows; ++i) {
      if (std::find(c.unrecorded.begin(), c.unrecorded.end(), i) != c.unrecorded.end()) continue;
      std::int64_t stamp = i * 100;
      for (const Step& step : c.steps) stamp += i >= step.row ? step.aheadMs : 0;
      stamps.push_back(stamp);
      ParsedImportSample sample{.elapsedMs = stamp, .rpm = i};
      if (c.positions) {
        sample.latitude = 47.0 + i * 2.0 / 111'320;
        sample.longitude = 8.5;
      }
      samples.push_back(sample);
    }
    Warnings warnings;
    ImportClockFixes fixes;
    const ParsedImportSamples result = finalizeSampleColumns(samples, &warnings, ImportRowOrder::asRecorded, &fixes);
    EXPECT_EQ(warnings, c.warnings);
    // Every row kept at its own stamp.
    EXPECT_EQ(std::vector<std::int64_t>(result.elapsedMs().begin(), result.elapsedMs().end()), stamps);
    // The laps across each step are not timed; a pause leaves them be.
    EXPECT_EQ(fixes.untimedStepsMs.size(), c.positions ? 2 * c.steps.size() : 0);
  }
}

// A step of an hour or more between kept samples is named with its whole hours, whatever order the rows came in.
TEST(FinalizeSamplesTest, AJumpOfAnHourOrMoreIsNamedWithItsHours) {
  constexpr std::int64_t kHour = 3'600'000;
  struct Case {
    std::string name;
    std::vector<std::int64_t> times;
    std::optional<std::int64_t> hours;
  };
  const std::vector<Case> cases{
      {"just under an hour", {0, 100, 100 + kHour - 1, 200 + kHour}, std::nullopt},
      {"an hour", {0, 100, 100 + kHour, 200 + kHour}, 1},
      {"a year, the longest of two",
       {0, 100, 100 + 2 * kHour, 100 + 2 * kHour + 365 * 24 * kHour, 200 + 2 * kHour + 365 * 24 * kHour}, 365 * 24},
      {"the last row a day on", {0, 100, 100 + 24 * kHour}, 24},
      {"sorted into a jump", {100 + 5 * kHour, 0, 100}, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Samples samples;
    for (auto t : c.times) samples.push_back({.elapsedMs = t, .latitude = 51.0});
    Warnings warnings;
    finalizeSamples(samples, &warnings);
    const auto jump = std::find_if(warnings.begin(), warnings.end(), [](const ImportWarning& warning) {
      return warning.kind == ImportWarningKind::clockJumpedAhead;
    });
    EXPECT_EQ(jump == warnings.end() ? std::nullopt : jump->count, c.hours);
  }
}

// A drive of one-second windows with known GPS accelerations. The samples on the second carry speed and
// heading; one sample half-way carries the file's accelerations, so each window's mean is exactly the
// file's reading for that second.
struct Drive {
  int windows = 30;
  double longScale = 1.0;  // longitudinal GPS accelerations of 2 to 4 m/s² times this
  std::function<double(double g, int i)> fileX = [](double g, int) { return g; };
  std::function<double(double g, int i)> fileY = [](double g, int) { return g; };

  double gpsLong(int i) const { return (i % 2 == 0 ? 1.0 : -1.0) * (2.0 + i % 3) * longScale; }
  double gpsLat(int i) const { return (i % 3 == 0 ? 1.0 : -1.0) * (3.0 + (i % 4) * 0.7); }

  Samples samples() const {
    Samples out;
    double speed = 100;
    double heading = 357;
    for (int i = 0; i <= windows; ++i) {
      out.push_back({.elapsedMs = i * 1000, .speedKph = speed, .heading = normalizeHeading(heading)});
      if (i == windows) break;
      const double nextSpeed = speed + gpsLong(i) * 3.6;
      const double dh = gpsLat(i) / ((speed + nextSpeed) / 2 / 3.6) * 180 / std::numbers::pi;
      out.push_back({.elapsedMs = i * 1000 + 500, .accelX = fileX(gpsLong(i), i), .accelY = fileY(gpsLat(i), i),
                     .accelZ = 9.8});
      speed = nextSpeed;
      heading += dh;
    }
    return out;
  }

  // The correlation the check will see for the lateral axis.
  double lateralCorrelation() const {
    std::vector<double> g;
    std::vector<double> f;
    for (int i = 0; i < windows; ++i) {
      g.push_back(gpsLat(i));
      f.push_back(fileY(gpsLat(i), i));
    }
    return pearson(g, f);
  }
  double longitudinalCorrelation() const {
    std::vector<double> g;
    std::vector<double> f;
    for (int i = 0; i < windows; ++i) {
      g.push_back(gpsLong(i));
      f.push_back(fileX(gpsLong(i), i));
    }
    return pearson(g, f);
  }

  static double pearson(const std::vector<double>& g, const std::vector<double>& f) {
    double mg = 0;
    double mf = 0;
    for (size_t i = 0; i < g.size(); ++i) {
      mg += g[i] / g.size();
      mf += f[i] / f.size();
    }
    double gf = 0;
    double gg = 0;
    double ff = 0;
    for (size_t i = 0; i < g.size(); ++i) {
      gf += (g[i] - mg) * (f[i] - mf);
      gg += (g[i] - mg) * (g[i] - mg);
      ff += (f[i] - mf) * (f[i] - mf);
    }
    return gf / std::sqrt(gg * ff);
  }
};

// Deterministic noise that does not follow either axis.
double noise(int i) { return std::sin(i * 12.9898) * 4.0; }

TEST(CalibrateAccelAxesTest, CorrelatedAxesStayUnchanged) {
  Warnings warnings;
  const Samples input = Drive{}.samples();
  EXPECT_EQ(calibrateImportedAccelAxes(input, warnings), input);
  EXPECT_TRUE(warnings.empty());
}

TEST(CalibrateAccelAxesTest, NineUsableWindowsDecideNothing) {
  Warnings warnings;
  Drive drive;
  drive.windows = 9;
  drive.fileX = [](double g, int) { return -g; };
  drive.fileY = [](double g, int) { return -g; };
  const Samples input = drive.samples();
  EXPECT_EQ(calibrateImportedAccelAxes(input, warnings), input);
  EXPECT_TRUE(warnings.empty());
}

TEST(CalibrateAccelAxesTest, InvertedLateralAxisIsCorrected) {
  Warnings warnings;
  Drive drive;
  drive.fileY = [](double g, int) { return -g; };
  const Samples input = drive.samples();
  const Samples result = calibrateImportedAccelAxes(input, warnings);
  ASSERT_EQ(result.size(), input.size());
  for (size_t i = 0; i < input.size(); ++i) {
    EXPECT_EQ(result[i].accelY, input[i].accelY ? std::optional<double>(-*input[i].accelY) : std::nullopt);
    EXPECT_EQ(result[i].accelX, input[i].accelX);
    EXPECT_EQ(result[i].accelZ, input[i].accelZ);
    EXPECT_EQ(result[i].heading, input[i].heading);
  }
  EXPECT_EQ(warnings, (Warnings{{ImportWarningKind::accelAxesInverted, std::nullopt, std::nullopt}}));
}

TEST(CalibrateAccelAxesTest, WeakNegativeLateralCorrelationWithAStricterFlipThreshold) {
  Drive drive;
  drive.fileY = [](double g, int i) { return -g + 1.45 * noise(i); };
  const double correlation = drive.lateralCorrelation();
  ASSERT_LT(correlation, -0.35);
  ASSERT_GT(correlation, -0.7);
  const Samples input = drive.samples();

  Warnings dropped;
  const Samples withDrop = calibrateImportedAccelAxes(input, dropped, true, 0.7);
  EXPECT_FALSE(withDrop[1].accelY);
  EXPECT_EQ(withDrop[1].accelX, input[1].accelX);
  EXPECT_EQ(dropped, (Warnings{{ImportWarningKind::accelChannelsDropped, std::nullopt, std::nullopt}}));

  Warnings kept;
  EXPECT_EQ(calibrateImportedAccelAxes(input, kept, false, 0.7), input);
  EXPECT_TRUE(kept.empty());

  Warnings inverted;
  const Samples flipped = calibrateImportedAccelAxes(input, inverted);
  EXPECT_EQ(flipped[1].accelY, -*input[1].accelY);
}

TEST(CalibrateAccelAxesTest, GentleSpeedChangesGiveNoLongitudinalPairs) {
  Warnings warnings;
  Drive drive;
  drive.longScale = 0.3;  // at most 1.2 m/s², mostly under 1
  drive.windows = 12;
  drive.fileX = [](double g, int) { return -g; };
  // Only windows of 4 × 0.3 = 1.2 m/s² count: 4 of them, too few to decide.
  const Samples input = drive.samples();
  EXPECT_EQ(calibrateImportedAccelAxes(input, warnings), input);
  EXPECT_TRUE(warnings.empty());
}

TEST(CalibrateAccelAxesTest, UncorrelatedLongitudinalAxisIsDropped) {
  Drive drive;
  drive.fileX = [](double, int i) { return noise(i); };
  ASSERT_LT(std::fabs(drive.longitudinalCorrelation()), 0.35);
  Warnings warnings;
  const Samples result = calibrateImportedAccelAxes(drive.samples(), warnings);
  EXPECT_FALSE(result[1].accelX);
  EXPECT_TRUE(result[1].accelY);
  EXPECT_EQ(warnings, (Warnings{{ImportWarningKind::accelChannelsDropped, std::nullopt, std::nullopt}}));
}

TEST(CalibrateAccelAxesTest, HeadingDifferenceWrapsAcrossNorth) {
  // The drive starts at heading 357 and its first second turns right by 6 degrees, through north. A file that
  // reads those bends as left-hand ones is inverted; a wrong wrap (−340 degrees) would read them as right.
  Drive drive;
  drive.fileY = [](double g, int) { return -g; };
  const Samples input = drive.samples();
  ASSERT_LT(*input[2].heading, 10);
  Warnings warnings;
  const Samples result = calibrateImportedAccelAxes(input, warnings);
  EXPECT_EQ(result[1].accelY, -*input[1].accelY);
}

}  // namespace
}  // namespace quorvane::session_import
