/*
 * Exercises the file-backed session repository on a temporary data root: streams written through
 * its own writers or laid down as CSV text are loaded back, and rows, log entries and errors are
 * compared. A load resolves the path named in the session summary, decodes the file and, for GPS,
 * also joins motion rows, repairs and places the rows and measures lags. A file that is missing or
 * refused gives an empty stream with a log entry, while a damaged GPS or OBD file fails the load.
 * The speed-lag cache is shared by the whole process, so the fixture clears it before each test.
 * The last tests cover where computations over a loaded session run.
 */
#include "core/features/session/data/file_session_recording_repository.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "core/features/gps/domain/gps_speed_alignment.h"
#include "core/features/samples/domain/gps_sample_table_builder.h"
#include "core/features/samples/domain/obd_sample_table_builder.h"
#include "core/features/session/data/csv_line_reader.h"
#include "core/features/session/data/gps_speed_lag_cache.h"
#include "core/features/session/data/recorded_gps_stream_codec.h"
#include "core/features/session/domain/session_gps_time_placement.h"
#include "core/features/session/data/sample_csv_rows.h"
#include "core/features/session/data/session_recording_codec.h"
#include "core/features/session/data/session_telemetry_csv_codec.h"
#include "core/platform/storage/session_folder.h"
#include "tests/support/scoped_app_logging.h"
#include "tests/support/main_loop.h"
#include "tests/support/synthetic_gps_stream.h"
#include "tests/support/fifo_unblocker.h"
#include "tests/support/temp_home.h"
#include "tests/support/test_files.h"

namespace quorvane::session {
namespace {

namespace fs = std::filesystem;
using quorvane::testing::await;
using quorvane::testing::writeFileText;

constexpr int64_t kStartUs = 1'700'000'000'000'000;

DateTime at(int64_t elapsedMs) { return DateTime::fromEpochMicroseconds(kStartUs + elapsedMs * 1000, true); }

samples::SessionGpsSample gpsAt(int64_t elapsedMs) {
  samples::GpsSampleFields f;
  f.elapsedMs = elapsedMs;
  f.timestamp = at(elapsedMs);
  // Latitude moves with time, so a row can be recognised by its position: the row at 400 ms has
  // 51.00004.
  f.latitude = 51.0 + elapsedMs * 1e-7;
  f.longitude = -0.1;
  f.speedKph = 80.0;
  f.satelliteCount = 12;
  f.isFreshPositionFix = true;
  return samples::SessionGpsSample(std::move(f));
}

samples::SessionTelemetrySample obdAt(int64_t elapsedMs) {
  samples::TelemetrySampleFields f;
  f.elapsedMs = elapsedMs;
  f.timestamp = at(elapsedMs);
  f.speedKph = 80;
  f.rpm = 4000;
  return samples::SessionTelemetrySample(std::move(f));
}

samples::SessionHeartRateSample heartRateAt(int64_t elapsedMs) {
  return samples::SessionHeartRateSample(samples::HeartRateSampleFields{elapsedMs, at(elapsedMs), 140, true});
}

// A session written through the repository's own writers.
QCoro::Task<SessionRecordingSummary> recordSession(FileSessionRecordingRepository* repository, std::string key) {
  // The key is taken by value because the coroutine still reads it after suspending, when a
  // caller's temporary could be gone. The repository is a pointer and has to outlive the task.
  SessionRecordingSummary summary;
  summary.id = key;
  auto gpsWriter = co_await repository->openGpsSampleWriter(key);
  auto obdWriter = co_await repository->openObdSampleWriter(key);
  auto heartRateWriter = co_await repository->openHeartRateSampleWriter(key);
  std::vector<std::string> canColumns{"oil_pressure(bar)", "lap_beacon"};
  auto canOpening = repository->openCanBusSampleWriter(key, canColumns);
  auto canWriter = co_await std::move(canOpening);
  // Times run from 0 to 1,960 ms in steps of 40, which gives 50 GPS and 50 OBD rows.
  for (int64_t t = 0; t < 2000; t += 40) {
    co_await gpsWriter->append(gpsAt(t));
    co_await obdWriter->append(obdAt(t));
  }
  // Two rows, at 0 and 1,000 ms.
  for (int64_t t = 0; t < 2000; t += 1000) co_await heartRateWriter->append(heartRateAt(t));
  SessionCanBusSample can;
  can.elapsedMs = 500;
  can.timestamp = at(500);
  // lap_beacon gets no value at all, so a load shows whether a column without values is still
  // listed.
  can.values["oil_pressure"] = 2.5;
  auto appending = canWriter->append(can);
  co_await std::move(appending);
  // The writers must be closed before the session is loaded: closing puts the buffered rows into
  // the file and yields the path for the summary.
  const auto gps = co_await gpsWriter->close();
  const auto obd = co_await obdWriter->close();
  const auto heartRate = co_await heartRateWriter->close();
  const auto canBus = co_await canWriter->close();
  summary.gpsDataPath = gps.relativePath;
  summary.obdDataPath = obd.relativePath;
  // Heart rate comes first in this list; a later test changes entry 0 and relies on that.
  summary.telemetryStreams = {
      SessionTelemetryStreamSummary::heartRateCsv(heartRate.fileSizeBytes, heartRate.relativePath, 1, 2),
      SessionTelemetryStreamSummary::canBusCsv(canBus.fileSizeBytes, canBus.relativePath, std::nullopt, 1)};
  co_return summary;
}

SessionTelemetryStreamSummary streamAt(std::string id, std::optional<std::string> localPath,
                                       std::optional<std::string> storagePath = std::nullopt) {
  // A minimal stream entry naming a local file, with a cloud path only when one is given.
  SessionTelemetryStreamSummary stream;
  stream.streamId = std::move(id);
  stream.format = "csv";
  stream.localPath = std::move(localPath);
  stream.storagePath = std::move(storagePath);
  return stream;
}

class FileSessionRecordingRepositoryTest : public ::testing::Test {
 protected:
  // The cache outlives a single test, so entries left by an earlier one could otherwise answer a
  // lookup here.
  void SetUp() override { GpsSpeedLagCache::shared().clear(); }

