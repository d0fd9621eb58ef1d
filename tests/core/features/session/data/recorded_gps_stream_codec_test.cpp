/*
 * Checks how recorded GPS and motion CSV streams are decoded and merged into one list of GPS
 * samples. Motion text is decoded first, and its rows are then placed between the GPS lines
 * through their `gpsRow` value, taking over the last known position. Rows that cannot be placed
 * are counted as dropped, and motion data that cannot be read leaves the GPS rows usable. Further
 * tests cut a GPS file into pieces and require the joined pieces to match the decode in one go,
 * down to the storage form of each column. The last one follows the motion counts into the joined
 * stream used for loading.
 */
#include "core/features/session/data/recorded_gps_stream_codec.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/features/samples/domain/gps_sample_table.h"
#include "tests/support/temp_home.h"

namespace quorvane::session {
namespace {

constexpr const char* kGpsHeader =
    "elapsedMs,timestampUs,latitude,longitude,altitudeM,speedKph,headingDeg,horizontalAccuracyM,accelX,accelY,"
    "accelZ\n";
constexpr int64_t kStartUs = 1'700'000'000'000'000;

// Latitude and longitude are text so that a test can leave a cell empty. The other values are
// fixed, and the three acceleration cells stay empty, so any acceleration in a result comes from
// motion rows.
std::string gpsLine(int64_t elapsedMs, const std::string& lat = "51.5", const std::string& lon = "-0.1") {
  return std::to_string(elapsedMs) + "," + std::to_string(kStartUs + elapsedMs * 1000) + "," + lat + "," + lon +
         ",10.000,100.000,90.000,1.500,,,\n";
}

// The cells follow the order elapsed time, timestamp, three accelerations, `gpsRow`, so the header
// used with it must name them in that order.
std::string motionLine(int64_t elapsedMs, int gpsRow, double accelX = 1.25) {
  return std::to_string(elapsedMs) + "," + std::to_string(kStartUs + elapsedMs * 1000) + "," +
         std::to_string(accelX) + ",0.5,9.8," + std::to_string(gpsRow) + "\n";
}

DecodedMotionStream motionOf(const std::string& text) { return decodeMotionStreamCsvBytes(text); }

std::vector<int64_t> elapsedOf(const samples::GpsSampleListPtr& rows) {
  std::vector<int64_t> out;
  for (const auto& row : *rows) out.push_back(row.elapsedMs());
  return out;
}

TEST(MotionStreamDecode, SkipsRowsWhoseGpsRowGoesBackAndTheUnfinishedLastLine) {
  const auto motion = motionOf("elapsedMs,timestampUs,accelX,accelY,accelZ,gpsRow\n" + motionLine(1, 0) +
                               motionLine(2, 0) + motionLine(3, 1) + motionLine(4, 0) + motionLine(5, 2) +
                               "6,1700000000006000,1,1,1,3");
  ASSERT_FALSE(motion.unreadable);
  ASSERT_TRUE(motion.rows);
  const RecordedMotionRows& rows = *motion.rows;
  // Kept are the rows at 1, 2, 3 and 5 ms. The row at 4 goes back from `gpsRow` 1 to 0 and is
  // skipped without ending the decode, and the row at 6 has no line end.
  ASSERT_EQ(rows.rowCount, 4u);
  EXPECT_EQ(rows.elapsedMsAt(3), 5);
  EXPECT_EQ(rows.gpsRowAt(3), 2);
  EXPECT_EQ(rows.timestampMicrosAt(2), kStartUs + 3000);
  EXPECT_DOUBLE_EQ(*(*rows.accelerationX)[0], 1.25);
}

TEST(MotionStreamDecode, EmptyInputHasNoRowsButIsReadable) {
  const auto motion = motionOf("");
  // Empty text is a valid stream without rows, which differs from an unreadable one, where `rows`
  // itself is missing.
  ASSERT_TRUE(motion.rows);
  EXPECT_FALSE(motion.unreadable);
  EXPECT_EQ(motion.rows->rowCount, 0u);
  EXPECT_EQ(motion.rows->gpsRow->rowCount(), 0u);
  // Acceleration columns are not created without values, unlike `gpsRow`, which is present and
  // empty.
  EXPECT_EQ(motion.rows->accelerationX, nullptr);
}

TEST(MotionStreamDecode, TimestampsBeyondTheDateRangeAndMissingFilesAreUnreadable) {
  // For motion data an impossible timestamp is reported through the flag and not thrown, so a bad
  // motion file need not stop the GPS decode. The GPS decoder throws for the same value.
  const auto beyond = motionOf("elapsedMs,timestampUs,accelX,accelY,accelZ,gpsRow\n1,9000000000000000000,1,1,1,0\n");
  EXPECT_TRUE(beyond.unreadable);
  EXPECT_FALSE(beyond.rows);
  const auto missing = decodeMotionStreamCsvFile("/nonexistent/motion.csv");
  EXPECT_TRUE(missing.unreadable);
}

TEST(GpsStreamDecode, JoinsMotionRowsByGpsLineAndCountsWhatItDrops) {
  // Lines: 0 = fix at 100, 1 = short (unusable), 2 = fix at 300. gpsRow 0 readings come before line 0.
  const std::string gps = std::string(kGpsHeader) + gpsLine(100) + "200,1,2\n" + gpsLine(300, "51.6", "-0.2");
  const auto motion = motionOf("gpsRow,elapsedMs,timestampUs,accelX,accelY,accelZ\n"
                               "0,50,1700000000050000,1,2,3\n"   // before any fix: joined without position
                               "1,90,1700000000090000,1,2,3\n"   // older than line 0's 100 ms: dropped
                               "1,150,1700000000150000,1,2,3\n"  // joined after line 0 with its position
                               "2,250,1700000000250000,1,2,3\n"  // after the unusable line: dropped
                               "3,350,1700000000350000,1,2,3\n"  // after line 2: joined at the end
                               "9,400,1700000000400000,1,2,3\n");  // beyond the file: dropped
  const DecodedGpsStream decoded = decodeRecordedGpsStreamCsvBytes(gps, motion);
  EXPECT_EQ(decoded.joinedMotionRowCount, 3u);
  EXPECT_EQ(decoded.droppedMotionRowCount, 3u);
  EXPECT_FALSE(decoded.motionUnreadable);
  // The result stays in time order with the joined readings between the fixes: 50, 150 and 350
  // come from motion, 100 and 300 from GPS.
  EXPECT_EQ(elapsedOf(decoded.rows), (std::vector<int64_t>{50, 100, 150, 300, 350}));

  const auto first = (*decoded.rows)[0];
  EXPECT_FALSE(first.latitude());
  EXPECT_DOUBLE_EQ(*first.accelerationXMetresPerSecondSquared(), 1.0);
  // A joined reading only repeats a position, so it must not pass for a new fix.
  EXPECT_EQ(first.isFreshPositionFix(), false);
  const auto joined = (*decoded.rows)[2];
  EXPECT_DOUBLE_EQ(*joined.latitude(), 51.5);
  EXPECT_DOUBLE_EQ(*joined.speedKph(), 100.0);
  EXPECT_EQ(joined.timestamp().microsecondsSinceEpoch(), kStartUs + 150'000);
  EXPECT_FALSE(joined.satelliteCount());
  EXPECT_DOUBLE_EQ(*(*decoded.rows)[4].latitude(), 51.6);
}

TEST(GpsStreamDecode, ALineWithoutPositionKeepsItsRowAndTheLastFix) {
  const std::string gps = std::string(kGpsHeader) + gpsLine(100) + gpsLine(200, "", "-0.3");
  // `gpsRow` 2 places the reading after the line that has no latitude.
  const auto motion = motionOf("elapsedMs,timestampUs,accelX,accelY,accelZ,gpsRow\n" + motionLine(250, 2));
  const DecodedGpsStream decoded = decodeRecordedGpsStreamCsvBytes(gps, motion);
  ASSERT_EQ(decoded.rows->size(), 3u);
  EXPECT_FALSE((*decoded.rows)[1].latitude());
  // Position is taken over as a pair. The incomplete line must not lend its longitude of -0.3 to
  // the older latitude, so both values come from the fix at 100.
  EXPECT_DOUBLE_EQ(*(*decoded.rows)[2].latitude(), 51.5);
  EXPECT_DOUBLE_EQ(*(*decoded.rows)[2].longitude(), -0.1);
}

TEST(GpsStreamDecode, WithoutOrWithUnreadableMotionJoinsNothing) {
  const std::string gps = std::string(kGpsHeader) + gpsLine(100) + gpsLine(200);
  const DecodedGpsStream plain = decodeRecordedGpsStreamCsvBytes(gps, std::nullopt);
  EXPECT_EQ(plain.joinedMotionRowCount, 0u);
  EXPECT_EQ(plain.droppedMotionRowCount, 0u);
  EXPECT_FALSE(plain.motionUnreadable);
  EXPECT_EQ(plain.rows->size(), 2u);

  // Built by hand as no rows plus the unreadable flag. The flag is passed on, the GPS rows
  // survive, and nothing counts as joined or dropped.
  const DecodedGpsStream unreadable = decodeRecordedGpsStreamCsvBytes(gps, DecodedMotionStream{std::nullopt, true});
  EXPECT_TRUE(unreadable.motionUnreadable);
  EXPECT_EQ(unreadable.joinedMotionRowCount, 0u);
  EXPECT_EQ(unreadable.rows->size(), 2u);
}

TEST(GpsStreamDecode, NamedColumnsFallBackToPercentEncodedCustomFields) {
  struct Case {
    std::string cell;
    std::optional<int64_t> satellites;
    bool hasCustomFields;
  };
  // The cells are percent-encoded JSON. A number is rounded to a whole count, 14.6 to 15, and a
  // number written as a JSON string is accepted as well.
  const std::vector<Case> cases = {
      {"%7B%22racebox.satelliteCount%22%3A14.6%7D", 15, true},
      {"%7B%22racebox.satelliteCount%22%3A%2214%22%7D", 14, true},
      {"", std::nullopt, false},
      {"%7B%22racebox.satelliteCount%22%3A%2", std::nullopt, false},  // broken escape: no custom fields
      {"%5B1%2C2%5D", std::nullopt, false},                           // JSON, but no object
      {"not-json", std::nullopt, false},
  };
  for (const Case& c : cases) {
    const std::string gps = std::string("elapsedMs,timestampUs,latitude,longitude,altitudeM,speedKph,headingDeg,"
                                        "horizontalAccuracyM,accelX,accelY,accelZ,customFieldsJson\n") +
                            "100," + std::to_string(kStartUs) + ",51.5,-0.1,,,,,,,," + c.cell + "\n";
    const DecodedGpsStream decoded = decodeRecordedGpsStreamCsvBytes(gps, std::nullopt);
    // A cell that cannot be used costs only the custom fields, never the row.
    ASSERT_EQ(decoded.rows->size(), 1u) << c.cell;
    EXPECT_EQ((*decoded.rows)[0].satelliteCount(), c.satellites) << c.cell;
    EXPECT_EQ(!(*decoded.rows)[0].customFields().empty(), c.hasCustomFields) << c.cell;
  }
}

TEST(GpsStreamDecode, NamedCellsWinAndEmptyOnesFallBackToCustomFields) {
  const std::string gps =
      "elapsedMs,timestampUs,latitude,longitude,altitudeM,speedKph,headingDeg,horizontalAccuracyM,accelX,accelY,"
      "accelZ,customFieldsJson,pdop,satelliteCount\n100," +
      std::to_string(kStartUs) + ",51.5,-0.1,,,,,,,,%7B%22racebox.pdop%22%3A1.5%2C%22racebox.satelliteCount%22%3A3%7D,,9\n";
  const DecodedGpsStream decoded = decodeRecordedGpsStreamCsvBytes(gps, std::nullopt);
  // The named cell says 9 and the custom field 3, so the named one wins. The named `pdop` cell is
  // empty, so the 1.5 from the custom fields is used.
  EXPECT_EQ((*decoded.rows)[0].satelliteCount(), 9);
  EXPECT_EQ((*decoded.rows)[0].positionDilutionOfPrecision(), 1.5);
}

TEST(GpsStreamDecode, TimestampsBeyondTheDateRangeFailTheDecode) {
  const std::string gps = std::string(kGpsHeader) + "100,9000000000000000000,51.5,-0.1,,,,,,,\n";
  // One bad timestamp fails the whole decode; the row is not skipped.
  EXPECT_THROW(decodeRecordedGpsStreamCsvBytes(gps, std::nullopt), std::range_error);
}

// Every row of a decode, and the form each column is kept in.
struct DecodedTable {
  std::vector<samples::GpsSampleFields> rows;
  // Storage kind and scale are compared as well as values, so a join that kept the numbers but
  // chose a different form than the one-piece decode would fail.
  std::vector<std::pair<samples::SampleDoubleStorageKind, double>> realForms;
  std::vector<std::optional<samples::SampleIntWidth>> integerWidths;
  bool inReceiptOrder = true;
  bool operator==(const DecodedTable&) const = default;
};

DecodedTable tableOf(const DecodedGpsStream& decoded) {
  DecodedTable out;
  const auto* list = dynamic_cast<const samples::GpsTableRows*>(decoded.rows.get());
  // A list that is not backed by a table gives an empty result, which then fails the row count
  // check or the comparison.
  if (list == nullptr) return out;
  const auto table = list->table();
  for (std::size_t i = 0; i < table->rowCount(); ++i) out.rows.push_back(table->fieldsAt(i));
  for (const auto& column : table->parts().doubles) {
    // An absent column needs some entry to keep the positions aligned. The scale of 0.0 stands for
    // it.
    out.realForms.emplace_back(column ? column->kind() : samples::SampleDoubleStorageKind::scaled8,
                               column ? column->scale() : 0.0);
  }
  for (const auto& column : table->parts().ints) {
    out.integerWidths.push_back(column ? std::optional(column->width()) : std::nullopt);
  }
  out.inReceiptOrder = table->isInReceiptOrder();
  return out;
}

TEST(GpsStreamPieces, PiecesJoinToTheOnePieceDecodeWhereverTheFileIsCut) {
  // Decimals and widths that grow late in the file, gaps, a short line, custom fields (quoted, with an
  // escaped comma), a row going back in time, CR LF line ends, and no line end after the last row.
  const std::string header =
      "elapsedMs,timestampUs,latitude,longitude,altitudeM,speedKph,headingDeg,horizontalAccuracyM,accelX,accelY,"
      "accelZ,customFieldsJson,satelliteCount\r\n";
  const auto at = [](int64_t elapsedMs) { return std::to_string(elapsedMs) + "," + std::to_string(kStartUs + elapsedMs * 1000); };
  // `satelliteCount` is 7 in the first row and 300 in a later one. 300 does not fit in 8 bits, so
  // a piece holding only the early rows can use a narrower form than the joined table needs.
  const std::string gps = header + at(0) + ",51.5,-0.1,10,100,90,1.5,,,,,7\r\n" +
                          at(40) + ",51.5001,-0.1,10,100.5,,,,,,,\r\n" +
                          "80,1\r\n" +
                          at(120) + ",,,,,,,0.25,,,\"%7B%22racebox.pdop%22%3A1.5%2C%22a%22%3A1%7D\",300\r\n" +
                          at(100) + ",51.5002,-0.1003,12.5,40000.25,359.9,,-1,,,,\r\n" +
                          at(160) + ",51.5003,-0.1004,-3,0,0,2,,,,,8";
  const DecodedTable whole = tableOf(decodeRecordedGpsStreamCsvBytes(gps, std::nullopt));
  ASSERT_EQ(whole.rows.size(), 5u);  // the short line gives none
  // The row at 100 ms comes after the one at 120 ms. This must be noticed even when a cut falls
  // between them and each piece is in order by itself.
  ASSERT_FALSE(whole.inReceiptOrder);
  // Tries each byte position, so cuts also fall inside the header, inside the quoted cell and
  // between CR and LF.
  for (std::size_t first = 0; first <= gps.size(); ++first) {
    // The second cut may equal the first, lie beyond the end of the text or, when `first` is the
    // full size, lie before the first. The cutter has to cope with all of these.
    for (std::size_t second : {first, first + 37, gps.size() - 1}) {
      const CsvPieces cut = cutCsvLines(std::span<const char>(gps.data(), gps.size()), {first, second});
      std::vector<DecodedGpsStream> pieces;
      // The number of pieces comes from the result, because cuts can coincide and give fewer than
      // three.
      for (std::size_t i = 0; i < cut.pieces.size(); ++i) pieces.push_back(decodeGpsCsvPiece(cut, i));
      ASSERT_EQ(tableOf(joinDecodedGpsPieces(pieces)), whole) << "cut at " << first << " and " << second;
    }
  }
}

TEST(GpsStreamPieces, APieceBeyondTheDateRangeFailsItsDecode) {
  const std::string gps = std::string(kGpsHeader) + gpsLine(100) + "140,9000000000000000000,51.5,-0.1,,,,,,,\n";
  // The cut falls exactly at the start of the second data line, so the good row and the bad one
  // land in separate pieces.
  const CsvPieces cut =
      cutCsvLines(std::span<const char>(gps.data(), gps.size()), {std::string(kGpsHeader).size() + gpsLine(100).size()});
  ASSERT_EQ(cut.pieces.size(), 2u);
  // The first piece decodes normally even though the other one will fail, since each piece is
  // decoded on its own.
  EXPECT_EQ(decodeGpsCsvPiece(cut, 0).rows->size(), 1u);
  EXPECT_THROW(decodeGpsCsvPiece(cut, 1), std::range_error);
}

TEST(JoinedGpsStreamDecode, PassesTheMotionFactsThroughTheLoadChain) {
  const std::string gps = std::string(kGpsHeader) + gpsLine(100) + gpsLine(140);
  const auto motion = motionOf("elapsedMs,timestampUs,accelX,accelY,accelZ,gpsRow\n" + motionLine(120, 1) +
                               motionLine(500, 7));
  const DecodedGpsStream decoded = decodeRecordedGpsStreamCsvBytes(gps, motion);
  const JoinedGpsStream joined = decodeJoinedGpsStream(decoded, gps::GpsTimePlacementInput{});
  EXPECT_EQ(joined.joinedMotionRowCount, 1u);
  EXPECT_EQ(joined.droppedMotionRowCount, 1u);
  EXPECT_FALSE(joined.motionUnreadable);
  // Two fixes and one joined reading.
  EXPECT_EQ(joined.samples->size(), 3u);
  // The GPS text has no device time and the placement input is empty, so both measurements must
  // report the missing clock instead of a lag.
  EXPECT_EQ(joined.deliveryLag.status, gps::GpsDeliveryLagStatus::noDeviceClock);
  EXPECT_EQ(joined.speedAlignment.measurement.status, gps::GpsSpeedLagStatus::noDeviceClock);
}

}  // namespace
}  // namespace quorvane::session
