#include "desktop/app/desktop_startup.h"

#include "core/features/video_sync/data/method_channel_video_audio_extractor.h"
#include "core/features/video_sync/data/reusing_video_audio_extractor.h"
#include "desktop/features/bug_report/desktop_bug_report_dialog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QPointer>
#include <QToolButton>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWidget>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "core/features/background_tasks/presentation/background_tasks_view_model.h"
#include "core/features/video_export/presentation/video_export_queue_coordinator.h"
#include "core/features/session_video/data/mp4_video_metadata_probe.h"
#include "core/features/session_video/data/method_channel_session_video_export_service.h"
#include "core/features/session_import/data/interrupted_import_sweep.h"
#include "core/features/session_video/data/pending_video_copies.h"
#include "core/features/cloud/data/embedded_callables.h"
#include "core/platform/async/settled.h"
#include "core/platform/channels/channel_hub.h"
#include "core/platform/database/database.h"
#include "core/platform/diagnostics/app_log_sinks.h"
#include "core/platform/diagnostics/diagnostic_log.h"
#include "core/platform/json/json_value.h"
#include "core/platform/logging/app_log.h"
#include "core/platform/observability/app_observability.h"
#include "core/platform/observability/performance_monitor.h"
#include "core/platform/storage/private_temporary_folder.h"
#include "desktop/features/session_library/session_library_view_model.h"
#include "desktop/features/session_library/sessions_page.h"
#include "desktop/features/settings/desktop_settings_page.h"
#include "desktop/app/quorvane_desktop_app.h"
#include "desktop/features/account/desktop_auth_gate.h"
#include "core/features/account/presentation/desktop_auth_view_model.h"
#include "desktop/features/diagnostics/error_report_consent_dialog.h"
#include "desktop/features/startup/already_running_app.h"
#include "desktop/features/startup/data_folder_not_writable_app.h"
#include "desktop/features/updates/desktop_update_dialog.h"
#include "desktop/platform/error_report_outbox.h"
#include "desktop/platform/sentry_observability_backend.h"
#include "desktop/shell/desktop_shell.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/main_loop.h"
#include "tests/support/open_entries.h"
#include "tests/support/recording_observability.h"
#include "tests/support/scoped_umask.h"
#include "tests/support/temp_home.h"
#include "tests/support/test_files.h"

namespace quorvane::desktop {
namespace {

namespace fs = std::filesystem;

struct LoggedRecord {
  std::string scope;
  std::string message;
  nlohmann::json fields;
};

std::vector<LoggedRecord> readLogFile(const fs::path& file) {
  std::vector<LoggedRecord> records;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    if (line.empty()) continue;
    const auto json = nlohmann::json::parse(line);
    records.push_back({json.at("scope"), json.at("message"), json.value("fields", nlohmann::json::object())});
  }
  return records;
}

// Every file under a folder with a digest of its content and its modification time. A database's shared-memory
// index ("-shm") is named only: a running copy rewrites its read marks whenever it starts a read, so its bytes
// tell nothing of what was stored (a write shows in the database and its "-wal").
std::map<std::string, std::pair<QByteArray, fs::file_time_type>> filesUnder(const fs::path& root) {
  std::map<std::string, std::pair<QByteArray, fs::file_time_type>> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    if (entry.path().string().ends_with("-shm")) {
      files[fs::relative(entry.path(), root).string()] = {};
      continue;
    }
    QFile file(QString::fromStdString(entry.path().string()));
    file.open(QIODevice::ReadOnly);
    files[fs::relative(entry.path(), root).string()] = {
        QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256), entry.last_write_time()};
  }
  return files;
}

class RefusingPreferences : public InMemoryPreferencesStore {
 public:
  bool setValue(std::string_view, PreferenceValue) override { return false; }
};

QCoro::Task<std::shared_ptr<SecretStore>> giveSecrets(std::shared_ptr<SecretStore> secrets) { co_return secrets; }

// Options for starts that share one keyring, as the launches of one desktop account do.
std::function<DesktopStartupOptions()> startsWithKeyring(std::shared_ptr<SecretStore> keyring) {
  return [keyring] {
    DesktopStartupOptions options;
    options.openSecrets = [keyring](std::string) { return giveSecrets(keyring); };
    return options;
  };
}

// One application start in this process: its own host view, channel pipe,
// diagnostic log and lock holder (a holder of its own stands for a process
// of its own, since each opens the lock file anew).
class StartedApp {
 public:
  explicit StartedApp(DesktopStartupOptions options = {}) {
    new QVBoxLayout(&view_);
    view_.resize(1200, 800);
    options.locks = &locks_;
    options.quit = [this] { ++quits_; };
    // Tests never touch the desktop account's real keyring.
    if (!options.openSecrets) {
      options.openSecrets = [secrets = std::make_shared<InMemorySecretStore>()](std::string) {
        return giveSecrets(secrets);
      };
    }
    startup_ = new DesktopStartup(hub_.appEnd(), view_, std::move(options));
  }

  // As the application does when it quits: the stores close before the window goes, so no sync pass of this
  // start is left to wake inside the next test's loop.
  ~StartedApp() {
    if (startup_ && startup_->services()) startup_->closeStores(std::chrono::minutes(1));
  }

  DesktopStartup::Outcome run() { return testing::await(startup_->run()); }
  DesktopStartup& startup() { return *startup_; }
  QWidget& view() { return view_; }
  int quits() const { return quits_; }

 private:
  channels::ChannelHub hub_;
  SingleInstanceLock::Holder locks_;
  QWidget view_;
  DesktopStartup* startup_ = nullptr;  // owned by the view
  int quits_ = 0;
};

class DesktopStartupTest : public ::testing::Test {
 protected:
  void SetUp() override { DiagnosticLog::setInstance(&log_); }
  void TearDown() override {
    uninstallAppLogging();
    DiagnosticLog::setInstance(nullptr);
    PerformanceMonitor::setRecorder(nullptr);
    AppObservability::resetForTesting();
  }

  std::vector<LoggedRecord> settledLogFile() {
    testing::await(log_.whenWritesSettled());
    return readLogFile(home_.path() / "diagnostics" / "diagnostic_log.ndjson");
  }

  testing::TempHome home_;
  DiagnosticLog log_;
};

