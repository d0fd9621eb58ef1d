#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>

#include "core/features/lap_timing/domain/lap_timing_processor.h"
#include "core/features/session/data/db/session_database.h"
#include "core/features/session/data/file_sample_writers.h"
#include "core/features/session/data/file_session_recording_repository.h"
#include "core/features/session/data/session_recording_codec.h"
#include "core/features/session/data/sqlite_session_recording_repository.h"
#include "core/features/session/domain/session_recording_gaps.h"
#include "core/features/samples/domain/sample_list.h"
#include "core/features/session_import/data/imported_session_writer.h"
#include "core/features/session_import/data/interrupted_import_sweep.h"
#include "core/features/session_import/domain/imported_session_rows.h"
#include "core/features/session_import/domain/stored_clock_warnings.h"
#include "core/platform/preferences/preferences_store.h"
#include "core/platform/storage/session_folder.h"
#include "tests/core/features/session_import/data/imported_row_lists.h"
#include "tests/support/main_loop.h"
#include "tests/support/open_entries.h"
#include "tests/support/scoped_app_logging.h"
#include "tests/support/scoped_umask.h"
#include "tests/support/synthetic_track.h"
#include "tests/support/temp_home.h"
#include "tests/support/test_files.h"

namespace quorvane::session_import {
namespace {

using quorvane::testing::await;
using session::FileSessionRecordingRepository;
using session::SessionDatabase;
using session::SqliteSessionRecordingRepository;

const DateTime kNow = DateTime::utc(2026, 5, 1, 10, 0, 0);

// The session stores of a fresh home, and a writer over them.
class ImportedSessionStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    database = SessionDatabase::open(home.path() / "sessions.db");
    files = std::make_shared<FileSessionRecordingRepository>(home.path());
    catalogue = await(
        SqliteSessionRecordingRepository::open(database, files, std::make_shared<InMemoryPreferencesStore>()));
    sink = std::make_shared<RepositoryImportedSessionSink>(catalogue, files, home.path());
  }
  void TearDown() override { await(database->close()); }

  SessionRecordingSummary importAt(ImportSessionRequest request, DateTime now = kNow) {
    ImportedSessionWriter writer(sink, [now] { return now; });
    return await(writer.importSession(std::move(request)));
  }

  quorvane::testing::TempHome home;
  std::shared_ptr<SessionDatabase> database;
  std::shared_ptr<FileSessionRecordingRepository> files;
  std::shared_ptr<SqliteSessionRecordingRepository> catalogue;
  std::shared_ptr<RepositoryImportedSessionSink> sink;
};

// Three laps of the synthetic circuit as a logger file would give them, one fix every `keepEvery` rows.
ParsedImportSession circuitSession(const quorvane::testing::SyntheticSession& synthetic, std::size_t keepEvery = 1) {
  ParsedImportSession session;
  session.source = ImportSourceApp::raceChrono;
  session.metadata.startedAt = DateTime::utc(2026, 4, 30, 9, 0, 0);
  session.metadata.utcOffsetMinutes = 120;
  const auto rows = synthetic.rows();
  for (std::size_t i = 0; i < rows->size(); i += keepEvery) {
    const auto row = (*rows)[i];
    ParsedImportSample sample;
    sample.elapsedMs = row.elapsedMs();
    sample.latitude = row.latitude();
    sample.longitude = row.longitude();
    sample.speedKph = row.speedKph();
    if (i % 50 == 0) {
      sample.rpm = 4000 + static_cast<int>(i % 1000);
      sample.gear = 3;
    }
    session.samples.push_back(sample);
  }
  return session;
}

ImportSessionRequest requestAt(const quorvane::testing::SyntheticTrack& track, ParsedImportSession session) {
  ImportSessionRequest request;
  request.session = std::move(session);
  request.track.id = "synthetic";
  request.track.name = "Synthetic Ring";
  request.track.layoutId = "full";
  request.track.layoutName = "Full";
  request.track.startFinishLine = track.startFinishLine();
  request.carId = "car";
  request.carName = "Car";
  return request;
}