  // Declared ahead of the repository, which is built from its path.
  testing::TempHome home_;
  testing::ScopedAppLogging logging_;
  FileSessionRecordingRepository repository_{home_.path()};

  // Entries at the current verbosity: Debug ones show by default, Trace ones only after the
  // verbosity has been raised.
  std::vector<DiagnosticLogEntry> entries() { return logging_.log().visibleEntriesSnapshot(); }
  // A legacy manifest in `sessions/<folder>/` naming the session `id`.
  void writeManifest(const std::string& folder, const std::string& id) {
    // The folder and the id are separate arguments so that a manifest can name a session other
    // than the folder it lies in.
    SessionRecordingSummary summary;
    summary.id = id;
    summary.startedAt = DateTime::local(2024, 5, 1, 10);
    summary.stoppedAt = DateTime::local(2024, 5, 1, 11);
    writeFileText(home_.path() / "sessions" / folder / "manifest.json", SessionRecordingCodec::encodeSession(summary).dump());
  }
  std::vector<std::string> messages() {
    std::vector<std::string> out;
    for (const auto& e : entries()) out.push_back(e.message);
    return out;
  }
};

TEST_F(FileSessionRecordingRepositoryTest, ASessionWrittenByTheWritersLoadsBackWithEveryStream) {
  const SessionRecordingSummary summary = await(recordSession(&repository_, "s-1"));
  EXPECT_EQ(summary.gpsDataPath, "sessions/s-1/gps.csv");

  const RecordedGpsStream gps = await(repository_.loadRecordedGpsStream(summary));
  EXPECT_EQ(gps.motionRowCount, 0u);
  ASSERT_EQ(gps.rows->size(), 50u);
  // Row 49 is the last one, 49 * 40 = 1,960 ms.
  EXPECT_EQ((*gps.rows)[49].elapsedMs(), 1960);
  EXPECT_EQ((*gps.rows)[3].satelliteCount(), 12);
  EXPECT_DOUBLE_EQ(*(*gps.rows)[10].latitude(), 51.0 + 400 * 1e-7);
  // The load measures alignment and delivery lag as well; both are asked for with the very list it
  // returned.
  EXPECT_TRUE(gps::gpsSpeedAlignmentOf(gps.rows));
  EXPECT_TRUE(gps::rememberedGpsDeliveryLag(gps.rows));

  const auto obd = await(repository_.loadObdSamples(summary));
  ASSERT_EQ(obd->size(), 50u);
  EXPECT_EQ((*obd)[7].rpm(), 4000);
  const auto heartRate = await(repository_.loadHeartRateSamples(summary));
  ASSERT_EQ(heartRate->size(), 2u);
  EXPECT_EQ((*heartRate)[1].heartRateBpm(), 140);
  const auto can = await(repository_.loadCanBusChannels(summary));
  // Both columns are listed, although only oil_pressure has a value.
  EXPECT_EQ(can.channelKeys, (std::vector<std::string>{"oil_pressure", "lap_beacon"}));
  EXPECT_EQ(can.valuesByKey.at("oil_pressure"), std::vector<double>{2.5});
  EXPECT_EQ(can.unitsByKey.at("oil_pressure"), "bar");

  // Nothing was missing, so nothing but traces was logged.
  EXPECT_TRUE(entries().empty()) << ::testing::PrintToString(messages());
}

TEST_F(FileSessionRecordingRepositoryTest, MissingFilesAreServedEmptyWithTheReasonLogged) {
  SessionRecordingSummary summary = await(recordSession(&repository_, "s-2"));
  fs::remove(home_.path() / "sessions/s-2/gps.csv");
  fs::remove(home_.path() / "sessions/s-2/heart_rate.csv");
  // Entry 0 is the heart-rate stream. Giving it a cloud path is what turns the plain missing-file
  // message into the one about a restore.
  summary.telemetryStreams[0].storagePath = "users/u/sessions/s-2/heart_rate.csv";

  EXPECT_TRUE(await(repository_.loadGpsSamples(summary))->empty());
  EXPECT_TRUE(await(repository_.loadHeartRateSamples(summary))->empty());
  auto logged = entries();
  // One entry per load. The GPS file has no cloud copy named, so the two messages differ.
  ASSERT_EQ(logged.size(), 2u);
  EXPECT_EQ(logged[0].scope, "session_files");
  EXPECT_EQ(logged[0].level, DiagnosticLogLevel::Warning);
  EXPECT_EQ(logged[0].message, "A telemetry file named by the session is missing on disk; serving the stream empty.");
  EXPECT_EQ(logged[0].fields, (LogFields{{"session_id", "s-2"}, {"stream", "gps"}}));
  EXPECT_EQ(logged[1].message, "Telemetry is missing on disk but the cloud still holds it; a restore is owed.");

  // A session that still owes its cloud download only notes it.
  summary.firebaseSaveState = SessionFirebaseSaveState::saved;
  // With the download still pending a missing file is expected, so the same load now logs at Debug
  // and not as a warning.
  summary.cloudTelemetryPendingDownload = true;
  EXPECT_TRUE(await(repository_.loadHeartRateSamples(summary))->empty());
  logged = entries();
  ASSERT_EQ(logged.size(), 3u);
  EXPECT_EQ(logged[2].level, DiagnosticLogLevel::Debug);
  EXPECT_EQ(logged[2].message, "Telemetry read before its cloud download; serving the stream empty.");
}

TEST_F(FileSessionRecordingRepositoryTest, ASessionWithoutGpsPathLoadsNothingAndLogsNothing) {
  SessionRecordingSummary summary;
  // No stream is named at all. That is different from a named file that is missing: the streams
  // are empty and there is nothing to log.
  summary.id = "none";
  const RecordedGpsStream gps = await(repository_.loadRecordedGpsStream(summary));
  EXPECT_EQ(gps.motionRowCount, 0u);
  EXPECT_TRUE(gps.rows->empty());
  EXPECT_TRUE(await(repository_.loadObdSamples(summary))->empty());
  EXPECT_TRUE(await(repository_.loadCanBusChannels(summary)).empty());
  EXPECT_TRUE(entries().empty());
}

TEST_F(FileSessionRecordingRepositoryTest, PathsLeadingOutsideTheRootCountAsMissing) {
  testing::TempHome elsewhere;
  // A real file with one row, so following a path to it would show up as a non-empty load and not
  // merely as a missing file.
  writeFileText(elsewhere.path() / "gps.csv", "elapsedMs,timestampUs\n1,1700000000000000,51,0,,,,,,,\n");
  // Writing this file also brings the s-3 folder into being, which the link below needs.
  writeFileText(home_.path() / "sessions/s-3/heart_rate.csv", "elapsedMs,timestampUs,heartRateBpm,sensorContactDetected\n");
  fs::create_directory_symlink(elsewhere.path(), home_.path() / "sessions/s-3/link");

  // Five ways out of the root: an absolute path, a leading parent step, parent steps behind a
  // valid folder, a link inside the folder, and a file URL. In the third, two steps climb back to
  // the root and the last one leaves it.
  for (const std::string& path : std::vector<std::string>{(elsewhere.path() / "gps.csv").string(), std::string("../") + elsewhere.path().filename().string() + "/gps.csv",
                                 std::string("sessions/s-3/../../../gps.csv"), std::string("sessions/s-3/link/gps.csv"),
                                 "file://" + (elsewhere.path() / "gps.csv").string()}) {
    EXPECT_FALSE(repository_.sampleFile(path)) << path;
    SessionRecordingSummary summary;
    summary.id = "s-3";
    summary.gpsDataPath = path;
    EXPECT_TRUE(await(repository_.loadGpsSamples(summary))->empty()) << path;
  }
  const auto logged = entries();
  // One entry per path, although each path is both probed with sampleFile and loaded.
  ASSERT_EQ(logged.size(), 5u);
  for (const auto& entry : logged) {
    EXPECT_EQ(entry.message,
              "A telemetry file named by the session lies outside the data folder and was refused; serving the "
              "stream empty.");
  }
  // Percent-escaped zero bytes and dots get no file either.
  EXPECT_FALSE(repository_.sampleFile("sessions/s-3/heart_rate.csv%00/../../../../gps.csv"));
  EXPECT_FALSE(repository_.sampleFile("sessions/s-3/%2E%2E/%2E%2E/%2E%2E/gps.csv"));
  // A relative path and an absolute one inside the root resolve to the same file.
  EXPECT_EQ(repository_.sampleFile("sessions/s-3/heart_rate.csv"), home_.path() / "sessions/s-3/heart_rate.csv");
  EXPECT_EQ(repository_.sampleFile((home_.path() / "sessions/s-3/heart_rate.csv").string()),
            home_.path() / "sessions/s-3/heart_rate.csv");
}

TEST_F(FileSessionRecordingRepositoryTest, MotionRowsJoinAndAnUnreadableMotionFileOnlyWarns) {
  SessionRecordingSummary summary = await(recordSession(&repository_, "s-4"));
  // gpsRow says how many GPS rows come before the motion row. The first follows one GPS row at 0
  // ms and is kept. The second claims to follow two, but the second GPS row is at 40 ms and the
  // motion row at 10. The third asks for 99 rows where the file has 50.
  writeFileText(home_.path() / "sessions/s-4/motion.csv",
            "elapsedMs,timestampUs,accelX,accelY,accelZ,gpsRow\n"
            "20,1700000000020000,1.5,0,9.8,1\n"
            "10,1700000000010000,1.5,0,9.8,2\n"      // older than the GPS line before it: dropped
            "3000,1700000003000000,1.5,0,9.8,99\n");  // beyond the file: dropped
  summary.telemetryStreams.push_back(streamAt("motion", "sessions/s-4/motion.csv"));
  const RecordedGpsStream joined = await(repository_.loadRecordedGpsStream(summary));
  EXPECT_EQ(joined.motionRowCount, 1u);
  // 50 GPS rows and the one motion row that was kept.
  EXPECT_EQ(joined.rows->size(), 51u);
  auto logged = entries();
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].message, "Dropped motion rows that follow GPS rows missing from the file.");
  EXPECT_EQ(logged[0].fields, (LogFields{{"dropped_motion_rows", 2}, {"joined_motion_rows", 1}}));