TEST_F(DesktopStartupTest, RunsItsStepsInOrderAndOpensOnTheEmbeddedCloudsMember) {
  StartedApp app;
  EXPECT_EQ(app.run(), DesktopStartup::Outcome::started);

  // Only the start-up's own records, in the order they were written.
  const std::set<std::string> startupMessages{
      "Another Quorvane instance holds the data directory. Refusing to start.",
      "Desktop host hardware.",
      "Firebase auth ready.",
      "Desktop capabilities resolved.",
      "Display units wired.",
      "Quorvane desktop starting.",
      "Scheduled stale partial cleanup in 30s.",
  };
  std::vector<std::pair<std::string, std::string>> order;
  const auto records = settledLogFile();
  for (const auto& record : records) {
    if (startupMessages.count(record.message) > 0) order.emplace_back(record.scope, record.message);
  }
  EXPECT_EQ(order, (std::vector<std::pair<std::string, std::string>>{
                       {"startup", "Desktop host hardware."},
                       {"startup", "Firebase auth ready."},
                       {"startup", "Desktop capabilities resolved."},
                       {"desktop.settings", "Display units wired."},
                       {"startup", "Quorvane desktop starting."},
                       {"desktop.session_storage", "Scheduled stale partial cleanup in 30s."},
                   }));
  for (const auto& record : records) {
    if (record.message == "Quorvane desktop starting.") {
      EXPECT_EQ(record.fields.at("storageRoot"), home_.path().string());
    }
    if (record.message == "Desktop host hardware.") {
      EXPECT_TRUE(record.fields.contains("memoryGiB"));
    }
    // The backend step came first, so the record knows its callables.
    if (record.message == "Desktop capabilities resolved.") EXPECT_EQ(record.fields.at("installedCallables"), true);
    if (record.message == "Display units wired.") EXPECT_EQ(record.fields.at("source"), "account");
  }

  EXPECT_TRUE(fs::exists(home_.path() / "single_instance.lock"));
  ASSERT_NE(app.startup().services(), nullptr);
  EXPECT_EQ(app.startup().services()->storageRoot, home_.path());
  EXPECT_NE(app.startup().services()->exitGuard, nullptr);
  EXPECT_NE(app.startup().services()->sessionStores.catalogue, nullptr);
  EXPECT_NE(app.startup().services()->sessionStores.streams, nullptr);
  EXPECT_NE(app.startup().services()->importedSessionSink, nullptr);
  EXPECT_NE(app.startup().services()->sessionImport, nullptr);
  // The library hands out its sink and the full bundle of session actions.
  ASSERT_NE(app.startup().services()->sessionLibrary, nullptr);
  EXPECT_EQ(app.startup().services()->importedSessionSink, app.startup().services()->sessionLibrary->importSink());
  const auto& actions = app.startup().services()->sessionLibraryActions;
  EXPECT_EQ(actions.importController, app.startup().services()->sessionImport);
  EXPECT_TRUE(actions.pickImportFiles && actions.deleteSession && actions.saveSessionNotes);
  // With the embedded cloud open, display units follow the signed-in member (the defaults while signed out).
  EXPECT_NE(app.startup().services()->displayUnits.units, nullptr);
  EXPECT_TRUE(app.startup().services()->displayUnits.usesAccount());
  EXPECT_NE(app.startup().services()->sessionStores.syncState, nullptr);
  EXPECT_NE(app.startup().services()->sessionStores.durableOperations, nullptr);
  // The footage stores: the link store over the library's gate, and composition stores on demand.
  EXPECT_NE(app.startup().services()->videoLinkStore, nullptr);
  ASSERT_TRUE(app.startup().services()->makeVideoCompositionStore);
  EXPECT_NE(app.startup().services()->makeVideoCompositionStore(), nullptr);
  // One MP4 probe and one storage guard serve the link store and the picked-file imports.
  EXPECT_NE(std::dynamic_pointer_cast<const session_video::Mp4VideoMetadataProbe>(
                app.startup().services()->videoMetadataProbe),
            nullptr);
  EXPECT_NE(app.startup().services()->videoImportStorageGuard, nullptr);
  ASSERT_TRUE(app.startup().services()->makeManualVideoImport);
  EXPECT_NE(app.startup().services()->makeManualVideoImport(), nullptr);
  // The export service over the export channel, writing into the data folder's "exports/".
  const auto exports = std::dynamic_pointer_cast<session_video::MethodChannelSessionVideoExportService>(
      app.startup().services()->videoExportService);
  ASSERT_NE(exports, nullptr);
  EXPECT_EQ(exports->exportsDirectory(), home_.path() / "exports");
  EXPECT_NE(app.startup().services()->videoExportCodecStore, nullptr);
  // Automatic sync: the resolver's slate search (and with it the engine-sound search) reads clip audio through
  // the reusing extractor over the host's channel.
  const auto& resolver = app.startup().services()->videoAutoSyncResolver;
  ASSERT_NE(resolver, nullptr);
  ASSERT_NE(resolver->slateSyncDetector(), nullptr);
  EXPECT_EQ(resolver->slateSyncDetector()->extractor(), app.startup().services()->clipAudioExtractor);
  const auto reusing = std::dynamic_pointer_cast<video_sync::ReusingVideoAudioExtractor>(
      app.startup().services()->clipAudioExtractor);
  ASSERT_NE(reusing, nullptr);
  EXPECT_NE(std::dynamic_pointer_cast<video_sync::MethodChannelVideoAudioExtractor>(reusing->inner()), nullptr);
  EXPECT_TRUE(resolver->hasRpmDetector());
  // The chase frames' store and the export step that fills it.
  EXPECT_NE(app.startup().services()->chaseFrameStore, nullptr);
  EXPECT_NE(app.startup().services()->chasePrePass, nullptr);
  // Overlay previews draw their chase-map widgets as live layers of the same chase map.
  const auto& buildLayer = app.startup().services()->chaseMapLayerBuilder;
  ASSERT_TRUE(buildLayer);
  const auto layer = buildLayer(video_overlay::ChaseMapLayerSpec{});
  ASSERT_NE(dynamic_cast<ChaseMapPreviewLayer*>(layer.get()), nullptr);
  auto* root = qobject_cast<QuorvaneDesktopApp*>(app.startup().rootView());
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->parentWidget(), &app.view());
  // The embedded cloud signs its local member in during the start: the gate opens on the workspace, with no
  // sign-in page before it.
  ASSERT_NE(root->gate(), nullptr);
  EXPECT_NE(root->shell(), nullptr);
  EXPECT_EQ(root->gate()->signInPage(), nullptr);
}

// The driver's path on one machine: a new user's first start signs the machine's member in with no code to
// approve, the same member the device link would approve, and the workspace opens; the next start restores
// that sign-in from the keyring; signing out asks for a code, which the embedded backend approves.
TEST_F(DesktopStartupTest, ANewUserIsSignedInByTheEmbeddedBackendAndTheNextStartRestoresTheMember) {
  qunsetenv("QUORVANE_CLOUD_HOME");
  auto keyring = std::make_shared<InMemorySecretStore>();
  const auto withKeyring = startsWithKeyring(keyring);
  std::string member;
  {
    StartedApp app(withKeyring());
    ASSERT_EQ(app.run(), DesktopStartup::Outcome::started);
    auto* root = qobject_cast<QuorvaneDesktopApp*>(app.startup().rootView());
    ASSERT_NE(root->shell(), nullptr);
    app.view().show();
    testing::drainEvents();
    EXPECT_EQ(root->gate()->signInPage(), nullptr);
    EXPECT_EQ(root->findChild<QLabel*>(QStringLiteral("desktop-sign-in-code")), nullptr);
    const auto session = app.startup().services()->authRepository->currentSession();
    ASSERT_TRUE(session);
    member = session->uid;
    EXPECT_EQ(member, app.startup().services()->cloud.authBackend->localMember().uid);
    testing::await(app.startup().services()->sessionStores.database->close());
  }
  StartedApp app(withKeyring());
  ASSERT_EQ(app.run(), DesktopStartup::Outcome::started);
  auto* root = qobject_cast<QuorvaneDesktopApp*>(app.startup().rootView());
  ASSERT_NE(root->shell(), nullptr);
  app.view().show();
  testing::drainEvents();
  EXPECT_EQ(root->gate()->signInPage(), nullptr);
  EXPECT_EQ(app.startup().services()->authRepository->currentSession()->uid, member);
  // Restored, not signed in afresh.
  testing::await(log_.whenWritesSettled());
  const auto records = readLogFile(home_.path() / "diagnostics" / "diagnostic_log.ndjson");
  EXPECT_EQ(std::count_if(records.begin(), records.end(),
                          [](const auto& r) { return r.message == "Signed in the embedded cloud's local member."; }),
            1);

  testing::await(root->auth().signOut());
  QLabel* code = nullptr;
  ASSERT_TRUE(testing::runLoopUntil([&] {
    code = root->findChild<QLabel*>(QStringLiteral("desktop-sign-in-code"));
    return code != nullptr;
  }));
  EXPECT_EQ(root->shell(), nullptr);
  EXPECT_EQ(code->text().size(), 9);  // "ABCD EFGH"
  // The embedded backend approves on its second poll, two poll intervals after the code.
  ASSERT_TRUE(testing::runLoopUntil([&] { return root->shell() != nullptr; }));
  EXPECT_EQ(app.startup().services()->authRepository->currentSession()->uid, member);
  testing::await(app.startup().services()->sessionStores.database->close());
}

TEST_F(DesktopStartupTest, SessionsIsTheSessionsPageOverTheLibraryAndTheWindowTearsDownAfterItsPlace) {
  StartedApp app;
  ASSERT_EQ(app.run(), DesktopStartup::Outcome::started);
  auto* root = qobject_cast<QuorvaneDesktopApp*>(app.startup().rootView());
  ASSERT_NE(root, nullptr);
  // The workspace is the signed-in member's: the embedded backend approves the device link first.
  app.view().show();
  ASSERT_TRUE(testing::runLoopUntil([&] { return root->shell() != nullptr; }));
  auto* page = qobject_cast<SessionsPage*>(root->shell()->page(DesktopDestination::sessions));
  ASSERT_NE(page, nullptr);
  // The page reports its place into the root's route; the shell going away after it must not crash.
  EXPECT_TRUE(testing::runLoopUntil([&] { return !page->state().isLoading(); }));
  EXPECT_EQ(page->state().place(), "library.trackDays");
}

