#include "core/features/session/domain/synthetic_gear_fill.h"

#include <gtest/gtest.h>

#include <limits>

#include "core/features/samples/domain/obd_sample_table_builder.h"

namespace quorvane::session {
namespace {

samples::TelemetrySampleListPtr rowsOf(const std::vector<std::tuple<int64_t, int64_t, std::optional<int64_t>>>& rows,
                                       bool reported = false) {
  samples::ObdSampleTableBuilder builder(rows.size());
  int64_t t = 0;
  for (const auto& [speed, rpm, gear] : rows) {
    builder.add({.elapsedMs = t,
                 .timestamp = DateTime::fromEpochMicroseconds(1'700'000'000'000'000 + t * 1000, true),
                 .speedKph = speed,
                 .rpm = rpm,
                 .selectedGear = gear,
                 .gearReported = gear && reported});
    t += 50;
  }
  return builder.build()->rows();
}

SessionRecordingSummary summaryWithLadder() {
  SessionRecordingSummary summary;
  summary.forwardGearCount = 3;
  summary.syntheticGearProfile =
      SyntheticGearProfile({{1, 100.0}, {2, 60.0}, {3, 40.0}}, {{1, 10}, {2, 10}, {3, 10}}, {{1, 1}, {2, 1}, {3, 1}});
  return summary;
}

TEST(FillMissingSyntheticGears, PicksTheNearestLearnedGearWithinTolerance) {
  const auto rows = rowsOf({{50, 5000, std::nullopt},   // 100 rpm per km/h: 1st
                            {100, 6100, std::nullopt},  // 61: 2nd
                            {100, 8000, std::nullopt},  // 80: between 1st and 2nd, out of tolerance
                            {3, 2000, std::nullopt},    // too slow to tell
                            {100, 4000, int64_t{2}}});  // a gear already there stays
  const auto filled = fillMissingSyntheticGears(rows, summaryWithLadder());
  ASSERT_NE(filled, rows);
  std::vector<std::optional<int64_t>> gears;
  for (const auto& row : *filled) gears.push_back(row.selectedGear());
  EXPECT_EQ(gears, (std::vector<std::optional<int64_t>>{1, 2, std::nullopt, std::nullopt, 2}));
}

TEST(FillMissingSyntheticGears, LeavesRowsAloneWithoutLadderOrWithReportedGears) {
  const auto rows = rowsOf({{50, 5000, std::nullopt}, {100, 6000, int64_t{2}}}, true);
  EXPECT_EQ(fillMissingSyntheticGears(rows, summaryWithLadder()), rows);
  const auto unreported = rowsOf({{50, 5000, std::nullopt}});
  EXPECT_EQ(fillMissingSyntheticGears(unreported, SessionRecordingSummary{}), unreported);
}

// A summary read from a damaged store can carry any numbers: the fill neither
// overflows on a huge maximum rpm nor walks billions of gears.
TEST(FillMissingSyntheticGears, HugeStoredCarValuesAreHeldToTheirRanges) {
  SessionRecordingSummary summary = summaryWithLadder();
  summary.carMaxRpm = std::numeric_limits<std::int64_t>::max();
  summary.forwardGearCount = std::numeric_limits<int>::max();
  const auto rows = rowsOf({{50, 5000, std::nullopt}, {100, 6100, std::nullopt}});
  const auto filled = fillMissingSyntheticGears(rows, summary);
  std::vector<std::optional<int64_t>> gears;
  for (const auto& row : *filled) gears.push_back(row.selectedGear());
  EXPECT_EQ(gears, (std::vector<std::optional<int64_t>>{1, 2}));
}

}  // namespace
}  // namespace quorvane::session