  // The timestamp fits into 64 bits but is out of range for a time. In gps.csv the same number
  // fails the load; here it costs only the motion rows.
  writeFileText(home_.path() / "sessions/s-4/motion.csv",
            "elapsedMs,timestampUs,accelX,accelY,accelZ,gpsRow\n1,9000000000000000000,1,1,1,0\n");
  const RecordedGpsStream unreadable = await(repository_.loadRecordedGpsStream(summary));
  EXPECT_EQ(unreadable.motionRowCount, 0u);
  EXPECT_EQ(unreadable.rows->size(), 50u);
  logged = entries();
  ASSERT_EQ(logged.size(), 2u);
  EXPECT_EQ(logged[1].level, DiagnosticLogLevel::Warning);
  EXPECT_EQ(logged[1].message, "Motion stream could not be read; serving the GPS rows without it.");

  // A missing motion file names no session.
  fs::remove(home_.path() / "sessions/s-4/motion.csv");
  await(repository_.loadRecordedGpsStream(summary));
  logged = entries();
  ASSERT_EQ(logged.size(), 3u);
  EXPECT_EQ(logged[2].fields, (LogFields{{"stream", "motion"}}));
}

TEST_F(FileSessionRecordingRepositoryTest, ADamagedGpsFileFailsTheLoad) {
  // A damaged file must not pass for an empty one, so the error reaches the caller, unlike the
  // missing files above.
  writeFileText(home_.path() / "sessions/s-5/gps.csv", "elapsedMs,timestampUs\n1,9000000000000000000,51,0,,,,,,,\n");
  SessionRecordingSummary summary;
  summary.id = "s-5";
  summary.gpsDataPath = "sessions/s-5/gps.csv";
  EXPECT_THROW(await(repository_.loadGpsSamples(summary)), std::range_error);
}