TEST_F(DesktopStartupTest, ResizingTheMainWindowIsReportedOnceTheShellIsShown) {
  StartedApp app;
  ASSERT_EQ(app.run(), DesktopStartup::Outcome::started);
  testing::RecordingObservability recording;
  app.view().show();
  testing::drainEvents();
  app.view().resize(1300, 860);
  ASSERT_TRUE(testing::runLoopUntil([&] { return !recording.events().empty(); }));
  EXPECT_EQ(recording.events().front().name, "window_resize_started");
  EXPECT_EQ(*recording.events().front().parameters.find("width"), LogValue(1300));
}

// Each file and folder a start leaves in the data folder is its owner's alone, under the common umask that
// would make them readable to every user of the computer. What an older build left open is closed before
// anything is opened, and a link in the folder is not followed.
TEST_F(DesktopStartupTest, AStartLeavesNothingInTheDataFolderThatOthersCanRead) {
  qunsetenv("QUORVANE_CLOUD_HOME");
  const testing::ScopedUmask loose;
  const fs::path old = home_.path() / "sessions" / "session-1";
  testing::writeFileText(old / "gps.csv", "rows");
  for (const fs::path& folder : {home_.path(), home_.path() / "sessions", old}) fs::permissions(folder, fs::perms(0755));
  fs::permissions(old / "gps.csv", fs::perms(0644));
  QTemporaryDir elsewhere;
  const fs::path outside = fs::path(elsewhere.path().toStdString()) / "shared.txt";
  testing::writeFileText(outside, "not ours to change");
  fs::permissions(outside, fs::perms(0644));
  fs::create_symlink(outside, old / "linked.csv");
  {
    StartedApp app;
    ASSERT_EQ(app.run(), DesktopStartup::Outcome::started);
    // Signed in through the embedded backend, with an object in the cloud.
    auto* root = qobject_cast<QuorvaneDesktopApp*>(app.startup().rootView());
    app.view().show();
    ASSERT_TRUE(testing::runLoopUntil([&] { return root->shell() != nullptr; }));
    const auto& services = *app.startup().services();
    const std::string uid = services.cloud.auth->currentUser()->uid;
    testing::await(services.cloud.objects->put("users/" + uid + "/probe.bin", {1, 2, 3}, "application/octet-stream", {}));
    settledLogFile();
  }
  std::vector<std::string> open;
  auto look = [&](const fs::path& entry) {
    struct stat info {};
    ASSERT_EQ(::lstat(entry.c_str(), &info), 0) << entry;
    if (S_ISLNK(info.st_mode)) return;
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
    if ((info.st_mode & 077) != 0) open.push_back(fs::relative(entry, home_.path()).string() + " " + mode);
  };
  look(home_.path());
  std::set<std::string> seen;
  for (const auto& entry : fs::recursive_directory_iterator(home_.path())) {
    look(entry.path());
    seen.insert(fs::relative(entry.path(), home_.path()).string());
  }
  EXPECT_TRUE(open.empty()) << ::testing::PrintToString(open);
  // The walk saw what a start writes.
  for (const char* written : {"sessions.db", "cloud/cloud.db", "cloud/objects", "diagnostics/diagnostic_log.ndjson",
                              "preferences.json", "single_instance.lock"}) {
    EXPECT_EQ(seen.count(written), 1u) << written;
  }
  EXPECT_FALSE(fs::is_empty(home_.path() / "cloud" / "objects"));
  EXPECT_EQ(fs::status(outside).permissions(), fs::perms(0644));
  bool reported = false;
  for (const auto& record : settledLogFile()) {
    if (record.message == "Made the data folder private to its owner.") {
      reported = true;
      EXPECT_EQ(record.fields.at("tightened"), 4);
    }
  }
  EXPECT_TRUE(reported);
}

// The walk over everything is made once per data folder: a later start closes the data folder itself again
// (so nothing below can be reached by others) without walking what this build made private. A folder the
// first walk could not finish is walked again.
TEST_F(DesktopStartupTest, TheDataFolderIsWalkedWholeOnceAndLaterStartsCloseOnlyTheFolderItself) {
  qunsetenv("QUORVANE_CLOUD_HOME");
  const testing::ScopedUmask loose;
  const auto tightenedCounts = [&] {
    std::vector<int> counts;
    for (const auto& record : settledLogFile()) {
      if (record.message == "Made the data folder private to its owner.") counts.push_back(record.fields.at("tightened"));
    }
    return counts;
  };
  const fs::path old = home_.path() / "sessions" / "session-1" / "gps.csv";
  testing::writeFileText(old, "rows");
  for (const fs::path& folder : {old.parent_path().parent_path(), old.parent_path()}) {
    fs::permissions(folder, fs::perms(0755));
  }
  fs::permissions(old, fs::perms(0644));
  {
    StartedApp app;
    ASSERT_EQ(app.run(), DesktopStartup::Outcome::started);
    EXPECT_EQ(tightenedCounts(), std::vector<int>{3});
  }
  EXPECT_EQ(fs::status(old).permissions(), fs::perms(0600));

  fs::permissions(home_.path(), fs::perms(0755));
  fs::permissions(old, fs::perms(0644));
  {
    StartedApp app;
    ASSERT_EQ(app.run(), DesktopStartup::Outcome::started);
    // Only the data folder itself: the first start's record and this one's.
    EXPECT_EQ(tightenedCounts(), (std::vector<int>{3, 1}));
  }
  EXPECT_EQ(fs::status(home_.path()).permissions(), fs::perms(0700));
  EXPECT_EQ(fs::status(old).permissions(), fs::perms(0644));
}

// Builds that walked the data folder once went on to make copied footage, exports and their folders readable to
// others, and remembered the walk: the first start of this build walks such a folder again, down to its deepest
// file, without following a link out of it. What is walked now is remembered as this build's walk.
TEST_F(DesktopStartupTest, AFolderWalkedByAnEarlierBuildIsWalkedAgainToItsDeepestFileWithoutFollowingLinks) {
  qunsetenv("QUORVANE_CLOUD_HOME");
  const testing::ScopedUmask loose;
  std::ofstream(home_.path() / "preferences.json")
      << nlohmann::json{{"storage.privateWalkedFolders", {home_.path().string()}}}.dump();
  const fs::path clips = home_.path() / "sessions" / "session-1" / "video" / "DCIM" / "100GOPRO";
  for (const fs::path& file : {clips / "GX010001.MP4", home_.path() / "exports" / "job-1" / "lap.mp4",
                               home_.path() / "TrackVideoExportJobs" / "job-1.json", home_.path() / "host_defaults.ini"}) {
    testing::writeFileText(file, "older build");
  }
  QTemporaryDir elsewhere;
  const fs::path outside(elsewhere.path().toStdString());
  testing::writeFileText(outside / "card" / "GX010002.MP4", "not ours");
  fs::create_directory_symlink(outside / "card", clips / "card");
  for (const auto& entry : fs::recursive_directory_iterator(home_.path())) {
    if (!entry.is_symlink()) fs::permissions(entry.path(), fs::perms(entry.is_directory() ? 0755 : 0644));
  }
  for (const fs::path& theirs : {outside / "card", outside / "card" / "GX010002.MP4"}) {
    fs::permissions(theirs, fs::perms(fs::is_directory(theirs) ? 0755 : 0644));
  }
  {
    StartedApp app;
    ASSERT_EQ(app.run(), DesktopStartup::Outcome::started);
  }
  EXPECT_EQ(testing::entriesOpenToOthers(home_.path()), std::vector<std::string>{});
  EXPECT_EQ(fs::status(outside / "card").permissions(), fs::perms(0755));
  EXPECT_EQ(fs::status(outside / "card" / "GX010002.MP4").permissions(), fs::perms(0644));

  // This build's walk is remembered: the next start closes only the folder itself.
  fs::permissions(clips / "GX010001.MP4", fs::perms(0644));
  {
    StartedApp app;
    ASSERT_EQ(app.run(), DesktopStartup::Outcome::started);
  }
  EXPECT_EQ(fs::status(clips / "GX010001.MP4").permissions(), fs::perms(0644));
}

