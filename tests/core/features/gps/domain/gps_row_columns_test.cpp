/*
 * Checks that reading GPS rows as whole columns gives the same values as reading the rows, and
 * that a memo kept across several column views reuses a column only while it is the same stored
 * column. The tables come from a builder fed row by row, and changed speeds come from withVelocity
 * on a table or on single rows. The memo test is one running sequence: each step reads through the
 * memo the step before left behind, so the order of its steps matters.
 */
#include "core/features/gps/domain/gps_row_columns.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/features/samples/domain/gps_sample_table_builder.h"
#include "core/features/samples/domain/sample_double_column_builder.h"

namespace quorvane::gps {
namespace {

using samples::GpsDoubleChannel;
using samples::SessionGpsSample;

// Whole-column reads agree with reading row by row, for every storage form.
TEST(GpsRowColumnsTest, ColumnReadsMatchRowReads) {
  // The inputs hold what a compact storage form could lose: gaps, a negative zero, a long
  // fraction, 1e300 (beyond float range), NaN and the smallest 64-bit integer.
  const std::vector<std::optional<double>> speeds{1.5, -0.0, std::nullopt, 12.25, -3.0};
  const std::vector<std::optional<double>> headings{std::nullopt, 359.1234567, 1e300, -0.0,
                                                    std::numeric_limits<double>::quiet_NaN()};
  const std::vector<std::optional<std::int64_t>> weeks{std::nullopt, 604799999, 5, std::nullopt,
                                                       std::numeric_limits<std::int64_t>::min()};
  samples::GpsSampleTableBuilder builder;
  for (std::size_t i = 0; i < speeds.size(); ++i) {
    samples::GpsSampleFields row;
    row.elapsedMs = static_cast<std::int64_t>(i) * 40 - 80;
    row.timestamp = DateTime::fromEpochMicroseconds(static_cast<std::int64_t>(i) * 40000, true);
    row.speedKph = speeds[i];
    row.headingDegrees = headings[i];
    row.gpsWeekTimeMs = weeks[i];
    builder.add(row);
  }
  const auto table = builder.build();
  const GpsRowColumns columns(*table->rows());
  ASSERT_EQ(columns.table(), table.get());
  const auto speed = columns.doubles(samples::GpsDoubleChannel::speedKph);
  const auto heading = columns.doubles(samples::GpsDoubleChannel::headingDegrees);
  const auto week = columns.gpsWeekTimeMs();
  const auto elapsed = columns.elapsedMs();
  // A channel that no row set still reads as one nullopt per row, while the fresh-fix column is
  // empty, so its length must not be taken as the row count.
  EXPECT_TRUE(columns.doubles(samples::GpsDoubleChannel::latitude) == std::vector<std::optional<double>>(5));
  EXPECT_TRUE(columns.freshPositionFix().empty());
  for (std::size_t i = 0; i < speeds.size(); ++i) {
    const samples::SessionGpsSample row = (*table->rows())[i];
    ASSERT_EQ(speed[i].has_value(), row.speedKph().has_value()) << i;
    if (speed[i]) {
      EXPECT_EQ(*speed[i], *row.speedKph());
      // -0.0 equals 0.0, so the comparison above would not notice a lost sign.
      EXPECT_EQ(std::signbit(*speed[i]), std::signbit(*row.speedKph()));
    }
    ASSERT_EQ(heading[i].has_value(), row.headingDegrees().has_value()) << i;
    // NaN is unequal to itself, so row 4 is left out here and checked after the loop.
    if (heading[i] && !std::isnan(*heading[i])) {
      EXPECT_EQ(*heading[i], *row.headingDegrees());
    }
    EXPECT_EQ(week[i], row.gpsWeekTimeMs()) << i;
    EXPECT_EQ(elapsed[i], row.elapsedMs());
  }
  EXPECT_TRUE(heading[4].has_value() && std::isnan(*heading[4]));
}

// Adds one row per speed; latitudes is read with the same index and must be at least as long.
samples::GpsSampleTable::Ptr tableOf(const std::vector<double>& latitudes, const std::vector<double>& speeds) {
  samples::GpsSampleTableBuilder builder;
  for (std::size_t i = 0; i < speeds.size(); ++i) {
    samples::GpsSampleFields row;
    row.elapsedMs = static_cast<std::int64_t>(i) * 40;
    row.timestamp = DateTime::fromEpochMicroseconds(static_cast<std::int64_t>(i) * 40000, true);
    row.latitude = latitudes[i];
    row.longitude = 8.5;
    row.speedKph = speeds[i];
    row.gpsWeekTimeMs = 1000 + static_cast<std::int64_t>(i) * 40;
    builder.add(row);
  }
  return builder.build();
}

std::vector<std::optional<double>> optionals(const std::vector<double>& values) {
  return {values.begin(), values.end()};
}

// A memo read always gives what the rows hold now: a column a later table replaced, a different table and
// rows that are not a table's are read again; only the very same column is reused.
TEST(GpsRowColumnsTest, MemoFollowsTheColumnsBehindTheRows) {
  const auto first = tableOf({47.0, 47.0, 47.1}, {10, 20, 30});
  GpsColumnMemo memo;
  const GpsRowColumns firstColumns(*first->rows());
  EXPECT_EQ(memo.doubles(firstColumns, GpsDoubleChannel::speedKph), optionals({10, 20, 30}));
  // This address is only compared later, never read through: the same address means the memo kept
  // its column.
  const std::optional<double>* latitudesRead = memo.doubles(firstColumns, GpsDoubleChannel::latitude).data();
  EXPECT_EQ(memo.positionFixFlags(firstColumns), firstColumns.positionFixFlags());

  // New speeds, the same positions: the speeds are read again, the latitudes are not.
  samples::SampleDoubleColumnBuilder speeds(3);
  for (double v : {11.0, 21.0, 31.0}) speeds.add(v);
  const auto moved = first->withVelocity(speeds.build(), first->doubleColumn(GpsDoubleChannel::headingDegrees));
  const GpsRowColumns movedColumns(*moved->rows());
  EXPECT_EQ(memo.doubles(movedColumns, GpsDoubleChannel::speedKph), optionals({11, 21, 31}));
  EXPECT_EQ(memo.doubles(movedColumns, GpsDoubleChannel::latitude).data(), latitudesRead);
  // Week times 1000, 1040 and 1080 count from the first row, giving 0, 40 and 80.
  EXPECT_EQ(memo.workingTimesMs(movedColumns), (std::vector<double>{0, 40, 80}));

  // Another table with equal sizes and other positions.
  const auto other = tableOf({47.0, 47.2, 47.2}, {10, 20, 30});
  const GpsRowColumns otherColumns(*other->rows());
  EXPECT_EQ(memo.doubles(otherColumns, GpsDoubleChannel::latitude), optionals({47.0, 47.2, 47.2}));
  EXPECT_EQ(memo.positionFixFlags(otherColumns), otherColumns.positionFixFlags());
  // The latitude changes at row 2 in the first table and at row 1 in this one, so flags kept from
  // the first would be wrong here.
  EXPECT_NE(memo.positionFixFlags(otherColumns), GpsRowColumns(*first->rows()).positionFixFlags());

  // Plain row lists of one size are told apart.
  for (double speed : {5.0, 6.0}) {
    std::vector<SessionGpsSample> rows;
    // On a row the speed is the second argument; on a table, as above, the speed column comes
    // first.
    for (std::size_t i = 0; i < 3; ++i) rows.push_back((*first->rows())[i].withVelocity(std::nullopt, speed));
    // Each list goes out of scope after its pass, so the next may get the same address and size; a
    // memo that compared just those could return 5 for 6.
    const auto list = samples::StoredSampleList<SessionGpsSample>::of(std::move(rows));
    EXPECT_EQ(memo.doubles(GpsRowColumns(*list), GpsDoubleChannel::speedKph), optionals({speed, speed, speed}));
  }
}

}  // namespace
}  // namespace quorvane::gps