TEST_F(FileSessionRecordingRepositoryTest, TheSpeedLagCacheKeepsAMeasurementUntilTheFileChanges) {
  const SessionRecordingSummary summary = await(recordSession(&repository_, "s-6"));
  const fs::path file = home_.path() / "sessions/s-6/gps.csv";
  await(repository_.loadGpsSamples(summary));
  // Loading the GPS rows is enough to fill the cache; the entry is found by the file's path.
  ASSERT_TRUE(GpsSpeedLagCache::shared().contains(file));
  EXPECT_TRUE(GpsSpeedLagCache::shared().lookup(file, GpsFileStatus::of(file)));

  // The contents stay the same and only the modification time moves, which is enough to make the
  // stored measurement stale.
  fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(5));
  // This lookup has to come before the contains check below: it is the failed lookup that removes
  // the stale entry.
  EXPECT_FALSE(GpsSpeedLagCache::shared().lookup(file, GpsFileStatus::of(file)));
  EXPECT_FALSE(GpsSpeedLagCache::shared().contains(file)) << "a stale entry stays removed";
}

TEST_F(FileSessionRecordingRepositoryTest, AGpsLoadRepairsPlacesAndLogsTheStream) {
  testing::SyntheticGpsStreamOptions options;
  // One row in ten repeats the instant before it, which gives the repair something to do.
  options.repeatEvery = 10;
  options.gpsAheadOfUtcMs = 18000;
  const auto table = testing::syntheticGpsStream(options);
  // The file is built with the writers' own header and row functions, so its layout matches a
  // recorded one.
  std::string text(kGpsCsvHeader);
  text += '\n';
  for (const auto& row : *table->rows()) {
    appendGpsCsvRow(text, row);
    text += '\n';
  }
  writeFileText(home_.path() / "sessions/s-10/gps.csv", text);
  SessionRecordingSummary summary;
  summary.id = "s-10";
  summary.gpsDataPath = "sessions/s-10/gps.csv";
  // The calibration travels with the stream entry in the summary, not with the CSV file.
  SessionTelemetryStreamSummary gpsStream = streamAt("gps", summary.gpsDataPath);
  GpsTimeCalibration calibration;
  calibration.source = GpsTimeCalibrationSource::phoneGnss;
  calibration.uncertaintyMs = 20;
  gpsStream.gpsTimeCalibration = calibration;
  summary.telemetryStreams = {gpsStream};

  // Must happen before the load, because the test expects the measurement entries, and one of them
  // is at Trace level.
  await(logging_.log().setVerbosity(DiagnosticLogVerbosity::Trace));
  const samples::GpsSampleListPtr rows = await(repository_.loadGpsSamples(summary));
  ASSERT_EQ(rows->size(), table->rowCount());
  // The measured lag is also kept under the session id, apart from the row list.
  EXPECT_EQ(gps::sessionPhoneClockLagMs("s-10"), 90);
  EXPECT_EQ(gps::rememberedGpsDeliveryLag(rows)->status, gps::GpsDeliveryLagStatus::applied);
  EXPECT_EQ(gps::gpsSpeedAlignmentOf(rows)->outcome, gps::GpsSpeedAlignmentOutcome::applied);

  const auto logged = entries();
  ASSERT_EQ(logged.size(), 3u) << ::testing::PrintToString(messages());
  EXPECT_EQ(logged[0].message,
            "Repaired GPS rows that share one device instant; derived g-force now comes from the row that opened "
            "each instant.");
  // 600 * 25 / 10 is 1,500 repaired rows, one tenth of 15,000.
  EXPECT_EQ(logged[0].fields, (LogFields{{"session_id", "s-10"},
                                         {"repaired_rows", static_cast<int64_t>(600 * 25 / 10)},
                                         {"rows", static_cast<int64_t>(rows->size())}}));
  EXPECT_EQ(logged[1].level, DiagnosticLogLevel::Trace);
  EXPECT_EQ(logged[1].message, "GPS velocity measured against the positions in the same stream.");
  ASSERT_TRUE(logged[1].fields);
  // Fields keep the order they were added in, so the first and the last one are checked by
  // position.
  EXPECT_EQ(logged[1].fields->entries().front().first, "session_id");
  EXPECT_EQ(logged[1].fields->entries().back().first, "acceleration_shift_ms");
  EXPECT_EQ(logged[2].message, "GPS delivery lag measured against GPS time.");
  EXPECT_EQ(*logged[2].fields->find("applied_lag_ms"), LogValue(90));

  // The second load of the unchanged file takes the speed lag measured by the first.
  EXPECT_TRUE(GpsSpeedLagCache::shared().lookup(home_.path() / "sessions/s-10/gps.csv",
                                                GpsFileStatus::of(home_.path() / "sessions/s-10/gps.csv")));
}

// A GPS file of a few megabytes is decoded in pieces on several workers; the rows must be those of the
// decode on one, and a damaged line in a later piece must still fail the load.
TEST_F(FileSessionRecordingRepositoryTest, ALargeGpsFileLoadsTheRowsOfAOneWorkerDecode) {
  testing::SyntheticGpsStreamOptions options;
  // 900 seconds of rows push the text over the size checked below, so that the load has more than
  // one piece to decode.
  options.durationSeconds = 900;
  options.gpsAheadOfUtcMs = 18000;
  const auto table = testing::syntheticGpsStream(options);
  std::string text(kGpsCsvHeader);
  text += '\n';
  for (const auto& row : *table->rows()) {
    appendGpsCsvRow(text, row);
    text += '\n';
  }
  // 2u << 20 is 2,097,152 bytes. Should the rows ever get shorter, this stops the test instead of
  // letting it pass on a single piece.
  ASSERT_GT(text.size(), 2u << 20);  // two pieces of a megabyte or more
  const fs::path file = home_.path() / "sessions/s-11/gps.csv";
  writeFileText(file, text);
  SessionRecordingSummary summary;
  summary.id = "s-11";
  summary.gpsDataPath = "sessions/s-11/gps.csv";
  summary.telemetryStreams = {streamAt("gps", summary.gpsDataPath)};

  const samples::GpsSampleListPtr rows = await(repository_.loadGpsSamples(summary));
  // The reference goes through one decode of the whole file and then the same join and placement
  // input as the load, so any difference comes from the cutting.
  const JoinedGpsStream expected = decodeJoinedGpsStream(decodeRecordedGpsStreamCsvFile(file, std::nullopt),
                                                         gpsTimePlacementInputFor(summary));
  ASSERT_EQ(rows->size(), expected.samples->size());
  for (std::size_t i = 0; i < rows->size(); ++i) {
    // An assertion and not an expectation, so that a shift in the rows stops at the first mismatch
    // instead of reporting thousands.
    ASSERT_EQ((*rows)[i].fields(), (*expected.samples)[i].fields()) << "row " << i;
  }

  // The start of the first full line past three quarters of the text. Inserting there leaves the
  // lines around it whole, and the damage lies in a later piece.
  const std::size_t lateLine = text.find('\n', text.size() * 3 / 4) + 1;
  text.insert(lateLine, "1,9000000000000000000,51,0,,,,,,,\n");
  writeFileText(file, text);
  // An error raised on another worker must still arrive here as its own type.
  EXPECT_THROW(await(repository_.loadGpsSamples(summary)), std::range_error);
}

