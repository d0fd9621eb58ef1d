#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>
#include <stdexcept>
#include <string_view>

#include "core/features/session/data/recorded_gps_stream_codec.h"
#include "core/features/session/data/session_telemetry_csv_codec.h"

namespace quorvane::session {
namespace {

std::span<const char> bytesOf(std::string_view text) { return {text.data(), text.size()}; }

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
  ASSERT_EQ(short17->size(), 1u);
  const auto s = (*short17)[0].fields();
  EXPECT_EQ(s.timingAdvanceDegrees, 7.5);
  EXPECT_FALSE(s.acceleratorPedalPositionPercent || s.selectedGear || s.relativeThrottlePositionPercent ||
               s.deviceCapturedAt || s.tyrePressureFlKpa || s.deviceCapturedAtIsDeviceClock ||
               s.reportedManifoldRelativePressureKpa || s.barometricPressureKpa);

  const std::string head = std::string(kObdHeader) + "0,1000" + std::string(28, ',');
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
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_TRUE((*rows)[0].isGap());
  EXPECT_THROW(decodeObdSamplesCsvBytes(bytesOf(std::string(kObdHeader) + "0,9000000000000000000" +
                                                std::string(15, ',') + "\n")),
               std::range_error);
  EXPECT_EQ(decodeObdSamplesCsvBytes(bytesOf(""))->size(), 0u);
  EXPECT_EQ(decodeObdSamplesCsvBytes(bytesOf(kObdHeader))->size(), 0u);
}

TEST(HeartRateCsvDecoderTest, Rows) {
  const auto rows = decodeHeartRateSamplesCsvBytes(
      bytesOf("elapsedMs,timestampUs,heartRateBpm,sensorContactDetected\r\n"
              "1000,1700000001000000,142,true\r\n"
              "2000,1700000002000000,143,1\r\n"
              "3000,1700000003000000,144\r\n"
              "4000,1700000004000000,,false\r\n"
              "5000,1700000005000000,145,false"));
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
    for (const char* elapsed : {"8640000000000001", "4091700000000040000", "-8640000000000001"}) {
      EXPECT_THROW(c.decode(bytesOf(c.header + elapsed + c.rowTail)), std::range_error) << c.name << " " << elapsed;
    }
  }
}

}  // namespace
}  // namespace quorvane::session
