/*
 * Checks how raw OBD records are decoded from CSV text into a column table, and how that table is
 * built and read. The decoder tests feed small texts through `decode` and compare record counts,
 * times and per-channel readings, and one larger input compares the file path with the in-memory
 * path. Readings are stored per channel with the index of their record, so a reading's position
 * and its record index differ as soon as a record lacks that channel. The last tests cover row
 * views and the builder, which is driven as start, set, end for each record and then built once.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>
#include <string_view>

#include "core/features/session/data/session_telemetry_csv_codec.h"
#include "core/features/session/domain/obd_raw_record_table_builder.h"
#include "tests/support/changeable_list.h"
#include "tests/support/temp_home.h"

namespace quorvane::session {
namespace {

using C = CanonicalVehicleChannel;
using P = PolledVehicleChannel;

ObdRawRecordTable::Ptr decode(std::string_view text) {
  return decodeObdRawRecordsCsvBytes(std::span<const char>(text.data(), text.size()));
}

// Gives null when no record carried the channel. Callers keep the table alive while they use the
// pointer.
const ObdRawChannelReadings* readingsOf(const ObdRawRecordTable& table, C channel) {
  for (const auto& [c, readings] : table.canonicalReadings()) {
    if (c == channel) return &readings;
  }
  return nullptr;
}

TEST(ObdRawCsvDecoderTest, ColumnsByNameInAnyOrder) {
  const auto table = decode(
      "speed_kph,timestampUs,extra,elapsedMs,mass_air_flow_g_s,arrivalElapsedMs,rpm,deviceTimeUs\n"
      "88.5,1700000000000000,zz,100,12.25,130,3000,5000\n"
      ",1700000000050000,,150,,180,3100,\n"
      ",1700000000100000,,200,,230,,\n"   // no channel: no record
      "NaN,1700000000150000,,250,,280,Infinity,\n"  // only non-finite values: no record
      "90,x,,300,,330,,\n"                // unreadable timestamp: skipped
      "91,1700000000350000,,350,,380,,\n");
  // Of the six lines only the first, second and last become records, so record 2 is the line at
  // 350 ms.
  ASSERT_EQ(table->recordCount(), 3u);
  EXPECT_EQ(table->elapsedMsAt(0), 100);
  EXPECT_EQ(table->elapsedMsAt(2), 350);
  EXPECT_EQ(table->timestampUsAt(1), 1700000000050000);
  EXPECT_EQ(table->arrivalElapsedMsAt(2), 380);
  EXPECT_EQ(table->deviceTimeUsAt(0), 5000);
  // An empty cell in a column that exists reads as no value, while a column absent from the header
  // has no storage at all, as the null check below shows.
  EXPECT_EQ(table->deviceTimeUsAt(1), std::nullopt);
  EXPECT_EQ(table->columns().deviceDroppedTotal, nullptr);
  ASSERT_EQ(table->canonicalReadings().size(), 2u);
  EXPECT_EQ(table->canonicalReadings()[0].first, C::speedKph);  // order in which channels were first met
  EXPECT_EQ(table->canonicalReadings()[1].first, C::rpm);
  const auto* speed = readingsOf(*table, C::speedKph);
  ASSERT_EQ(speed->readingCount, 2u);
  // Record 1 has no speed, so the second speed reading (91) belongs to record 2: reading index 1,
  // record index 2.
  EXPECT_EQ(speed->recordAt(1), 2);
  EXPECT_EQ(speed->valueAt(1), 91);
  const auto* rpm = readingsOf(*table, C::rpm);
  EXPECT_EQ(rpm->readingCount, 2u);
  ASSERT_EQ(table->polledReadings().size(), 1u);
  EXPECT_EQ(table->polledReadings()[0].first, P::massAirFlowGramsPerSecond);
  EXPECT_EQ(table->polledReadings()[0].second.valueAt(0), 12.25);
}

TEST(ObdRawCsvDecoderTest, TornLastLineMissingHeaderAndByteOrderMark) {
  const std::string_view complete = "elapsedMs,timestampUs,arrivalElapsedMs,rpm\n0,0,0,1000\n50,50000,60,1100\n";
  EXPECT_EQ(decode(complete)->recordCount(), 2u);
  // Without its line end the last row counts as torn and is dropped, even though all its cells are
  // there, so 2 records become 1.
  EXPECT_EQ(decode(complete.substr(0, complete.size() - 1))->recordCount(), 1u);
  // `arrivalElapsedMs` is missing from this header, and without it no row is accepted.
  EXPECT_EQ(decode("elapsedMs,timestampUs,rpm\n0,0,1000\n")->recordCount(), 0u);
  EXPECT_EQ(decode("")->recordCount(), 0u);
  // The byte order mark must not become part of the first column name, or `elapsedMs` would not be
  // found. CR LF line ends are accepted too.
  EXPECT_EQ(decode("\xEF\xBB\xBF" "elapsedMs,timestampUs,arrivalElapsedMs,rpm\r\n0,0,0,1000\r\n")->recordCount(), 1u);
  const auto empty = decode("elapsedMs,timestampUs,arrivalElapsedMs,rpm\n");
  EXPECT_EQ(empty->recordCount(), 0u);
  // A table without records still has its required columns, empty but not null, while the optional
  // ones stay null.
  EXPECT_EQ(empty->columns().elapsedMs->rowCount(), 0u);
  EXPECT_EQ(empty->columns().timestampUs->baseOffset(), 0);
  EXPECT_EQ(empty->columns().deviceTimeUs, nullptr);
}

TEST(ObdRawCsvDecoderTest, LaterColumnOfOneChannelWinsAndTimestampLimitFails) {
  // In the first row both `rpm` cells are filled and the later one, 2000, replaces 1000. The
  // second row fills only the later cell, which must still count as a reading.
  const auto table = decode("elapsedMs,timestampUs,arrivalElapsedMs,rpm,rpm\n0,0,0,1000,2000\n10,0,0,,3000\n");
  const auto* rpm = readingsOf(*table, C::rpm);
  ASSERT_EQ(rpm->readingCount, 2u);
  EXPECT_EQ(rpm->valueAt(0), 2000);
  EXPECT_EQ(rpm->valueAt(1), 3000);
  // A number that parses but lies outside the date range fails the whole decode, unlike an
  // unreadable timestamp, which only skips its row.
  EXPECT_THROW(decode("elapsedMs,timestampUs,arrivalElapsedMs,rpm\n0,9000000000000000000,0,1000\n"),
               std::range_error);
}

TEST(ObdRawCsvDecoderTest, FileAndBytesAgree) {
  testing::TempHome home;
  std::string content = "elapsedMs,timestampUs,arrivalElapsedMs,deviceDroppedTotal,linkLostTotal,gear,speed_kph\n";
  for (int i = 0; i < 20000; ++i) {
    // `i * 50'000` is computed as int and peaks at 999,950,000 here. More than about 42,900 rows
    // would overflow a 32-bit int.
    content += std::to_string(i * 50) + "," + std::to_string(1'700'000'000'000'000 + i * 50'000) + "," +
               std::to_string(i * 50 + 7) + "," + std::to_string(i / 100) + ",," + std::to_string(1 + i % 6) +
               "," + std::to_string(i % 250) + "." + std::to_string(i % 10) + "\r\n";
  }
  const auto path = home.path() / "obd_raw.csv";
  // The temporary stream is closed at the end of this statement, so the file is complete before it
  // is decoded. Binary mode keeps the line ends exactly as written.
  std::ofstream(path, std::ios::binary) << content;
  const auto fromFile = decodeObdRawRecordsCsvFile(path);
  const auto fromBytes = decode(content);
  ASSERT_EQ(fromFile->recordCount(), 20000u);
  ASSERT_EQ(fromBytes->recordCount(), 20000u);
  // A stride of 997 samples 21 records and shares no factor with the repeating patterns in the
  // content, so the checks meet different values.
  for (size_t i = 0; i < 20000; i += 997) {
    EXPECT_EQ(fromFile->elapsedMsAt(i), fromBytes->elapsedMsAt(i));
    EXPECT_EQ(fromFile->timestampUsAt(i), 1'700'000'000'000'000 + static_cast<int64_t>(i) * 50'000);
    EXPECT_EQ(fromFile->deviceDroppedTotalAt(i), static_cast<int64_t>(i / 100));
    EXPECT_EQ(fromFile->linkLostTotalAt(i), std::nullopt);
    // Each record has a speed, so here the reading index equals the record index.
    EXPECT_EQ(readingsOf(*fromFile, C::speedKph)->valueAt(i), readingsOf(*fromBytes, C::speedKph)->valueAt(i));
  }
  // Timestamps that run with the session clock take one byte per record.
  EXPECT_EQ(fromFile->columns().timestampUs->residuals().width(), samples::SampleIntWidth::bits8);
}

TEST(ObdRawRecordTableTest, RowsAreReadOnlyViews) {
  const auto table = decode("elapsedMs,timestampUs,arrivalElapsedMs,rpm\n0,0,0,1000\n50,50000,60,1100\n");
  const auto rows = table->rows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].elapsedMs(), 50);
  EXPECT_EQ(rows[1], table->rows()[1]);
  EXPECT_FALSE(rows[0] == rows[1]);
  const auto other = decode("elapsedMs,timestampUs,arrivalElapsedMs,rpm\n0,0,0,1000\n");
  // Both rows hold the same values but come from different tables, so equality means same table
  // and same index, not equal content.
  EXPECT_FALSE(rows[0] == other->rows()[0]);
  // Index 2 equals the row count and is the first invalid one. It must throw instead of reading
  // past the columns.
  try {
    (void)rows[2];
    FAIL();
  } catch (const std::out_of_range& error) {
    EXPECT_NE(std::string(error.what()).find("index"), std::string::npos);
  }
  // Fails the build if the row list ever offers a way to change its elements.
  static_assert(!testing::ChangeableList<ObdRawRecordRows, SessionObdRawSample>);
}

TEST(ObdRawRecordTableTest, BuilderLastValueInARecordWins) {
  ObdRawRecordTableBuilder builder(0);
  builder.startRecord({.arrivalElapsedMs = 5, .elapsedMs = 0, .timestampUs = 1000});
  builder.set(C::gear, 2);
  builder.set(C::gear, 3);
  builder.set(P::timingAdvanceDegrees, -4.5);
  // Ending a record returns its index, counted from 0.
  EXPECT_EQ(builder.endRecord(), 0u);
  builder.startRecord({.arrivalElapsedMs = 60, .deviceDroppedTotal = 1, .elapsedMs = 50, .timestampUs = 51000});
  builder.set(C::gear, 4);
  EXPECT_EQ(builder.endRecord(), 1u);
  const auto table = builder.build();
  const auto& gear = table->canonicalReadings().at(0).second;
  // Gear was set three times but in two records, so there are two readings: 3 replaced 2 within
  // record 0.
  ASSERT_EQ(gear.readingCount, 2u);
  EXPECT_EQ(gear.valueAt(0), 3);
  EXPECT_EQ(gear.valueAt(1), 4);
  // The dropped total first appears in record 1, so record 0 must read as no value and not as 0.
  EXPECT_EQ(table->deviceDroppedTotalAt(0), std::nullopt);
  EXPECT_EQ(table->deviceDroppedTotalAt(1), 1);
  EXPECT_EQ(table->timestampUsAt(1), 51000);
  EXPECT_EQ(table->polledReadings().at(0).second.valueAt(0), -4.5);
}

}  // namespace
}  // namespace quorvane::session