// An OBD file of a few megabytes is decoded in pieces on several workers, as gps.csv is; the rows must be those
// of the decode on one, and a damaged line in a later piece must still fail the load.
TEST_F(FileSessionRecordingRepositoryTest, ALargeObdFileLoadsTheRowsOfAOneWorkerDecode) {
  std::string text(kObdCsvHeader);
  text += '\n';
  // 40,000 rows, 40 ms apart. Gear and device stamp are left out at different intervals, 3 and 5,
  // so all four combinations of present and absent occur.
  for (int i = 0; i < 40'000; ++i) {
    const int64_t t = i * 40;
    samples::TelemetrySampleFields f;
    f.elapsedMs = t;
    f.timestamp = DateTime::fromEpochMicroseconds(kStartUs + t * 1000, true);
    f.speedKph = 40 + i % 200;
    f.rpm = 2000 + (i * 37) % 5000;
    f.throttlePositionPercent = (i % 1000) / 10.0;
    if (i % 3 != 0) f.selectedGear = 1 + i % 6;
    if (i % 5 != 0) {
      // The stamp lies 60 ms before the row. For row 1 at 40 ms that is 20 ms before the session
      // start, which has to survive as well.
      f.deviceCapturedAt = DateTime::fromEpochMicroseconds(kStartUs + (t - 60) * 1000, true);
      f.deviceCapturedAtIsDeviceClock = i % 2 == 0;
    }
    appendObdCsvRow(text, samples::SessionTelemetrySample(std::move(f)));
    text += '\n';
  }
  ASSERT_GT(text.size(), 2u << 20);  // two pieces of a megabyte or more
  const fs::path file = home_.path() / "sessions/s-12/obd.csv";
  writeFileText(file, text);
  SessionRecordingSummary summary;
  summary.id = "s-12";
  summary.obdDataPath = "sessions/s-12/obd.csv";
  summary.telemetryStreams = {streamAt("obd", summary.obdDataPath)};

  const samples::TelemetrySampleListPtr rows = await(repository_.loadObdSamples(summary));
  const samples::TelemetrySampleListPtr expected = decodeObdSamplesCsvFile(file);
  ASSERT_EQ(rows->size(), expected->size());
  for (std::size_t i = 0; i < rows->size(); ++i) {
    ASSERT_EQ((*rows)[i].fields(), (*expected)[i].fields()) << "row " << i;
  }

  const std::size_t lateLine = text.find('\n', text.size() * 3 / 4) + 1;
  // Two fields and 30 commas make 32 fields, the full width of an OBD row, so the line fails
  // because of its timestamp and not its length.
  text.insert(lateLine, "1,9000000000000000000" + std::string(30, ',') + "\n");
  writeFileText(file, text);
  EXPECT_THROW(await(repository_.loadObdSamples(summary)), std::range_error);
}

// Values of every form a stored channel meets: missing, zero, whole, a few decimals, wide, negative, and one
// very large late in the file (the column then changes its form). The files keep three decimals (latitude and
// longitude their shortest text), so every value here is one they keep exactly.
struct ChannelValues {
  // The seed is fixed and both functions draw from this one engine, so the values depend on the
  // order of the calls.
  std::mt19937_64 random{11};