TEST_F(DesktopStartupTest, RunsOnlyOnce) {
  StartedApp app;
  app.run();
  EXPECT_THROW(app.run(), std::logic_error);
}

TEST_F(DesktopStartupTest, FillsTheTrackCatalogueBehindTheShell) {
  StartedApp app;
  ASSERT_EQ(app.run(), DesktopStartup::Outcome::started);
  const DesktopAppServices& services = *app.startup().services();
  ASSERT_NE(services.trackCatalog, nullptr);
  ASSERT_NE(services.trackCatalogCache, nullptr);
  EXPECT_EQ(services.trackCatalogCache->directory(), home_.path() / "track_catalog");
  EXPECT_TRUE(testing::runLoopUntil([&] { return !services.trackCatalog->tracks().empty(); }));
  EXPECT_NE(services.trackCatalog->trackRecordForId("spa-francorchamps"), nullptr);
  // Reading the cache creates nothing in the data folder.
  EXPECT_FALSE(fs::exists(home_.path() / "track_catalog"));
}

// A data folder that cannot carry the lock (here something else stands where the lock file goes; a read-only
// drive or another user's folder fails the same way) is no second copy: the page names the folder and why, in the
// stored language, and the log says so too. It was read as a copy already running before.
TEST_F(DesktopStartupTest, ADataFolderThatCannotBeWrittenIsNamedWithItsReasonNotTakenForAnotherCopy) {
  std::ofstream(home_.path() / "preferences.json") << R"({"settings.languagePreference": "en"})";
  fs::create_directory(home_.path() / "single_instance.lock");
  const auto before = filesUnder(home_.path());

  StartedApp app;
  EXPECT_EQ(app.run(), DesktopStartup::Outcome::dataFolderNotWritable);
  EXPECT_TRUE(desktopAppRefusedToStart());
  EXPECT_EQ(app.startup().services(), nullptr);
  EXPECT_EQ(app.view().findChildren<AlreadyRunningApp*>().size(), 0);
  auto* page = qobject_cast<DataFolderNotWritableApp*>(app.startup().rootView());
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->findChild<QLabel*>(QStringLiteral("desktop-data-folder-not-writable-title"))->text(),
            QStringLiteral("Quorvane cannot write to its data folder"));
  EXPECT_EQ(page->findChild<QLabel*>(QStringLiteral("desktop-data-folder-not-writable-body"))->text(),
            QStringLiteral("The data folder %1 cannot be written: Is a directory. Quorvane keeps your sessions there, "
                           "so make the folder writable, then open Quorvane again.")
                .arg(QString::fromStdString(home_.path().string())));

  testing::drainEvents();
  EXPECT_EQ(filesUnder(home_.path()), before);
  bool said = false;
  for (const auto& entry : log_.visibleEntriesSnapshot()) {
    EXPECT_NE(entry.message, "Another Quorvane instance holds the data directory. Refusing to start.");
    if (entry.message != "The data directory cannot be written. Refusing to start.") continue;
    said = true;
    EXPECT_EQ(entry.level, DiagnosticLogLevel::Warning);
    EXPECT_EQ(*entry.fields->find("storageRoot"), LogValue(home_.path().string()));
    EXPECT_EQ(*entry.fields->find("reason"), LogValue(std::string("Is a directory")));
  }
  EXPECT_TRUE(said);

  page->closeButton()->click();
  EXPECT_EQ(app.quits(), 1);
  uninstallAppLogging();
}

TEST_F(DesktopStartupTest, ASecondCopyOnTheSameFolderShowsOnlyTheAlreadyRunningPage) {
  std::ofstream(home_.path() / "preferences.json") << R"({"settings.languagePreference": "de"})";
  StartedApp first;
  ASSERT_EQ(first.run(), DesktopStartup::Outcome::started);
  // The first copy's sessions page has read its library before the folder is looked at.
  auto* firstRoot = qobject_cast<QuorvaneDesktopApp*>(first.startup().rootView());
  ASSERT_NE(firstRoot, nullptr);
  DesktopShell* firstShell = firstRoot->shell();
  if (auto* sessions = firstShell == nullptr
                           ? nullptr
                           : qobject_cast<SessionsPage*>(firstShell->page(DesktopDestination::sessions))) {
    EXPECT_TRUE(testing::runLoopUntil([&] { return !sessions->state().isLoading(); }));
  }
  testing::drainEvents();
  settledLogFile();
  const auto before = filesUnder(home_.path());
  ASSERT_TRUE(before.count("diagnostics/diagnostic_log.ndjson") > 0);

  // The second copy, a process of its own, has its own diagnostic log; it
  // reaches the folder through another spelling of its path.
  DiagnosticLog secondLog;
  DiagnosticLog::setInstance(&secondLog);
  DesktopStartupOptions options;
  options.storageRoot = [this] { return home_.path() / "."; };
  StartedApp second(std::move(options));
  EXPECT_EQ(second.run(), DesktopStartup::Outcome::alreadyRunning);
  EXPECT_TRUE(desktopAppRefusedToStart());  // the host then leaves its window frame unsaved

  EXPECT_EQ(second.startup().services(), nullptr);
  auto* page = qobject_cast<AlreadyRunningApp*>(second.startup().rootView());
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->findChild<QLabel*>(QStringLiteral("desktop-already-running-title"))->text(),
            QStringLiteral("Quorvane läuft bereits"));
  EXPECT_EQ(second.view().findChildren<QuorvaneDesktopApp*>().size(), 0);

  testing::drainEvents();
  EXPECT_EQ(filesUnder(home_.path()), before);

  // The refusal names the folder it found taken.
  bool refused = false;
  EXPECT_FALSE(secondLog.isInitialized());
  for (const auto& entry : secondLog.visibleEntriesSnapshot()) {
    if (entry.message != "Another Quorvane instance holds the data directory. Refusing to start.") continue;
    refused = true;
    EXPECT_EQ(entry.scope, "startup");
    EXPECT_EQ(entry.level, DiagnosticLogLevel::Warning);
    EXPECT_EQ(*entry.fields->find("storageRoot"), LogValue((home_.path() / ".").string()));
  }
  EXPECT_TRUE(refused);

  page->closeButton()->click();
  EXPECT_EQ(second.quits(), 1);
  EXPECT_EQ(first.quits(), 0);
  uninstallAppLogging();
  DiagnosticLog::setInstance(&log_);
}

TEST_F(DesktopStartupTest, TheLanguageSaveFailsWhenTheStoreRefusesTheWrite) {
  DesktopStartupOptions options;
  options.openPreferences = [] { return std::make_shared<RefusingPreferences>(); };
  StartedApp app(std::move(options));
  ASSERT_EQ(app.run(), DesktopStartup::Outcome::started);
  try {
    app.startup().services()->saveLanguagePreference(settings::AppLanguagePreference::german);
    FAIL() << "the save should have failed";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "The platform preference store refused the write.");
  }
}

TEST_F(DesktopStartupTest, TheDelayedSweepRemovesTheOldTelemetryCache) {
  fs::create_directories(home_.path() / "telemetry_cache" / "day");
  std::ofstream(home_.path() / "telemetry_cache" / "day" / "gps.bin") << "old";
  DesktopStartupOptions options;
  options.staleFileSweepDelay = std::chrono::milliseconds(20);
  StartedApp app(std::move(options));
  ASSERT_EQ(app.run(), DesktopStartup::Outcome::started);
  EXPECT_TRUE(fs::exists(home_.path() / "telemetry_cache"));

  EXPECT_TRUE(testing::runLoopUntil([&] { return !fs::exists(home_.path() / "telemetry_cache"); }));
  testing::runLoopUntil([&] {
    for (const auto& entry : log_.visibleEntriesSnapshot()) {
      if (entry.message == "Removed the pre-mirror telemetry cache.") return true;
    }
    return false;
  });
  bool logged = false;
  for (const auto& entry : log_.visibleEntriesSnapshot()) {
    logged = logged ||
             (entry.scope == "desktop.session_storage" && entry.message == "Removed the pre-mirror telemetry cache.");
  }
  EXPECT_TRUE(logged);
}

