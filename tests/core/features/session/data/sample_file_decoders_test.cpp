/*
 * Feeds small CSV texts to the decoders for recorded OBD, heart rate, raw OBD, motion and GPS
 * samples and checks the rows they give. In the OBD and heart rate tests unreadable rows are
 * skipped, while a time beyond the date range throws std::range_error. For OBD, one text is also
 * cut with cutCsvLines, decoded piece by piece and joined with joinDecodedObdPieces. The joined
 * table must match the uncut decode in its values and in how its columns are stored.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>
#include <stdexcept>
#include <string_view>

#include "core/features/session/data/recorded_gps_stream_codec.h"
#include "core/features/session/data/session_telemetry_csv_codec.h"
#include "core/features/samples/domain/sample_table_fwd.h"

namespace quorvane::session {
namespace {

// The span points into the caller's text and copies nothing. A temporary string passed here lasts
// until the end of the full expression, long enough for the call around it; a span kept longer
// would dangle.
std::span<const char> bytesOf(std::string_view text) { return {text.data(), text.size()}; }

// Names just three columns, yet rows below carry up to 32 cells: the decoder places cells by
// position, not by header name.
constexpr std::string_view kObdHeader = "elapsedMs,timestampUs,speedKph\n";

TEST(ObdCsvDecoderTest, RowLengthsAndTheClockFlag) {
  const std::string full =
      std::string(kObdHeader) +
      "100,1700000000100000,88,3000,12.500,0.000,90,13.800,40.000,30,20,95,50.000,2.100,101,12.000,"
      "10.000,15.000,3,11.000,1700000000100250,220.000,221.000,222.000,223.000,30.000,31.000,32.000,33.000,1,"
      "-5.000,101.300\n";
  const auto rows = decodeObdSamplesCsvBytes(bytesOf(full));
  ASSERT_EQ(rows->size(), 1u);
  const auto f = (*rows)[0].fields();
  EXPECT_EQ(f.elapsedMs, 100);
  EXPECT_EQ(f.timestamp.microsecondsSinceEpoch(), 1700000000100000);
  EXPECT_EQ(f.speedKph, 88);
  EXPECT_EQ(f.throttlePositionPercent, 12.5);
  EXPECT_EQ(f.acceleratorPedalPositionPercent, 15.0);
  EXPECT_EQ(f.selectedGear, 3);
  EXPECT_EQ(f.relativeThrottlePositionPercent, 11.0);
  EXPECT_EQ(f.deviceCapturedAt->microsecondsSinceEpoch(), 1700000000100250);
  EXPECT_EQ(f.tyreTemperatureRrCelsius, 33.0);
  EXPECT_EQ(f.deviceCapturedAtIsDeviceClock, true);
  EXPECT_EQ(f.reportedManifoldRelativePressureKpa, -5.0);
  EXPECT_EQ(f.barometricPressureKpa, 101.3);

  // Exactly 17 cells read; every later column is none. 16 cells are skipped.
  const auto short17 = decodeObdSamplesCsvBytes(bytesOf(std::string(kObdHeader) +
                                                        "0,1000,50,2000,,,,,,,,,,,,,7.5\n"
                                                        "50,1000,50,2000,,,,,,,,,,,,\n"));
  // The first row has 7.5 in cell 16, counted from 0, so it reaches 17 cells and is read; the
  // second ends at cell 15.
  ASSERT_EQ(short17->size(), 1u);
  const auto s = (*short17)[0].fields();
  EXPECT_EQ(s.timingAdvanceDegrees, 7.5);
  EXPECT_FALSE(s.acceleratorPedalPositionPercent || s.selectedGear || s.relativeThrottlePositionPercent ||
               s.deviceCapturedAt || s.tyrePressureFlKpa || s.deviceCapturedAtIsDeviceClock ||
               s.reportedManifoldRelativePressureKpa || s.barometricPressureKpa);

  // 28 commas after cell 1 open cell 29, the device clock flag, so text appended here lands in
  // that column.
  const std::string head = std::string(kObdHeader) + "0,1000" + std::string(28, ',');
  // The flag is read from 1 and 0; the word true gives none, the reverse of the heart rate contact
  // column.
  const std::pair<std::string_view, std::optional<bool>> flags[] = {{"true", std::nullopt}, {"1", true}, {"0", false},
                                                                    {"", std::nullopt}};
  for (const auto& [cell, expected] : flags) {
    const auto decoded = decodeObdSamplesCsvBytes(bytesOf(head + std::string(cell) + "\n"));
    ASSERT_EQ(decoded->size(), 1u) << cell;
    EXPECT_EQ((*decoded)[0].deviceCapturedAtIsDeviceClock(), expected) << cell;
  }
}

TEST(ObdCsvDecoderTest, GapRowsRequiredIntegersAndTimestampLimit) {
  const auto rows = decodeObdSamplesCsvBytes(bytesOf(std::string(kObdHeader) +
                                                     "0,1000" + std::string(15, ',') + "\n"  // gap row
                                                     "x,1000" + std::string(15, ',') + "\n"
                                                     "5,1e3" + std::string(15, ',') + "\n"));
  // Fifteen commas after cell 1 give 17 cells, so the three rows are long enough. The second has
  // no integer elapsed time and the third writes its timestamp with an exponent; both are dropped.
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_TRUE((*rows)[0].isGap());
  // 9 x 10^18 microseconds fits in 64 signed bits but lies past the date limit of 8.64 x 10^18. It
  // fails the decode instead of costing just its row.
  EXPECT_THROW(decodeObdSamplesCsvBytes(bytesOf(std::string(kObdHeader) + "0,9000000000000000000" +
                                                std::string(15, ',') + "\n")),
               std::range_error);
  EXPECT_EQ(decodeObdSamplesCsvBytes(bytesOf(""))->size(), 0u);
  EXPECT_EQ(decodeObdSamplesCsvBytes(bytesOf(kObdHeader))->size(), 0u);
}

// Every row of an OBD decode, and the form each column is kept in.
struct DecodedObdTable {
  std::vector<samples::TelemetrySampleFields> rows;
  std::vector<std::pair<samples::SampleDoubleStorageKind, double>> realForms;
  std::vector<std::optional<samples::SampleIntWidth>> integerWidths;
  bool hasDeviceClock = false;
  bool hasDeviceCaptureTimes = false;
  bool inReceiptOrder = true;
  // Compares every member, so one added later is covered too. Doubles must match exactly, and a
  // NaN scale would make a table unequal to itself.
  bool operator==(const DecodedObdTable&) const = default;
};

// A list that is not an ObdTableRows gives an empty result. Two such results compare equal, so the
// piece test first asserts that the uncut decode has five rows.
DecodedObdTable obdTableOf(const samples::TelemetrySampleListPtr& decoded) {
  DecodedObdTable out;
  const auto* list = dynamic_cast<const samples::ObdTableRows*>(decoded.get());
  if (list == nullptr) return out;
  const auto table = list->table();
  for (std::size_t i = 0; i < table->rowCount(); ++i) out.rows.push_back(table->fieldsAt(i));
  for (const auto& column : table->parts().doubles) {
    // An absent column still adds an entry, so positions in this list keep matching the table's
    // columns.
    out.realForms.emplace_back(column ? column->kind() : samples::SampleDoubleStorageKind::scaled8,
                               column ? column->scale() : 0.0);
  }
  for (const auto& column : table->parts().ints) {
    out.integerWidths.push_back(column ? std::optional(column->width()) : std::nullopt);
  }
  // Just the presence of these extras is noted. Comparing the pointers would compare addresses,
  // not contents, and the cell values are already in rows.
  out.hasDeviceClock = table->parts().extras.deviceClock != nullptr;
  out.hasDeviceCaptureTimes = table->parts().extras.deviceCaptureTimes != nullptr;
  out.inReceiptOrder = table->isInReceiptOrder();
  return out;
}

// One obd.csv line of 32 cells, the named cells set and every other one empty.
std::string obdLine(std::vector<std::pair<int, std::string>> cells) {
  std::vector<std::string> line(32);
  // The index is not checked and must be 0 to 31. Where an index comes twice, the later text wins.
  for (auto& [index, text] : cells) line[static_cast<std::size_t>(index)] = std::move(text);
  std::string out;
  for (std::size_t i = 0; i < line.size(); ++i) out += (i == 0 ? "" : ",") + line[i];
  return out;
}

TEST(ObdCsvPieces, PiecesJoinToTheOnePieceDecodeWhereverTheFileIsCut) {
  // Values whose decimals and widths grow late in the file, empty cells, device capture times (one missing,
  // one on the device clock), gears, a line too short to read, a row going back in time, CR LF line ends
  // and no line end after the last row.
  const std::string obd =
      std::string(kObdHeader.substr(0, kObdHeader.size() - 1)) + "\r\n" +
      obdLine({{0, "0"}, {1, "1700000000000000"}, {2, "50"}, {3, "2000"}, {4, "12"}, {6, "90"}, {20, "1699999999999940"}, {29, "0"}}) + "\r\n" +
      obdLine({{0, "50"}, {1, "1700000000050000"}, {2, "51"}, {3, "2100"}, {4, "12.5"}, {5, "3"}, {20, "1699999999999990"}, {29, "1"}}) + "\r\n" +
      "100,1\r\n" +
      obdLine({{0, "150"}, {1, "1700000000150000"}, {18, "4"}, {21, "220.25"}, {30, "-5.125"}}) + "\r\n" +
      obdLine({{0, "120"}, {1, "1700000000120000"}, {2, "300"}, {3, "70000"}, {4, "99.875"}, {6, "-40"}, {20, "1700000000120000"}, {29, "1"}}) + "\r\n" +
      obdLine({{0, "200"}, {1, "1700000000200000"}, {2, "52"}, {3, "2200"}, {4, "13"}, {18, "2"}, {31, "101.3"}});
  const DecodedObdTable whole = obdTableOf(decodeObdSamplesCsvBytes(bytesOf(obd)));
  ASSERT_EQ(whole.rows.size(), 5u);  // the short line gives none
  ASSERT_FALSE(whole.inReceiptOrder);
  ASSERT_TRUE(whole.rows[0].deviceCapturedAt && whole.rows[1].deviceCapturedAtIsDeviceClock == true);
  ASSERT_TRUE(whole.hasDeviceClock && whole.hasDeviceCaptureTimes);
  for (std::size_t first = 0; first <= obd.size(); ++first) {
    // The second cut falls on the first, 41 bytes later, or one byte before the end. So cuts may
    // coincide, run past the end, or come in descending order: when first equals the size, size -
    // 1 lies before it.
    for (std::size_t second : {first, first + 41, obd.size() - 1}) {
      const CsvPieces cut = cutCsvLines(bytesOf(obd), {first, second});
      std::vector<samples::TelemetrySampleListPtr> pieces;
      for (std::size_t i = 0; i < cut.pieces.size(); ++i) pieces.push_back(decodeObdCsvPiece(cut, i));
      ASSERT_EQ(obdTableOf(joinDecodedObdPieces(pieces)), whole) << "cut at " << first << " and " << second;
    }
  }
}

TEST(ObdCsvPieces, APieceBeyondTheDateRangeFailsItsDecode) {
  const std::string first = obdLine({{0, "100"}, {1, "1700000000100000"}}) + "\n";
  const std::string obd = std::string(kObdHeader) + first + obdLine({{0, "140"}, {1, "9000000000000000000"}}) + "\n";
  // The cut falls exactly where the second row begins, so the bad timestamp belongs to piece 1
  // alone and piece 0 must still decode.
  const CsvPieces cut = cutCsvLines(bytesOf(obd), {kObdHeader.size() + first.size()});
  ASSERT_EQ(cut.pieces.size(), 2u);
  EXPECT_EQ(decodeObdCsvPiece(cut, 0)->size(), 1u);
  EXPECT_THROW(decodeObdCsvPiece(cut, 1), std::range_error);
}

TEST(HeartRateCsvDecoderTest, Rows) {
  const auto rows = decodeHeartRateSamplesCsvBytes(
      bytesOf("elapsedMs,timestampUs,heartRateBpm,sensorContactDetected\r\n"
              "1000,1700000001000000,142,true\r\n"
              "2000,1700000002000000,143,1\r\n"
              "3000,1700000003000000,144\r\n"
              "4000,1700000004000000,,false\r\n"
              "5000,1700000005000000,145,false"));
  // Rows 3000 and 4000 are dropped, one for having three cells, one for its empty heart rate. Row
  // 2000 stays: an unreadable contact value costs just that field.
  ASSERT_EQ(rows->size(), 3u);
  EXPECT_EQ((*rows)[0].elapsedMs(), 1000);
  EXPECT_EQ((*rows)[0].heartRateBpm(), 142);
  EXPECT_EQ((*rows)[0].sensorContactDetected(), true);
  EXPECT_EQ((*rows)[1].sensorContactDetected(), std::nullopt);
  EXPECT_EQ((*rows)[2].elapsedMs(), 5000);  // the unterminated last line is kept
  EXPECT_EQ((*rows)[2].sensorContactDetected(), false);
}

// Rows keep their timestamps as offsets from elapsed × 1000: an elapsed time past the date range fails the
// decode the way such a timestamp does, in every decoder that keeps one.
TEST(SampleFileDecodersTest, ElapsedTimeBeyondTheDateRangeFailsTheDecode) {
  struct Case {
    std::string name;
    std::function<void(std::span<const char>)> decode;
    std::string header;
    std::string rowTail;
  };
  // Each tail is first run with an elapsed time at the limit and must not throw, so a later throw
  // comes from the elapsed time.
  const std::vector<Case> cases{
      {"OBD", [](auto bytes) { (void)decodeObdSamplesCsvBytes(bytes); }, std::string(kObdHeader),
       ",1000,88,3000" + std::string(13, ',') + "\n"},
      {"heart rate", [](auto bytes) { (void)decodeHeartRateSamplesCsvBytes(bytes); },
       "elapsedMs,timestampUs,heartRateBpm,sensorContactDetected\n", ",1000,142,true\n"},
      {"raw OBD", [](auto bytes) { (void)decodeObdRawRecordsCsvBytes(bytes); },
       "elapsedMs,timestampUs,arrivalElapsedMs,rpm\n", ",0,0,1000\n"},
      {"motion", [](auto bytes) { (void)decodeRecordedMotionRowsCsvBytes(bytes); },
       "elapsedMs,timestampUs,accelX,accelY,accelZ,gpsRow\n", ",1000,1,1,1,0\n"},
      {"GPS", [](auto bytes) { (void)decodeRecordedGpsStreamCsvBytes(bytes, std::nullopt); },
       "elapsedMs,timestampUs,latitude,longitude,altitudeM,speedKph,headingDeg,horizontalAccuracyM,accelX,accelY,"
       "accelZ\n",
       ",1000,51.5,-0.1,10,100,90,1.5,,,\n"},
  };
  for (const auto& c : cases) {
    const std::string inRange = c.header + "8640000000000000" + c.rowTail;
    EXPECT_NO_THROW(c.decode(bytesOf(inRange))) << c.name;
    // The middle value times 1000 overflows 64 bits and would wrap to about -3.48 x 10^18, which
    // is inside the date range again. A check on the wrapped product would let it through, so the
    // limit must hold for the elapsed time itself.
    for (const char* elapsed : {"8640000000000001", "4091700000000040000", "-8640000000000001"}) {
      EXPECT_THROW(c.decode(bytesOf(c.header + elapsed + c.rowTail)), std::range_error) << c.name << " " << elapsed;
    }
  }
}

}  // namespace
}  // namespace quorvane::session
