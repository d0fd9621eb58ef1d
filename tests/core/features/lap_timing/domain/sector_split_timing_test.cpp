/*
 * Tests how a lap's position fixes turn into sector times. Split lines lie across a straight path
 * due north, so each crossing time can be worked out by hand: the lines give the elapsed time at
 * each boundary, and neighbouring boundaries give the section times. The later tests cover the
 * steps before that, which thin recorded rows to those worth timing, cut out one lap with times
 * relative to its start, and put track segments in sector order.
 */
#include "core/features/lap_timing/domain/sector_split_timing.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/features/lap_timing/domain/split_line_geometry.h"
#include "core/features/samples/domain/gps_sample_table_builder.h"

namespace quorvane::lap_timing {
namespace {

using namespace std::chrono_literals;
using Micros = std::chrono::microseconds;

constexpr double kLat = 47.0;
constexpr double kLon = 8.5;

// Uses the same metres-per-degree constant as the code under test, so distances survive the
// conversion there and back.
double latNorth(double metres) { return kLat + metres / kMetresPerDegree; }

// Bearing 0 makes north the forward direction, and the line reaches 7 m to each side of kLon, on
// which the test fixes lie.
TrackSectorSplitLine lineAt(double northMetres) { return {latNorth(northMetres), kLon, 0, 14, std::nullopt}; }

// Fixes moving north at 10 m/s, one a second; `north` overrides the path.
std::vector<SectorTimingFix> fixesAlong(const std::vector<double>& north, std::int64_t firstMs = 0) {
  std::vector<SectorTimingFix> fixes;
  for (std::size_t i = 0; i < north.size(); ++i) {
    fixes.push_back({latNorth(north[i]), kLon, std::chrono::milliseconds(firstMs + 1000 * static_cast<std::int64_t>(i))});
  }
  return fixes;
}

// Starting at 5 m puts each multiple of 10 m halfway between two fixes, so a crossing falls on a
// half second.
std::vector<double> straightNorth(int count) {
  std::vector<double> north;
  for (int i = 0; i < count; ++i) north.push_back(5.0 + 10.0 * i);  // 5, 15, 25, …
  return north;
}

// The line at 100 m lies between the fixes at 95 m (9 s) and 105 m (10 s), hence 9.5 s. Lap start
// and lap end are added to the three crossings, making five boundaries and sections of 9.5, 10, 10
// and 10.5 s. Distances count from the first fix at 5 m, so the same line is at 95 m.
TEST(SectorSplitTiming, ThreeLinesCrossedOnceGiveFourSectionsThatAddUp) {
  const auto fixes = fixesAlong(straightNorth(40));
  const std::vector<TrackSectorSplitLine> lines = {lineAt(100), lineAt(200), lineAt(300)};
  const auto boundaries = sectionBoundaryElapsedFromSplitLines(fixes, 40s, lines);
  ASSERT_EQ(boundaries.size(), 5u);
  EXPECT_EQ(boundaries[0], 0s);
  EXPECT_EQ(boundaries[1], 9'500ms);
  EXPECT_EQ(boundaries[2], 19'500ms);
  EXPECT_EQ(boundaries[3], 29'500ms);
  EXPECT_EQ(boundaries[4], 40s);
  const auto sections = sectionTimesFromBoundaryElapsed(boundaries);
  ASSERT_EQ(sections.size(), 4u);
  Micros total{0};
  for (const auto& s : sections) total += s.value();
  EXPECT_EQ(total, 40s);
  const auto distances = sectorBoundaryDistances(fixes, lines);
  EXPECT_NEAR(*distances[0], 95.0, 1e-6);
  EXPECT_NEAR(*distances[2], 295.0, 1e-6);
}

// A line that is not crossed blanks its own boundary and leaves the others. Fixes outside the
// lap's time span, a duration of zero or a lone fix blank the whole result, including the start
// and the end.
TEST(SectorSplitTiming, EdgeCases) {
  struct Case {
    const char* name;
    std::vector<SectorTimingFix> fixes;
    Micros lapDuration;
    std::vector<std::optional<Micros>> boundaries;
  };
  const std::vector<TrackSectorSplitLine> lines = {lineAt(100), lineAt(200)};
  // Out past 200 m, back behind 100 m, and forward again: only the first pass of each line counts.
  std::vector<double> twice = straightNorth(25);
  // The car returns from 245 m to 85 m, behind both lines, and then passes both forwards again
  // between 30 s and 39 s. The expected 9.5 s and 19.5 s show that these later passes change
  // nothing.
  for (int i = 0; i < 5; ++i) twice.push_back(245.0 - 40.0 * i);
  for (int i = 0; i < 10; ++i) twice.push_back(85.0 + 40.0 * i);
  const std::vector<Case> cases = {
      {"line never crossed", fixesAlong(straightNorth(15)), 15s, {0s, 9'500ms, std::nullopt, 15s}},
      {"line crossed twice", fixesAlong(twice), 40s, {0s, 9'500ms, 19'500ms, 40s}},
      {"first fix before the lap start", fixesAlong(straightNorth(30), -1), 40s, {{}, {}, {}, {}}},
      {"last fix after the lap end", fixesAlong(straightNorth(30)), 28s, {{}, {}, {}, {}}},
      {"no positive duration", fixesAlong(straightNorth(30)), 0s, {{}, {}, {}, {}}},
      {"two fixes straddling a line", fixesAlong({90, 110}), 2s, {0s, 500ms, std::nullopt, 2s}},
      {"a single fix", fixesAlong({90}), 2s, {{}, {}, {}, {}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sectionBoundaryElapsedFromSplitLines(c.fixes, c.lapDuration, lines), c.boundaries) << c.name;
  }
  // A section needs both of its boundaries, so one missing boundary removes the section before it
  // and the one after it.
  const auto sections = sectionTimesFromBoundaryElapsed({0s, 9'500ms, std::nullopt, 15s});
  EXPECT_EQ(sections, (std::vector<OptionalMicros>{9'500ms, std::nullopt, std::nullopt}));
  // Two equal boundaries enclose no time, which counts as no section time and not as zero.
  EXPECT_EQ(sectionTimesFromBoundaryElapsed({0s, 5s, 5s}), (std::vector<OptionalMicros>{5s, std::nullopt}));

  const auto crossings = sectorCrossings(fixesAlong({90, 110}), {lineAt(100)});
  ASSERT_TRUE(crossings[0]);
  // Index of the fix before the line, index of the fix after it, and the share of the step between
  // them: (100 - 90) / 20 = 0.5.
  EXPECT_EQ(*crossings[0], (SectorCrossing{0, 1, 0.5}));
}

struct RowSpec {
  std::int64_t ms;
  std::optional<double> north;
  std::optional<bool> fresh;
};

// A spec without a north value makes a row that has a time but no position. The fresh flag is
// passed on even when unset, because unset and false are treated differently.
samples::GpsSampleListPtr rowsOf(const std::vector<RowSpec>& specs) {
  samples::GpsSampleTableBuilder builder;
  for (const RowSpec& spec : specs) {
    samples::GpsSampleFields row;
    row.elapsedMs = spec.ms;
    if (spec.north) {
      row.latitude = latNorth(*spec.north);
      row.longitude = kLon;
    }
    row.isFreshPositionFix = spec.fresh;
    builder.add(row);
  }
  return builder.build()->rows();
}

std::vector<std::int64_t> timesOf(const samples::GpsSampleListPtr& rows) {
  std::vector<std::int64_t> times;
  for (const auto& row : *rows) times.push_back(row.elapsedMs());
  return times;
}

TEST(SectorTimingRows, KeepNewPositionsAndTheEndOfAHold) {
  // A logger at 10 Hz that repeats each position five times, without flags.
  std::vector<RowSpec> repeated;
  // The integer division k / 5 repeats each position for five rows, so it changes at 0, 500, 1000
  // and 1500 ms. These holds of 400 ms add no end row.
  for (int k = 0; k < 20; ++k) repeated.push_back({100 * k, static_cast<double>(k / 5), std::nullopt});
  EXPECT_EQ(timesOf(sectorTimingRows(rowsOf(repeated))), (std::vector<std::int64_t>{0, 500, 1000, 1500}));

  // Standing still for 2 s: the last row of the hold is kept too.
  std::vector<RowSpec> hold = {{0, 0.0, std::nullopt}, {100, 1.0, std::nullopt}};
  for (int k = 2; k <= 22; ++k) hold.push_back({100 * k, 2.0, std::nullopt});
  hold.push_back({2'300, 3.0, std::nullopt});
  // The row at 2,200 ms pins down when the car moved off. Without it the step from 2 m to 3 m
  // would stretch from 200 to 2,300 ms, and a line at 2.5 m would be timed at 1,250 ms instead of
  // 2,250 ms.
  EXPECT_EQ(timesOf(sectorTimingRows(rowsOf(hold))), (std::vector<std::int64_t>{0, 100, 200, 2'200, 2'300}));

  // Flags decide when present; rows without a position are skipped.
  const std::vector<RowSpec> flagged = {
      {0, 0.0, false}, {100, 1.0, false}, {200, std::nullopt, true}, {300, 2.0, true}, {400, 2.0, true}};
  // The row at 100 ms is dropped although its position changed, and the one at 400 ms stays
  // although its position did not. The first row is kept despite its false flag.
  EXPECT_EQ(timesOf(sectorTimingRows(rowsOf(flagged))), (std::vector<std::int64_t>{0, 300, 400}));
}

// Lap 4 runs from 1,000 ms up to but not including 2,000 ms: the row on the end time belongs to no
// fix of this lap. An unknown lap number gives an empty list.
TEST(SectorTimingRows, LapFixesAreLapRelativeAndNeedAKnownLap) {
  const auto rows = rowsOf({{900, 0.0, true}, {1'000, 1.0, true}, {1'500, 2.0, true}, {2'000, 3.0, true}});
  const std::vector<SessionLapSummary> laps = {{4, 1'000, 2'000, 1'000, SessionLapType::timed, false, std::nullopt}};
  const auto fixes = lapTimingFixes(rows, 4, laps);
  ASSERT_EQ(fixes.size(), 2u);
  EXPECT_EQ(fixes[0].elapsed, 0us);
  EXPECT_EQ(fixes[1].elapsed, 500ms);
  EXPECT_TRUE(lapTimingFixes(rows, 5, laps).empty());
  EXPECT_EQ(recordedLapTimingSpan(laps[0]), 1'000ms);
  // An end before the start gives a span of zero and not a negative one.
  EXPECT_EQ(recordedLapTimingSpan({1, 2'000, 1'000, 0, SessionLapType::timed, false, std::nullopt}), 0ms);
}

// Sector 1 is listed twice and "a" stays, while the result is sorted by sector and not by input
// order.
TEST(SectorTimingRows, OrderedSegmentsKeepOnePerSector) {
  const auto ordered = orderedTrackSegments({{"c", 2, lineAt(1)}, {"a", 1, lineAt(2)}, {"b", 1, lineAt(3)}});
  ASSERT_EQ(ordered.size(), 2u);
  EXPECT_EQ(ordered[0].id, "a");
  EXPECT_EQ(ordered[1].id, "c");
}

}  // namespace
}  // namespace quorvane::lap_timing
