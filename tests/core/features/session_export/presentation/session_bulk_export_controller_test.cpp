/*
 * Runs the bulk export from start to finish over sessions held in memory and opens the zip files
 * it leaves behind. BulkRun wires a DaySource, an archive service and a controller together inside
 * a temp home; the run tests fill the source, pass a list of sessions and then read the
 * controller's phase, counters and error kind. Interop runs take their rows from the source, while
 * archive runs pack session folders on disk. Log records are checked beside the counters, because
 * skips, failures and cancels show up there as well.
 */
#include "core/features/session_export/presentation/session_bulk_export_controller.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QStringList>
#include <fstream>
#include <map>
#include <stdexcept>

#include "core/features/session_import/data/zip_archive_reader.h"
#include "core/platform/storage/session_folder.h"
#include "tests/support/main_loop.h"
#include "tests/support/scoped_app_logging.h"
#include "tests/support/temp_home.h"
#include "tests/support/test_files.h"

namespace quorvane::session_export {
namespace {

namespace fs = std::filesystem;
using quorvane::testing::await;

constexpr const char* kBulkExportScope = "session_bulk_export";

samples::SessionGpsSample fixAt(std::int64_t elapsedMs) {
  samples::GpsSampleFields f;
  f.elapsedMs = elapsedMs;
  f.timestamp = DateTime::utc(2024, 3, 15, 14, 5).plusMilliseconds(elapsedMs);
  f.latitude = 47.0 + static_cast<double>(elapsedMs) * 1e-7;
  f.longitude = 8.5;
  return samples::SessionGpsSample(std::move(f));
}

// Rows for the sessions it knows; an id in `failing` fails its GPS load, and `onGpsLoad` runs first.
class DaySource final : public session::SessionStreamSource {
 public:
  std::map<std::string, std::vector<samples::SessionGpsSample>> gps;
  std::set<std::string> failing;
  std::function<void(const std::string&)> onGpsLoad;

