/*
 * Runs fillMissingSyntheticGears over small hand-made tables and over generated drives, and
 * compares the gear of the rows with the gear expected from the ladder, a list of rpm per km/h for
 * each gear. The small tables pin when the input list comes back untouched, when only the gear
 * column is swapped and when rows are replaced one by one. The generated drives know the gear
 * really driven, so they test the estimate itself, including a ladder that has to be corrected
 * while it is learned.
 */
#include "core/features/session/domain/synthetic_gear_fill.h"

#include <gtest/gtest.h>

#include <limits>

#include "core/features/samples/domain/obd_sample_table_builder.h"
#include "tests/support/obd_gear_drive.h"

namespace quorvane::session {
namespace {

using Gears = std::vector<std::optional<int64_t>>;

// One sample of a test drive. The ratio rpm / speed picks the gear, e.g. 5000 / 50 = 100 for the
// first gear of threeGears().
struct Row {
  int64_t speed;
  int64_t rpm;
  std::optional<int64_t> gear;
};

// Rows are 50 ms apart. A row counts as reported only if it has a gear and the caller asks for it,
// so an empty gear never carries the flag.
samples::TelemetrySampleListPtr tableRowsOf(const std::vector<Row>& rows, bool reported = false) {
  samples::ObdSampleTableBuilder builder(rows.size());
  int64_t t = 0;
  for (const auto& row : rows) {
    builder.add({.elapsedMs = t,
                 .timestamp = DateTime::fromEpochMicroseconds(1'700'000'000'000'000 + t * 1000, true),
                 .speedKph = row.speed,
                 .rpm = row.rpm,
                 .throttlePositionPercent = 40,
                 .selectedGear = row.gear,
                 .gearReported = row.gear && reported});
    t += 50;
  }
  return builder.build()->rows();
}

// Gives the same rows as separately stored samples instead of a table view. Gears present in the
// rows are flagged as reported.
samples::TelemetrySampleListPtr storedRowsOf(const std::vector<Row>& rows) {
  std::vector<samples::SessionTelemetrySample> stored;
  const auto table = tableRowsOf(rows, true);
  for (const auto& row : *table) stored.push_back(row.stored());
  return samples::StoredSampleList<samples::SessionTelemetrySample>::of(std::move(stored));
}

Gears gearsOf(const samples::TelemetrySampleList& rows) {
  Gears gears;
  for (const auto& row : rows) gears.push_back(row.selectedGear());
  return gears;
}

SessionRecordingSummary threeGears() { return testing::summaryWithYoungLadder({100, 60, 40}, 3); }

// Adds an OBD stream with the given gear source; the ladder and the rest of the summary stay as
// they were.
SessionRecordingSummary withObdGearSource(SessionRecordingSummary summary, SessionGearSource source) {
  SessionTelemetryStreamSummary stream;
  stream.streamId = "obd";
  stream.deviceType = "obd";
  stream.format = "csv";
  stream.gearSource = source;
  summary.telemetryStreams.push_back(stream);
  return summary;
}

// 100 rpm per km/h, then 60: first gear, then second once three samples confirm it.
const std::vector<Row> kFirstThenSecond{{50, 5000, std::nullopt}, {50, 5000, std::nullopt},
                                        {60, 3600, std::nullopt}, {60, 3600, std::nullopt},
                                        {60, 3600, std::nullopt}, {5, 900, std::nullopt}};

TEST(FillMissingSyntheticGears, StandsAsideWithoutLadderRowsOrWhenTheCarReportsGears) {
  const auto rows = tableRowsOf(kFirstThenSecond);
  // These comparisons are between pointers, not contents: the very list that was passed in must
  // come back. The empty summary has no ladder to estimate from.
  EXPECT_EQ(fillMissingSyntheticGears(rows, SessionRecordingSummary{}), rows);
  EXPECT_EQ(fillMissingSyntheticGears(rows, withObdGearSource(threeGears(), SessionGearSource::obd)), rows);
  const auto none = tableRowsOf({});
  EXPECT_EQ(fillMissingSyntheticGears(none, threeGears()), none);
}

TEST(FillMissingSyntheticGears, FillsSessionsWithSyntheticOrNoObdStream) {
  // The samples at 3600 / 60 = 60 rpm per km/h are rows 2 to 4, but the first two still read first
  // gear because the change is confirmed only by the third. The last row, at 5 km/h, keeps the
  // second gear.
  const Gears expected{1, 1, 1, 1, 2, 2};
  for (const auto& summary : {threeGears(), withObdGearSource(threeGears(), SessionGearSource::synthetic)}) {
    const auto filled = fillMissingSyntheticGears(tableRowsOf(kFirstThenSecond), summary);
    EXPECT_EQ(gearsOf(*filled), expected);
    // A table without reported-gear flags keeps its table: one column swapped.
    const auto* view = dynamic_cast<const samples::ObdTableRows*>(filled.get());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ((*filled)[3].throttlePositionPercent(), 40);
    EXPECT_EQ((*filled)[3].gearReported(), false);
  }
}

TEST(FillMissingSyntheticGears, UnchangedInputComesBackAsTheSameList) {
  const auto summary = threeGears();
  // A second pass over its own result finds nothing to change, so filling is repeatable and costs
  // no new list.
  const auto table = fillMissingSyntheticGears(tableRowsOf(kFirstThenSecond), summary);
  EXPECT_EQ(fillMissingSyntheticGears(table, summary), table);

  std::vector<Row> stored = kFirstThenSecond;
  const Gears expected{1, 1, 1, 1, 2, 2};
  for (std::size_t i = 0; i < stored.size(); ++i) stored[i].gear = expected[i];
  // The stored gears already equal the estimate, so the list comes back as it is even though it is
  // not a table.
  const auto rows = storedRowsOf(stored);
  EXPECT_EQ(fillMissingSyntheticGears(rows, summary), rows);
}

// Rows with reported-gear flags go row by row: only changed rows lose the flag, even when their
// estimate is no gear.
TEST(FillMissingSyntheticGears, RowPathReplacesOnlyChangedSamples) {
  // The estimate is first gear for all three rows, the slow last one included. Row 0 already has
  // it and keeps its flag; rows 1 and 2 had 3 and 2 and are replaced.
  const std::vector<Row> rows{{50, 5000, 1}, {50, 5000, 3}, {5, 900, 2}};
  for (const auto& input : {tableRowsOf(rows, true), storedRowsOf(rows)}) {
    const auto filled = fillMissingSyntheticGears(input, threeGears());
    ASSERT_NE(filled, input);
    // The result is no longer a table view, because the reported flag now differs from row to row.
    EXPECT_EQ(dynamic_cast<const samples::ObdTableRows*>(filled.get()), nullptr);
    EXPECT_EQ(gearsOf(*filled), (Gears{1, 1, 1}));
    EXPECT_EQ((*filled)[0].gearReported(), true);
    EXPECT_EQ((*filled)[1].gearReported(), false);
    EXPECT_EQ((*filled)[1].throttlePositionPercent(), 40);
    EXPECT_EQ((*filled)[1].elapsedMs(), 50);
  }
  // A single slow row keeps the last gear, as above, but by the sixth in a row the estimate is no
  // gear, and that must overwrite the reported 1.
  const std::vector<Row> stopped{{50, 5000, 1}, {5, 900, 1}, {5, 900, 1}, {5, 900, 1},
                                 {5, 900, 1},   {5, 900, 1}, {5, 900, 1}};
  const auto filled = fillMissingSyntheticGears(tableRowsOf(stopped, true), threeGears());
  EXPECT_EQ(filled->back().selectedGear(), std::nullopt);
  EXPECT_EQ(filled->back().gearReported(), false);
}

// A summary read from a damaged store can carry any numbers: the fill neither overflows on a huge maximum
// rpm nor walks billions of gears.
TEST(FillMissingSyntheticGears, HugeStoredCarValuesAreHeldToTheirRanges) {
  SessionRecordingSummary summary = threeGears();
  // The largest 64-bit value leaves no room for a margin on top, so any sum with it would
  // overflow.
  summary.carMaxRpm = std::numeric_limits<std::int64_t>::max();
  summary.forwardGearCount = std::numeric_limits<int>::max();
  const auto filled = fillMissingSyntheticGears(tableRowsOf(kFirstThenSecond), summary);
  // The gears must be the same as with the sensible values.
  EXPECT_EQ(gearsOf(*filled), (Gears{1, 1, 1, 1, 2, 2}));
}

// Every valid, settled row of a generated hour must carry the gear really driven.
void expectDrivenGears(const std::vector<testing::DrivenObdSample>& drive, const samples::TelemetrySampleList& filled,
                       std::int64_t maxRpm) {
  // An ASSERT in a helper leaves only the helper, not the calling test. The sizes must match
  // because rows are paired by index below.
  ASSERT_EQ(filled.size(), drive.size());
  std::size_t compared = 0;
  std::size_t wrong = 0;
  for (std::size_t i = 0; i < drive.size(); ++i) {
    const auto& row = drive[i];
    // Slow, stalling or over-revving rows have no dependable ratio and are not compared; neither
    // are rows the generator does not mark as settled.
    const bool valid = row.speedKph >= 10 && row.rpm >= 900 && row.rpm <= maxRpm + 500;
    if (!valid || !row.settled) continue;
    ++compared;
    if (filled[i].selectedGear() != std::optional<std::int64_t>(row.drivenGear)) {
      // Only the first five mismatches are printed, so a broken estimate does not flood the log;
      // the full count is checked after the loop.
      if (++wrong <= 5) ADD_FAILURE() << "row " << i << " drove " << row.drivenGear << " at " << row.speedKph;
    }
  }
  EXPECT_EQ(wrong, 0u);
  // Without this floor the test would pass if nearly all rows were skipped.
  EXPECT_GT(compared, drive.size() / 2);
}

TEST(FillMissingSyntheticGears, TheTrueLadderGivesTheDrivenGears) {
  const auto drive = testing::generateObdGearDrive();
  const auto summary = testing::summaryWithYoungLadder({130, 85, 62, 49, 40, 33}, 6);
  // The list returned here is a temporary; it lives until the end of the whole statement, so the
  // reference taken by the helper stays valid during the call.
  expectDrivenGears(drive, *fillMissingSyntheticGears(testing::obdRowsOf(drive), summary), summary.carMaxRpm);
}

TEST(FillMissingSyntheticGears, ALadderMissingItsFirstGearMovesUpAndIsEstimatedAgain) {
  const auto drive = testing::generateObdGearDrive({.sampleCount = 8'000});
  // Five ratios for a car with six gears: 130 is missing, so the ladder starts out calling the
  // real second gear (85) the first.
  const auto summary = testing::summaryWithYoungLadder({85, 62, 49, 40, 33}, 6);

  // The estimator is run on its own first, to show that the ladder really moves during this drive;
  // otherwise the check at the end would prove less.
  SyntheticGearEstimator learning(6, summary.carMaxRpm, summary.syntheticGearProfile);
  for (const auto& row : drive) learning.estimate(row.rpm, row.speedKph);
  EXPECT_TRUE(learning.ladderMoved());
  ASSERT_TRUE(learning.profile().rpmPerKphFor(1));
  // A learned ratio may be off by 3 percent: 130 ± 3.9 for the first gear and 33 ± 0.99 for the
  // sixth.
  EXPECT_NEAR(*learning.profile().rpmPerKphFor(1), 130, 130 * 0.03);
  EXPECT_NEAR(*learning.profile().rpmPerKphFor(6), 33, 33 * 0.03);

  // Rows before the move were first estimated against the short ladder, one gear too low. They
  // match only if the fill goes over them again with the corrected one.
  expectDrivenGears(drive, *fillMissingSyntheticGears(testing::obdRowsOf(drive), summary), summary.carMaxRpm);
}

}  // namespace
}  // namespace quorvane::session