// Session data archives are staged in a private folder of the run, never in the fixed shared name another
// user could have made (here a link to somewhere else); the staging folders of killed runs go at the delayed
// sweep, those still held stay.
TEST_F(DesktopStartupTest, DataArchivesAreStagedInAPrivateFolderOfTheRun) {
  const fs::path temporary = home_.path() / "tmp";
  const fs::path elsewhere = home_.path() / "elsewhere";
  fs::create_directories(temporary);
  fs::create_directories(elsewhere);
  fs::create_directory_symlink(elsewhere, temporary / "quorvane-data-exports");
  const fs::path abandoned = temporary / "quorvane-data-exports-Ab12Cd";
  fs::create_directories(abandoned);
  std::ofstream(abandoned / ".holder") << "";
  std::ofstream(abandoned / "quorvane-session.zip") << "a half-built archive";
  const QByteArray previousTemporary = qgetenv("TMPDIR");
  qputenv("TMPDIR", QByteArray::fromStdString(temporary.string()));
  {
    const PrivateTemporaryFolder held("quorvane-data-exports");
    DesktopStartupOptions options;
    options.staleFileSweepDelay = std::chrono::milliseconds(20);
    StartedApp app(std::move(options));
    ASSERT_EQ(app.run(), DesktopStartup::Outcome::started);
    const auto& dataExport = app.startup().services()->sessionDataExport;
    ASSERT_NE(dataExport, nullptr);
    ASSERT_NE(dataExport->staging, nullptr);
    const fs::path staging = dataExport->staging->path();
    EXPECT_EQ(staging.parent_path(), temporary);
    EXPECT_TRUE(staging.filename().string().starts_with("quorvane-data-exports-")) << staging;
    struct stat info {};
    ASSERT_EQ(::lstat(staging.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(info.st_uid, ::geteuid());
    EXPECT_TRUE(testing::runLoopUntil([&] { return !fs::exists(abandoned); }));
    EXPECT_TRUE(fs::exists(held.path()));
    EXPECT_TRUE(fs::exists(staging));
    EXPECT_TRUE(fs::is_empty(elsewhere));
  }
  if (previousTemporary.isNull()) {
    qunsetenv("TMPDIR");
  } else {
    qputenv("TMPDIR", previousTemporary);
  }
}

// An import killed part-way at an earlier run left its folder marked pending and no library row: it is
// gone before the window opens; a folder without the mark stays.
TEST_F(DesktopStartupTest, StartingRemovesTheFoldersOfImportsKilledPartWay) {
  const fs::path killed = home_.path() / "sessions" / "session-1700000000000001";
  const fs::path unmarked = home_.path() / "sessions" / "session-1700000000000002";
  for (const auto& folder : {killed, unmarked}) {
    fs::create_directories(folder);
    std::ofstream(folder / "gps.csv") << "timestamp\n";
  }
  std::ofstream(killed / session_import::kPendingImportMark) << "import";
  StartedApp app;
  ASSERT_EQ(app.run(), DesktopStartup::Outcome::started);
  EXPECT_FALSE(fs::exists(killed));
  EXPECT_TRUE(fs::exists(unmarked / "gps.csv"));
}

// A picked-file import and an audio mix render killed at an earlier run left their copies and unfinished files:
// the start takes what no link claims and every unfinished mix, and keeps linked copies and finished mixes.
TEST_F(DesktopStartupTest, StartingRemovesWhatKilledFootageImportsAndMixRendersLeft) {
  const fs::path session = home_.path() / "sessions" / "session-1700000000000003";
  const fs::path imported = session / "video" / "imported";
  fs::create_directories(imported);
  for (const char* name : {"linked.mp4", "orphan.mp4", "cut.mp4.part", "other.mp4"}) {
    std::ofstream(imported / name) << "footage";
  }
  std::ofstream(imported / session_video::kPendingVideoCopiesMark) << "linked.mp4\norphan.mp4\ncut.mp4\n";
  std::ofstream(session / "video_links.json")
      << R"({"schemaVersion":12,"segments":[{"localPath":"sessions/session-1700000000000003/video/imported/linked.mp4",)"
      << R"("sourceId":"phoneRear","groupId":"linked","chapterIndex":1,"sessionStartMs":0,"sessionEndMs":60000,)"
      << R"("sessionId":"session-1700000000000003"}]})";
  const fs::path exports = session / "audio" / "0123abcd" / "exports";
  fs::create_directories(exports);
  for (const char* name : {"mix.wav", "mix.wav.1700000000000000.partial", "mix.m4a.partial.m4a", "mix.m4a"}) {
    std::ofstream(exports / name) << "sound";
  }
  StartedApp app;
  ASSERT_EQ(app.run(), DesktopStartup::Outcome::started);
  std::set<std::string> leftCopies;
  for (const auto& entry : fs::directory_iterator(imported)) leftCopies.insert(entry.path().filename().string());
  EXPECT_EQ(leftCopies, (std::set<std::string>{"linked.mp4", "other.mp4"}));
  std::set<std::string> leftMixes;
  for (const auto& entry : fs::directory_iterator(exports)) leftMixes.insert(entry.path().filename().string());
  EXPECT_EQ(leftMixes, std::set<std::string>{"mix.m4a"});
}

// The run's export queue restores the queue file at launch and rebuilds what waited from the library: an
// export whose session is gone cannot be rebuilt, fails, and leaves no queue file behind.
TEST_F(DesktopStartupTest, TheExportQueueRestoresTheQueueFileAtLaunch) {
  const nlohmann::json record = {
      {"entryId", "export-1-1"}, {"phase", "queued"}, {"descriptor", {{"sessionId", "gone"}}}};
  std::ofstream(home_.path() / "video_export_queue.json") << nlohmann::json::array({record}).dump();
  StartedApp app;
  ASSERT_EQ(app.run(), DesktopStartup::Outcome::started);
  const auto queue = app.startup().services()->videoExportQueue;
  ASSERT_NE(queue, nullptr);
  EXPECT_NE(app.startup().services()->videoExportJobActions, nullptr);
  testing::await(queue->whenRestored());
  ASSERT_TRUE(testing::runLoopUntil([&] {
    const auto entries = queue->entries();
    return entries.size() == 1 && entries[0].phase == video_export::VideoExportQueuePhase::failed;
  }));
  EXPECT_EQ(queue->entries()[0].entryId, "export-1-1");
  EXPECT_EQ(queue->entries()[0].errorMessage, "export could not be rebuilt from persisted state");
  // The background task centre's jobs follow the queue from start-up on.
  const auto tasks = app.startup().services()->backgroundTasks;
  ASSERT_NE(tasks, nullptr);
  ASSERT_EQ(tasks->jobs().size(), 1u);
  EXPECT_EQ(tasks->jobs()[0].jobId, "export-1-1");
  EXPECT_EQ(tasks->jobs()[0].state, session_video::SessionVideoExportJobState::failed);
  testing::await(queue->whenPersisted());
  EXPECT_FALSE(fs::exists(home_.path() / "video_export_queue.json"));
}

TEST_F(DesktopStartupTest, ABuildWithAFeedArmsTheUpdaterAndChecksAtLaunch) {
  testing::LoopbackHttpServer server;
  server.set("/updates/appcast-linux.xml",
             {200,
              "<rss xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\"><channel><item>"
              "<sparkle:version>999912312359</sparkle:version><sparkle:shortVersionString>9.0.0"
              "</sparkle:shortVersionString></item></channel></rss>"});
  DesktopStartupOptions options;
  options.updateFeedBase = server.url("/updates").toStdString();
  StartedApp app(std::move(options));
  ASSERT_EQ(app.run(), DesktopStartup::Outcome::started);
  DesktopUpdater* updater = app.startup().services()->updater.get();
  ASSERT_NE(updater, nullptr);
  EXPECT_TRUE(testing::runLoopUntil([&] { return updater->updateOffered(); }));
  EXPECT_EQ(server.requests(), std::vector<QString>{QStringLiteral("/updates/appcast-linux.xml")});

  const auto records = settledLogFile();
  bool armed = false;
  for (const auto& record : records) {
    if (record.message == "Desktop capabilities resolved.") EXPECT_EQ(record.fields.at("installedUpdater"), true);
    if (record.message == "Self-update armed.") {
      armed = true;
      EXPECT_EQ(record.scope, "updater");
      EXPECT_EQ(record.fields.at("feedUrl"), server.url("/updates/appcast-linux.xml").toStdString());
    }
  }
  EXPECT_TRUE(armed);

  // The menu's check answers in a dialog over the window.
  auto* root = qobject_cast<QuorvaneDesktopApp*>(app.startup().rootView());
  root->checkForUpdates();
  EXPECT_TRUE(testing::runLoopUntil([&] { return root->findChild<DesktopUpdateDialog*>() != nullptr; }));
  EXPECT_EQ(root->findChild<DesktopUpdateDialog*>()->titleLabel()->text(),
            QStringLiteral("A new version of Quorvane is available"));
}

TEST_F(DesktopStartupTest, ABuildWithoutAFeedHasNoUpdater) {
  DesktopStartupOptions options;
  options.updateFeedBase = "";
  StartedApp app(std::move(options));
  ASSERT_EQ(app.run(), DesktopStartup::Outcome::started);
  EXPECT_EQ(app.startup().services()->updater, nullptr);
  bool off = false;
  for (const auto& record : settledLogFile()) {
    if (record.message == "Desktop capabilities resolved.") EXPECT_EQ(record.fields.at("installedUpdater"), false);
    if (record.message == "Self-update is off for this build.") {
      off = true;
      EXPECT_EQ(record.fields.at("reason"), "noFeedConfigured");
    }
  }
  EXPECT_TRUE(off);

  // Signed out, on the sign-in page, the check answers too.
  auto* root = qobject_cast<QuorvaneDesktopApp*>(app.startup().rootView());
  testing::await(root->auth().signOut());
  ASSERT_EQ(root->shell(), nullptr);
  root->checkForUpdates();
  auto* note = root->findChild<QLabel*>(QStringLiteral("desktop-snack-bar"));
  ASSERT_NE(note, nullptr);
  EXPECT_EQ(note->text(), QString::fromUtf8("This build gets its updates from your system\u2019s package manager."));
}

// Quitting closes sessions.db and the cloud database, so that the copy started next (here, in the same
// process) finds both whole and unheld.
TEST_F(DesktopStartupTest, QuittingClosesTheSessionDatabaseAndTheCloud) {
  qunsetenv("QUORVANE_CLOUD_HOME");
  for (int start = 0; start < 2; ++start) {
    StartedApp app;
    ASSERT_EQ(app.run(), DesktopStartup::Outcome::started);
    const auto& stores = app.startup().services()->sessionStores;
    SessionRecordingSummary summary;
    summary.id = "quit-" + std::to_string(start);
    summary.startedAt = DateTime::utc(2026, 8, 1, 8, 0, 0);
    testing::await(stores.catalogue->saveSession(summary));
    EXPECT_EQ(testing::await(stores.catalogue->loadSessions()).size(), static_cast<size_t>(start + 1));
    app.startup().closeStores(std::chrono::minutes(1));
    EXPECT_TRUE(app.startup().services()->sessionLibrary->isClosedForQuit());
    // The last connection of each file is gone: SQLite folded the write-ahead log back and removed it.
    EXPECT_FALSE(fs::exists(home_.path() / "sessions.db-wal"));
    EXPECT_FALSE(fs::exists(home_.path() / "cloud" / "cloud.db-wal"));
  }
}

// The database's close and the exit guard's release each stop waiting after a bound of their own. A quit given
// a longer limit still hands sessions.db back within it: a worker that finishes its last job only after both
// bounds ran out has let go of the file when the quit returns, so the copy started next never meets it held.
TEST_F(DesktopStartupTest, QuittingWaitsWithinItsLimitForASessionDatabaseStillFinishingAJob) {
  qunsetenv("QUORVANE_CLOUD_HOME");
  StartedApp app;
  ASSERT_EQ(app.run(), DesktopStartup::Outcome::started);
  const auto database = app.startup().services()->sessionStores.database;
  ASSERT_NE(database, nullptr);
  EXPECT_TRUE(testing::await(app.startup().services()->sessionStores.catalogue->loadSessions()).empty());

  // A write still running on the worker when the quit comes; it ends once a bound of the close has run out.
  std::atomic<bool> inside{false};
  std::atomic<bool> finish{false};
  std::function<void(session::SessionDatabaseConnection&)> lateWrite = [&](session::SessionDatabaseConnection& c) {
    c.execute("insert", "INSERT INTO data_layer_meta (key) VALUES ('late')");
    inside = true;
    while (!finish) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };
  auto writing = settle(database->transaction<void>(lateWrite));
  ASSERT_TRUE(testing::runLoopUntil([&] { return inside.load(); }));
  const auto boundRanOut = [&] {
    for (const auto& entry : log_.visibleEntriesSnapshot()) {
      // The database's records carry their fields in the message.
      if ((entry.scope == "session_db" &&
           entry.message.starts_with("Session database isolate had not released SQLite when the wait ended.")) ||
          (entry.scope == "desktop.exit" && entry.message == "Stores were still closing when the exit went ahead.")) {
        return true;
      }
    }
    return false;
  };
  const auto watching = QObject::connect(&log_, &DiagnosticLog::changed, [&] {
    if (boundRanOut()) finish = true;
  });

  app.startup().closeStores(std::chrono::minutes(1));
  QObject::disconnect(watching);
  EXPECT_TRUE(finish.load()) << "the quit returned before any bound of its close ran out";
  EXPECT_FALSE(database->monitor().holdsFile());
  EXPECT_FALSE(fs::exists(home_.path() / "sessions.db-wal"));
  // Whatever the outcome, the worker is let go before the test ends.
  finish = true;
  ASSERT_TRUE(testing::runLoopUntil([&] { return database->monitor().hasExited(); }));

  // The late write was committed before the file was let go.
  db::Database reopened(home_.path() / "sessions.db");
  auto late = reopened.prepare("SELECT count(*) FROM data_layer_meta WHERE key = 'late'");
  ASSERT_TRUE(late.step());
  EXPECT_EQ(late.int64(0), 1);
}

TEST_F(DesktopStartupTest, TheEmbeddedCloudOpensInTheDataFolderAndABrokenOneIsLeftOutUntouched) {
  qunsetenv("QUORVANE_CLOUD_HOME");
  auto keyring = std::make_shared<InMemorySecretStore>();
  const auto withKeyring = startsWithKeyring(keyring);
  std::string memberUid;
  std::string installation;
  {
    StartedApp app(withKeyring());
    ASSERT_EQ(app.run(), DesktopStartup::Outcome::started);
    const auto& cloud = app.startup().services()->cloud;
    ASSERT_TRUE(cloud.isAvailable());
    EXPECT_EQ(cloud.embedded->folder(), home_.path() / "cloud");
    ASSERT_NE(cloud.auth, nullptr);
    // The start signed the cloud's local member in; signed out, the device link signs the same member in.
    ASSERT_TRUE(cloud.auth->currentUser().has_value());
    const std::string startedAs = cloud.auth->currentUser()->uid;
    testing::await(app.startup().services()->authRepository->signOut());
    EXPECT_FALSE(cloud.auth->currentUser().has_value());
    installation = DesktopCloud::installationId(*app.startup().services()->preferences);

    // The device link through the callables seam, as the sign-in page will run it.
    const auto call = [&](const std::string& name, const nlohmann::json& data) {
      HttpPostRequest request;
      request.url = std::string(cloud::EmbeddedCallables::kBaseUrl) + name;
      request.body = nlohmann::json{{"data", data}}.dump();
      return nlohmann::json::parse(testing::await(cloud.callablesHttp->post(request)).body)["result"];
    };
    const auto link = call("startDesktopLink", {{"appId", cloud::EmbeddedCallables::kAppId}});
    const nlohmann::json poll{{"userCode", link["userCode"]}, {"secret", link["secret"]}};
    call("redeemDesktopLink", poll);
    const auto approved = call("redeemDesktopLink", poll);
    // The sign-in goes through the account repository, which hands out the member's session.
    const auto& services = *app.startup().services();
    ASSERT_NE(services.authRepository, nullptr);
    ASSERT_NE(services.anonymousSessions, nullptr);
    EXPECT_FALSE(services.authRepository->currentSession());
    ASSERT_NE(services.desktopLinkClient, nullptr);
    EXPECT_EQ(testing::await(services.desktopLinkClient->start()).userCode.size(), 8u);
    memberUid = testing::await(services.customTokenAuthenticator->signInWithCustomToken(approved["token"])).uid;
    ASSERT_TRUE(services.authRepository->currentSession());
    EXPECT_EQ(services.authRepository->currentSession()->uid, memberUid);
    EXPECT_EQ(memberUid, startedAs);
    // Reports now describe the member the device link signed in.
    testing::await(AppObservability::refreshAuthIdentityStatus());
    EXPECT_EQ(AppObservability::authIdentityStatus(), "member:custom");
    testing::await(cloud.documents->set("users/" + memberUid + "/settings/app", {{"theme", "dark"}}));
    // As quitting does: the next start in this process opens the same sessions.db.
    testing::await(app.startup().services()->sessionStores.database->close());
  }
  {
    // The next launch restores the member from the keyring under the same installation id.
    StartedApp app(withKeyring());
    ASSERT_EQ(app.run(), DesktopStartup::Outcome::started);
    const auto& cloud = app.startup().services()->cloud;
    ASSERT_TRUE(cloud.auth->currentUser().has_value());
    EXPECT_EQ(cloud.auth->currentUser()->uid, memberUid);
    ASSERT_TRUE(app.startup().services()->authRepository->currentSession());
    EXPECT_EQ(app.startup().services()->authRepository->currentSession()->uid, memberUid);
    EXPECT_TRUE(testing::await(cloud.documents->get("users/" + memberUid + "/settings/app")).exists);
    EXPECT_EQ(DesktopCloud::installationId(*app.startup().services()->preferences), installation);
    // Start-up attested, and the callables client carries a token minted for the member, kept in the keyring.
    EXPECT_EQ(AppObservability::appCheckTokenStatus(), "available");
    ASSERT_NE(cloud.callables, nullptr);
    const auto started = testing::await(
        cloud.callables->call("startDesktopLink", {{"appId", cloud::EmbeddedCallables::kAppId}}));
    ASSERT_TRUE(started.has_value());
    EXPECT_TRUE(started->contains("userCode"));
    EXPECT_TRUE(testing::await(cloud.appCheck->currentToken()).has_value());
    const auto kept = testing::await(keyring->read(cloud::SecureDesktopAppCheckTokenStore::kEntry));
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(nlohmann::json::parse(*kept)["uid"], memberUid);
    // As quitting does: the next start in this process opens the same sessions.db.
    testing::await(app.startup().services()->sessionStores.database->close());
  }
  // A cloud that cannot be opened is left as it was. The sign-in page says why (damaged data is not taken
  // for the build) and opens the sessions on this computer without signing in.
  struct Broken {
    const char* name;
    std::function<void(const fs::path&)> make;
    const char* text;
  };
  const Broken cases[] = {
      {"damaged", [](const fs::path& file) { testing::writeFileText(file, "not a database"); },
       "The cloud data on this computer is damaged, so signing in is not available. Your sessions on this "
       "computer can still be opened."},
      {"another program's",
       [](const fs::path& file) {
         db::Database other(file);
         other.executeScript("CREATE TABLE notes(a)");
       },
       "Signing in is not available in this build."},
  };
  for (const Broken& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(home_.path() / "cloud");
    fs::create_directories(home_.path() / "cloud");
    c.make(home_.path() / "cloud" / "cloud.db");
    const std::string before = testing::readFileText(home_.path() / "cloud" / "cloud.db");
    StartedApp app;
    ASSERT_EQ(app.run(), DesktopStartup::Outcome::started);
    EXPECT_FALSE(app.startup().services()->cloud.isAvailable());
    // Without the cloud the stand-in answers: signed out, and no guest accounts.
    ASSERT_NE(app.startup().services()->authRepository, nullptr);
    EXPECT_FALSE(app.startup().services()->authRepository->currentSession());
    EXPECT_EQ(app.startup().services()->anonymousSessions, nullptr);
    EXPECT_EQ(app.startup().services()->desktopLinkClient, nullptr);
    // The page says so and offers no new code.
    auto* root = qobject_cast<QuorvaneDesktopApp*>(app.startup().rootView());
    app.view().show();
    QLabel* failure = nullptr;
    ASSERT_TRUE(testing::runLoopUntil([&] {
      failure = root->findChild<QLabel*>(QStringLiteral("desktop-sign-in-failure-text"));
      return failure != nullptr;
    }));
    EXPECT_EQ(failure->text(), c.text);
    EXPECT_EQ(root->findChild<QPushButton*>(QStringLiteral("desktop-sign-in-retry")), nullptr);
    auto* openLibrary = root->findChild<QPushButton*>(QStringLiteral("desktop-sign-in-open-library"));
    ASSERT_NE(openLibrary, nullptr);
    openLibrary->click();
    ASSERT_TRUE(testing::runLoopUntil([&] { return root->shell() != nullptr; }));
    auto* sessions = qobject_cast<SessionsPage*>(root->shell()->page(DesktopDestination::sessions));
    ASSERT_NE(sessions, nullptr);
    EXPECT_TRUE(testing::runLoopUntil([&] { return !sessions->state().isLoading(); }));
    EXPECT_FALSE(sessions->viewModel()->errorMessage().has_value());
    // Nobody is signed in, so nobody can sign out.
    EXPECT_EQ(root->findChild<QAction*>(QStringLiteral("signOut")), nullptr);
    EXPECT_EQ(testing::readFileText(home_.path() / "cloud" / "cloud.db"), before);
    bool namesTheFailure = false;
    for (const auto& record : settledLogFile()) namesTheFailure |= record.message == "The embedded cloud is unavailable.";
    EXPECT_TRUE(namesTheFailure);
    testing::await(app.startup().services()->sessionStores.database->close());
  }
}

// The bug button exists only with the backend; pressed, it opens the dialog, and a report sent from
// there reaches the embedded intake under the guest start-up provisions for it.
TEST_F(DesktopStartupTest, TheBugButtonSendsThroughTheBackendAndIsAbsentWithoutIt) {
  qunsetenv("QUORVANE_CLOUD_HOME");
  {
    StartedApp app;
    ASSERT_EQ(app.run(), DesktopStartup::Outcome::started);
    const auto& services = *app.startup().services();
    ASSERT_NE(services.bugReportRepository, nullptr);
    ASSERT_NE(services.bugReportFeedbackSink, nullptr);
    // The sidebar is the signed-in member's: the embedded backend approves the device link first.
    auto* root = qobject_cast<QuorvaneDesktopApp*>(app.startup().rootView());
    app.view().show();
    ASSERT_TRUE(testing::runLoopUntil([&] { return root->shell() != nullptr; }));
    auto* button = app.view().findChild<QToolButton*>(QStringLiteral("desktop-sidebar-report-bug"));
    ASSERT_NE(button, nullptr);
    button->click();
    QPointer<DesktopBugReportDialog> dialog;
    ASSERT_TRUE(testing::runLoopUntil([&] {
      for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* found = qobject_cast<DesktopBugReportDialog*>(widget); found && found->isVisible()) dialog = found;
      }
      return dialog != nullptr;
    }));
    dialog->findChild<QLineEdit*>(QStringLiteral("bug-report-summary"))->setText(QStringLiteral("Laps missing"));
    dialog->pressSend();
    // The account repository first waits (at most 5 s) for a restored user before it provisions the guest.
    ASSERT_TRUE(testing::runLoopUntil([&] { return !dialog->viewModel()->isSubmitting(); }));
    ASSERT_FALSE(dialog->viewModel()->error());
    ASSERT_TRUE(dialog->viewModel()->submittedReportId());
    const std::string id = *dialog->viewModel()->submittedReportId();
    ASSERT_TRUE(services.cloud.auth->currentUser());
    const std::string path = "users/" + services.cloud.auth->currentUser()->uid + "/bugReports/" + id + "/bundle.zip";
    EXPECT_EQ(testing::await(services.cloud.objects->metadata(path)).contentType, "application/zip");
    dialog->done(0);
    testing::await(services.sessionStores.database->close());
  }
  fs::remove_all(home_.path() / "cloud");
  fs::create_directories(home_.path() / "cloud");
  std::ofstream(home_.path() / "cloud" / "cloud.db") << "not a database";
  StartedApp app;
  ASSERT_EQ(app.run(), DesktopStartup::Outcome::started);
  EXPECT_EQ(app.startup().services()->bugReportRepository, nullptr);
  EXPECT_EQ(app.view().findChild<QToolButton*>(QStringLiteral("desktop-sidebar-report-bug")), nullptr);
}

