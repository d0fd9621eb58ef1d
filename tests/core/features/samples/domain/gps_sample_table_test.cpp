/*
 * Builds small GPS sample tables and checks what can be read back from them through row views,
 * column views, time-range searches, slices and modified copies. Most tests go through one path:
 * sample fields enter a builder, build() returns a shared table, and rows() gives a list whose
 * elements read from that table's columns. Much of the checking compares pointers rather than
 * values, because sharing is part of the contract: an unchanged column, and in some cases a whole
 * list or table, must come back as the same object. Absent data has its own form, a null column
 * pointer for the table and nullopt for a single row.
 */
#include "core/features/samples/domain/gps_sample_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "core/features/samples/domain/gps_sample_rows.h"
#include "core/features/samples/domain/gps_sample_table_builder.h"
#include "core/features/samples/domain/sample_double_column_builder.h"
#include "tests/support/changeable_list.h"
#include "tests/support/sample_tables.h"

namespace quorvane::samples {
namespace {

constexpr std::int64_t kStartMicros = 1'717'236'000'000'000;  // 2024-06-01T10:00:00Z

// The extra 250 microseconds give each timestamp a part that whole milliseconds cannot hold, so a
// table that rebuilt timestamps from elapsedMs alone would fail. For example, elapsedMs 40 gives
// kStartMicros + 40'250. Latitude grows with elapsedMs so that rows at different times also differ
// in position.
GpsSampleFields rowAt(std::int64_t elapsedMs, bool positioned = true) {
  GpsSampleFields row{.elapsedMs = elapsedMs,
                      .timestamp = DateTime::fromEpochMicroseconds(kStartMicros + elapsedMs * 1000 + 250, true)};
  if (positioned) {
    row.latitude = 50.4372 + static_cast<double>(elapsedMs) * 1e-7;
    row.longitude = 5.9714;
  }
  return row;
}

// An empty positioned list means that every row gets coordinates. Otherwise it needs at least as
// many entries as elapsed, because positioned[i] is read without a bounds check.
GpsSampleTable::Ptr tableOf(const std::vector<std::int64_t>& elapsed, const std::vector<bool>& positioned = {}) {
  GpsSampleTableBuilder builder;
  for (std::size_t i = 0; i < elapsed.size(); ++i) {
    builder.add(rowAt(elapsed[i], positioned.empty() || positioned[i]));
  }
  return builder.build();
}

std::vector<std::int64_t> elapsedOf(const GpsSampleList& rows) {
  std::vector<std::int64_t> values;
  for (const auto& row : rows) values.push_back(row.elapsedMs());
  return values;
}

// Makes a column without nulls, holding one repeated value. The row count matters as much as the
// value, since the table compares it with its own.
SampleDoubleColumn::Ptr realColumn(std::size_t rows, double value) {
  SampleDoubleColumnBuilder builder;
  for (std::size_t i = 0; i < rows; ++i) builder.add(value);
  return builder.build();
}

TEST(GpsSampleTable, EmptyBuilderMakesAnEmptyTable) {
  const auto table = GpsSampleTableBuilder().build();
  EXPECT_EQ(table->rowCount(), 0u);
  EXPECT_TRUE(table->isInReceiptOrder());
  EXPECT_EQ(table->deliveryLagMs(), 0);
  EXPECT_EQ(table->elapsedMsColumn()->rowCount(), 0u);
  EXPECT_EQ(table->parts().timestamps->rowCount(), 0u);
  // A channel that never received a value has no column at all, rather than a column of zero rows.
  // The elapsed time and timestamp columns exist even in an empty table.
  for (const auto& column : table->parts().doubles) EXPECT_EQ(column, nullptr);
  for (const auto& column : table->parts().ints) EXPECT_EQ(column, nullptr);
  EXPECT_EQ(table->parts().timestampIsLocal, nullptr);
  EXPECT_EQ(table->extras().deliveryLagColumn, nullptr);
  EXPECT_EQ(table->customFields(), nullptr);

  const auto rows = table->rows();
  EXPECT_TRUE(rows->empty());
  // Asking twice gives the same list object, so callers may compare row lists by pointer. With
  // nothing to filter, the two helpers below also hand back their input.
  EXPECT_EQ(rows, table->rows());
  EXPECT_EQ(positionedGpsRows(rows), rows);
  EXPECT_EQ(gpsRowsAroundSpan(rows, 0, 1000), rows);
}

TEST(GpsSampleTable, RowViewsReadBackEveryField) {
  // The values are picked to expose lossy storage: negative integers, high bits in the flag
  // fields, a false flag and a zero correction age that must not turn into null, a tiny 1e-9, and
  // a timestamp whose last 567 microseconds do not follow from elapsedMs.
  const GpsSampleFields original{
      .elapsedMs = 1234,
      .timestamp = DateTime::fromEpochMicroseconds(kStartMicros + 1'234'567, true),
      .gpsWeekTimeMs = 381'600'000,
      .timeAccuracyNanoseconds = 25,
      .utcNanoseconds = -120'000,
      .validityFlags = 0x37,
      .fixStatus = 3,
      .fixStatusFlags = 0x81,
      .dateTimeFlags = 0xe0,
      .satelliteCount = 17,
      .latitude = 50.4372171,
      .longitude = 5.9714123,
      .altitudeMetres = 401.25,
      .wgsAltitudeMetres = 448.9,
      .verticalAccuracyMetres = 1.2,
      .speedKph = 187.34,
      .headingDegrees = 271.5,
      .horizontalAccuracyMetres = 0.8,
      .speedAccuracyKph = 0.43,
      .headingAccuracyDegrees = 1.75,
      .positionDilutionOfPrecision = 0.9,
      .latLonFlags = 2,
      .differentialCorrectionAge = 0,
      .accelerationXMetresPerSecondSquared = -9.81,
      .accelerationYMetresPerSecondSquared = 14.2,
      .accelerationZMetresPerSecondSquared = 0.0123,
      .rotationRateXDegreesPerSecond = -0.0,
      .rotationRateYDegreesPerSecond = 1e-9,
      .rotationRateZDegreesPerSecond = 35.125,
      .isFreshPositionFix = false,
      .customFields = {{"import.differential", true}, {"note", std::string("pit")}},
      .deliveryLagMs = 85,
  };
  GpsSampleTableBuilder builder;
  builder.addSample(SessionGpsSample(original));
  // A nearly bare second row puts nulls into the columns the first row created. Its lag of 0 also
  // differs from the 85 above, which makes the table store lags per row.
  builder.add(rowAt(1300, false));
  const auto table = builder.build();

  const auto row = (*table->rows())[0];
  EXPECT_TRUE(row.isTableRow());
  EXPECT_EQ(row.fields(), original);
  EXPECT_EQ(row.stored().fields(), original);
  // Negative zero compares equal to zero, so the field comparisons above would not notice a lost
  // sign; the sign bit has to be read directly.
  EXPECT_TRUE(std::signbit(*row.rotationRateXDegreesPerSecond()));

  const auto plain = (*table->rows())[1];
  EXPECT_EQ(plain.latitude(), std::nullopt);
  EXPECT_EQ(plain.satelliteCount(), std::nullopt);
  EXPECT_EQ(plain.isFreshPositionFix(), std::nullopt);
  EXPECT_TRUE(plain.customFields().empty());
  EXPECT_EQ(plain.deliveryLagMs(), 0);  // per-row lags: 85 then 0
  EXPECT_EQ(plain.timestamp().microsecondsSinceEpoch(), kStartMicros + 1'300'250);
}

TEST(GpsSampleTable, ColumnViewsReadTheTableValues) {
  const auto table = tableOf({0, 40, 80}, {true, false, true});
  const auto latitude = table->column(GpsDoubleChannel::latitude);
  const auto speed = table->column(GpsDoubleChannel::speedKph);  // no column: every row null
  const auto weekTime = table->column(GpsIntChannel::gpsWeekTimeMs);
  const auto elapsed = table->elapsedMsView();
  // A column view converts to true when the table has that column. Indexing a view without a
  // column is still allowed and yields nullopt, so readers can loop over rows without testing the
  // view first.
  EXPECT_TRUE(latitude);
  EXPECT_FALSE(speed);
  for (std::size_t i = 0; i < table->rowCount(); ++i) {
    EXPECT_EQ(latitude[i], table->latitudeAt(i)) << i;
    EXPECT_EQ(speed[i], std::nullopt) << i;
    EXPECT_EQ(weekTime[i], std::nullopt) << i;
    EXPECT_EQ(elapsed[i], table->elapsedMsAt(i)) << i;
  }
  EXPECT_EQ(latitude[1], std::nullopt);
}

// Equal neighbouring times still count as receipt order. The lower bound of 100 is row 1, the
// first of the two duplicates; a search starting at row 2 gives 2, and a time past the end gives
// 4, the row count.
TEST(GpsSampleTable, BinarySearchOnElapsedTime) {
  const auto table = tableOf({0, 100, 100, 200});
  EXPECT_TRUE(table->isInReceiptOrder());
  EXPECT_EQ(table->lowerBoundElapsed(100), 1u);
  EXPECT_EQ(table->lowerBoundElapsed(100, 2), 2u);
  EXPECT_EQ(table->lowerBoundElapsed(500), 4u);
  // Ranges are half-open in both time and rows: 100 to 200 takes rows 1 and 2 and leaves out row 3
  // at 200. A reversed span gives an empty range at the lower bound of its start, here {3, 3}, and
  // not a range whose end lies before its start.
  EXPECT_EQ(table->rowRangeBetween(100, 200), (SampleRowRange{1, 3}));
  EXPECT_EQ(table->rowRangeBetween(200, 100), (SampleRowRange{3, 3}));
  EXPECT_EQ(elapsedOf(*gpsRowsBetween(table->rows(), 100, 201)), (std::vector<std::int64_t>{100, 100, 200}));
}

TEST(GpsSampleTable, OutOfOrderRowsFallBackToAScan) {
  const auto table = tableOf({0, 200, 100});
  EXPECT_FALSE(table->isInReceiptOrder());
  // Unsorted times have no single row range for a time span, so the answer is nullopt and the
  // caller must scan. The scan below keeps table order, which is why 200 comes before 100.
  EXPECT_EQ(table->rowRangeBetween(0, 300), std::nullopt);
  EXPECT_EQ(elapsedOf(*gpsRowsBetween(table->rows(), 100, 201)), (std::vector<std::int64_t>{200, 100}));
}

TEST(GpsSampleTable, RowsBetweenAlwaysMakesANewList) {
  const auto rows = tableOf({0, 100, 200})->rows();
  EXPECT_TRUE(gpsRowsBetween(rows, 200, 100)->empty());
  EXPECT_TRUE(gpsRowsBetween(rows, 100, 100)->empty());
  const auto all = gpsRowsBetween(rows, -1000, 1000);
  // Even a span covering the whole table gives a separate list object, unlike positionedGpsRows,
  // which may return its input. The elements still compare equal, as they view the same row of the
  // same table.
  EXPECT_NE(all, rows);
  EXPECT_EQ(elapsedOf(*all), (std::vector<std::int64_t>{0, 100, 200}));
  EXPECT_EQ((*all)[1], (*rows)[1]);

  // A plain list gets the same answer by scanning.
  std::vector<SessionGpsSample> stored;
  for (const auto& row : *rows) stored.push_back(row.stored());
  const auto plain = StoredSampleList<SessionGpsSample>::of(stored);
  EXPECT_EQ(elapsedOf(*gpsRowsBetween(plain, 100, 200)), (std::vector<std::int64_t>{100}));
}

TEST(GpsSampleTable, DeliveryLagIsPerRowOnlyWhenRowsDiffer) {
  // Builds one row per lag at 40, 80, 120 ms and so on, so that the lag is the value under test.
  auto withLags = [](std::vector<std::int64_t> lags) {
    GpsSampleTableBuilder builder;
    std::int64_t elapsed = 0;
    for (auto lag : lags) {
      auto row = rowAt(elapsed += 40);
      row.deliveryLagMs = lag;
      builder.add(row);
    }
    return builder.build();
  };
  auto lagsOf = [](const GpsSampleTable& table) {
    std::vector<std::int64_t> lags;
    for (const auto& row : *table.rows()) lags.push_back(row.deliveryLagMs());
    return lags;
  };

  // When the rows agree, a single table-wide number is enough and no lag column is made. Setting
  // the lag the table already has returns the same table, without a copy.
  const auto uniform = withLags({0, 0, 0});
  EXPECT_EQ(uniform->deliveryLagMs(), 0);
  EXPECT_EQ(uniform->extras().deliveryLagColumn, nullptr);
  EXPECT_EQ(uniform->withDeliveryLag(0), uniform);

  // Once a column exists, the table-wide value is the first row's lag and does not speak for the
  // other rows, here 40 although the last row has 55.
  const auto varying = withLags({40, 40, 55});
  EXPECT_EQ(varying->deliveryLagMs(), 40);
  ASSERT_NE(varying->extras().deliveryLagColumn, nullptr);
  EXPECT_EQ(lagsOf(*varying), (std::vector<std::int64_t>{40, 40, 55}));

  // For the varying table, 40 already equals deliveryLagMs(), yet a new table is required because
  // the third row still holds 55. A shortcut that compared just the table-wide number would leave
  // that row wrong. The latitude column is shared, not copied.
  for (const auto& table : {uniform, varying}) {
    const auto lagged = table->withDeliveryLag(40);
    EXPECT_NE(lagged, table);
    EXPECT_EQ(lagsOf(*lagged), (std::vector<std::int64_t>{40, 40, 40}));
    EXPECT_EQ(lagged->doubleColumn(GpsDoubleChannel::latitude), table->doubleColumn(GpsDoubleChannel::latitude));
  }
}

TEST(GpsSampleTable, ColumnDirectFillingBuildsTheTableRowsBuild) {
  std::vector<GpsSampleFields> rows;
  for (std::int64_t i = 0; i < 40; ++i) {
    // Row 30 jumps back to 500 ms after row 29 at 1160 ms, which breaks receipt order. Rows 3, 10,
    // 17, 24, 31 and 38 have no position.
    GpsSampleFields row = rowAt(i == 30 ? 500 : i * 40, i % 7 != 3);
    if (i % 5 == 0) row.speedKph = 100.0 + static_cast<double>(i) * 0.25;
    // This channel first appears at row 20, so its column must be filled with 20 leading nulls to
    // keep later values on their own rows.
    if (i >= 20) row.satelliteCount = 9 + i % 3;
    // The one local timestamp falls in the middle, so the local marker must also be filled in for
    // the rows before it.
    if (i == 12) row.timestamp = DateTime::fromEpochMicroseconds(kStartMicros + 480'000, false);
    if (i == 17) row.customFields = {{"note", std::string("pit")}};
    // Covers the three states of the flag: null on even rows, true on rows 1, 5, 9 and so on,
    // false on rows 3, 7, 11 and so on.
    if (i % 2 == 1) row.isFreshPositionFix = i % 4 == 1;
    // The lag changes at row 25, so the builder has to turn one shared value into a column and
    // give the first 25 rows their 40.
    row.deliveryLagMs = i < 25 ? 40 : 55;
    rows.push_back(row);
  }
  GpsSampleTableBuilder byRow(rows.size());
  GpsSampleTableBuilder byColumn(rows.size());
  // The loop variable is a copy on purpose: its custom fields are moved out at the end of the
  // body, while rows must stay whole for the final comparison. The row-wise add has to come before
  // that move.
  for (auto row : rows) {
    byRow.add(row);
    byColumn.startRow(row.elapsedMs, row.timestamp);
    // Only the channels a row has; finishRow adds null to the rest.
    if (row.latitude) byColumn.column(GpsDoubleChannel::latitude).add(row.latitude);
    if (row.longitude) byColumn.column(GpsDoubleChannel::longitude).add(row.longitude);
    if (row.speedKph) byColumn.column(GpsDoubleChannel::speedKph).add(row.speedKph);
    if (row.satelliteCount) byColumn.column(GpsIntChannel::satelliteCount).add(row.satelliteCount);
    byColumn.finishRow(row.isFreshPositionFix, row.deliveryLagMs, std::move(row.customFields));
  }
  const auto expected = byRow.build();
  const auto table = byColumn.build();
  ASSERT_EQ(table->rowCount(), expected->rowCount());
  EXPECT_EQ(table->isInReceiptOrder(), expected->isInReceiptOrder());
  EXPECT_FALSE(table->isInReceiptOrder());
  // Comparing which columns exist catches a builder that creates a column full of nulls; the row
  // comparison below would read the same nullopt either way.
  for (std::size_t c = 0; c < table->parts().doubles.size(); ++c) {
    EXPECT_EQ(table->parts().doubles[c] == nullptr, expected->parts().doubles[c] == nullptr) << c;
  }
  for (std::size_t c = 0; c < table->parts().ints.size(); ++c) {
    EXPECT_EQ(table->parts().ints[c] == nullptr, expected->parts().ints[c] == nullptr) << c;
  }
  ASSERT_NE(table->extras().deliveryLagColumn, nullptr);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ((*table->rows())[i].fields(), (*expected->rows())[i].fields()) << i;
    EXPECT_EQ((*table->rows())[i].fields(), rows[i]) << i;
  }
}

// Changing a timestamp to local alters how it is presented, not the instant, so the microseconds
// must stay the same. A table whose timestamps are all UTC carries no marker column, as the last
// check shows.
TEST(GpsSampleTable, LocalTimestampsAreMarkedPerRow) {
  GpsSampleTableBuilder builder;
  builder.add(rowAt(0));
  auto local = rowAt(40);
  local.timestamp = local.timestamp.toLocal();
  builder.add(local);
  builder.add(rowAt(80));
  const auto rows = builder.build()->rows();
  EXPECT_TRUE((*rows)[0].timestamp().isUtc());
  EXPECT_FALSE((*rows)[1].timestamp().isUtc());
  EXPECT_EQ((*rows)[1].timestamp().microsecondsSinceEpoch(), kStartMicros + 40'250);
  EXPECT_TRUE((*rows)[2].timestamp().isUtc());

  EXPECT_EQ(tableOf({0, 40})->parts().timestampIsLocal, nullptr);
}

// The with... calls leave the source table as it was and return a new one. Columns that are not
// replaced keep their pointer, so changing one channel does not duplicate the rest.
TEST(GpsSampleTable, CopiesShareColumnsAndKeepTimestamps) {
  const auto table = tableOf({0, 40, 80, 120, 160});
  auto timestampsOf = [](const GpsSampleTable& t) {
    std::vector<std::int64_t> micros;
    for (std::size_t i = 0; i < t.rowCount(); ++i) micros.push_back(t.timestampMicrosAt(i));
    return micros;
  };
  const auto before = timestampsOf(*table);

  const auto speed = realColumn(5, 88.5);
  const auto moving = table->withVelocity(speed, nullptr);
  EXPECT_EQ(moving->doubleColumn(GpsDoubleChannel::speedKph), speed);
  EXPECT_EQ(moving->doubleColumn(GpsDoubleChannel::headingDegrees), nullptr);
  EXPECT_EQ(moving->doubleColumn(GpsDoubleChannel::latitude), table->doubleColumn(GpsDoubleChannel::latitude));
  EXPECT_EQ(moving->elapsedMsColumn(), table->elapsedMsColumn());
  EXPECT_EQ(timestampsOf(*moving), before);
  EXPECT_EQ((*moving->rows())[3].speedKph(), 88.5);
  EXPECT_EQ((*table->rows())[3].speedKph(), std::nullopt);

  const auto accel = table->withDerivedAcceleration(realColumn(5, -3.5), realColumn(5, 12.25));
  EXPECT_EQ(accel->accelerationXAt(4), -3.5);
  EXPECT_EQ((*accel->rows())[4].accelerationYMetresPerSecondSquared(), 12.25);

  // The axis is built for 5 rows to match the table; a different count is refused.
  const auto axis = std::make_shared<const samples::GpsSessionAxis>(5, nullptr, nullptr);
  const auto withAxis = table->withSessionAxis(axis);
  EXPECT_EQ(withAxis->sessionAxis(), axis);
  EXPECT_EQ(timestampsOf(*withAxis), before);

  // The slice takes rows 2, 3 and 4. Its elapsed column is a new anchor for its timestamps, which
  // must still give the original microseconds, and the session axis is cut to the same 3 rows.
  const auto tail = withAxis->slice(2, 5);
  EXPECT_EQ(timestampsOf(*tail), std::vector<std::int64_t>(before.begin() + 2, before.end()));
  EXPECT_EQ(tail->parts().timestampAnchor, tail->elapsedMsColumn());
  ASSERT_NE(tail->sessionAxis(), nullptr);
  EXPECT_EQ(tail->sessionAxis()->rowCount(), 3u);
}

TEST(GpsSampleTable, ColumnsOfAnotherLengthAreRefused) {
  const auto table = tableOf({0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
  try {
    table->withVelocity(realColumn(9, 1.0), nullptr);
    // Reached when no exception was thrown; without it, a call that accepted the short column
    // would pass unnoticed.
    FAIL() << "expected a length error";
  } catch (const std::invalid_argument& e) {
    EXPECT_EQ(std::string(e.what()), "A column of 9 rows does not fit a table of 10.");
  }
  // A column that is too long is refused like one that is too short, and the check covers the
  // second argument as well as the first.
  EXPECT_THROW(table->withVelocity(nullptr, realColumn(11, 1.0)), std::invalid_argument);
  EXPECT_THROW(table->withDerivedAcceleration(realColumn(3, 1.0), nullptr), std::invalid_argument);
  EXPECT_THROW(table->withSessionAxis(std::make_shared<const samples::GpsSessionAxis>(9, nullptr, nullptr)),
               std::invalid_argument);
}

TEST(GpsSampleTable, SliceCarriesCustomFieldsOfItsRows) {
  GpsSampleTableBuilder builder;
  for (int i = 0; i < 7; ++i) {
    auto row = rowAt(i * 40);
    if (i == 2 || i == 5) row.customFields = {{"row", std::int64_t{i}}};
    builder.add(row);
  }
  const auto table = builder.build();
  EXPECT_EQ(table->customFields()->size(), 2u);
  EXPECT_TRUE((*table->rows())[3].customFields().empty());

  // Custom fields are kept by row index, so a slice must drop those outside it and renumber the
  // rest: row 5 becomes row 2 of the slice starting at 3, and row 2 falls away.
  const auto middle = table->slice(3, 6);
  ASSERT_NE(middle->customFields(), nullptr);
  EXPECT_EQ(middle->customFields()->size(), 1u);
  EXPECT_EQ((*middle->rows())[2].customFields(), (SampleCustomFields{{"row", std::int64_t{5}}}));
  EXPECT_TRUE((*middle->rows())[0].customFields().empty());
  // Rows 0 and 1 have no custom fields, so the result is a null pointer rather than an empty map.
  EXPECT_EQ(table->slice(0, 2)->customFields(), nullptr);

  // A start equal to the row count is valid and gives an empty table. A reversed range or an end
  // past the last row throws instead of being clamped.
  EXPECT_EQ(table->slice(7, 7)->rowCount(), 0u);
  EXPECT_THROW(table->slice(5, 4), std::out_of_range);
  EXPECT_THROW(table->slice(0, 8), std::out_of_range);
}

TEST(GpsSampleTable, RowListsAreReadOnly) {
  const auto table = tableOf({0, 40, 80});
  const auto rows = table->rows();
  // Loaded rows offer no change at all; only a list the caller owns does.
  static_assert(!testing::ChangeableList<GpsSampleList, SessionGpsSample>);
  // These checks run at compile time, so giving a table-backed list a changing operation stops the
  // build rather than failing a test.
  static_assert(!testing::ChangeableList<GpsTableRows, SessionGpsSample>);
  static_assert(!testing::ChangeableList<GpsTableRowSubset, SessionGpsSample>);
  static_assert(testing::ChangeableList<StoredSampleList<SessionGpsSample>, SessionGpsSample>);

  EXPECT_EQ(elapsedOf(*rows), (std::vector<std::int64_t>{0, 40, 80}));
  try {
    (*rows)[3];
    FAIL() << "expected an index error";
  } catch (const std::out_of_range& e) {
    // rfind with position 0 can match at the very start alone, which makes this a prefix test that
    // leaves the rest of the message free.
    EXPECT_EQ(std::string(e.what()).rfind("index", 0), 0u);
  }
}

TEST(GpsSampleTable, PositionedRows) {
  const auto allPositioned = tableOf({0, 40, 80})->rows();
  // With nothing to leave out, the same list comes back and no index list is built.
  EXPECT_EQ(positionedGpsRows(allPositioned), allPositioned);

  const auto some = tableOf({0, 40, 80, 120}, {false, true, false, true});
  const auto subset = positionedGpsRows(some->rows());
  const auto* view = dynamic_cast<const GpsTableRowSubset*>(subset.get());
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->rowIndexes(), (std::vector<std::int32_t>{1, 3}));
  EXPECT_EQ(elapsedOf(*subset), (std::vector<std::int64_t>{40, 120}));
  // A subset can be searched by time as well, with the end still exclusive, so the row at 120 is
  // left out.
  EXPECT_EQ(elapsedOf(*gpsRowsBetween(subset, 40, 120)), (std::vector<std::int64_t>{40}));
  // The range counts positions within the subset, not table rows: 120 ms is position 1 here but
  // row 3 of the table.
  EXPECT_EQ(view->rangeBetween(41, 500), (SampleRowRange{1, 2}));
  EXPECT_THROW((*subset)[2], std::out_of_range);

  // No row has a latitude, so the table has no latitude column. That must give an empty list, and
  // not be mistaken for a table that needs no filtering.
  const auto noLatitude = tableOf({0, 40}, {false, false});
  const auto empty = positionedGpsRows(noLatitude->rows());
  EXPECT_NE(empty, noLatitude->rows());
  EXPECT_TRUE(empty->empty());

  // Any other list: its own elements that carry a position.
  std::vector<SessionGpsSample> stored = {(*some->rows())[0].stored(), (*some->rows())[1].stored()};
  const auto filtered = positionedGpsRows(StoredSampleList<SessionGpsSample>::of(stored));
  EXPECT_EQ(elapsedOf(*filtered), (std::vector<std::int64_t>{40}));
}

// Read from the columns, a row is positioned exactly when a read of it one by one finds both coordinates.
TEST(GpsSampleTable, PositionedRowsOfATableAreThoseWhoseOwnRowsHaveBothCoordinates) {
  const auto row = [](std::int64_t elapsedMs, std::optional<double> latitude, std::optional<double> longitude) {
    GpsSampleFields f;
    f.elapsedMs = elapsedMs;
    f.latitude = latitude;
    f.longitude = longitude;
    return f;
  };
  const double nan = std::nan("");
  // Rows 40 and 80 each lack one coordinate, so testing a single column would let one of them
  // through. Row 120 holds NaN, which is a present value and not null, so it counts as positioned;
  // the expected rows are 0, 3 and 5.
  const auto rows = testing::gpsTableOf({row(0, 51.5, -0.1), row(40, 51.5, std::nullopt), row(80, std::nullopt, -0.1),
                                         row(120, nan, -0.1), row(160, std::nullopt, std::nullopt),
                                         row(200, 51.6, -0.2)});
  std::vector<std::int32_t> byRow;
  for (std::size_t i = 0; i < rows->size(); ++i) {
    if ((*rows)[i].latitude() && (*rows)[i].longitude()) byRow.push_back(static_cast<std::int32_t>(i));
  }
  // Pinning the row-by-row answer first keeps the later comparison from passing when both ways are
  // wrong alike.
  ASSERT_EQ(byRow, (std::vector<std::int32_t>{0, 3, 5}));
  const auto positioned = positionedGpsRows(rows);
  const auto* subset = dynamic_cast<const GpsTableRowSubset*>(positioned.get());
  ASSERT_NE(subset, nullptr);
  EXPECT_EQ(subset->rowIndexes(), byRow);
  EXPECT_TRUE(positionedGpsRows(testing::gpsTableOf({}))->empty());
}

TEST(GpsSampleTable, RowRangeAroundSpan) {
  struct Case {
    std::vector<std::int64_t> elapsed;
    std::vector<bool> positioned;
    std::int64_t startMs;
    std::int64_t endMs;
    SampleRowRange expected;
  };
  // The span is widened to positioned rows on both sides. In the first case 150 to 250 holds row 2
  // and grows to rows 1 to 3, so {1, 4}; in the second, rows 1 and 3 have no position, so it
  // reaches rows 0 and 4. Cases three and four take in both rows that share the neighbouring time.
  // With no positions, the start stays at row 1 and the end runs to the row count. A span past the
  // end keeps the last row.
  const std::vector<Case> cases = {
      {{0, 100, 200, 300, 400}, {}, 150, 250, {1, 4}},
      {{0, 100, 200, 300, 400}, {true, false, true, false, true}, 150, 250, {0, 5}},
      {{0, 100, 100, 200, 300}, {}, 200, 250, {1, 5}},
      {{0, 100, 200, 200, 300}, {}, 50, 150, {0, 4}},
      {{0, 100, 200}, {false, false, false}, 50, 150, {1, 3}},
      {{0, 100, 200, 300}, {}, 500, 600, {3, 4}},
  };
  for (const auto& c : cases) {
    const auto table = tableOf(c.elapsed, c.positioned);
    EXPECT_EQ(gpsRowRangeAroundSpan(*table, c.startMs, c.endMs), c.expected) << c.startMs << " … " << c.endMs;
    const auto around = gpsRowsAroundSpan(table->rows(), c.startMs, c.endMs);
    // The second case covers the whole table and must still give a new list.
    EXPECT_NE(around, table->rows());
    EXPECT_EQ(around->size(), c.expected.size());
  }
  // Neighbours in time cannot be found by position when rows are unsorted, so the whole list is
  // returned as it is, including the row at 200.
  const auto outOfOrder = tableOf({0, 200, 100})->rows();
  EXPECT_EQ(gpsRowsAroundSpan(outOfOrder, 0, 100), outOfOrder);
}

// Views are equal when they point at the same row of the same table, and equal views must hash
// alike. Equal contents are not enough: a stored copy of the row differs from its view, and so
// does the same row in a copied table. Compare fields() to compare values.
TEST(GpsSampleTable, RowViewIdentity) {
  const auto table = tableOf({0, 40});
  const auto a = (*table->rows())[1];
  const auto b = (*table->rows())[1];
  EXPECT_EQ(a, b);
  EXPECT_EQ(std::hash<SessionGpsSample>()(a), std::hash<SessionGpsSample>()(b));
  EXPECT_NE(a, (*table->rows())[0]);
  EXPECT_NE(a, a.stored());

  const auto copy = table->withVelocity(nullptr, nullptr);
  EXPECT_NE((*copy->rows())[1], a);

  // Views keep their table alive.
  const SessionGpsSample kept = (*tableOf({7, 9})->rows())[1];
  EXPECT_EQ(kept.elapsedMs(), 9);
}

}  // namespace
}  // namespace quorvane::samples