  std::optional<double> decimal(std::size_t row) {
    // The one wide value falls two thirds into the 30,000 rows. It ends in .125, which three
    // decimals hold exactly.
    if (row == 20'000) return 123'456'789.125;
    switch (random() % 7) {
      case 0: return std::nullopt;
      case 1: return static_cast<double>(static_cast<int>(random() % 200) - 100);
      case 2: return static_cast<double>(random() % 10'000) / 100.0;
      // Eighths have at most three decimals: 999 / 8 is 124.875.
      case 3: return -static_cast<double>(random() % 1000) / 8.0;
      case 4: return static_cast<double>(random() % 2'000'000'000) / 1000.0;
      case 5: return -static_cast<double>(random() % 100'000) / 1000.0;
      default: return 0.0;
    }
  }
  std::optional<std::int64_t> integer(std::size_t row) {
    if (row == 20'000) return 900'000'000'000'000;
    switch (random() % 5) {
      case 0: return std::nullopt;
      case 1: return static_cast<std::int64_t>(random() % 100) - 50;
      case 2: return static_cast<std::int64_t>(random() % 100'000);
      // Reaches past the largest signed 32-bit number, so a narrower column would show up as a
      // wrong value.
      case 3: return static_cast<std::int64_t>(random() % 4'000'000'000);
      default: return 0;
    }
  }
};

// Every channel of gps.csv and obd.csv, written by the row writers and loaded as a reopen loads them (the
// large files in pieces on several workers), must come back value for value.
TEST_F(FileSessionRecordingRepositoryTest, EveryChannelLoadsBackAsWritten) {
  constexpr std::size_t kRows = 30'000;
  ChannelValues values;
  std::vector<samples::GpsSampleFields> gpsRows;
  std::vector<samples::TelemetrySampleFields> obdRows;
  std::string gpsText(kGpsCsvHeader);
  gpsText += '\n';
  std::string obdText(kObdCsvHeader);
  obdText += '\n';
  for (std::size_t i = 0; i < kRows; ++i) {
    const auto t = static_cast<std::int64_t>(i) * 40;
    samples::GpsSampleFields g;
    g.elapsedMs = t;
    // Up to 996 extra microseconds keep the timestamp from being a mere multiple of the elapsed
    // time, so it has to be stored in full.
    g.timestamp = DateTime::fromEpochMicroseconds(kStartUs + t * 1000 + static_cast<std::int64_t>(i % 997), true);
    // The loop goes over pointers to the fields, so each channel gets a value of its own and they
    // rarely agree; two swapped columns would be noticed.
    for (auto* channel : {&g.gpsWeekTimeMs, &g.timeAccuracyNanoseconds, &g.utcNanoseconds, &g.validityFlags,
                          &g.fixStatus, &g.fixStatusFlags, &g.dateTimeFlags, &g.satelliteCount, &g.latLonFlags,
                          &g.differentialCorrectionAge}) {
      *channel = values.integer(i);
    }
    // A receiver's coordinates: sixteen and seventeen digits.
    g.latitude = 51.0 + std::uniform_real_distribution<double>(0.0, 0.01)(values.random);
    g.longitude = -0.5 + std::uniform_real_distribution<double>(0.0, 0.01)(values.random);
    for (auto* channel : {&g.altitudeMetres, &g.wgsAltitudeMetres, &g.verticalAccuracyMetres, &g.speedKph,
                          &g.headingDegrees, &g.horizontalAccuracyMetres, &g.speedAccuracyKph,
                          &g.headingAccuracyDegrees, &g.positionDilutionOfPrecision,
                          &g.accelerationXMetresPerSecondSquared, &g.accelerationYMetresPerSecondSquared,
                          &g.accelerationZMetresPerSecondSquared, &g.rotationRateXDegreesPerSecond,
                          &g.rotationRateYDegreesPerSecond, &g.rotationRateZDegreesPerSecond}) {
      *channel = values.decimal(i);
    }
    // Rows go round three states: absent, true, false.
    if (i % 3 != 0) g.isFreshPositionFix = i % 3 == 1;
    // The sample is built from a copy, because g itself is moved into the expected rows
    // afterwards.
    appendGpsCsvRow(gpsText, samples::SessionGpsSample(g));
    gpsText += '\n';
    gpsRows.push_back(std::move(g));

    samples::TelemetrySampleFields o;
    o.elapsedMs = t;
    o.timestamp = DateTime::fromEpochMicroseconds(kStartUs + t * 1000, true);
    for (auto* channel : {&o.speedKph, &o.rpm, &o.coolantTemperatureCelsius, &o.intakeAirTemperatureCelsius,
                          &o.ambientAirTemperatureCelsius, &o.oilTemperatureCelsius,
                          &o.manifoldAbsolutePressureKpa, &o.selectedGear}) {
      *channel = values.integer(i);
    }
    for (auto* channel :
         {&o.throttlePositionPercent, &o.acceleratorPedalPositionPercent, &o.relativeThrottlePositionPercent,
          &o.brakePositionPercent, &o.batteryVoltage, &o.engineLoadPercent, &o.fuelLevelPercent,
          &o.fuelRateLitresPerHour, &o.reportedManifoldRelativePressureKpa, &o.barometricPressureKpa,
          &o.massAirFlowGramsPerSecond, &o.timingAdvanceDegrees, &o.tyrePressureFlKpa, &o.tyrePressureFrKpa,
          &o.tyrePressureRlKpa, &o.tyrePressureRrKpa, &o.tyreTemperatureFlCelsius, &o.tyreTemperatureFrCelsius,
          &o.tyreTemperatureRlCelsius, &o.tyreTemperatureRrCelsius}) {
      *channel = values.decimal(i);
    }
    // No stamp on every fourth row; of the others one in three is on the device clock. The flag is
    // left unset without a stamp.
    if (i % 4 != 0) {
      o.deviceCapturedAt = DateTime::fromEpochMicroseconds(kStartUs + (t - 60) * 1000 - static_cast<std::int64_t>(i % 13), true);
      o.deviceCapturedAtIsDeviceClock = i % 4 == 1;
    }
    appendObdCsvRow(obdText, samples::SessionTelemetrySample(o));
    obdText += '\n';
    // obd.csv keeps no reported-gear flag; a loaded row answers that its gear was not reported.
    o.gearReported = false;
    obdRows.push_back(std::move(o));
  }
  ASSERT_GT(gpsText.size(), 2u << 20);  // pieces of a megabyte or more
  ASSERT_GT(obdText.size(), 2u << 20);
  const fs::path gpsFile = home_.path() / "sessions/s-13/gps.csv";
  const fs::path obdFile = home_.path() / "sessions/s-13/obd.csv";
  writeFileText(gpsFile, gpsText);
  writeFileText(obdFile, obdText);
  SessionRecordingSummary summary;
  summary.id = "s-13";
  summary.obdDataPath = "sessions/s-13/obd.csv";
  summary.telemetryStreams = {streamAt("obd", summary.obdDataPath)};

  // An assertion that fails in here leaves only the lambda, so the other road is still checked;
  // its name in the message tells the two apart.
  const auto expectObdRows = [&](const samples::TelemetrySampleListPtr& rows, const char* road) {
    ASSERT_EQ(rows->size(), kRows) << road;
    for (std::size_t i = 0; i < kRows; ++i) ASSERT_EQ((*rows)[i].fields(), obdRows[i]) << road << " row " << i;
  };
  expectObdRows(await(repository_.loadObdSamples(summary)), "loaded");
  // If this passes and the load fails, the fault is in the cutting or joining and not in the row
  // format.
  expectObdRows(decodeObdSamplesCsvFile(obdFile), "one piece");

  // The GPS pieces as the load cuts them, before the load chain places and repairs the rows.
  const auto expectGpsRows = [&](const samples::GpsSampleListPtr& rows, const char* road) {
    ASSERT_EQ(rows->size(), kRows) << road;
    for (std::size_t i = 0; i < kRows; ++i) ASSERT_EQ((*rows)[i].fields(), gpsRows[i]) << road << " row " << i;
  };
  // The pieces refer to gpsText, which therefore has to stay alive and unchanged. The loop below
  // goes by the number of pieces returned and not by the 4 asked for.
  const CsvPieces cut = cutCsvLinesEvenly(std::span<const char>(gpsText.data(), gpsText.size()), 4);
  std::vector<DecodedGpsStream> pieces;
  for (std::size_t i = 0; i < cut.pieces.size(); ++i) pieces.push_back(decodeGpsCsvPiece(cut, i));
  // The pieces are handed over and must not be used after this.
  expectGpsRows(joinDecodedGpsPieces(std::move(pieces)).rows, "in pieces");
  expectGpsRows(decodeRecordedGpsStreamCsvFile(gpsFile, std::nullopt).rows, "one piece");
}

TEST(GpsSpeedLagCache, KeepsTheSixtyFourMostRecentFiles) {
  GpsSpeedLagCache cache;
  const GpsFileStatus status{10, {}};
  // 65 files are one more than the cache holds, so the first one remembered has to go.
  for (int i = 0; i < 65; ++i) cache.remember("/f" + std::to_string(i), status, {});
  EXPECT_EQ(cache.size(), 64u);
  EXPECT_FALSE(cache.contains("/f0"));
  EXPECT_TRUE(cache.contains("/f1"));
  // The status differs from the remembered one, 11 against 10, so the lookup finds nothing and
  // drops the entry as well.
  EXPECT_FALSE(cache.lookup("/f1", GpsFileStatus{11, {}}));
  EXPECT_FALSE(cache.contains("/f1"));
}

TEST_F(FileSessionRecordingRepositoryTest, ObdRowsAreRebuiltFromRawRecordsWhenTheSessionHasThem) {
  SessionRecordingSummary summary = await(recordSession(&repository_, "s-7"));
  std::string raw = "elapsedMs,timestampUs,arrivalElapsedMs,speed_kph\n";
  // 20 records, 100 ms apart, each arriving 5 ms after its time, with speeds from 60 to 79.
  for (int t = 0; t < 2000; t += 100) {
    raw += std::to_string(t) + "," + std::to_string(kStartUs + t * 1000) + "," + std::to_string(t + 5) + "," +
           std::to_string(60 + t / 100) + "\n";
  }
  writeFileText(home_.path() / "sessions/s-7/obd_raw.csv", raw);
  // The raw file is already on disk but not yet named in the summary, so this load uses obd.csv
  // alone and logs nothing.
  const auto plain = await(repository_.loadObdSamples(summary));
  summary.telemetryStreams.push_back(streamAt("obd_raw", "sessions/s-7/obd_raw.csv"));
  const auto rebuilt = await(repository_.loadObdSamples(summary));
  EXPECT_NE(rebuilt, plain);
  EXPECT_FALSE(rebuilt->empty());
  const auto logged = entries();
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].message, "Rebuilt OBD rows from the raw vehicle records.");
  // 50 rows come from obd.csv and 20 from the raw file, so the entry shows that both were read.
  EXPECT_EQ(logged[0].fields, (LogFields{{"session_id", "s-7"},
                                         {"tick_rows", 50},
                                         {"raw_records", 20},
                                         {"rows", static_cast<int64_t>(rebuilt->size())}}));
}

TEST_F(FileSessionRecordingRepositoryTest, LoadSessionsReadsLegacyManifestsLatestFirst) {
  // Without a sessions folder the list is empty and there is no error.
  EXPECT_TRUE(await(repository_.loadSessions()).empty());
  // Four things that are not a session: a plain file, a folder without a manifest, JSON that is
  // not an object, and text that is not JSON. Each is skipped and none fails the listing.
  writeFileText(home_.path() / "sessions/plain-file", "x");
  fs::create_directories(home_.path() / "sessions/no-manifest");
  writeFileText(home_.path() / "sessions/array/manifest.json", "[]");
  writeFileText(home_.path() / "sessions/broken/manifest.json", "{not json");
  EXPECT_TRUE(await(repository_.loadSessions()).empty());

  SessionRecordingSummary older;
  older.id = "older";
  older.carName = "Car";
  older.trackName = "Track";
  older.startedAt = DateTime::local(2024, 5, 1, 10);
  older.stoppedAt = DateTime::local(2024, 5, 1, 11);
  SessionRecordingSummary newer = older;
  newer.id = "newer";
  newer.startedAt = DateTime::local(2024, 5, 2, 10);
  newer.stoppedAt = DateTime::local(2024, 5, 2, 11);
  // The older session is written first, so the expected order cannot come from the order of
  // writing.
  writeFileText(home_.path() / "sessions/older/manifest.json", SessionRecordingCodec::encodeSession(older).dump());
  writeFileText(home_.path() / "sessions/newer/manifest.json", SessionRecordingCodec::encodeSession(newer).dump());
  const auto sessions = await(repository_.loadSessions());
  ASSERT_EQ(sessions.size(), 2u);
  EXPECT_EQ(sessions[0].id, "newer");
  EXPECT_EQ(sessions[1].id, "older");
}

// A manifest file that is a FIFO or a link to a device is left out with a warning naming it, instead of
// hanging the listing or growing without end; the other sessions still load.
TEST_F(FileSessionRecordingRepositoryTest, LoadSessionsReadsOnlyRegularManifestFiles) {
  writeManifest("kept", "kept");
  fs::create_directories(home_.path() / "sessions/zeros");
  fs::create_symlink("/dev/zero", home_.path() / "sessions/zeros/manifest.json");
  fs::create_directories(home_.path() / "sessions/fifo");
  testing::FifoUnblocker fifo(home_.path() / "sessions/fifo/manifest.json");
  const auto sessions = await(repository_.loadSessions());
  // Had the listing opened the FIFO for reading, it would have waited for a writer until the
  // helper stepped in.
  EXPECT_FALSE(fifo.hadToUnblock());
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_EQ(sessions[0].id, "kept");
  std::vector<std::string> files;
  for (const auto& entry : entries()) {
    if (entry.fields && entry.fields->find("file")) files.push_back(entry.fields->find("file")->toText());
  }
  // The order in which a directory is walked is not defined, so the names are sorted before
  // comparing.
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"fifo/manifest.json", "zeros/manifest.json"}));
}

// A legacy manifest naming another session's id is listed under its own folder, so deleting it removes
// only that folder.
TEST_F(FileSessionRecordingRepositoryTest, AManifestIsListedUnderItsOwnFolder) {
  writeManifest("stray", "victim");
  // The victim folder has no manifest, so the listing has one entry, and its file shows whether
  // the delete went to the wrong folder.
  writeFileText(home_.path() / "sessions/victim/gps.csv", "kept");
  const auto sessions = await(repository_.loadSessions());
  ASSERT_EQ(sessions.size(), 1u);
  // The key comes from the folder, although the manifest says victim.
  EXPECT_EQ(sessions[0].storageKey(), "stray");
  await(repository_.deleteSession(sessions[0]));
  EXPECT_FALSE(fs::exists(home_.path() / "sessions/stray"));
  EXPECT_TRUE(fs::exists(home_.path() / "sessions/victim/gps.csv"));
}

TEST_F(FileSessionRecordingRepositoryTest, DeleteRemovesTheFolderAndRefusesKeysOutsideTheSessionsFolder) {
  SessionRecordingSummary summary = await(recordSession(&repository_, "s-8"));
  await(repository_.deleteSession(summary));
  EXPECT_FALSE(fs::exists(home_.path() / "sessions/s-8"));
  // Deleting a session whose folder is already gone counts as done.
  EXPECT_NO_THROW(await(repository_.deleteSession(summary)));
  // The local key is what names the folder here, ahead of the id. Two dots would name the data
  // root itself.
  summary.localKey = "..";
  EXPECT_THROW(await(repository_.deleteSession(summary)), InvalidSessionStorageKey);
  EXPECT_TRUE(fs::exists(home_.path() / "sessions"));
}

TEST_F(FileSessionRecordingRepositoryTest, ComputesOverTheLoadedSessionOnAWorker) {
  const SessionRecordingSummary summary = await(recordSession(&repository_, "s-9"));
  const auto mainThread = std::this_thread::get_id();
  // Runs once without and once with the CAN-Bus stream; the channel count, 0 or 2, tells whether
  // the option was obeyed.
  for (const bool includeCanBus : {false, true}) {
    struct Seen {
      size_t gps, obd, heartRate, canChannels;
      bool onWorker;
      bool hasAlignment;
    };
    const Seen seen = await(repository_.computeOver<Seen>(
        summary,
        [mainThread](const LoadedSession& s) {
          return Seen{s.gpsRows->size(), s.obdSamples->size(), s.heartRateSamples->size(), s.canBusChannels.channelKeys.size(),
                      std::this_thread::get_id() != mainThread, s.speedAlignment.has_value()};
        },
        {.canBus = includeCanBus}));
    EXPECT_EQ(seen.gps, 50u);
    EXPECT_EQ(seen.obd, 50u);
    EXPECT_EQ(seen.heartRate, 2u);
    EXPECT_EQ(seen.canChannels, includeCanBus ? 2u : 0u);
    // The 100 rows are far below the 4,096 at which the plain source in the tests below moves to a
    // worker.
    EXPECT_TRUE(seen.onWorker) << "the file store always computes on a worker";
    EXPECT_TRUE(seen.hasAlignment);
  }
  // Computing loads the GPS rows the same way as a direct load, so the cache is filled too.
  EXPECT_TRUE(GpsSpeedLagCache::shared().contains(home_.path() / "sessions/s-9/gps.csv"));
}

// A source that only loads, with a chosen number of rows.
class SizedSource final : public SessionStreamSource {
 public:
  SizedSource(size_t gps, size_t obd) : gps_(gps), obd_(obd) {}
  QCoro::Task<samples::GpsSampleListPtr> loadGpsSamples(SessionRecordingSummary) override {
    // The rows hold nothing but times; their number is all that matters here.
    samples::GpsSampleTableBuilder builder(gps_);
    for (size_t i = 0; i < gps_; ++i)
      builder.add({.elapsedMs = static_cast<int64_t>(i), .timestamp = DateTime::fromEpochMicroseconds(kStartUs, true)});
    co_return builder.build()->rows();
  }
  QCoro::Task<samples::TelemetrySampleListPtr> loadObdSamples(SessionRecordingSummary) override {
    samples::ObdSampleTableBuilder builder(obd_);
    for (size_t i = 0; i < obd_; ++i)
      builder.add({.elapsedMs = static_cast<int64_t>(i), .timestamp = DateTime::fromEpochMicroseconds(kStartUs, true)});
    co_return builder.build()->rows();
  }
  QCoro::Task<samples::HeartRateSampleListPtr> loadHeartRateSamples(SessionRecordingSummary) override {
    co_return emptyHeartRateRows();
  }
  QCoro::Task<SessionCanBusChannelData> loadCanBusChannels(SessionRecordingSummary) override {
    ++canBusLoads;
    // Not empty on purpose: if the stream were loaded without being asked for, the check inside
    // the computation would notice.
    co_return SessionCanBusChannelData{{"a"}, {}, {}, {}};
  }
  int canBusLoads = 0;

 private:
  size_t gps_;
  size_t obd_;
};

TEST(ComputeOverLoadedSession, RunsInlineBelow4096RowsAndOnAWorkerFromThere) {
  const auto mainThread = std::this_thread::get_id();
  struct Case {
    size_t gps, obd;
    bool onWorker;
  };
  // The limit applies to GPS and OBD rows together: 3000 + 1095 is 4,095 and stays inline, one
  // more row moves the work to a worker.
  for (const Case c : {Case{3000, 1095, false}, Case{3000, 1096, true}, Case{0, 0, false}}) {
    SizedSource source(c.gps, c.obd);
    const auto onWorker = await(source.computeOver<bool>(
        SessionRecordingSummary{},
        [mainThread](const LoadedSession& s) {
          EXPECT_TRUE(s.canBusChannels.empty());
          return std::this_thread::get_id() != mainThread;
        }));
    EXPECT_EQ(onWorker, c.onWorker) << c.gps + c.obd;
    // No options are passed, and the CAN-Bus stream is then not loaded at all.
    EXPECT_EQ(source.canBusLoads, 0);
  }
}

TEST(ComputeOverLoadedSession, AComputationFailureReachesTheCaller) {
  // 5,000 rows are over the limit, so the exception starts on a worker and has to cross back to
  // the awaiting thread.
  SizedSource source(5000, 0);
  EXPECT_THROW(await(source.computeOver<int>(
                   SessionRecordingSummary{},
                   [](const LoadedSession&) -> int { throw std::runtime_error("bad computation"); })),
               std::runtime_error);
}

}  // namespace
}  // namespace quorvane::session