  QCoro::Task<samples::GpsSampleListPtr> loadGpsSamples(SessionRecordingSummary summary) override {
    // Runs before the failure check and before the rows are returned, so a test can act while this
    // session is being read.
    if (onGpsLoad) onGpsLoad(summary.id);
    if (failing.contains(summary.id)) throw std::runtime_error("unreadable");
    // Indexing adds an empty list for an unknown id, so a session such as no-rows loads without
    // error but has no fixes.
    co_return samples::StoredSampleList<samples::SessionGpsSample>::of(gps[summary.id]);
  }
  QCoro::Task<samples::TelemetrySampleListPtr> loadObdSamples(SessionRecordingSummary) override {
    co_return samples::StoredSampleList<samples::SessionTelemetrySample>::of({});
  }
  QCoro::Task<samples::HeartRateSampleListPtr> loadHeartRateSamples(SessionRecordingSummary summary) override {
    if (summary.id != "with-hr") co_return samples::StoredSampleList<samples::SessionHeartRateSample>::of({});
    co_return samples::StoredSampleList<samples::SessionHeartRateSample>::of(
        {samples::SessionHeartRateSample({0, DateTime::utc(2024, 3, 15, 14, 5), 130, true})});
  }
  QCoro::Task<session::SessionCanBusChannelData> loadCanBusChannels(SessionRecordingSummary) override {
    co_return session::SessionCanBusChannelData{};
  }
};

SessionRecordingSummary sessionOf(std::string id, std::string track = "Track Name") {
  SessionRecordingSummary s;
  s.id = std::move(id);
  s.trackName = std::move(track);
  // Local time, because the expected file names carry 20240315-1405 whatever the machine's time
  // zone is.
  s.startedAt = DateTime::local(2024, 3, 15, 14, 5);
  // An interop export selects only sessions with this path; tests reset it to get one that is left
  // out.
  s.gpsDataPath = "gps.csv";
  return s;
}

// Names come in archive order, unsorted, so the tests check the order of writing as well. An
// archive that cannot be opened gives an empty list.
std::vector<std::string> entriesOf(const fs::path& zip) {
  const std::string bytes = testing::readFileText(zip);
  const auto reader = session_import::ZipArchiveReader::open(bytes, {100, 1 << 24, 1 << 24});
  std::vector<std::string> names;
  if (reader) {
    for (const auto& entry : reader->entries()) names.push_back(entry.path);
  }
  return names;
}

// Lets the system's unzip test the archive, independently of the project's own reader. The result
// is false when the tool is missing, crashes, runs past 60 seconds or reports an error.
bool unzipTests(const fs::path& zip) {
  QProcess unzip;
  unzip.start("unzip", {"-tq", QString::fromStdString(zip.string())});
  return unzip.waitForFinished(60'000) && unzip.exitStatus() == QProcess::NormalExit && unzip.exitCode() == 0;
}

// The callbacks hold this, so the object has to stay where it was built. home is declared first
// and therefore outlives the controller and the service.
struct BulkRun {
  testing::TempHome home;
  std::shared_ptr<DaySource> source = std::make_shared<DaySource>();
  std::vector<std::string> opened;
  std::shared_ptr<FileSessionDataExportService> archives;
  std::unique_ptr<SessionBulkExportController> controller;
  int notifications = 0;

  BulkRun() {
    archives = std::make_shared<FileSessionDataExportService>(
        home.path() / "data", home.path() / "work",
        [](std::string) -> QCoro::Task<std::optional<std::string>> { co_return std::string("{}"); });
    controller = std::make_unique<SessionBulkExportController>(
        source, archives, [this](std::string name) -> QCoro::Task<std::shared_ptr<InteropArchiveSink>> {
          opened.push_back(name);
          auto opening = openZipInteropArchiveSinkAt(home.path() / name);
          co_return co_await std::move(opening);
        });
    QObject::connect(controller.get(), &SessionBulkExportController::changed, [this] { ++notifications; });
  }
  fs::path archive(const std::string& name) const { return home.path() / name; }
};

TEST(SessionBulkExportControllerTest, InteropFilesOfEverySessionLandInOneZip) {
  testing::ScopedAppLogging logging;
  BulkRun run;
  run.source->gps = {{"a", {fixAt(0), fixAt(40)}}, {"with-hr", {fixAt(0)}}, {"brackets", {fixAt(0)}}};
  auto hidden = sessionOf("hidden");
  hidden.accountHidden = true;
  auto recording = sessionOf("recording");
  recording.phase = SessionRecordingPhase::recording;
  auto noGpsFile = sessionOf("no-gps-file");
  noGpsFile.gpsDataPath.reset();
  // Seven sessions go in. Three are filtered out before the run (hidden, still recording, no GPS
  // path), which leaves a total of four; no-rows is selected but skipped for want of fixes, so
  // three files are written.
  const std::vector<SessionRecordingSummary> sessions{
      sessionOf("a"),     sessionOf("with-hr"), sessionOf("brackets", "Spa-Francorchamps (GP)"), sessionOf("no-rows"),
      hidden,             recording,            noGpsFile};

  const auto path = await(run.controller->exportAll(InteropExportFormat::vbo, sessions));
  ASSERT_TRUE(path);
  EXPECT_EQ(run.opened, std::vector<std::string>{"quorvane-sessions-vbo.zip"});
  EXPECT_EQ(fs::path(*path), run.archive("quorvane-sessions-vbo.zip"));
  EXPECT_TRUE(unzipTests(*path));
  // The first two sessions share track and minute, so the second name gets -2. In the third, the
  // space and opening bracket together become one hyphen and the closing bracket another, followed
  // by the hyphen before the date.
  EXPECT_EQ(entriesOf(*path), (std::vector<std::string>{"Track-Name-20240315-1405.vbo", "Track-Name-20240315-1405-2.vbo",
                                                        "Spa-Francorchamps-GP--20240315-1405.vbo"}));
  EXPECT_EQ(run.controller->phase(), SessionBulkExportPhase::complete);
  EXPECT_EQ(run.controller->total(), 4);  // hidden, unfinished and GPS-less sessions are never selected
  // Counts sessions dealt with, written or not: 3 exported plus 1 skipped.
  EXPECT_EQ(run.controller->completed(), 4);
  EXPECT_EQ(run.controller->exported(), 3);
  EXPECT_EQ(run.controller->skipped(), 1);
  EXPECT_EQ(run.controller->withHeartRate(), 1);
  EXPECT_GE(run.notifications, 6);
  const auto skipped = logging.recordsOf(kBulkExportScope, "Bulk export skipped a session");
  ASSERT_EQ(skipped.size(), 1u);
}

TEST(SessionBulkExportControllerTest, RunsThatWriteNothingLeaveNoArchive) {
  testing::ScopedAppLogging logging;
  struct Case {
    const char* what;
    std::vector<SessionRecordingSummary> sessions;
    std::set<std::string> failing;
    SessionBulkExportErrorKind kind;
    const char* message;
  };
  // The first case has nothing to start on. In the second, no-rows has no fixes and broken throws
  // while loading, so the run ends without a single file.
  const Case cases[] = {
      {"nothing selected", {}, {}, SessionBulkExportErrorKind::noSessions, "Bulk export found no session to export"},
      {"every session skipped or failed", {sessionOf("no-rows"), sessionOf("broken")}, {"broken"},
       SessionBulkExportErrorKind::unavailable, "Bulk export produced no file"},
  };
  for (const auto& c : cases) {
    // Each case gets a fresh home and controller. The log is shared, which works because the cases
    // expect different messages.
    BulkRun run;
    run.source->failing = c.failing;
    EXPECT_EQ(await(run.controller->exportAll(InteropExportFormat::gpx, c.sessions)), std::nullopt) << c.what;
    EXPECT_EQ(run.controller->phase(), SessionBulkExportPhase::failed) << c.what;
    EXPECT_EQ(run.controller->errorKind(), c.kind) << c.what;
    EXPECT_FALSE(fs::exists(run.archive("quorvane-sessions-gpx.zip"))) << c.what;
    EXPECT_EQ(logging.recordsOf(kBulkExportScope, c.message).size(), 1u) << c.what;
  }
}

TEST(SessionBulkExportControllerTest, ACancelTakesEffectBeforeTheNextSessionAndDropsTheArchive) {
  testing::ScopedAppLogging logging;
  BulkRun run;
  std::vector<SessionRecordingSummary> sessions;
  for (int i = 0; i < 5; ++i) {
    const std::string id = "s" + std::to_string(i);
    run.source->gps[id] = {fixAt(0)};
    sessions.push_back(sessionOf(id));
  }
  // The cancel arrives while the third session is being read.
  run.source->onGpsLoad = [&](const std::string& id) {
    // The session s2 is the third of five. Its read is not broken off and still counts, so
    // completed is 3 below, while s3 and s4 are not started.
    if (id == "s2") run.controller->cancel();
  };
  EXPECT_EQ(await(run.controller->exportAll(InteropExportFormat::raceRenderCsv, sessions)), std::nullopt);
  // A cancel goes back to idle with no error kind, unlike a run that found nothing to write, which
  // ends as failed.
  EXPECT_EQ(run.controller->phase(), SessionBulkExportPhase::idle);
  EXPECT_EQ(run.controller->errorKind(), std::nullopt);
  EXPECT_EQ(run.controller->completed(), 3);
  EXPECT_FALSE(fs::exists(run.archive("quorvane-sessions-csv.zip")));
  EXPECT_EQ(logging.recordsOf(kBulkExportScope, "Bulk export cancelled").size(), 1u);

  // A cancel outside a run does nothing; the next run starts over.
  run.source->onGpsLoad = nullptr;
  run.controller->cancel();
  ASSERT_TRUE(await(run.controller->exportAll(InteropExportFormat::raceRenderCsv, sessions)));
  // Five shows that neither the earlier cancel nor the old counters carry over into the new run.
  EXPECT_EQ(run.controller->exported(), 5);
}

TEST(SessionBulkExportControllerTest, DataArchivesOfSessionsWithLocalTelemetry) {
  testing::ScopedAppLogging logging;
  BulkRun run;
  // Folders exist for kept and no-gps-file but not for no-rows. What counts for an archive is the
  // folder on disk, so the session without a GPS path is exported here and no-rows is the one
  // skipped.
  for (const std::string key : {"kept", "no-gps-file"}) {
    const auto folder = sessionFolderPath(run.home.path() / "data", key);
    fs::create_directories(folder);
    std::ofstream(folder / "gps.csv") << "elapsed_ms\n0\n";
  }
  run.source->gps = {{"kept", {fixAt(0)}}};
  auto noGpsFile = sessionOf("no-gps-file");
  noGpsFile.gpsDataPath.reset();
  const auto path =
      await(run.controller->exportAllArchives({sessionOf("kept"), sessionOf("no-rows"), noGpsFile}));
  ASSERT_TRUE(path);
  EXPECT_EQ(fs::path(*path), run.archive("quorvane-sessions.zip"));
  EXPECT_TRUE(unzipTests(*path));
  EXPECT_EQ(entriesOf(*path),
            (std::vector<std::string>{"Track-Name-20240315-1405.zip", "Track-Name-20240315-1405-2.zip"}));
  EXPECT_EQ(run.controller->exported(), 2);
  EXPECT_EQ(run.controller->skipped(), 1);
  // The per-session archives do not outlive the run.
  EXPECT_TRUE(!fs::exists(run.home.path() / "work") || fs::is_empty(run.home.path() / "work"));
}

TEST(SessionBulkExportControllerTest, StorageSizesReadShortInTheLocale) {
  struct Case {
    std::int64_t bytes;
    const char* text;
  };
  // The unit is chosen before rounding: 1048575 is one byte short of the next unit, so it stays in
  // KB, and 1023.999 rounds to 1,024. Units stop at TB, so 2^50 bytes read 1,024 TB. A negative
  // size reads as zero.
  const Case cases[] = {
      {0, "0 B"},
      {-5, "0 B"},
      {1023, "1,023 B"},
      {1536, "1.5 KB"},
      {10240, "10 KB"},
      {1048575, "1,024 KB"},
      {std::int64_t{1} << 50, "1,024 TB"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatStorageBytes(c.bytes, "en-US"), c.text) << c.bytes;
  EXPECT_EQ(formatStorageBytes(1536, "de-DE"), "1,5 KB");
}

}  // namespace
}  // namespace quorvane::session_export
