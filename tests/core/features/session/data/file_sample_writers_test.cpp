/*
 * Drives the GPS, OBD, heart-rate and CAN-Bus sample file writers against a temporary data root
 * and checks the bytes in the CSV files, the moment rows reach the disk, and the result that
 * closing returns. A writer is opened for a session key, takes rows through append or appendAll,
 * and ends with close, which writes what is still buffered and sums up the file. Calls take effect
 * in the order they are made, even when earlier ones have not been awaited. Two tests also feed
 * the written files to the CSV decoders and compare the values that come back.
 */
#include "core/features/session/data/file_sample_writers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "core/features/session/data/sample_csv_rows.h"
#include "core/features/session/data/session_telemetry_csv_codec.h"
#include "core/platform/storage/session_folder.h"
#include "tests/support/main_loop.h"
#include "tests/support/temp_home.h"
#include "tests/support/test_files.h"

namespace quorvane::session {
namespace {

using quorvane::testing::await;
using quorvane::testing::readFileText;

// Microseconds since the epoch, so a row at 100 ms prints 1700000000100000 in the timestampUs
// column.
constexpr int64_t kStartUs = 1'700'000'000'000'000;

DateTime at(int64_t elapsedMs) { return DateTime::fromEpochMicroseconds(kStartUs + elapsedMs * 1000, true); }

// A missing file reads as 0, because file_size would throw for it. Zero therefore says that no
// bytes have arrived, not whether the file exists.
uintmax_t sizeOnDisk(const std::filesystem::path& path) {
  return std::filesystem::exists(path) ? std::filesystem::file_size(path) : 0;
}

// getline drops the newline and gives no extra empty entry for the last one, so a header and 25
// terminated rows make 26 lines.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The values probe the number format. 0.0625 is an exact tie at three decimals and must come out
// as 0.063, -0.0005 as -0.001, while NaN and infinity have spellings of their own and the
// coordinates keep their shortest text.
samples::SessionGpsSample gpsAt(int64_t elapsedMs) {
  samples::GpsSampleFields f;
  f.elapsedMs = elapsedMs;
  f.timestamp = at(elapsedMs);
  f.latitude = 51.0;
  f.longitude = -0.1285413;
  f.speedKph = 0.0625;
  f.headingDegrees = -0.0005;
  f.satelliteCount = 12;
  f.accelerationZMetresPerSecondSquared = std::numeric_limits<double>::quiet_NaN();
  f.rotationRateZDegreesPerSecond = -std::numeric_limits<double>::infinity();
  // True at 0, 20 and 40 ms, false at 10 and 30 ms, so neighbouring rows of a 10 ms series differ
  // in their last column.
  f.isFreshPositionFix = elapsedMs % 20 == 0;
  return samples::SessionGpsSample(std::move(f));
}

// Any elapsed time or timestamp passed in f is overwritten. With the default f no channel is set,
// which makes a gap row.
samples::SessionTelemetrySample obdAt(int64_t elapsedMs, samples::TelemetrySampleFields f = {}) {
  f.elapsedMs = elapsedMs;
  f.timestamp = at(elapsedMs);
  return samples::SessionTelemetrySample(std::move(f));
}

class SampleFileWritersTest : public ::testing::Test {
 protected:
  // Must stay the first member: root and folder are initialised from it in declaration order.
  quorvane::testing::TempHome home;
  std::filesystem::path root = home.path();
  // The space in the key goes into the folder name unchanged.
  std::filesystem::path folder = root / "sessions" / "key 1";
};

TEST_F(SampleFileWritersTest, GpsFileFormatFlushesAndResult) {
  auto writer = openGpsSampleFileWriter(root, "key 1");
  // Opening creates the session folder but not the file; the file comes with the rows.
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  EXPECT_FALSE(std::filesystem::exists(folder / "gps.csv"));
  const auto file = folder / "gps.csv";
  std::vector<uintmax_t> sizes;
  for (int i = 0; i < 25; ++i) {
    // Each append is awaited before the size is read, so sizes[i] is the state on disk after row i
    // + 1.
    await(writer->append(gpsAt(i * 10)));
    sizes.push_back(sizeOnDisk(file));
  }
  // Nothing reaches the file before the 20th row; after it nothing more until the 40th row or the close.
  for (int i = 0; i < 19; ++i) EXPECT_EQ(sizes[i], 0u) << i;
  EXPECT_GT(sizes[19], 0u);
  for (int i = 20; i < 25; ++i) EXPECT_EQ(sizes[i], sizes[19]) << i;

  const GpsSampleFileResult result = await(writer->close());
  const std::string text = readFileText(file);
  EXPECT_EQ(result.relativePath, "sessions/key 1/gps.csv");
  // Closing wrote the five rows still in the buffer, so the reported size must equal the whole
  // file and not the size at the last flush.
  EXPECT_EQ(result.fileSizeBytes, static_cast<int64_t>(text.size()));
  EXPECT_EQ(result.sampleCount, 25);
  const auto lines = linesOf(text);
  ASSERT_EQ(lines.size(), 26u);
  EXPECT_EQ(lines[0], kGpsCsvHeader);
  // Unset channels leave empty fields, the column order is fixed by the header, and the last
  // column is the fresh-fix flag, true for the row at 0 ms.
  EXPECT_EQ(lines[1],
            "0,1700000000000000,51.0,-0.1285413,,0.063,-0.001,,,,NaN,,,,,,,,12,,,,,,,,,,-Infinity,true");
  EXPECT_EQ(lines[2].substr(lines[2].size() - 6), ",false");
  // A second close is allowed and returns the first result again instead of failing.
  EXPECT_EQ(await(writer->close()), result);
}

TEST_F(SampleFileWritersTest, FlushesByRowCountAndSampleTime) {
  auto heartRate = openHeartRateSampleFileWriter(root, "key 1");
  const auto hrFile = folder / "heart_rate.csv";
  const auto hr = [](int64_t t) { return samples::SessionHeartRateSample({t, at(t), 140, true}); };
  await(heartRate->append(hr(0)));
  await(heartRate->append(hr(1000)));
  EXPECT_EQ(sizeOnDisk(hrFile), 0u);
  // This is only the third row, well short of the ten that flush by count, so the flush here can
  // come from sample time alone.
  await(heartRate->append(hr(2000)));  // two seconds after the first row
  EXPECT_GT(sizeOnDisk(hrFile), 0u);
  const auto flushedAt3 = sizeOnDisk(hrFile);
  // The row lies 1,500 ms before the flushed one, a negative distance in sample time. It still
  // counts as the first of the next ten rows.
  await(heartRate->append(hr(500)));  // before the last flush: never flushes by time
  EXPECT_EQ(sizeOnDisk(hrFile), flushedAt3);
  // Nine rows at 2001 to 2009 ms join the one at 500 ms, which makes ten since the last flush.
  for (int i = 0; i < 9; ++i) await(heartRate->append(hr(2001 + i)));
  EXPECT_GT(sizeOnDisk(hrFile), flushedAt3);  // the tenth row after the last flush
  const auto hrResult = await(heartRate->close());
  EXPECT_EQ(hrResult.sampleCount, 13);
  // 12 / 2.009 s is 5.97, which rounds to 6. The row at 500 ms arrived out of order but leaves the
  // span from 0 to 2,009 ms as it is.
  EXPECT_EQ(hrResult.nominalSampleRateHz, 6);  // 12 intervals over 2,009 ms

  // A column is declared as key(unit) or as a bare key, while the samples carry their values under
  // the key without the unit.
  auto can = openCanBusSampleFileWriter(root, "key 1", {"oil_pressure(bar)", "lap_beacon"});
  const auto canFile = folder / "can_bus.csv";
  for (int i = 0; i < 24; ++i) await(can->append(SessionCanBusSample{i, at(i), {{"oil_pressure", 2.5}}}));
  EXPECT_EQ(sizeOnDisk(canFile), 0u);
  // The 25th row triggers the flush although it holds no value; for CAN-Bus such a row is counted
  // in sampleCount too.
  await(can->append(SessionCanBusSample{24, at(24), {}}));
  EXPECT_GT(sizeOnDisk(canFile), 0u);
  EXPECT_EQ(await(can->close()).sampleCount, 25);
}

TEST_F(SampleFileWritersTest, AppendAfterCloseFailsAndEarlierAppendsLand) {
  auto writer = openObdSampleFileWriter(root, "key 1");
  auto before = writer->append(obdAt(0, {.rpm = 1000}));
  auto close = writer->close();
  // All three calls are made before any is awaited, so call order alone decides: the first append
  // precedes the close and must land, this one follows it and must fail. The error has to surface
  // when the task is awaited, since this call stands outside the try block.
  auto after = writer->append(obdAt(50, {.rpm = 1100}));
  try {
    await(std::move(after));
    FAIL() << "append after close succeeded";
  } catch (const std::logic_error& error) {
    EXPECT_STREQ(error.what(), "OBD sample writer is closed.");
  }
  await(std::move(before));
  const auto result = await(std::move(close));
  EXPECT_EQ(result.sampleCount, 1);
  // The header and the one accepted row; the refused row left no trace in the file.
  EXPECT_EQ(linesOf(readFileText(folder / "obd.csv")).size(), 2u);

  // The return type is spelled out so that the message is copied into a string. Deduced, it would
  // be a pointer into an exception that is gone once the handler ends. An append that succeeds
  // gives an empty text, which fails the comparison.
  const auto closedMessage = [](auto writer, auto sample) -> std::string {
    await(writer->close());
    try {
      await(writer->append(sample));
    } catch (const std::logic_error& error) {
      return error.what();
    }
    return "";
  };
  // Each writer gets a key of its own, so none of them touches another's folder.
  EXPECT_EQ(closedMessage(openGpsSampleFileWriter(root, "g"), gpsAt(0)), "GPS sample writer is closed.");
  EXPECT_EQ(closedMessage(openHeartRateSampleFileWriter(root, "h"), samples::SessionHeartRateSample({0, at(0), 1, {}})),
            "Heart-rate sample writer is closed.");
  EXPECT_EQ(closedMessage(openCanBusSampleFileWriter(root, "c", {"a"}), SessionCanBusSample{0, at(0), {}}),
            "CAN-Bus sample writer is closed.");
}

// Writes `rows` row by row into one session folder and as batches mixed with single appends into another;
// both files and both results (path aside) must agree.
template <typename Open, typename Sample>
void expectBatchWritesWhatSingleAppendsWrote(const std::filesystem::path& root, const char* fileName, Open open,
                                             const std::vector<Sample>& rows) {
  SCOPED_TRACE(fileName);
  auto single = open(root, "single");
  for (const Sample& row : rows) await(single->append(row));
  auto singleResult = await(single->close());

  auto batched = open(root, "batched");
  // Rows must not be empty, because the middle row is dereferenced. With 57 rows the first batch
  // takes rows 0 to 27, the single append row 28, and the second batch rows 29 to 56.
  const auto middle = rows.begin() + static_cast<std::ptrdiff_t>(rows.size() / 2);
  // Queued before it is awaited: a batch keeps its place among the single appends.
  auto first = batched->appendAll(std::vector<Sample>(rows.begin(), middle));
  auto one = batched->append(*middle);
  await(std::move(first));
  await(std::move(one));
  await(batched->appendAll(std::vector<Sample>(middle + 1, rows.end())));
  // An empty batch must change neither the file nor the result.
  await(batched->appendAll({}));
  auto batchedResult = await(batched->close());
  // appendAll obeys the same closed state as append.
  EXPECT_THROW(await(batched->appendAll(std::vector<Sample>(rows.begin(), rows.begin() + 1))), std::logic_error);

  const std::string singleText = readFileText(root / "sessions" / "single" / fileName);
  EXPECT_EQ(readFileText(root / "sessions" / "batched" / fileName), singleText);
  EXPECT_EQ(batchedResult.relativePath, "sessions/batched/" + std::string(fileName));
  // The two paths differ by folder, so this one is evened out first and the comparison covers the
  // remaining fields.
  batchedResult.relativePath = singleResult.relativePath;
  EXPECT_EQ(batchedResult, singleResult);
}

TEST_F(SampleFileWritersTest, ABatchWritesWhatSingleAppendsWrote) {
  std::vector<samples::SessionGpsSample> gps;
  std::vector<samples::SessionTelemetrySample> obd;
  std::vector<samples::SessionHeartRateSample> heartRate;
  std::vector<SessionCanBusSample> canBus;
  for (int64_t i = 0; i < 57; ++i) {
    gps.push_back(gpsAt(i * 40));
    // Every fifth row a gap row; gears from the logger, then estimated; a device stamp half way.
    samples::TelemetrySampleFields fields;
    if (i % 5 != 0) fields.rpm = 3000 + static_cast<int>(i);
    // Gears appear at rows 0, 7, 14 and so on. Those up to row 14 are marked as reported, those
    // from 21 onward are not, so the gear source must be carried across the batch boundary at row
    // 28.
    if (i % 7 == 0) fields.selectedGear = 3;
    if (i < 20 && i % 7 == 0) fields.gearReported = true;
    if (i == 30) {
      // Row 30 belongs to the second batch; its stamp is at(1497), 3 ms before the row's own time.
      fields.deviceCapturedAt = at(i * 50 - 3);
      fields.deviceCapturedAtIsDeviceClock = true;
    }
    obd.push_back(obdAt(i * 50, fields));
    heartRate.push_back(samples::SessionHeartRateSample({i * 1000, at(i * 1000), 120 + static_cast<int>(i % 9),
                                                         i % 2 == 0}));
    canBus.push_back(SessionCanBusSample{i * 100, at(i * 100), {{"oil_pressure", 2.0 + i * 0.01}}});
  }
  expectBatchWritesWhatSingleAppendsWrote(root, "gps.csv", openGpsSampleFileWriter, gps);
  expectBatchWritesWhatSingleAppendsWrote(root, "obd.csv", openObdSampleFileWriter, obd);
  expectBatchWritesWhatSingleAppendsWrote(root, "heart_rate.csv", openHeartRateSampleFileWriter, heartRate);
  // The shared check calls open with a root and a key, so the column list that the CAN-Bus writer
  // also needs is bound here.
  const auto openCan = [](const std::filesystem::path& at, std::string_view key) {
    return openCanBusSampleFileWriter(at, key, {"oil_pressure(bar)"});
  };
  expectBatchWritesWhatSingleAppendsWrote(root, "can_bus.csv", openCan, canBus);
}

// The flushes inside a batch are those of single appends: the 20th GPS row hands the rows to the file.
TEST_F(SampleFileWritersTest, ABatchFlushesAsSingleAppendsDo) {
  auto writer = openGpsSampleFileWriter(root, "key 1");
  std::vector<samples::SessionGpsSample> rows;
  for (int i = 0; i < 19; ++i) rows.push_back(gpsAt(i * 10));
  await(writer->appendAll(rows));
  // 19 rows in one batch stay in the buffer, one short of the count that flushes.
  EXPECT_EQ(sizeOnDisk(folder / "gps.csv"), 0u);
  // The first of these two is the 20th row, so the flush falls inside the batch and not at its
  // end.
  await(writer->appendAll({gpsAt(190), gpsAt(200)}));
  const auto flushed = sizeOnDisk(folder / "gps.csv");
  await(writer->close());
  const auto lines = linesOf(readFileText(folder / "gps.csv"));
  ASSERT_EQ(lines.size(), 22u);
  // The header and twenty rows reached the file; the 21st row waited in the buffer.
  EXPECT_EQ(flushed, sizeOnDisk(folder / "gps.csv") - lines.back().size() - 1);
}

TEST_F(SampleFileWritersTest, WriterWithoutRowsLeavesNoFile) {
  auto writer = openCanBusSampleFileWriter(root, "key 1", {"a(b)"});
  const auto result = await(writer->close());
  // With no rows there is no path to report, and both numbers are zero.
  EXPECT_EQ(result, (CanBusSampleFileResult{std::nullopt, 0, 0}));
  EXPECT_FALSE(std::filesystem::exists(folder / "can_bus.csv"));
  // The key is checked while opening, before there is any task to await.
  EXPECT_THROW(openGpsSampleFileWriter(root, ".."), InvalidSessionStorageKey);
}

// A link planted in the data root never lets a writer replace a file outside it: a linked session folder
// or sessions folder is refused when the writer opens, a linked sample file when the first row is written.
TEST_F(SampleFileWritersTest, WritersNeverFollowALinkOutOfTheRoot) {
  // A sibling of the temporary home named after it, so it lies outside the data root and is
  // removed by hand at the end.
  const std::filesystem::path outside = home.path().parent_path() / (home.path().filename().string() + "-outside");
  std::filesystem::create_directories(outside);
  const auto victim = outside / "gps.csv";
  const auto plant = [&] { std::ofstream(victim, std::ios::binary) << "precious"; };
  plant();
  std::filesystem::create_directories(root / "sessions" / "plain");

  std::filesystem::create_directory_symlink(outside, root / "sessions" / "evil");
  EXPECT_THROW(openGpsSampleFileWriter(root, "evil"), UnsafeSessionFolder);
  EXPECT_EQ(readFileText(victim), "precious");

  std::filesystem::create_symlink(victim, root / "sessions" / "plain" / "gps.csv");
  // Opening succeeds, because the folder is a real one and the sample file is not touched yet.
  auto writer = openGpsSampleFileWriter(root, "plain");
  // The very first row reports the refusal, although its bytes would otherwise wait for a flush.
  EXPECT_THROW(await(writer->append(gpsAt(0))), std::system_error);
  // The writer stays usable as an object after the failure, and a batch meets the same refusal as
  // a single row.
  EXPECT_THROW(await(writer->appendAll({gpsAt(0), gpsAt(10)})), std::system_error);
  EXPECT_EQ(readFileText(victim), "precious");

  const auto otherRoot = home.path() / "other";
  std::filesystem::create_directories(otherRoot);
  std::filesystem::create_directory_symlink(outside, otherRoot / "sessions");
  EXPECT_THROW(openObdSampleFileWriter(otherRoot, "evil"), UnsafeSessionFolder);
  // The refusal comes before the session folder is created; otherwise an empty folder would appear
  // behind the link.
  EXPECT_FALSE(std::filesystem::exists(outside / "evil"));
  std::filesystem::remove_all(outside);
}

TEST_F(SampleFileWritersTest, ObdGearSourceCaptureClockAndGapRows) {
  struct Case {
    std::vector<samples::TelemetrySampleFields> rows;
    SessionGearSource gear;
    std::optional<SessionCaptureClock> clock;
    // Rows expected in sampleCount; a row without any channel does not count, though it has its
    // line in the file.
    int64_t count;
  };
  const DateTime captured = at(5);
  // One reported gear makes the source obd even if a later gear is not reported, and a gear that
  // no row reports makes it synthetic. One device-clock stamp ahead of two host stamps gives
  // device. In the last case the device flag comes without a stamp, so it neither changes the
  // clock nor saves the row from being a gap.
  const Case cases[] = {
      {{{.selectedGear = 3, .gearReported = true}, {.selectedGear = 2}}, SessionGearSource::obd, std::nullopt, 2},
      {{{.selectedGear = 2}, {.rpm = 900}}, SessionGearSource::synthetic, std::nullopt, 2},
      {{{.rpm = 900}, {}}, SessionGearSource::none, std::nullopt, 1},  // the gap row is written, not counted
      {{{.deviceCapturedAtIsDeviceClock = true, .deviceCapturedAt = captured},
        {.deviceCapturedAtIsDeviceClock = false, .deviceCapturedAt = captured},
        {.deviceCapturedAtIsDeviceClock = false, .deviceCapturedAt = captured}},
       SessionGearSource::none, SessionCaptureClock::device, 3},
      {{{.deviceCapturedAtIsDeviceClock = false, .deviceCapturedAt = captured},
        {.deviceCapturedAtIsDeviceClock = true}},
       SessionGearSource::none, SessionCaptureClock::host, 1},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string key = "obd" + std::to_string(n++);
    auto writer = openObdSampleFileWriter(root, key);
    int64_t t = 0;
    // t grows before use, so the rows lie at 50, 100 and 150 ms.
    for (const auto& fields : c.rows) await(writer->append(obdAt(t += 50, fields)));
    const auto result = await(writer->close());
    EXPECT_EQ(result.gearSource, c.gear) << key;
    EXPECT_EQ(result.captureClock, c.clock) << key;
    EXPECT_EQ(result.sampleCount, c.count) << key;
    // One row per 50 ms is 20 Hz. It holds even where a single row is counted, so gap rows take
    // part in the rate.
    EXPECT_EQ(result.nominalSampleRateHz, 20);
    EXPECT_EQ(linesOf(readFileText(root / "sessions" / key / "obd.csv")).size(), c.rows.size() + 1) << key;
  }
}

TEST_F(SampleFileWritersTest, ObdAndHeartRateFilesReadBackThroughBothDecoders) {
  // Among the plain values are some that test rounding: 99.9996 must carry over to 100.000,
  // 42.0625 is a tie that goes up to 42.063, and -0.0 has to keep its sign.
  samples::TelemetrySampleFields full{
      .speedKph = 88,
      .rpm = 6500,
      .throttlePositionPercent = 12.3456,
      .acceleratorPedalPositionPercent = 99.9996,
      .relativeThrottlePositionPercent = 0.001,
      .brakePositionPercent = -0.0,
      .coolantTemperatureCelsius = -40,
      .batteryVoltage = 13.8,
      .engineLoadPercent = 55.5,
      .intakeAirTemperatureCelsius = 30,
      .ambientAirTemperatureCelsius = 21,
      .oilTemperatureCelsius = 110,
      .fuelLevelPercent = 42.0625,
      .fuelRateLitresPerHour = 3.2,
      .manifoldAbsolutePressureKpa = 180,
      .reportedManifoldRelativePressureKpa = 78.7,
      .barometricPressureKpa = 101.3,
      .massAirFlowGramsPerSecond = 120.25,
      .timingAdvanceDegrees = -4.5,
      .tyrePressureFlKpa = 220,
      .tyrePressureFrKpa = 221,
      .tyrePressureRlKpa = 222,
      .tyrePressureRrKpa = 223,
      .tyreTemperatureFlCelsius = 60,
      .tyreTemperatureFrCelsius = 61,
      .tyreTemperatureRlCelsius = 62,
      .tyreTemperatureRrCelsius = 63,
      .selectedGear = 4,
      .gearReported = true,
      .deviceCapturedAtIsDeviceClock = true,
      .deviceCapturedAt = at(97),
  };
  auto obd = openObdSampleFileWriter(root, "key 1");
  await(obd->append(obdAt(100, full)));
  // A row with no channel set must come back as a gap row, not disappear.
  await(obd->append(obdAt(150)));
  await(obd->close());
  const auto path = folder / "obd.csv";
  const std::string text = readFileText(path);
  EXPECT_EQ(linesOf(text)[1],
            "100,1700000000100000,88,6500,12.346,-0.000,-40,13.800,55.500,30,21,110,42.063,3.200,180,120.250,"
            "-4.500,100.000,4,0.001,1700000000097000,220.000,221.000,222.000,223.000,60.000,61.000,62.000,63.000,1,"
            "78.700,101.300");
  const auto fromFile = decodeObdSamplesCsvFile(path);
  const auto fromBytes = decodeObdSamplesCsvBytes(std::span<const char>(text.data(), text.size()));
  ASSERT_EQ(fromFile->size(), 2u);
  ASSERT_EQ(fromBytes->size(), 2u);
  const auto read = (*fromFile)[0].fields();
  EXPECT_EQ(read, (*fromBytes)[0].fields());
  EXPECT_EQ(read.throttlePositionPercent, 12.346);  // three decimals survive the file
  EXPECT_EQ(read.fuelLevelPercent, 42.063);
  // Equality treats -0.0 and 0.0 as the same, so the sign bit is tested directly.
  EXPECT_TRUE(std::signbit(*read.brakePositionPercent));
  EXPECT_EQ(read.deviceCapturedAt, at(97));
  EXPECT_EQ(read.selectedGear, 4);
  EXPECT_EQ(read.reportedManifoldRelativePressureKpa, 78.7);
  EXPECT_TRUE((*fromFile)[1].isGap());

  auto hr = openHeartRateSampleFileWriter(root, "key 1");
  // An unknown contact state is an empty field and must read back as absent, distinct from false.
  await(hr->append(samples::SessionHeartRateSample({0, at(0), 150, std::nullopt})));
  await(hr->append(samples::SessionHeartRateSample({1000, at(1000), 151, false})));
  const auto hrResult = await(hr->close());
  EXPECT_EQ(hrResult.nominalSampleRateHz, 1);
  const auto hrRows = decodeHeartRateSamplesCsvFile(folder / "heart_rate.csv");
  ASSERT_EQ(hrRows->size(), 2u);
  EXPECT_EQ((*hrRows)[0].sensorContactDetected(), std::nullopt);
  EXPECT_EQ((*hrRows)[1].sensorContactDetected(), false);
  EXPECT_EQ((*hrRows)[1].heartRateBpm(), 151);
  EXPECT_EQ(readFileText(folder / "heart_rate.csv"),
            "elapsedMs,timestampUs,heartRateBpm,sensorContactDetected\n0,1700000000000000,150,\n"
            "1000,1700000001000000,151,false\n");
}

TEST_F(SampleFileWritersTest, CanBusFileReadsBack) {
  // Two columns share the key oil_pressure with different units. One sample value fills both
  // columns unconverted.
  auto can = openCanBusSampleFileWriter(root, "key 1", {"oil_pressure(bar)", "lap_beacon", "oil_pressure(psi)"});
  await(can->append(SessionCanBusSample{1000, at(1000), {{"oil_pressure", 2.5}, {"lap_beacon", std::nullopt}}}));
  // No column is named other, so that value is dropped, and the missing oil_pressure leaves both
  // of its fields empty.
  await(can->append(SessionCanBusSample{1100, at(1100), {{"lap_beacon", 1e-7}, {"other", 5}}}));
  await(can->close());
  const std::string text = readFileText(folder / "can_bus.csv");
  EXPECT_EQ(text,
            "elapsedMs,timestampUs,oil_pressure(bar),lap_beacon,oil_pressure(psi)\n"
            "1000,1700000001000000,2.5,,2.5\n"
            "1100,1700000001100000,,1e-7,\n");
  const auto data = decodeCanBusChannelsCsvFile(folder / "can_bus.csv");
  EXPECT_EQ(data, decodeCanBusChannelsCsvBytes(std::span<const char>(text.data(), text.size())));
  // Both columns feed the same key when read: the unit of the later column stands, and the one row
  // with a pressure contributes 2.5 twice.
  EXPECT_EQ(data.unitsByKey.at("oil_pressure"), "psi");
  EXPECT_EQ(data.valuesByKey.at("oil_pressure"), (std::vector<double>{2.5, 2.5}));
  EXPECT_EQ(data.valuesByKey.at("lap_beacon"), (std::vector<double>{1e-7}));
}

}  // namespace
}  // namespace quorvane::session
