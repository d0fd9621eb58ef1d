/*
 * Follows a session from its streams to an exported file: which streams a format loads, what a
 * failed load does, where the text lands and what an archive holds. The first tests call
 * loadSessionInteropStreams on CountingSource, an in-memory source that can be told to fail. The
 * last one imports a session through the real stores, so its exports start from rows on disk. For
 * an interop export the streams are loaded first and then handed to exportInterop, which gives a
 * file name and text to the save callback.
 */
#include "core/features/session_export/data/session_data_exporter.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <stdexcept>

#include "core/features/session/data/db/session_database.h"
#include "core/features/session/data/file_session_recording_repository.h"
#include "core/features/session/data/session_recording_codec.h"
#include "core/features/session/data/sqlite_session_recording_repository.h"
#include "core/features/session_import/data/imported_session_writer.h"
#include "core/features/session_import/data/zip_archive_reader.h"
#include "core/platform/preferences/preferences_store.h"
#include "tests/support/main_loop.h"
#include "tests/support/scoped_app_logging.h"
#include "tests/support/temp_home.h"
#include "tests/support/test_files.h"

namespace quorvane::session_export {
namespace {

namespace fs = std::filesystem;
using quorvane::testing::await;

// Time and latitude both follow elapsedMs, so fixAt(100) lies at 10:00:00.100 and latitude
// 47.00001.
samples::SessionGpsSample fixAt(std::int64_t elapsedMs) {
  samples::GpsSampleFields f;
  f.elapsedMs = elapsedMs;
  f.timestamp = DateTime::utc(2026, 5, 1, 10).plusMilliseconds(elapsedMs);
  f.latitude = 47.0 + static_cast<double>(elapsedMs) * 1e-7;
  f.longitude = 8.5;
  return samples::SessionGpsSample(std::move(f));
}

// A source that counts its loads and fails the ones it is told to.
class CountingSource final : public session::SessionStreamSource {
 public:
  std::vector<samples::SessionGpsSample> gps;
  // A null pointer lets the load succeed; a set one is rethrown inside the coroutine and reaches
  // the caller when it awaits the task.
  std::exception_ptr heartRateFailure;
  std::exception_ptr obdFailure;
  // A key appears on the first load of its stream, so comparing the whole map also proves that
  // streams missing from it were not asked for.
  std::map<std::string, int> loads;