// A start with the given stored consent answer; the preferences stay with the test.
DesktopStartupOptions withConsent(const std::shared_ptr<PreferencesStore>& preferences,
                                  std::optional<std::string> answer) {
  if (answer) preferences->setString(ErrorReportConsent::kPreferenceKey, *answer);
  DesktopStartupOptions options;
  options.openPreferences = [preferences] { return preferences; };
  options.errorReportEndpoint = "";
  return options;
}

TEST_F(DesktopStartupTest, TheConsentLoadsAfterTheDiagnosticLogAndTheRootAsksAfterItsFirstFrame) {
  qunsetenv("QUORVANE_CLOUD_HOME");
  auto preferences = std::make_shared<InMemoryPreferencesStore>();
  StartedApp app(withConsent(preferences, std::nullopt));
  ASSERT_EQ(app.run(), DesktopStartup::Outcome::started);

  std::vector<std::string> order;
  for (const auto& record : settledLogFile()) {
    if (record.message == "Diagnostic log forwarding resolved.") {
      EXPECT_EQ(record.scope, "diagnostics");
      EXPECT_EQ(record.fields, nlohmann::json({{"sentry_configured", true}, {"error_reports", "unasked"}}));
    }
    if (record.message == "Diagnostic log forwarding resolved." || record.message == "Desktop host hardware." ||
        record.message == "Desktop capabilities resolved.") {
      order.push_back(record.message);
    }
  }
  EXPECT_EQ(order, (std::vector<std::string>{"Diagnostic log forwarding resolved.", "Desktop host hardware.",
                                             "Desktop capabilities resolved."}));
  EXPECT_NE(std::dynamic_pointer_cast<SentryObservabilityBackend>(AppObservability::backend()), nullptr);
  EXPECT_NE(std::dynamic_pointer_cast<SentryPerformanceTraceRecorder>(PerformanceMonitor::recorder()), nullptr);

  // The prompt belongs to the window that hosts the root view.
  auto* host = app.startup().rootView()->window();
  EXPECT_EQ(host->findChild<ErrorReportConsentDialog*>(), nullptr);
  app.view().show();
  ErrorReportConsentDialog* dialog = nullptr;
  ASSERT_TRUE(testing::runLoopUntil([&] {
    dialog = host->findChild<ErrorReportConsentDialog*>();
    return dialog != nullptr && dialog->isVisible();
  }));
  dialog->shareButton()->click();
  ASSERT_TRUE(testing::runLoopUntil([&] { return preferences->contains(ErrorReportConsent::kPreferenceKey); }));
  EXPECT_EQ(preferences->getString(ErrorReportConsent::kPreferenceKey), "granted");
  EXPECT_TRUE(app.startup().services()->errorReportConsent->isGranted());
}

