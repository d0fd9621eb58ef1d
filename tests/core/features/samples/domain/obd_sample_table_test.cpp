/*
 * Exercises the OBD and heart-rate sample tables from builder to row. Rows go into a builder as
 * plain fields, the built table holds them as columns, and the row objects read from the table
 * must give the same fields back. Optional fields that no row sets may have no column at all, so
 * the tests check both the values read and the missing columns. Slices and tables with replaced
 * columns must keep timestamps, elapsed times and row counts consistent.
 */
#include "core/features/samples/domain/obd_sample_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "core/features/samples/domain/heart_rate_sample_table_builder.h"
#include "core/features/samples/domain/obd_sample_table_builder.h"
#include "core/features/samples/domain/sample_int_column_builder.h"
#include "tests/support/changeable_list.h"

namespace quorvane::samples {
namespace {

// Start time in microseconds since the epoch; the rows' timestamps are laid out from here.
constexpr std::int64_t kStartMicros = 1'717'236'000'000'000;

// Builds a row with nothing but its two times, in step with each other: bareRow(50) is stamped
// kStartMicros + 50'000 in UTC. Tests then set just the field they are about.
TelemetrySampleFields bareRow(std::int64_t elapsedMs) {
  return TelemetrySampleFields{.elapsedMs = elapsedMs,
                               .timestamp = DateTime::fromEpochMicroseconds(kStartMicros + elapsedMs * 1000, true)};
}

SampleIntColumn::Ptr intColumn(const std::vector<std::int64_t>& values) {
  SampleIntColumnBuilder builder;
  for (auto v : values) builder.add(v);
  return builder.build();
}

// Once one row sets gearReported, the column exists and a row that left the field unset reads
// false, not null. The difference between unset and false is therefore lost for such a table. If
// no row sets it, there is no column.
TEST(ObdSampleTable, GearReportedIsNeverNull) {
  ObdSampleTableBuilder builder;
  auto reported = bareRow(0);
  reported.gearReported = true;
  reported.selectedGear = 2;
  builder.add(reported);
  auto notReported = bareRow(50);
  notReported.gearReported = false;
  builder.add(notReported);
  builder.add(bareRow(100));
  const auto rows = builder.build()->rows();
  EXPECT_EQ((*rows)[0].gearReported(), true);
  EXPECT_EQ((*rows)[1].gearReported(), false);
  EXPECT_EQ((*rows)[2].gearReported(), false);

  ObdSampleTableBuilder none;
  none.add(bareRow(0));
  EXPECT_EQ(none.build()->extras().gearReported, nullptr);
}

// The capture time is checked both against the row's own timestamp and as an absolute instant, and
// its UTC or local flag must survive separately from the instant.
TEST(ObdSampleTable, DeviceCaptureTimeFollowsTheTimestamp) {
  ObdSampleTableBuilder builder;
  auto utc = bareRow(0);
  utc.deviceCapturedAt = DateTime::fromEpochMicroseconds(utc.timestamp.microsecondsSinceEpoch() + 250'000, true);
  utc.deviceCapturedAtIsDeviceClock = true;
  builder.add(utc);
  auto local = bareRow(50);
  local.deviceCapturedAt = DateTime::fromEpochMicroseconds(local.timestamp.microsecondsSinceEpoch() + 250'000, true);
  // toLocal changes how the time is expressed, not the instant, so line-up with the start still
  // holds: 50 ms + 250 ms gives the 300'000 µs expected below.
  local.deviceCapturedAt = local.deviceCapturedAt->toLocal();
  builder.add(local);
  builder.add(bareRow(100));
  const auto rows = builder.build()->rows();

  const auto first = (*rows)[0];
  ASSERT_TRUE(first.deviceCapturedAt().has_value());
  EXPECT_EQ(first.deviceCapturedAt()->microsecondsSinceEpoch() - first.timestamp().microsecondsSinceEpoch(), 250'000);
  EXPECT_TRUE(first.deviceCapturedAt()->isUtc());
  EXPECT_EQ(first.deviceCapturedAtIsDeviceClock(), true);
  EXPECT_FALSE((*rows)[1].deviceCapturedAt()->isUtc());
  EXPECT_EQ((*rows)[1].deviceCapturedAt()->microsecondsSinceEpoch(), kStartMicros + 300'000);
  // A row without a capture time reads null for both the time and its clock flag, although the
  // columns exist for the other rows. This differs from gearReported, which reads false.
  EXPECT_EQ((*rows)[2].deviceCapturedAt(), std::nullopt);
  EXPECT_EQ((*rows)[2].deviceCapturedAtIsDeviceClock(), std::nullopt);
}

// A gap is a row without measured data. The flags gearReported and deviceCapturedAtIsDeviceClock
// do not count as data, but a gear, a capture time or a voltage does.
TEST(ObdSampleTable, GapRows) {
  ObdSampleTableBuilder builder;
  builder.add(bareRow(0));
  auto flagged = bareRow(50);
  flagged.gearReported = true;
  flagged.deviceCapturedAtIsDeviceClock = false;
  builder.add(flagged);
  auto geared = bareRow(100);
  geared.selectedGear = 3;
  builder.add(geared);
  auto captured = bareRow(150);
  // The capture time equals the row's timestamp, so its difference is zero; the row must still not
  // count as a gap.
  captured.deviceCapturedAt = DateTime::fromEpochMicroseconds(captured.timestamp.microsecondsSinceEpoch(), true);
  builder.add(captured);
  auto voltage = bareRow(200);
  voltage.batteryVoltage = 13.8;
  builder.add(voltage);
  const auto rows = builder.build()->rows();
  std::vector<bool> gaps;
  for (const auto& row : *rows) gaps.push_back(row.isGap());
  EXPECT_EQ(gaps, (std::vector<bool>{true, true, false, false, false}));
  // The row view and the stored sample it yields each answer isGap, and the two answers must
  // agree.
  for (const auto& row : *rows) EXPECT_EQ(row.isGap(), row.stored().isGap());
}

// Replacing the elapsed column must not shift the timestamps or capture times, even though rows
// are built with timestamps that follow the elapsed times. Order is judged anew from the
// replacement values.
TEST(ObdSampleTable, NewElapsedTimesKeepTimestampsAndMeasureOrder) {
  ObdSampleTableBuilder builder;
  for (std::int64_t t : {0, 50, 100}) {
    auto row = bareRow(t);
    row.deviceCapturedAt = DateTime::fromEpochMicroseconds(row.timestamp.microsecondsSinceEpoch() - 10'000, true);
    builder.add(row);
  }
  const auto table = builder.build();
  std::vector<DateTime> stamps, captures;
  for (const auto& row : *table->rows()) {
    stamps.push_back(row.timestamp());
    captures.push_back(*row.deviceCapturedAt());
  }

  struct Case {
    std::vector<std::int64_t> elapsed;
    bool inOrder;
  };
  // A step back from 50 to 40 breaks receipt order, while the repeated 50 does not: equal
  // neighbours are allowed. The last case moves each row by 10 ms and stays in order.
  for (const auto& c : {Case{{0, 50, 40}, false}, Case{{0, 50, 50}, true}, Case{{10, 60, 110}, true}}) {
    const auto moved = table->withElapsedMs(intColumn(c.elapsed));
    EXPECT_EQ(moved->isInReceiptOrder(), c.inOrder);
    for (std::size_t i = 0; i < 3; ++i) {
      const auto row = (*moved->rows())[i];
      EXPECT_EQ(row.elapsedMs(), c.elapsed[i]);
      EXPECT_EQ(row.timestamp(), stamps[i]);
      EXPECT_EQ(row.deviceCapturedAt(), captures[i]);
    }
    // Slicing keeps the old anchor apart from the new elapsed times.
    const auto tail = moved->slice(1, 3);
    // Row 1 of the slice is row 2 of the table, so it must pair the original third timestamp with
    // the new third elapsed time.
    EXPECT_EQ((*tail->rows())[1].timestamp(), stamps[2]);
    EXPECT_EQ((*tail->rows())[1].elapsedMs(), c.elapsed[2]);
  }
}

// A replacement column needs one entry per table row. The elapsed column is mandatory, so null is
// refused, whereas a null gear column is accepted and removes the gears.
TEST(ObdSampleTable, ReplacementColumnsMustFit) {
  ObdSampleTableBuilder builder;
  for (std::int64_t t : {0, 50, 100}) builder.add(bareRow(t));
  const auto table = builder.build();
  for (const auto& change : {std::function<void()>([&] {
                               table->withElapsedMs(intColumn({0, 50}));
                             }),
                             std::function<void()>([&] {
                               table->withSelectedGear(intColumn({1, 2}));
                             })}) {
    try {
      change();
      // FAIL leaves the test at once, so a change that does not throw ends the loop here.
      FAIL() << "expected a length error";
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()), "A column of 2 rows does not fit a table of 3.");
    }
  }

  EXPECT_THROW(table->withElapsedMs(nullptr), std::invalid_argument);

  const auto geared = table->withSelectedGear(intColumn({1, 2, 3}));
  EXPECT_EQ((*geared->rows())[2].selectedGear(), 3);
  // Replacing the gears leaves the elapsed column equal to that of the source table.
  EXPECT_EQ(geared->elapsedMsColumn(), table->elapsedMsColumn());
  EXPECT_EQ(geared->withSelectedGear(nullptr)->intColumn(ObdIntChannel::selectedGear), nullptr);
}

// Each field set here must come back through addSample and fields(). The first timestamp lies 125
// µs past elapsedMs × 1000, so it cannot be rebuilt from the elapsed time alone.
TEST(ObdSampleTable, AddSampleRoundTrips) {
  const TelemetrySampleFields full{
      .elapsedMs = 1250,
      .timestamp = DateTime::fromEpochMicroseconds(kStartMicros + 1'250'125, true),
      .speedKph = 143,
      .rpm = 6850,
      .throttlePositionPercent = 87.45,
      .acceleratorPedalPositionPercent = 92.5,
      .relativeThrottlePositionPercent = 80.0,
      .brakePositionPercent = 0.0,
      .coolantTemperatureCelsius = 94,
      .batteryVoltage = 13.92,
      .engineLoadPercent = 71.4,
      .intakeAirTemperatureCelsius = 31,
      .ambientAirTemperatureCelsius = 22,
      .oilTemperatureCelsius = 108,
      .fuelLevelPercent = 46.27,
      .fuelRateLitresPerHour = 38.6,
      .manifoldAbsolutePressureKpa = 182,
      .reportedManifoldRelativePressureKpa = 80.7,
      .barometricPressureKpa = 101.3,
      .massAirFlowGramsPerSecond = 212.37,
      .timingAdvanceDegrees = -4.5,
      .tyrePressureFlKpa = 231.0,
      .tyrePressureFrKpa = 229.5,
      .tyrePressureRlKpa = 220.25,
      .tyrePressureRrKpa = 221.0,
      .tyreTemperatureFlCelsius = 78.4,
      .tyreTemperatureFrCelsius = 81.2,
      .tyreTemperatureRlCelsius = 70.0,
      .tyreTemperatureRrCelsius = 69.9,
      .selectedGear = 4,
      .gearReported = true,
      .deviceCapturedAtIsDeviceClock = true,
      .deviceCapturedAt = DateTime::fromEpochMicroseconds(kStartMicros + 1'200'000, true),
  };
  // gearReported is set to false on purpose: the full row creates that column, so an unset value
  // would read back as false and the comparison of fields would fail.
  const TelemetrySampleFields sparse{.elapsedMs = 1300,
                                     .timestamp = DateTime::fromEpochMicroseconds(kStartMicros + 1'300'000, true),
                                     .rpm = 6900,
                                     .gearReported = false};
  ObdSampleTableBuilder builder;
  builder.addSample(SessionTelemetrySample(full));
  builder.addSample(SessionTelemetrySample(sparse));
  const auto rows = builder.build()->rows();
  EXPECT_EQ((*rows)[0].fields(), full);
  EXPECT_EQ((*rows)[1].fields(), sparse);
  EXPECT_EQ((*rows)[1].deviceCapturedAt(), std::nullopt);
}

TEST(ObdSampleTable, TimeRangesAndReadOnlyRows) {
  ObdSampleTableBuilder builder;
  for (std::int64_t t : {0, 50, 50, 100, 150}) builder.add(bareRow(t));
  const auto table = builder.build();
  EXPECT_EQ(table->lowerBoundElapsed(50), 1u);
  // The end is exclusive: both rows at 50 and the one at 100 are in, and the row at 150 is out,
  // which gives rows 1 up to 4.
  EXPECT_EQ(table->rowRangeBetween(50, 150), (SampleRowRange{1, 4}));
  EXPECT_THROW(table->slice(2, 6), std::out_of_range);

  const auto rows = table->rows();
  EXPECT_EQ(rows, table->rows());
  static_assert(!testing::ChangeableList<TelemetrySampleList, SessionTelemetrySample>);
  static_assert(!testing::ChangeableList<ObdTableRows, SessionTelemetrySample>);
  EXPECT_THROW((*rows)[5], std::out_of_range);
  EXPECT_EQ((*rows)[1], (*rows)[1]);
  // Rows 1 and 2 were added with identical fields, yet they are unequal, so equality of table rows
  // does not rest on their field values.
  EXPECT_NE((*rows)[1], (*rows)[2]);

  // The range lookup needs elapsed times in order; after 100 comes 50 here, so it answers null
  // instead of a range.
  ObdSampleTableBuilder unordered;
  for (std::int64_t t : {0, 100, 50}) unordered.add(bareRow(t));
  EXPECT_EQ(unordered.build()->rowRangeBetween(0, 200), std::nullopt);
}

// An empty builder still yields a table whose elapsed and heart-rate columns exist with zero rows,
// so callers need no null check for those. The optional contact column is null when no row sets
// it.
TEST(HeartRateSampleTable, EmptyAndContactlessTables) {
  const auto empty = HeartRateSampleTableBuilder().build();
  EXPECT_EQ(empty->rowCount(), 0u);
  EXPECT_EQ(empty->parts().elapsedMs->rowCount(), 0u);
  EXPECT_EQ(empty->extras().heartRateBpm->rowCount(), 0u);
  EXPECT_TRUE(empty->rows()->empty());

  HeartRateSampleTableBuilder builder;
  builder.add({.elapsedMs = 0, .timestamp = DateTime::fromEpochMicroseconds(kStartMicros, true), .heartRateBpm = 142});
  builder.add({.elapsedMs = 1000,
               .timestamp = DateTime::fromEpochMicroseconds(kStartMicros + 1'000'000, true),
               .heartRateBpm = 151});
  const auto table = builder.build();
  EXPECT_EQ(table->extras().sensorContact, nullptr);
  const auto rows = table->rows();
  EXPECT_EQ((*rows)[1].heartRateBpm(), 151);
  EXPECT_EQ((*rows)[1].sensorContactDetected(), std::nullopt);
  EXPECT_EQ((*rows)[1].timestamp(), DateTime::fromEpochMicroseconds(kStartMicros + 1'000'000, true));
}

TEST(HeartRateSampleTable, RowsReadBackAndStayReadOnly) {
  HeartRateSampleTableBuilder builder;
  builder.add({.elapsedMs = 0,
               .timestamp = DateTime::fromEpochMicroseconds(kStartMicros, true),
               .heartRateBpm = 98,
               .sensorContactDetected = true});
  builder.add({.elapsedMs = 500,
               .timestamp = DateTime::fromEpochMicroseconds(kStartMicros + 500'000, true),
               .heartRateBpm = 101,
               .sensorContactDetected = false});
  builder.add({.elapsedMs = 1000,
               .timestamp = DateTime::fromEpochMicroseconds(kStartMicros + 1'000'000, true),
               .heartRateBpm = 103});
  const auto rows = builder.build()->rows();
  EXPECT_EQ((*rows)[0].sensorContactDetected(), true);
  EXPECT_EQ((*rows)[1].sensorContactDetected(), false);
  EXPECT_EQ((*rows)[2].sensorContactDetected(), std::nullopt);

  // copyWith detaches the row from the table: the copy carries the new times and keeps the heart
  // rate and contact state of row 1.
  const auto moved = (*rows)[1].copyWith(700, DateTime::utc(2024, 6, 1, 10, 0, 0, 700));
  EXPECT_FALSE(moved.isTableRow());
  EXPECT_EQ(moved.elapsedMs(), 700);
  EXPECT_EQ(moved.heartRateBpm(), 101);
  EXPECT_EQ(moved.sensorContactDetected(), false);

  // Checked while compiling: neither the list type nor the table's own row list may satisfy
  // ChangeableList for its samples.
  static_assert(!testing::ChangeableList<HeartRateSampleList, SessionHeartRateSample>);
  static_assert(!testing::ChangeableList<HeartRateTableRows, SessionHeartRateSample>);
  EXPECT_EQ(rows->size(), 3u);
  EXPECT_THROW((*rows)[3], std::out_of_range);
}

}  // namespace
}  // namespace quorvane::samples