TEST_F(ImportedSessionStoreTest, WrittenSessionReadsBackThroughTheStores) {
  const auto track = quorvane::testing::SyntheticTrack::circuit();
  const auto synthetic = quorvane::testing::generateSyntheticSession(track, {.rateHz = 10});
  ParsedImportSession parsed = circuitSession(synthetic);
  const std::int64_t duration = parsed.durationMs();
  parsed.extraChannels.push_back({"Oil Pressure", "bar, (gauge)", {0, 1000, 2000}, {4.1, 4.2, 4.3}});
  parsed.extraChannels.push_back({"Lambda", "", {1000, 3000}, {0.95, 0.97}});
  parsed.canonicalSeries.push_back({"heart_rate", "bpm", {0, 1000, 2000}, {120, 121.6, 123}});

  const auto summary = importAt(requestAt(track, parsed));

  const auto stored = await(catalogue->loadSessionByStorageKey(summary.id));
  ASSERT_TRUE(stored);
  EXPECT_EQ(session::SessionRecordingCodec::encodeSession(*stored),
            session::SessionRecordingCodec::encodeSession(summary));
  EXPECT_EQ(stored->telemetryStreams.size(), 4u);

  const auto gps = await(files->loadGpsSamples(summary));
  ASSERT_EQ(gps->size(), parsed.samples.size());
  EXPECT_EQ((*gps)[10].latitude(), parsed.samples[10].latitude);
  EXPECT_EQ(gps->back().elapsedMs(), duration);

  const auto obd = await(files->loadObdSamples(summary));
  ASSERT_FALSE(obd->empty());
  EXPECT_EQ((*obd)[0].rpm(), 4000);
  EXPECT_EQ((*obd)[0].selectedGear(), 3);

  const auto heartRate = await(files->loadHeartRateSamples(summary));
  ASSERT_EQ(heartRate->size(), 3u);
  EXPECT_EQ((*heartRate)[1].heartRateBpm(), 122);

  const auto canBus = await(files->loadCanBusChannels(summary));
  EXPECT_EQ(canBus.channelKeys, (std::vector<std::string>{"oil_pressure", "lambda"}));
  EXPECT_EQ(canBus.unitsByKey.at("oil_pressure"), "bar gauge");
  EXPECT_EQ(canBus.valuesByKey.at("lambda"), (std::vector<double>{0.95, 0.97}));
  EXPECT_EQ(canBus.elapsedMsByKey.at("oil_pressure"), (std::vector<std::int64_t>{0, 1000, 2000}));

  // The laps are those of the stored rows at the chosen line.
  ASSERT_FALSE(summary.laps.empty());
  EXPECT_EQ(summary.laps, lap_timing::recomputeRecordedLaps(gps, track.startFinishLine(),
                                                            std::chrono::milliseconds(duration)));
  EXPECT_EQ(summary.lapCount, 3);
  EXPECT_TRUE(summary.dataQualityIssues.empty());
  EXPECT_EQ(summary.recordedUtcOffsetMinutes, 120);
}

// Rows reach the files in batches; the files are byte for byte those of one append per row.
TEST_F(ImportedSessionStoreTest, BatchedFilesEqualRowByRowFiles) {
  const auto track = quorvane::testing::SyntheticTrack::circuit();
  const auto synthetic = quorvane::testing::generateSyntheticSession(track, {.rateHz = 50});
  const ParsedImportSession parsed = circuitSession(synthetic);
  const auto summary = importAt(requestAt(track, parsed));

  const DateTime rowStart = parsed.metadata.startedAt->toUtc();
  auto gpsRows = importedGpsRows(parsed, rowStart);
  ASSERT_GT(gpsRows.size(), 8192u);  // past two batches
  // One append per row, queued in order; the close runs after the last of them.
  std::vector<QCoro::Task<void>> appends;
  auto gps = session::openGpsSampleFileWriter(home.path(), "reference");
  for (auto& row : gpsRows) appends.push_back(gps->append(std::move(row)));
  await(gps->close());
  auto obd = session::openObdSampleFileWriter(home.path(), "reference");
  for (auto& row : testing::importedObdRowList(parsed, rowStart)) appends.push_back(obd->append(std::move(row)));
  await(obd->close());
  for (auto& append : appends) await(std::move(append));

  using quorvane::testing::readFileText;
  const auto folder = home.path() / "sessions" / summary.id;
  EXPECT_EQ(readFileText(folder / "gps.csv"), readFileText(home.path() / "sessions" / "reference" / "gps.csv"));
  EXPECT_EQ(readFileText(folder / "obd.csv"), readFileText(home.path() / "sessions" / "reference" / "obd.csv"));
}