TEST_F(DesktopStartupTest, LoggedErrorsReachTheEmbeddedStoreOnlyWithConsent) {
  qunsetenv("QUORVANE_CLOUD_HOME");
  const fs::path outbox = home_.path() / "diagnostics" / "error_reports";
  const fs::path objects = home_.path() / "cloud" / "objects";
  auto countFiles = [](const fs::path& folder) {
    if (!fs::exists(folder)) return 0;
    int count = 0;
    for (const auto& entry : fs::directory_iterator(folder)) count += entry.is_regular_file() ? 1 : 0;
    return count;
  };
  for (const auto& answer : {std::optional<std::string>("declined"), std::optional<std::string>("granted")}) {
    auto preferences = std::make_shared<InMemoryPreferencesStore>();
    StartedApp app(withConsent(preferences, answer));
    ASSERT_EQ(app.run(), DesktopStartup::Outcome::started);
    app.view().show();
    AppLog::of("sync").error("Upload of /home/driver/lap.csv failed.");
    testing::drainEvents();
    // An answered consent is not asked again.
    EXPECT_EQ(app.startup().rootView()->window()->findChild<ErrorReportConsentDialog*>(), nullptr);
    if (*answer == "declined") {
      EXPECT_EQ(countFiles(outbox), 0);
      EXPECT_EQ(countFiles(objects), 0);
      // As quitting does: the next start in this process opens the same sessions.db.
      testing::await(app.startup().services()->sessionStores.database->close());
      continue;
    }
    // One object holds the logged error; a start-up trace may join it (traces are sampled at 0.1).
    const auto errorObjects = [&] {
      int count = 0;
      if (!fs::exists(objects)) return 0;
      for (const auto& entry : fs::directory_iterator(objects)) {
        if (entry.is_regular_file() && testing::readFileText(entry.path()).find("Upload of") != std::string::npos) {
          ++count;
        }
      }
      return count;
    };
    ASSERT_TRUE(testing::runLoopUntil([&] { return errorObjects() == 1 && countFiles(outbox) == 0; }));
    // Stored under this installation's id, which the preferences keep from now on.
    const auto installation = preferences->getString("desktopDiagnostics.installationId");
    ASSERT_TRUE(installation.has_value());
    EXPECT_EQ(installation->size(), 32u);
  }
}