  QCoro::Task<samples::GpsSampleListPtr> loadGpsSamples(SessionRecordingSummary) override {
    ++loads["gps"];
    co_return samples::StoredSampleList<samples::SessionGpsSample>::of(gps);
  }
  QCoro::Task<samples::TelemetrySampleListPtr> loadObdSamples(SessionRecordingSummary) override {
    ++loads["obd"];
    if (obdFailure) std::rethrow_exception(obdFailure);
    samples::TelemetrySampleFields f;
    f.rpm = 3000;
    co_return samples::StoredSampleList<samples::SessionTelemetrySample>::of(
        {samples::SessionTelemetrySample(std::move(f))});
  }
  QCoro::Task<samples::HeartRateSampleListPtr> loadHeartRateSamples(SessionRecordingSummary) override {
    ++loads["heart_rate"];
    if (heartRateFailure) std::rethrow_exception(heartRateFailure);
    co_return samples::StoredSampleList<samples::SessionHeartRateSample>::of(
        {samples::SessionHeartRateSample({0, DateTime::utc(2026, 5, 1, 10), 130, true})});
  }
  QCoro::Task<session::SessionCanBusChannelData> loadCanBusChannels(SessionRecordingSummary) override {
    ++loads["can_bus"];
    co_return session::SessionCanBusChannelData{};
  }
};

SessionRecordingSummary summaryOf(std::string id) {
  SessionRecordingSummary summary;
  summary.id = std::move(id);
  summary.trackName = "Ring";
  return summary;
}

TEST(SessionDataExporterTest, LoadsOnlyWhatTheFormatNeeds) {
  auto source = std::make_shared<CountingSource>();
  source->gps = {fixAt(0), fixAt(100)};
  const auto gpx = await(loadSessionInteropStreams(source, summaryOf("s"), InteropExportFormat::gpx));
  EXPECT_EQ(source->loads, (std::map<std::string, int>{{"gps", 1}}));
  EXPECT_EQ(gpx.gpsSamples->size(), 2u);
  // A stream that was not loaded is an empty list, not a null pointer, so it can be dereferenced
  // like the others.
  EXPECT_TRUE(gpx.obdSamples->empty());

  const auto vbo = await(loadSessionInteropStreams(source, summaryOf("s"), InteropExportFormat::vbo));
  // The source is reused, so counts add up: one GPS load for GPX and one for this call make 2,
  // while the other streams are loaded here for the first time.
  EXPECT_EQ(source->loads, (std::map<std::string, int>{{"can_bus", 1}, {"gps", 2}, {"heart_rate", 1}, {"obd", 1}}));
  EXPECT_EQ(vbo.obdSamples->size(), 1u);
  EXPECT_EQ(vbo.heartRateSamples->size(), 1u);

  // Without GPS samples nothing else is loaded, nothing is encoded and nothing is saved.
  auto empty = std::make_shared<CountingSource>();
  const auto none = await(loadSessionInteropStreams(empty, summaryOf("s"), InteropExportFormat::vbo));
  EXPECT_EQ(empty->loads, (std::map<std::string, int>{{"gps", 1}}));
  int saves = 0;
  // The archive service may be null because this test takes the interop route only. saves is
  // captured by reference and outlives the awaited call.
  SessionDataExporter exporter(nullptr, [&saves](std::string, std::string) -> QCoro::Task<std::optional<std::string>> {
    ++saves;
    co_return "saved";
  });
  EXPECT_EQ(await(exporter.exportInterop(InteropExportFormat::vbo, summaryOf("s"), none)), std::nullopt);
  EXPECT_EQ(saves, 0);
}

TEST(SessionDataExporterTest, AFailedHeartRateLoadIsLeftOutOtherFailuresFailTheExport) {
  quorvane::testing::ScopedAppLogging logging;
  auto source = std::make_shared<CountingSource>();
  source->gps = {fixAt(0)};
  source->heartRateFailure = std::make_exception_ptr(std::runtime_error("unreadable"));
  const auto streams = await(loadSessionInteropStreams(source, summaryOf("s-1"), InteropExportFormat::raceRenderCsv));
  EXPECT_TRUE(streams.heartRateSamples->empty());
  EXPECT_EQ(streams.obdSamples->size(), 1u);
  const auto warnings = logging.recordsOf("session_data_export",
                                          "Heart rate failed to load for an interop export; exporting without it.");
  ASSERT_EQ(warnings.size(), 1u);

  // Only the kind of exception differs from the case above: a runtime_error from heart rate is
  // swallowed with a warning, a logic_error reaches the caller.
  source->heartRateFailure = std::make_exception_ptr(std::logic_error("bug"));
  EXPECT_THROW(await(loadSessionInteropStreams(source, summaryOf("s"), InteropExportFormat::vbo)), std::logic_error);
  // Cleared so that the throw below can come from OBD and nothing else.
  source->heartRateFailure = nullptr;
  source->obdFailure = std::make_exception_ptr(std::runtime_error("obd"));
  // The same runtime_error that an export survives from heart rate ends it when OBD raises it.
  EXPECT_THROW(await(loadSessionInteropStreams(source, summaryOf("s"), InteropExportFormat::vbo)), std::runtime_error);
}

TEST(SessionDataExporterTest, TempFilesLandInAPrivateFolderOfTheirOwn) {
  const auto path = await(writeInteropExportTempFile("quorvane-s.gpx", "text"));
  ASSERT_TRUE(path);
  EXPECT_EQ(quorvane::testing::readFileText(*path), "text");
  const fs::path folder = fs::path(*path).parent_path();
  struct stat info {};
  ASSERT_EQ(::stat(folder.c_str(), &info), 0);
  // The mask drops the file type bits and leaves the permissions: read, write and enter for the
  // owner, nothing for group and others.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_NE(folder, fs::temp_directory_path());
  // The same name again must get another folder, so the first file is not overwritten.
  const auto second = await(writeInteropExportTempFile("quorvane-s.gpx", "again"));
  EXPECT_NE(fs::path(*second).parent_path(), folder);
  fs::remove_all(folder);
  fs::remove_all(fs::path(*second).parent_path());

  // The name has to be a plain file name. One with a slash or a parent step could leave the new
  // folder or need a subfolder, so the call throws instead of writing.
  for (const char* name : {"../x.gpx", "a/b.gpx", "..", ""}) {
    EXPECT_THROW(await(writeInteropExportTempFile(name, "t")), std::invalid_argument) << name;
  }
}

// A session stored through the real stores, exported in each format and archived.
TEST(SessionDataExporterTest, AStoredSessionLeavesInEveryFormatAndAsAnArchive) {
  // Declared first and so destroyed last: the database and files below live in this folder.
  quorvane::testing::TempHome home;
  const fs::path root = home.path();
  auto database = session::SessionDatabase::open(root / "sessions.db");
  auto files = std::make_shared<session::FileSessionRecordingRepository>(root);
  auto catalogue =
      await(session::SqliteSessionRecordingRepository::open(database, files, std::make_shared<InMemoryPreferencesStore>()));
  auto sink = std::make_shared<session_import::RepositoryImportedSessionSink>(catalogue, files, root);

  session_import::ImportSessionRequest request;
  request.session.source = session_import::ImportSourceApp::raceChrono;
  request.session.metadata.startedAt = DateTime::utc(2026, 5, 1, 9, 0, 0);
  // Fifty fixes 100 ms apart, from 0 to 4900 ms. Every fifth carries rpm, so OBD data is thinner
  // than GPS: ten values from 4000 to 4045.
  for (int i = 0; i < 50; ++i) {
    session_import::ParsedImportSample sample;
    sample.elapsedMs = i * 100;
    sample.latitude = 47.0 + i * 1e-5;
    sample.longitude = 8.5;
    sample.speedKph = 80;
    if (i % 5 == 0) sample.rpm = 4000 + i;
    request.session.samples.push_back(sample);
  }
  request.session.canonicalSeries.push_back({"heart_rate", "bpm", {0, 1000, 2000}, {120, 121, 122}});
  request.session.extraChannels.push_back({"Oil Pressure", "bar", {0, 1000}, {4.1, 4.2}});
  request.track.id = "ring";
  request.track.name = "Ring";
  // The import clock says 2 May while the session started on 1 May, so the date in the VBO header
  // below shows that the start time is used.
  session_import::ImportedSessionWriter writer(sink, [] { return DateTime::utc(2026, 5, 2); });
  const auto stored = await(writer.importSession(request));

  SessionDataExporter exporter(nullptr, [](std::string name, std::string text) {
    return writeInteropExportTempFile(std::move(name), std::move(text));
  });
  // The VBO line keeps its carriage return because the text is cut at the line feed only.
  const std::map<InteropExportFormat, std::string> firstLines = {
      {InteropExportFormat::gpx, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"},
      {InteropExportFormat::vbo, "File created on 01/05/2026 at 09:00:00\r"},
      {InteropExportFormat::raceRenderCsv, "# RaceRender Data: Quorvane"}};
  for (const auto& [format, firstLine] : firstLines) {
    SCOPED_TRACE(textOf(format));
    auto streams = await(loadSessionInteropStreams(files, stored, format));
    const auto saved = await(exporter.exportInterop(format, stored, std::move(streams)));
    ASSERT_TRUE(saved);
    EXPECT_EQ(fs::path(*saved).filename().string(), SessionDataExporter::interopFileName(stored, format));
    const std::string text = quorvane::testing::readFileText(*saved);
    EXPECT_EQ(text.substr(0, text.find('\n')), firstLine);
    if (format == InteropExportFormat::raceRenderCsv) {
      EXPECT_NE(text.find(",RPM,Heart Rate (bpm),oil_pressure (bar),"), std::string::npos) << text.substr(0, 300);
    }
    fs::remove_all(fs::path(*saved).parent_path());
  }

  const fs::path out = root / "exports";
  // Given a storage key, the callback supplies the session as JSON text, or nothing when the
  // catalogue has no such session. Captures live in the lambda object and not in the coroutine
  // frame; catalogue is used before the first suspension, and after it only the frame's own locals
  // are.
  auto service = std::make_shared<FileSessionDataExportService>(
      root, out, [catalogue](std::string key) -> QCoro::Task<std::optional<std::string>> {
        auto loading = catalogue->loadSessionByStorageKey(key);
        const auto summary = co_await std::move(loading);
        if (!summary) co_return std::nullopt;
        co_return session::SessionRecordingCodec::encodeSession(*summary).dump();
      });
  // The save callback may be null: exportArchive works through the service and returns the path
  // and size itself.
  SessionDataExporter archiving(service, nullptr);
  const auto archive = await(archiving.exportArchive(stored));
  const std::string bytes = quorvane::testing::readFileText(archive.path);
  EXPECT_EQ(archive.sizeBytes, static_cast<std::int64_t>(bytes.size()));
  auto reader = session_import::ZipArchiveReader::open(bytes, {100, 1 << 24, 1 << 26});
  ASSERT_TRUE(reader);
  std::vector<std::string> names;
  for (const auto& entry : reader->entries()) names.push_back(entry.path);
  std::sort(names.begin(), names.end());
  // The archive holds one file per stream the import stored, plus the manifest, all below a folder
  // named by the storage key.
  const std::string folder = stored.storageKey() + "/";
  EXPECT_EQ(names, (std::vector<std::string>{folder + "can_bus.csv", folder + "gps.csv", folder + "heart_rate.csv",
                                             folder + "manifest.json", folder + "obd.csv"}));
  await(database->close());
}

}  // namespace
}  // namespace quorvane::session_export