// A session whose OBD rows come from the samples alone, or from samples and series that meet, miss and
// carry, and whose channels repeat times: past the batch size, with values out of range and out of order.
ParsedImportSession carSession(bool withSeries, bool withSampleObd) {
  ParsedImportSession session;
  session.source = ImportSourceApp::raceChrono;
  session.metadata.startedAt = DateTime::utc(2026, 4, 30, 9, 0, 0);
  constexpr int kRows = 13'000;
  for (int i = 0; i < kRows; ++i) {
    ParsedImportSample sample;
    sample.elapsedMs = i * 40;
    sample.latitude = 52.0 + i * 1e-6;
    sample.longitude = -1.0;
    sample.speedKph = i % 997 == 0 ? 1'500.4 : 80.25 + i % 7;
    if (withSampleObd && i % 3 != 2) {
      sample.rpm = i % 1'201 == 0 ? 40'000 : 3'000 + i % 1'000;
      if (i % 5 == 0) sample.gear = i % 4 == 0 ? 25 : 1 + i % 6;
      if (i % 7 == 0) sample.throttlePlate = 12.5 + i % 80;
      if (i % 11 == 0) sample.acceleratorPedal = 0.3 * (i % 100);
      if (i % 13 == 0) sample.brake = i % 50;
      if (i % 17 == 0) sample.engineLoad = 33.333;
      if (i % 19 == 0) sample.coolant = i % 2 == 0 ? 91 : 500;
    }
    session.samples.push_back(sample);
  }
  if (withSeries) {
    ParsedImportExtraChannel oil{"oil_temperature", "°C", {}, {}};
    ParsedImportExtraChannel manifold{"manifold_pressure", "kPa", {}, {}};
    for (int i = 0; i < kRows; i += 2) {
      oil.elapsedMs.push_back(i * 40 + (i % 8 == 0 ? 0 : 10));  // some at a sample's time, some between
      oil.values.push_back(i % 499 == 0 ? 1e6 : 95.6 + i % 9);
    }
    for (int i = 0; i < kRows; i += 5) {
      manifold.elapsedMs.push_back(i * 40 + 1'200);  // past the carry of a sample now and then
      manifold.values.push_back(101.5 + i % 30);
    }
    manifold.elapsedMs.push_back(100);  // out of order, and twice at one time
    manifold.values.push_back(88);
    manifold.elapsedMs.push_back(100);
    manifold.values.push_back(89);
    session.canonicalSeries.push_back(oil);
    session.canonicalSeries.push_back(manifold);
    // Barometric readings start late: the manifold rows before take the first one.
    session.canonicalSeries.push_back({"barometric_pressure", "kPa", {150'000, 200'000, 200'000}, {99.1, 99.7, 98.9}});
    session.canonicalSeries.push_back({"boost_pressure", "kPa", {1'000, 900'000, 1'000'000}, {20.5, 30, 40}});
    session.canonicalSeries.push_back({"tyre_pressure_fl", "kPa", {5'000, 5'000, 6'000}, {210, 211, 212}});
    session.canonicalSeries.push_back({"mass_air_flow", "g/s", {5'000, 7'000}, {12.75, 13}});
    session.canonicalSeries.push_back({"fuel_level", "%", {7'000}, {55}});
    session.canonicalSeries.push_back({"something_else", "", {123'457}, {1}});  // a time of its own only
    session.canonicalSeries.push_back({"oil_temperature", "°C", {20'000, 400'000}, {70, 71}});  // the later wins
    session.canonicalSeries.push_back({"heart_rate", "bpm", {0, 1'000}, {120, 121}});
    session.canonicalSeries.push_back({"fuel_rate", "l/h", {}, {}});
  }
  ParsedImportExtraChannel pressure{"Oil Pressure", "bar", {}, {}};
  ParsedImportExtraChannel lambda{"Lambda", "", {}, {}};
  for (int i = 0; i < kRows; ++i) {
    pressure.elapsedMs.push_back(i * 40);
    pressure.values.push_back(4.0 + (i % 13) * 0.01);
    if (i % 3 == 0) {
      lambda.elapsedMs.push_back(i * 40 + (i % 2 == 0 ? 0 : 20));
      lambda.values.push_back(0.9 + (i % 10) * 0.01);
    }
  }
  pressure.elapsedMs.push_back(kRows * 40);  // twice at one time: the last reading is written
  pressure.values.push_back(5.5);
  pressure.elapsedMs.push_back(kRows * 40);
  pressure.values.push_back(5.75);
  session.extraChannels.push_back(pressure);
  session.extraChannels.push_back(lambda);
  session.extraChannels.push_back({"###", "", {0}, {1}});      // no column key: not written
  session.extraChannels.push_back({"Empty", "", {}, {}});      // no reading: not written
  session.extraChannels.push_back({"Short", "V", {0, 40, 80}, {12.1}});  // as long as its shorter list
  return session;
}

// The OBD and CAN-bus files written from the parsed columns are byte for byte those the writer wrote when
// it built one record per row.
TEST_F(ImportedSessionStoreTest, ColumnWrittenCarFilesEqualThoseOfTheRowLists) {
  const struct {
    const char* name;
    bool withSeries;
    bool withSampleObd;
  } cases[] = {{"samples only", false, true}, {"samples and series", true, true}, {"series only", true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ParsedImportSession parsed = carSession(c.withSeries, c.withSampleObd);
    ImportSessionRequest request;
    request.session = parsed;
    request.carId = "car";
    const auto summary = importAt(std::move(request));

    const DateTime rowStart = parsed.metadata.startedAt->toUtc();
    const std::string key = std::string("reference-") + (c.withSeries ? "s" : "") + (c.withSampleObd ? "o" : "");
    auto obdRows = testing::importedObdRowList(parsed, rowStart);
    ASSERT_GT(obdRows.size(), 8192u);  // past two batches
    const auto obdRowCount = static_cast<std::int64_t>(obdRows.size());
    auto obd = session::openObdSampleFileWriter(home.path(), key);
    await(obd->appendAll(std::move(obdRows)));
    const auto obdWritten = await(obd->close());
    const auto channels = testing::writableExtraChannelList(parsed);
    std::vector<std::string> columns;
    for (const auto& channel : channels) columns.push_back(channel.columnToken());
    auto canBus = session::openCanBusSampleFileWriter(home.path(), key, columns);
    auto canRows = testing::importedExtraChannelRowList(channels, rowStart);
    const auto canRowCount = static_cast<std::int64_t>(canRows.size());
    const auto canRate = importedNominalRateHz(canRows.front().elapsedMs, canRows.back().elapsedMs, canRowCount);
    await(canBus->appendAll(std::move(canRows)));
    await(canBus->close());

    using quorvane::testing::readFileText;
    const auto folder = home.path() / "sessions" / summary.id;
    const auto reference = home.path() / "sessions" / key;
    const std::string obdText = readFileText(folder / "obd.csv");
    EXPECT_GT(obdText.size(), 100'000u);
    EXPECT_EQ(obdText, readFileText(reference / "obd.csv"));
    EXPECT_EQ(readFileText(folder / "can_bus.csv"), readFileText(reference / "can_bus.csv"));
    EXPECT_EQ(summary.telemetrySampleCount, static_cast<std::int64_t>(parsed.samples.size()) + obdRowCount);
    for (const auto& stream : summary.telemetryStreams) {
      if (stream.streamId == "obd") EXPECT_EQ(stream.sampleCount, obdWritten.sampleCount);
      if (stream.streamId == "can_bus") {
        EXPECT_EQ(stream.sampleCount, canRowCount);
        EXPECT_EQ(stream.nominalSampleRateHz, canRate);
      }
    }
  }
}

TEST_F(ImportedSessionStoreTest, FixesFiveSecondsApartOnNinetySecondLapsAreFlaggedSparse) {
  const auto track = quorvane::testing::SyntheticTrack::circuit();
  // Pace the laps to about 90 s, then keep one fix in fifty of the 10 Hz rows.
  const double lapMs = quorvane::testing::generateSyntheticSession(track, {.rateHz = 10}).lapDurationMs(1);
  const double pace = lapMs / 90'000.0;
  const auto synthetic = quorvane::testing::generateSyntheticSession(
      track, {.rateHz = 10, .laps = {{pace}, {pace}, {pace}}, .outLapPace = pace, .inLapPace = pace});
  // About 90 s a lap (the pace bends lap time only roughly): fewer than 20 fixes a lap either way.
  ASSERT_NEAR(synthetic.lapDurationMs(1), 90'000, 10'000);

  quorvane::testing::ScopedAppLogging logging;
  const auto summary = importAt(requestAt(track, circuitSession(synthetic, 50)));
  EXPECT_EQ(summary.dataQualityIssues, (std::vector<std::string>{"gps_sparse"}));
  const auto stored = await(catalogue->loadSessionByStorageKey(summary.id));
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->dataQualityIssues, (std::vector<std::string>{"gps_sparse"}));
  EXPECT_EQ(logging.recordsOf("session_import", "Imported GPS fixes too sparse to draw the laps; flagged gps_sparse.")
                .size(),
            1u);
}

// A drive whose logger clock jumped a year ahead in its third lap and once went back (as the parse reports
// them): the warnings and the gap stay with the stored session, through a restart of the stores and in the
// form the cloud carries, and neither the laps nor the time on track hold the year.
TEST_F(ImportedSessionStoreTest, TheClockWarningsAndTheGapStayWithTheSession) {
  const auto track = quorvane::testing::SyntheticTrack::circuit();
  const auto synthetic = quorvane::testing::generateSyntheticSession(track, {.rateHz = 10});
  const std::vector<double> crossings = synthetic.startFinishCrossingsMs();
  ASSERT_GE(crossings.size(), 3u);
  const auto middle = static_cast<std::int64_t>((crossings[1] + crossings[2]) / 2);
  constexpr std::int64_t kYearMs = 365LL * 24 * 3'600'000;
  ParsedImportSession parsed = circuitSession(synthetic);
  for (auto& elapsed : parsed.samples.elapsedMs()) {
    if (elapsed > middle) elapsed += kYearMs;
  }
  parsed.warnings = {{ImportWarningKind::extraChannelsDropped, 2, std::nullopt},
                     {ImportWarningKind::clockJumpedAhead, 8760, std::nullopt},
                     {ImportWarningKind::clockWentBack, 12, std::nullopt}};
  const std::int64_t duration = parsed.durationMs();
  const std::int64_t gap = kYearMs + 100;  // the step between the two rows either side, 10 Hz
  const std::vector<std::string> issues{"clock_jumped_ahead:8760", "clock_went_back:12",
                                        "recording_gap_ms:" + std::to_string(gap)};
  const std::vector<ImportWarning> clockWarnings{parsed.warnings[1], parsed.warnings[2]};

  const auto summary = importAt(requestAt(track, std::move(parsed)));
  EXPECT_EQ(summary.dataQualityIssues, issues);
  EXPECT_EQ(clockWarningsOfIssues(summary.dataQualityIssues), clockWarnings);
  EXPECT_EQ(session::recordingGapMsOf(summary), gap);
  EXPECT_EQ(summary.stoppedAtUtc().millisecondsSinceEpoch() - summary.startedAtUtc().millisecondsSinceEpoch(),
            duration);
  EXPECT_EQ(session::sessionTimeOnTrack(summary).count(), duration - gap);
  std::int64_t driven = 0;
  for (const auto& lap : summary.laps) {
    EXPECT_LT(lap.durationMs, session::kRecordingGapMs) << quorvane::nameOf(lap.type) << " " << lap.number;
    driven += lap.durationMs;
  }
  // Each lap's milliseconds are cut from its microseconds: the sum may fall short by one a lap.
  EXPECT_NEAR(static_cast<double>(driven), static_cast<double>(duration - gap), static_cast<double>(summary.laps.size()));

  // The stores opened again, as at the next start.
  await(database->close());
  SetUp();
  const auto stored = await(catalogue->loadSessionByStorageKey(summary.id));
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->dataQualityIssues, issues);
  EXPECT_EQ(stored->laps, summary.laps);
  // The session's document in the cloud, and the copy another machine makes of it.
  const auto synced = session::SessionRecordingCodec::decodeSession(session::SessionRecordingCodec::encodeSession(*stored));
  ASSERT_TRUE(synced);
  EXPECT_EQ(clockWarningsOfIssues(synced->dataQualityIssues), clockWarnings);
  EXPECT_EQ(session::sessionTimeOnTrack(*synced).count(), duration - gap);
}

TEST_F(ImportedSessionStoreTest, AStoredSessionsMicrosecondGivesTheNextFreeId) {
  const auto track = quorvane::testing::SyntheticTrack::circuit();
  const auto synthetic = quorvane::testing::generateSyntheticSession(track, {.rateHz = 10});
  const auto first = importAt(requestAt(track, circuitSession(synthetic, 10)));
  // A leftover folder one microsecond on is taken as well.
  createSessionFolder(home.path(), "session-" + std::to_string(kNow.microsecondsSinceEpoch() + 1));

  const auto second = importAt(requestAt(track, circuitSession(synthetic, 10)));  // the clock has not moved
  EXPECT_EQ(second.id, "session-" + std::to_string(kNow.microsecondsSinceEpoch() + 2));
  EXPECT_EQ(await(catalogue->loadSessions()).size(), 2u);
  EXPECT_TRUE(await(catalogue->loadSessionByStorageKey(first.id)));
}

// The stores' sink, as far as the files can tell killed once the GPS file is closed: the OBD file never opens.
class KilledAfterGpsSink final : public ImportedSessionSink {
 public:
  explicit KilledAfterGpsSink(std::shared_ptr<ImportedSessionSink> stores) : stores_(std::move(stores)) {}

  QCoro::Task<std::vector<SessionRecordingSummary>> loadSessions() override { return stores_->loadSessions(); }
  QCoro::Task<bool> isSessionIdTaken(std::string id) override { return stores_->isSessionIdTaken(std::move(id)); }
  QCoro::Task<void> saveImportedSession(SessionRecordingSummary summary) override {
    return stores_->saveImportedSession(std::move(summary));
  }
  QCoro::Task<void> markImportPending(std::string id) override { return stores_->markImportPending(std::move(id)); }
  QCoro::Task<void> clearImportPending(std::string id) override { return stores_->clearImportPending(std::move(id)); }
  QCoro::Task<session::GpsSampleWriter::Ptr> openGpsSampleWriter(std::string id) override {
    return stores_->openGpsSampleWriter(std::move(id));
  }
  QCoro::Task<session::ObdSampleWriter::Ptr> openObdSampleWriter(std::string id) override {
    throw std::runtime_error("killed " + id);
    co_return session::ObdSampleWriter::Ptr();
  }
  QCoro::Task<session::HeartRateSampleWriter::Ptr> openHeartRateSampleWriter(std::string id) override {
    return stores_->openHeartRateSampleWriter(std::move(id));
  }
  QCoro::Task<session::CanBusSampleWriter::Ptr> openCanBusSampleWriter(std::string id,
                                                                       std::vector<std::string> columns) override {
    return stores_->openCanBusSampleWriter(std::move(id), std::move(columns));
  }

 private:
  std::shared_ptr<ImportedSessionSink> stores_;
};

// An import stopped part-way leaves its folder marked pending; the next start's sweep takes it, and leaves
// every folder it cannot prove to be such an import as it is.
TEST_F(ImportedSessionStoreTest, TheNextStartSweepsImportsThatNeverReachedTheLibrary) {
  namespace fs = std::filesystem;
  const quorvane::testing::ScopedUmask loose;
  const auto track = quorvane::testing::SyntheticTrack::circuit();
  const auto synthetic = quorvane::testing::generateSyntheticSession(track, {.rateHz = 10});
  ImportedSessionWriter killed(std::make_shared<KilledAfterGpsSink>(sink), [] { return kNow; });
  EXPECT_THROW(await(killed.importSession(requestAt(track, circuitSession(synthetic, 10)))), std::runtime_error);
  const fs::path interrupted = sessionFolderPath(home.path(), "session-" + std::to_string(kNow.microsecondsSinceEpoch()));
  ASSERT_TRUE(fs::exists(interrupted / "gps.csv"));
  // The folder and what is in it are the user's alone, the mark too.
  for (const fs::path& written : {interrupted, interrupted / "gps.csv", interrupted / kPendingImportMark}) {
    EXPECT_EQ(fs::status(written).permissions() & (fs::perms::group_all | fs::perms::others_all), fs::perms::none)
        << written;
  }

  const auto finished = importAt(requestAt(track, circuitSession(synthetic, 10)));
  const fs::path finishedFolder = sessionFolderPath(home.path(), finished.id);
  EXPECT_FALSE(fs::exists(finishedFolder / kPendingImportMark));
  // Everything the finished import wrote is the user's alone.
  EXPECT_FALSE(fs::is_empty(finishedFolder));
  EXPECT_EQ(quorvane::testing::entriesOpenToOthers(finishedFolder), std::vector<std::string>{});

  struct Planted {
    std::string name;
    std::string key;
    std::vector<std::string> files;
  };
  const std::vector<Planted> leftAlone{
      {"an older layout's folder", "session-100", {kPendingImportMark, "manifest.json", "gps.csv"}},
      {"a folder of no import", "session-200", {"gps.csv"}},
  };
  for (const auto& planted : leftAlone) {
    const fs::path folder = createSessionFolder(home.path(), planted.key);
    for (const auto& file : planted.files) std::ofstream(folder / file) << "x";
  }
  // A link in the place of a session folder, to a marked folder outside: never followed.
  const fs::path outside = home.path() / "outside";
  fs::create_directories(outside);
  std::ofstream(outside / kPendingImportMark) << "x";
  fs::create_directory_symlink(outside, sessionsDirectory(home.path()) / "session-300");
  // A finished import killed before its mark was taken away.
  std::ofstream(finishedFolder / kPendingImportMark) << "import";

  const auto swept = await(sweepInterruptedImports(home.path(), catalogue));
  EXPECT_EQ(swept.removedFolders, 1);
  EXPECT_EQ(swept.clearedMarks, 1);
  EXPECT_EQ(swept.failedFolders, 0);
  EXPECT_GT(swept.reclaimedBytes, 0);
  EXPECT_FALSE(fs::exists(interrupted));
  EXPECT_TRUE(fs::exists(finishedFolder / "gps.csv"));
  EXPECT_FALSE(fs::exists(finishedFolder / kPendingImportMark));
  EXPECT_TRUE(await(catalogue->loadSessionByStorageKey(finished.id)));
  for (const auto& planted : leftAlone) {
    for (const auto& file : planted.files) {
      EXPECT_TRUE(fs::exists(sessionFolderPath(home.path(), planted.key) / file)) << planted.name << " " << file;
    }
  }
  EXPECT_TRUE(fs::exists(outside / kPendingImportMark));

  // Nothing is left to sweep.
  EXPECT_EQ(await(sweepInterruptedImports(home.path(), catalogue)), InterruptedImportSweep{});
}

}  // namespace
}  // namespace quorvane::session_import