TEST_F(DesktopStartupTest, WithAnEndpointReportsArePostedThereAndNotStoredInTheEmbeddedCloud) {
  qunsetenv("QUORVANE_CLOUD_HOME");
  testing::LoopbackHttpServer server;
  server.set("/api/7/store/", {200, "{}", {}, false});
  auto preferences = std::make_shared<InMemoryPreferencesStore>();
  DesktopStartupOptions options = withConsent(preferences, "granted");
  options.errorReportEndpoint =
      "http://0123456789abcdef0123456789abcdef@127.0.0.1:" + server.url().section(':', -1).toStdString() + "/7";
  StartedApp app(std::move(options));
  ASSERT_EQ(app.run(), DesktopStartup::Outcome::started);
  AppLog::of("sync").error("Upload failed.");
  // The logged error is posted; a sampled start-up trace (0.1) may be posted beside it.
  const auto errorPosts = [&] {
    int count = 0;
    for (const auto& body : server.bodies()) count += body.contains("Upload failed.") ? 1 : 0;
    return count;
  };
  ASSERT_TRUE(testing::runLoopUntil([&] { return errorPosts() == 1; }));
  for (const auto& path : server.requests()) EXPECT_EQ(path, "/api/7/store/");
  testing::drainEvents();
  EXPECT_FALSE(fs::exists(home_.path() / "cloud" / "objects") &&
               !fs::is_empty(home_.path() / "cloud" / "objects"));
  EXPECT_FALSE(preferences->contains("desktopDiagnostics.installationId"));
}

TEST_F(DesktopStartupTest, WithoutAWayOutReportsWaitAndARefusalTakesThemBack) {
  qunsetenv("QUORVANE_CLOUD_HOME");
  testing::writeFileText(home_.path() / "cloud" / "cloud.db", "not a database");
  auto preferences = std::make_shared<InMemoryPreferencesStore>();
  StartedApp app(withConsent(preferences, "granted"));
  ASSERT_EQ(app.run(), DesktopStartup::Outcome::started);
  const auto* services = app.startup().services();
  ASSERT_FALSE(services->cloud.isAvailable());

  AppLog::of("sync").error("Upload failed.");
  testing::drainEvents();
  // Among them the start-up's own "The embedded cloud is unavailable."
  const auto waiting = services->errorReporting->outbox()->pending();
  ASSERT_FALSE(waiting.empty());
  // Reports written within one millisecond need not list in the order they were made.
  EXPECT_TRUE(std::any_of(waiting.begin(), waiting.end(), [](const auto& report) {
    return testing::readFileText(report).find("Upload failed.") != std::string::npos;
  }));
  testing::await(services->errorReportConsent->setGranted(false, ErrorReportConsentSource::settings));
  EXPECT_TRUE(services->errorReporting->outbox()->pending().empty());
}

}  // namespace
}  // namespace quorvane::desktop
