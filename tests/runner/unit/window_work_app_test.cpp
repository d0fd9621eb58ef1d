// The program's own window (the host's, with the application started in its view as the program does) while
// work is under way: a termination signal (as a logout or a shutdown sends) during an import or an export
// ends the program once that work is whole, without asking and without a dialog keeping it alive; the data
// export puts its file under the chosen name only whole, through a file of its own, never writing into what
// stood there; a dialog closed during a quit's wait leaves the quit waiting for its work; and the next start
// tells of an export a quit dropped or a kill cut off (WindowWorkNextStart, over child runs). Runs under Xvfb:
//   xvfb-run -a -s "-screen 0 1920x1080x24" env QT_QPA_PLATFORM=xcb LIBGL_ALWAYS_SOFTWARE=1 \
//     build/bin/runner_tests --gtest_filter='WindowWork*'

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "core/features/session_import/presentation/session_import_controller.h"
#include "core/platform/channels/channel_hub.h"
#include "core/platform/diagnostics/app_log_sinks.h"
#include "core/platform/diagnostics/diagnostic_log.h"
#include "core/platform/observability/app_observability.h"
#include "core/platform/observability/performance_monitor.h"
#include "core/platform/process/termination_signals.h"
#include "core/platform/secrets/secret_store.h"
#include "desktop/app/desktop_app_services.h"
#include "desktop/app/desktop_startup.h"
#include "desktop/app/quorvane_desktop_app.h"
#include "desktop/features/background_tasks/background_tasks_page.h"
#include "desktop/features/background_tasks/desktop_quit_dialog.h"
#include "desktop/features/diagnostics/error_report_consent_dialog.h"
#include "desktop/features/export/desktop_session_data_export_dialog.h"
#include "desktop/features/session_import/desktop_session_import_dialog.h"
#include "desktop/features/session_library/sessions_page.h"
#include "desktop/features/video/desktop_exit_guard.h"
#include "desktop/platform/single_instance_lock.h"
#include "desktop/shell/desktop_shell.h"
#include "desktop/shell/desktop_workbench.h"
#include "runner/main_window.h"
#include "tests/support/file_panels.h"
#include "tests/support/held_workers.h"
#include "tests/support/killed_child_process.h"
#include "tests/support/long_file_names.h"
#include "tests/support/main_loop.h"
#include "tests/support/media_clips.h"
#include "tests/support/synthetic_logger_file.h"
#include "tests/support/synthetic_track.h"
#include "tests/support/temp_home.h"
#include "tests/support/test_files.h"
#include "tests/support/window_shots.h"
#include "l10n/localization_scope.h"

namespace quorvane::host {
namespace {

namespace fs = std::filesystem;
using session_import::SessionImportPhase;
using testing::drainEvents;
using testing::runLoopUntil;

QCoro::Task<std::shared_ptr<SecretStore>> emptyKeyring() { co_return std::make_shared<InMemorySecretStore>(); }

std::string contentsOf(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

template <typename T>
T* shown(const QString& name = {}) {
  T* found = nullptr;
  runLoopUntil([&] {
    for (auto* widget : QApplication::allWidgets()) {
      auto* candidate = qobject_cast<T*>(widget);
      if (candidate != nullptr && candidate->isVisible() && (name.isEmpty() || candidate->objectName() == name)) {
        found = candidate;
      }
    }
    return found != nullptr;
  });
  return found;
}

// A child run of this program (the next start's tests) works on the data folder its parent names here.
constexpr const char* kChildHome = "QUORVANE_WINDOW_WORK_HOME";

// The host's window with the application started in its view on a fresh data folder (in a child run, the one
// its parent names), signed in to the embedded cloud, and one logger file to import.
class WindowWork : public ::testing::Test {
 protected:
  void SetUp() override {
    if (QGuiApplication::platformName() == QLatin1String("offscreen")) GTEST_SKIP() << "runs in an X server's window";
    if (const char* given = std::getenv(kChildHome)) qputenv("QUORVANE_HOME", given);
    DiagnosticLog::setInstance(&log_);
    window_ = std::make_unique<MainWindow>(hub_.hostEnd());
    window_->setUp();
    desktop::DesktopStartupOptions options;
    options.locks = &locks_;
    options.quit = [] {};
    options.openSecrets = [](std::string) { return emptyKeyring(); };
    startup_ = new desktop::DesktopStartup(hub_.appEnd(), *window_->appView(), std::move(options));
    startup_->start();
    window_->resize(1440, 900);
    window_->show();
    ASSERT_TRUE(runLoopUntil([&] { return root() != nullptr && root()->shell() != nullptr; }));
    const auto consent = startup_->services()->errorReportConsent;
    bool dismissed = false;
    ASSERT_TRUE(runLoopUntil([&] {
      for (auto* prompt : window_->findChildren<desktop::ErrorReportConsentDialog*>()) {
        if (!prompt->isVisible()) continue;
        prompt->reject();
        dismissed = true;
      }
      return dismissed || consent == nullptr || consent->answer() != desktop::ErrorReportConsentAnswer::unasked;
    }));
    page_ = qobject_cast<desktop::SessionsPage*>(root()->shell()->page(desktop::DesktopDestination::sessions));
    ASSERT_NE(page_, nullptr);
    ASSERT_TRUE(runLoopUntil([&] { return !page_->state().isLoading(); }));
    logs_ = home() / "logs";
    fs::create_directories(logs_);
    std::ofstream(logs_ / "drive.csv") << testing::raceChronoCsvOf(
        testing::generateSyntheticSession(testing::SyntheticTrack::circuit(), {.rateHz = 10}));
  }

  void TearDown() override {
    if (window_ == nullptr) return;
    if (startup_ != nullptr) startup_->closeStores(std::chrono::minutes(1));
    window_.reset();
    uninstallAppLogging();
    DiagnosticLog::setInstance(nullptr);
    PerformanceMonitor::setRecorder(nullptr);
    AppObservability::resetForTesting();
  }

  fs::path home() const {
    const char* given = std::getenv(kChildHome);
    return given != nullptr ? fs::path(given) : home_.path();
  }
  desktop::QuorvaneDesktopApp* root() const {
    return startup_ == nullptr ? nullptr : qobject_cast<desktop::QuorvaneDesktopApp*>(startup_->rootView());
  }
  std::shared_ptr<session_import::SessionImportController> importer() const {
    return startup_->services()->sessionImport;
  }

  // Import session → the logger file → its track, up to the import button, in the dialog left open.
  void openImportReadyToConfirm(const QString& file = QStringLiteral("drive.csv")) {
    drainEvents();
    for (auto* button : page_->findChildren<QPushButton*>(QStringLiteral("sessions-import"))) {
      if (!button->isHidden()) button->click();
    }
    importDialog_ = shown<desktop::DesktopSessionImportDialog>();
    ASSERT_NE(importDialog_, nullptr);
    importDialog_->findChild<QAbstractButton*>(QStringLiteral("session-import-choose-files"))->click();
    QFileDialog* panel = nullptr;
    ASSERT_TRUE(runLoopUntil([&] {
      panel = importDialog_->findChild<QFileDialog*>();
      return panel != nullptr && panel->isVisible();
    }));
    panel->setDirectory(QString::fromStdString(logs_.string()));
    panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(file);
    static_cast<QDialog*>(panel)->accept();
    const auto controller = importer();
    ASSERT_TRUE(runLoopUntil([&] { return controller->phase() == SessionImportPhase::review; }));
    auto track = std::make_shared<TestTrack>();
    track->id = "synthetic";
    track->name = "Synthetic Ring";
    track->startFinishLine = testing::SyntheticTrack::circuit().startFinishLine();
    controller->selectTrack(0, track);
    ASSERT_TRUE(runLoopUntil([&] { return controller->canImport() && !controller->previewsRunning(); }));
    drainEvents();
  }
  void confirmImport() { importDialog_->findChild<QPushButton*>(QStringLiteral("desktop-import-confirm"))->click(); }

  // One session in the library, imported as a driver does.
  void importOneSession() {
    ASSERT_NO_FATAL_FAILURE(openImportReadyToConfirm());
    confirmImport();
    ASSERT_TRUE(runLoopUntil([&] { return importer()->phase() == SessionImportPhase::complete; }));
    drainEvents();
    importDialog_->findChild<QAbstractButton*>(QStringLiteral("session-import-done"))->click();
    ASSERT_TRUE(runLoopUntil([&] { return !importDialog_ || !importDialog_->isVisible(); }));
    ASSERT_TRUE(runLoopUntil([&] { return page_->state().hasData(); }));
  }

  // The visible command of the window with this name, once it is enabled.
  desktop::DesktopWorkbenchCommand* command(const QString& name) {
    desktop::DesktopWorkbenchCommand* found = nullptr;
    runLoopUntil([&] {
      for (auto* each : window_->findChildren<desktop::DesktopWorkbenchCommand*>(name)) {
        if (each->isVisible() && each->isEnabled()) found = each;
      }
      return found != nullptr;
    });
    return found;
  }

  // The export dialog's format button pressed and its save panel answered with `folder`/`name`; a question
  // whether to replace the file there (asked while the panel accepts) is answered yes.
  void exportInto(const QString& format, const fs::path& folder, const QString& name) {
    auto* dialog = shown<desktop::DesktopSessionDataExportDialog>();
    ASSERT_NE(dialog, nullptr);
    exportDialog_ = dialog;
    auto* button = dialog->findChild<QPushButton*>(QStringLiteral("desktop-data-export-") + format);
    ASSERT_NE(button, nullptr) << format.toStdString();
    button->click();
    QFileDialog* panel = testing::shownFilePanel();
    ASSERT_NE(panel, nullptr);
    QTimer replace;
    QObject::connect(&replace, &QTimer::timeout, [&] {
      for (auto* widget : QApplication::topLevelWidgets()) {
        auto* question = qobject_cast<QMessageBox*>(widget);
        if (question == nullptr || !question->isVisible()) continue;
        replaceAsked_ = true;
        question->button(QMessageBox::Yes)->click();
      }
    });
    replace.start(50);
    ASSERT_NO_FATAL_FAILURE(testing::answerFilePanel(panel, folder, name));
  }
  // One session imported, and "Export sessions…" opened on the library; the empty folder to export into.
  fs::path openTheLibrarysExport() {
    importOneSession();
    const fs::path folder = home_.path() / "exports";
    fs::create_directories(folder);
    auto* all = command(QStringLiteral("sessions-export"));
    EXPECT_NE(all, nullptr);
    if (all != nullptr) all->click();
    return folder;
  }
  bool exportSays(const QString& part) const {
    return exportDialog_ && exportDialog_->findChild<QWidget*>(QStringLiteral("desktop-data-export-") + part) != nullptr;
  }

  void endDuringWork(bool import);

  bool logged(std::string_view scope, std::string_view message) {
    for (const auto& entry : log_.visibleEntriesSnapshot()) {
      if (entry.scope == scope && entry.message == message) return true;
    }
    return false;
  }

  // Runs the program's event loop as the program does, until it ends; 1 when nothing ended it.
  static int runUntilTheLoopEnds() {
    QTimer nothingEndedIt;
    nothingEndedIt.setSingleShot(true);
    QObject::connect(&nothingEndedIt, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    nothingEndedIt.start(std::chrono::minutes(3));
    const int code = QApplication::exec();
    // The window's close queues a quit of its own (its last window closed) that may still wait when another
    // quit has ended the loop. The program ends here; this process goes on to the next test, where that quit
    // would mark the loop as ended, and every later modal loop (a panel's "replace?" question) would return at
    // once, unanswered.
    QCoreApplication::removePostedEvents(qApp, QEvent::Quit);
    return code;
  }

  testing::TempHome home_;
  DiagnosticLog log_;
  channels::ChannelHub hub_;
  desktop::SingleInstanceLock::Holder locks_;
  std::unique_ptr<MainWindow> window_;
  desktop::DesktopStartup* startup_ = nullptr;  // owned by the window's view
  desktop::SessionsPage* page_ = nullptr;
  fs::path logs_;
  QPointer<desktop::DesktopSessionImportDialog> importDialog_;
  QPointer<QDialog> exportDialog_;
  bool replaceAsked_ = false;
};

// The library's database thread held, as a disk that stopped answering would hold it: the import's writes
// of the session wait while the main loop runs on. Released (and its hold awaited) by release() or at the end.
class HeldSessionDatabase {
 public:
  explicit HeldSessionDatabase(session::SessionDatabase& database) : held_(hold_.get_future().share()) {
    holding_.emplace(database.readTransaction<int>([held = held_](session::SessionDatabaseConnection&) {
      held.wait();
      return 0;
    }));
  }
  ~HeldSessionDatabase() { release(); }
  HeldSessionDatabase(const HeldSessionDatabase&) = delete;
  HeldSessionDatabase& operator=(const HeldSessionDatabase&) = delete;

  void release() {
    if (!holding_) return;
    hold_.set_value();
    testing::await(std::move(*std::exchange(holding_, std::nullopt)));
  }

 private:
  std::promise<void> hold_;
  std::shared_future<void> held_;
  std::optional<QCoro::Task<int>> holding_;
};

// SIGTERM while the import dialog writes sessions, or while "Export all sessions" makes its zip: the dialog
// used to refuse the close the quit makes and so cancel the quit, which nothing asked again. The quit now asks
// nothing, waits for the work and ends the loop with the work whole. The work is kept going where it waits: the
// import's writes on the library's database (a session is written in well under a second, which a quit on a
// loaded machine may not beat), the zip on the held workers.
void WindowWork::endDuringWork(bool import) {
  quitOnTerminationSignals();
  const fs::path zip = home_.path() / "all-sessions.zip";
  std::function<void()> release;
  if (import) {
    ASSERT_NO_FATAL_FAILURE(openImportReadyToConfirm());
    auto held = std::make_shared<HeldSessionDatabase>(*startup_->services()->sessionStores.database);
    release = [held] { held->release(); };
    confirmImport();
    ASSERT_TRUE(runLoopUntil([&] { return importer()->phase() == SessionImportPhase::importing; }));
  } else {
    ASSERT_NO_FATAL_FAILURE(importOneSession());
    auto* all = command(QStringLiteral("sessions-export"));
    ASSERT_NE(all, nullptr);
    all->click();
    auto held = std::make_shared<testing::HeldWorkers>();
    release = [held] { held->release(); };
    ASSERT_NO_FATAL_FAILURE(exportInto(QStringLiteral("gpx"), zip.parent_path(), QStringLiteral("all-sessions.zip")));
    ASSERT_TRUE(runLoopUntil([&] { return exportSays(QStringLiteral("progress")); }));
  }
  ASSERT_EQ(::kill(::getpid(), SIGTERM), 0);
  ASSERT_TRUE(runLoopUntil([&] { return logged("desktop.exit", "Quitting once the work under way is done."); }))
      << "the quit did not wait for the work";
  QTimer::singleShot(0, release);
  EXPECT_EQ(runUntilTheLoopEnds(), 0) << "the quit was dropped";
  for (auto* question : QApplication::allWidgets()) {
    EXPECT_FALSE(qobject_cast<background_tasks::DesktopQuitDialog*>(question) != nullptr && question->isVisible())
        << "a quit the system asked for asked the driver";
  }
  EXPECT_FALSE(window_->isVisible());
  if (import) {
    EXPECT_EQ(importer()->phase(), SessionImportPhase::complete);
    ASSERT_FALSE(importer()->items().empty());
    EXPECT_TRUE(importer()->items().front()->importedSession.has_value());
  } else {
    EXPECT_GT(fs::exists(zip) ? fs::file_size(zip) : 0u, 100u);
  }
}

TEST_F(WindowWork, ATerminationSignalDuringAnImportEndsTheProgramOnceTheSessionIsStored) { endDuringWork(true); }

TEST_F(WindowWork, ATerminationSignalDuringAnExportEndsTheProgramOnceTheZipIsWhole) { endDuringWork(false); }

// SIGTERM while the driver's own quit question shows (Quit pressed during a video import and a logger-file
// import, not yet answered): the system's quit shared that question and waited for an answer nobody gives at
// a logout, until the end wait ended the program with the import perhaps cut. The question now closes as
// answered yes and the quit waits for the logger-file import, which holds the exit, as any system quit does. A
// "Keep running" before it, with no system quit, keeps the work going. The video import (which the question is
// about; a later import copies the rest) and the import's writes wait on the held library database.
TEST_F(WindowWork, ATerminationSignalWhileTheQuitQuestionShowsAnswersItAndWaitsForTheImport) {
  quitOnTerminationSignals();
  ASSERT_NO_FATAL_FAILURE(importOneSession());
  auto& state = page_->state();
  ASSERT_TRUE(state.openDay().has_value() || state.openDayByKey(state.rows().front().key()));
  const SessionRecordingSummary filmed = *state.openDay()->sessions.front();
  // Another drive (a day later, from a later row), so the import finds no duplicate of the first.
  std::ofstream(logs_ / "next-day.csv") << testing::raceChronoCsvOf(
      testing::generateSyntheticSession(testing::SyntheticTrack::circuit(), {.rateHz = 10, .seed = 2}),
      1777539600 + 86'400, 50);
  ASSERT_NO_FATAL_FAILURE(openImportReadyToConfirm(QStringLiteral("next-day.csv")));
  testing::MediaClips clips;
  const auto clip = clips.make("GX010001.MP4", {"-f", "lavfi", "-i", "testsrc2=size=160x90:rate=10", "-t", "2", "-c:v",
                                                "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
  const auto footage = startup_->services()->footageImports;
  HeldSessionDatabase held(*startup_->services()->sessionStores.database);
  auto copying = footage->importPickedFiles({clip.string()}, filmed);
  confirmImport();
  ASSERT_TRUE(runLoopUntil([&] { return importer()->phase() == SessionImportPhase::importing; }));
  ASSERT_FALSE(footage->activities().empty());
  auto* quit = window_->menuBar()->findChild<QAction*>(QStringLiteral("terminate:"));
  ASSERT_NE(quit, nullptr);
  const auto questionShows = [] {
    for (auto* widget : QApplication::allWidgets()) {
      if (qobject_cast<background_tasks::DesktopQuitDialog*>(widget) != nullptr && widget->isVisible()) return true;
    }
    return false;
  };

  quit->trigger();
  QPointer<background_tasks::DesktopQuitDialog> question = shown<background_tasks::DesktopQuitDialog>();
  ASSERT_NE(question, nullptr) << "the driver's quit did not ask during the video import";
  question->keepRunningButton()->click();
  ASSERT_TRUE(runLoopUntil([&] { return !questionShows(); }));
  drainEvents();
  EXPECT_TRUE(window_->isVisible());
  EXPECT_EQ(importer()->phase(), SessionImportPhase::importing) << "a driver's \"Keep running\" stopped the work";
  EXPECT_FALSE(footage->activities().empty()) << "a driver's \"Keep running\" stopped the video import";

  quit->trigger();
  question = shown<background_tasks::DesktopQuitDialog>();
  ASSERT_NE(question, nullptr) << "the second quit did not ask";
  ASSERT_EQ(::kill(::getpid(), SIGTERM), 0);
  ASSERT_TRUE(runLoopUntil([&] { return logged("desktop.exit", "Quitting once the work under way is done."); }))
      << "the system's quit waited on the driver's unanswered question";
  EXPECT_FALSE(questionShows()) << "the question stayed on screen at the system's quit";
  QTimer::singleShot(0, [&held] { held.release(); });
  EXPECT_EQ(runUntilTheLoopEnds(), 0) << "the quit was dropped";
  EXPECT_FALSE(questionShows());
  EXPECT_FALSE(window_->isVisible());
  EXPECT_EQ(importer()->phase(), SessionImportPhase::complete);
  EXPECT_TRUE(!importer()->items().empty() && importer()->items().front()->importedSession.has_value());
  // The video import the quit did not wait for ends here, however it ends, before this window goes: the
  // program's process ends at its quit, but this one goes on to the next test, whose loop would otherwise run
  // the import's next step (its worker's copy done) on the services this window took with it.
  try {
    (void)testing::await(std::move(copying));
  } catch (const std::exception&) {
  }
}

// Another user's file, open to all (0666) and with a second name, in a folder everyone may write to, chosen
// for a session's GPX and replaced: the window wrote the track into their file, so their second name held the
// driver's track (and, where the mode could not be set, both were emptied). The export now goes under the
// chosen name as a file of the driver's own; their file keeps its bytes under its other name.
TEST_F(WindowWork, ADataExportOntoAnotherUsersLinkedFileLeavesTheirFileItsBytes) {
  ASSERT_NO_FATAL_FAILURE(importOneSession());
  const fs::path shared = home_.path() / "shared";
  fs::create_directories(shared);
  fs::permissions(shared, fs::perms(0777));
  const fs::path theirs = shared / "theirs.gpx";
  const fs::path theirOtherName = shared / "their-copy.gpx";
  std::ofstream(theirs) << "their notes";
  fs::permissions(theirs, fs::perms(0666));
  ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
  ASSERT_EQ(::link(theirs.c_str(), theirOtherName.c_str()), 0);

  auto& state = page_->state();
  ASSERT_TRUE(state.openDay().has_value() || state.openDayByKey(state.rows().front().key()));
  ASSERT_TRUE(state.openSessionOfDay(state.openDay()->sessions.front()->id));
  page_->refresh();
  auto* exportData = command(QStringLiteral("desktop-session-export-data"));
  ASSERT_NE(exportData, nullptr);
  exportData->click();
  ASSERT_NO_FATAL_FAILURE(exportInto(QStringLiteral("gpx"), shared, QStringLiteral("theirs.gpx")));
  EXPECT_TRUE(replaceAsked_) << "the panel did not ask before replacing the file there";
  ASSERT_TRUE(runLoopUntil([&] { return exportSays(QStringLiteral("complete")) || exportSays(QStringLiteral("failed")); }));
  EXPECT_TRUE(exportSays(QStringLiteral("complete")));

  const std::string theirBytes = contentsOf(theirOtherName);
  EXPECT_TRUE(theirBytes == "their notes") << "their other name holds " << theirBytes.size() << " other bytes";
  struct stat info {};
  ASSERT_EQ(::stat(theirOtherName.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, 65534u);
  ASSERT_EQ(::stat(theirs.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, ::geteuid()) << "the export is still in the other user's file";
  EXPECT_NE(contentsOf(theirs).find("<gpx"), std::string::npos);
}

// Nothing stands under the chosen name while "Export all sessions" makes its zip: a window killed meanwhile
// used to leave an empty file there that no later start removed.
TEST_F(WindowWork, AnExportUnderWayLeavesNothingUnderTheChosenName) {
  fs::path folder;
  ASSERT_NO_FATAL_FAILURE(folder = openTheLibrarysExport());
  {
    testing::HeldWorkers held;
    ASSERT_NO_FATAL_FAILURE(exportInto(QStringLiteral("archive"), folder, QStringLiteral("library.zip")));
    ASSERT_TRUE(runLoopUntil([&] { return exportSays(QStringLiteral("progress")); }));
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder / "library.zip")))
        << "a file stands under the chosen name before the export is whole";
    const auto writing = testing::namesInFolder(folder);
    ASSERT_EQ(writing.size(), 1u);
    EXPECT_TRUE(writing.front().starts_with(".library.zip.export-")) << "not the export's own folder: " << writing.front();
  }
  ASSERT_TRUE(runLoopUntil([&] { return exportSays(QStringLiteral("complete")) || exportSays(QStringLiteral("failed")); }));
  EXPECT_TRUE(exportSays(QStringLiteral("complete")));
  EXPECT_GT(fs::file_size(folder / "library.zip"), 100u);
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(folder)) left.push_back(entry.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"library.zip"});
}

// A session's GPX saved under a name of 250 bytes, or of 124 Arabic letters (252 bytes): the export's own folder
// beside it, named ".<name>.export-XXXXXX", passed the file system's 255 bytes, every look for a free name failed
// with ENAMETOOLONG, and the window hung right after the save panel. The folder's name is cut to fit: each export
// completes under its chosen name, and nothing else is left beside it. In the language
// QUORVANE_SCREENSHOT_LANGUAGE names, for the pictures; English otherwise.
class WindowWorkLongNames : public WindowWork {
 protected:
  void SetUp() override {
    if (const QByteArray language = qgetenv("QUORVANE_SCREENSHOT_LANGUAGE"); !language.isEmpty()) {
      std::ofstream(home_.path() / "preferences.json")
          << "{\"settings.languagePreference\": \"" << language.toStdString() << "\"}";
    }
    WindowWork::SetUp();
  }

  void shoot(QWidget& window, const QString& name) {
    const QByteArray language = qgetenv("QUORVANE_SCREENSHOT_LANGUAGE");
    EXPECT_TRUE(testing::saveSettledWindowShot(window, name + "_" + (language.isEmpty() ? QStringLiteral("en") : QString(language))));
  }
};

TEST_F(WindowWorkLongNames, ADataExportUnderALongChosenNameCompletesUnderThatName) {
  ASSERT_NO_FATAL_FAILURE(importOneSession());
  const fs::path folder = home_.path() / "exports";
  fs::create_directories(folder);
  auto& state = page_->state();
  ASSERT_TRUE(state.openDay().has_value() || state.openDayByKey(state.rows().front().key()));
  ASSERT_TRUE(state.openSessionOfDay(state.openDay()->sessions.front()->id));
  page_->refresh();
  std::vector<std::string> saved;
  for (const auto& [label, name] : testing::nearLimitFileNames(".gpx")) {
    SCOPED_TRACE(label);
    auto* exportData = command(QStringLiteral("desktop-session-export-data"));
    ASSERT_NE(exportData, nullptr);
    exportData->click();
    ASSERT_NO_FATAL_FAILURE(exportInto(QStringLiteral("gpx"), folder, QString::fromStdString(name)));
    ASSERT_TRUE(runLoopUntil([&] { return exportSays(QStringLiteral("complete")) || exportSays(QStringLiteral("failed")); }))
        << "the export did not end";
    EXPECT_TRUE(exportSays(QStringLiteral("complete")));
    EXPECT_NE(contentsOf(folder / name).find("<gpx"), std::string::npos);
    saved.push_back(name);
    std::sort(saved.begin(), saved.end());
    EXPECT_EQ(testing::namesInFolder(folder), saved) << "something beside the chosen names";
    shoot(*exportDialog_, QStringLiteral("data_export_long_name_") + QString::fromStdString(label));
    exportDialog_->findChild<QPushButton*>(QStringLiteral("desktop-data-export-close"))->click();
    ASSERT_TRUE(runLoopUntil([&] { return !exportDialog_ || !exportDialog_->isVisible(); }));
  }
}

// "Export sessions…" as GPX under a chosen name the file system cannot hold: 130 Arabic letters and ".zip" (264 bytes,
// where a name holds 255), or one byte past the limit. The save panel took it (it counts letters, not bytes), every
// session was exported, and then "Export failed after 1 of 1 sessions." said nothing of why. The name is now refused
// as the panel closes, before any session is read, with the reason in the driver's language, and nothing is left in
// the folder; a name that fits then exports. In English and in Arabic.
class WindowWorkTooLongNames : public WindowWork, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    std::ofstream(home_.path() / "preferences.json")
        << "{\"settings.languagePreference\": \"" << GetParam() << "\"}";
    WindowWork::SetUp();
  }
};

TEST_P(WindowWorkTooLongNames, AnExportNameTheFileSystemCannotHoldIsRefusedBeforeAnySessionIsExported) {
  fs::path folder;
  ASSERT_NO_FATAL_FAILURE(folder = openTheLibrarysExport());
  const struct {
    const char* label;
    std::string name;
    std::int64_t bytes;
  } cases[] = {
      {"130_arabic_letters", testing::arabicLetters(130) + ".zip", 264},
      {"one_byte_past", "xx" + testing::arabicLetters(125) + ".zip", 256},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_NO_FATAL_FAILURE(exportInto(QStringLiteral("gpx"), folder, QString::fromStdString(c.name)));
    const auto texts = l10n::appLocalizationsOrSystem(exportDialog_);
    EXPECT_EQ(texts->isRightToLeft(), std::string(GetParam()) == "ar");
    const QString refusal = QString::fromStdString(texts->desktopExportNameTooLong(c.bytes, 255));
    // The note of the name before stands until the dialog tells of this one; the newest body's note is the last.
    const auto newestNote = [&]() -> QLabel* {
      const auto notes = exportDialog_->findChildren<QLabel*>(QStringLiteral("desktop-data-export-name-too-long"));
      return notes.isEmpty() ? nullptr : notes.back();
    };
    ASSERT_TRUE(runLoopUntil([&] {
      auto* note = newestNote();
      return (note != nullptr && note->text() == refusal) || exportSays(QStringLiteral("progress")) ||
             exportSays(QStringLiteral("failed")) || exportSays(QStringLiteral("complete"));
    })) << "the dialog told nothing of the name";
    auto* note = newestNote();
    ASSERT_NE(note, nullptr) << "the name was not refused";
    EXPECT_EQ(note->text(), refusal);
    EXPECT_FALSE(logged("desktop.session_data_export", "Session data export started.")) << "the work began";
    EXPECT_TRUE(logged("desktop.session_data_export",
                       "Session data export refused the chosen name: the file system cannot hold it."));
    EXPECT_TRUE(testing::namesInFolder(folder).empty()) << "the refused export left something in the folder";
    auto* gpx = note->parentWidget()->findChild<QPushButton*>(QStringLiteral("desktop-data-export-gpx"));
    ASSERT_NE(gpx, nullptr);
    EXPECT_TRUE(gpx->isEnabled()) << "the dialog stayed busy";
  }
  EXPECT_TRUE(testing::saveSettledWindowShot(
      *exportDialog_, QStringLiteral("data_export_name_too_long_") + QString::fromLatin1(GetParam())));

  // A name that fits goes through as before.
  const std::string fits = testing::arabicLetters(125) + ".zip";
  ASSERT_NO_FATAL_FAILURE(exportInto(QStringLiteral("gpx"), folder, QString::fromStdString(fits)));
  ASSERT_TRUE(runLoopUntil([&] { return exportSays(QStringLiteral("complete")) || exportSays(QStringLiteral("failed")); }));
  auto* done = exportDialog_->findChild<QWidget*>(QStringLiteral("desktop-data-export-complete"));
  ASSERT_NE(done, nullptr);
  EXPECT_EQ(done->parentWidget()->findChild<QLabel*>(QStringLiteral("desktop-data-export-name-too-long")), nullptr)
      << "the refusal stayed beside the finished export";
  EXPECT_EQ(testing::namesInFolder(folder), std::vector<std::string>{fits});
}

INSTANTIATE_TEST_SUITE_P(Languages, WindowWorkTooLongNames, ::testing::Values("en", "ar"),
                         [](const auto& info) { return std::string(info.param); });

// Quit chosen while the import dialog writes a session (its writes wait on the held library database): the quit
// waits for the import. Escape in the dialog meanwhile closed it (a quit under way lets it go), and the dialog
// took the exit's hold with it: the quit went on and closed the stores under the import still writing. The hold
// is the import's own: the quit waits on until the session is stored, and the stores close after it.
TEST_F(WindowWork, EscapeDuringTheQuitsWaitKeepsTheQuitWaitingForTheImport) {
  ASSERT_NO_FATAL_FAILURE(openImportReadyToConfirm());
  HeldSessionDatabase held(*startup_->services()->sessionStores.database);
  confirmImport();
  ASSERT_TRUE(runLoopUntil([&] { return importer()->phase() == SessionImportPhase::importing; }));
  auto* quit = window_->menuBar()->findChild<QAction*>(QStringLiteral("terminate:"));
  ASSERT_NE(quit, nullptr);
  quit->trigger();
  ASSERT_TRUE(runLoopUntil([&] {
    for (auto* widget : QApplication::allWidgets()) {
      auto* question = qobject_cast<background_tasks::DesktopQuitDialog*>(widget);
      if (question != nullptr && question->isVisible()) question->confirmButton()->click();
    }
    return logged("desktop.exit", "Quitting once the work under way is done.");
  })) << "the quit did not wait for the import";

  ASSERT_TRUE(importDialog_ && importDialog_->isVisible());
  QTest::keyClick(importDialog_, Qt::Key_Escape);
  ASSERT_TRUE(runLoopUntil([&] { return !importDialog_ || !importDialog_->isVisible(); }))
      << "the dialog kept itself open during the quit's wait";
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  drainEvents();
  const auto* guard = desktop::installedDesktopExitGuard();
  ASSERT_NE(guard, nullptr);
  EXPECT_EQ(guard->heldExits(), 1) << "the closed dialog took the import's hold on the quit with it";
  EXPECT_FALSE(logged("desktop.exit", "The work under way is done; quitting."));
  EXPECT_EQ(importer()->phase(), SessionImportPhase::importing);

  QTimer::singleShot(0, [&held] { held.release(); });
  EXPECT_EQ(runUntilTheLoopEnds(), 0) << "the quit was dropped";
  EXPECT_EQ(importer()->phase(), SessionImportPhase::complete);
  ASSERT_FALSE(importer()->items().empty());
  EXPECT_TRUE(importer()->items().front()->importedSession.has_value());
  EXPECT_TRUE(logged("desktop.exit", "Closed stores before exit.")) << "the stores closed under the import";
}

// The child run of the next start's tests: "Export all sessions" (an archive of each session) into the zip its
// parent names, the zip's work held on the workers as a hung disk would hold it; then, as the parent says, the
// system's quit (which waits its while for the zip and goes ahead without it) or the parent's kill. The process
// ends there, as the program's does.
TEST_F(WindowWork, ChildExportsAllSessionsUntilItsEnd) {
  const char* zip = std::getenv("QUORVANE_WINDOW_WORK_ZIP");
  if (zip == nullptr || std::getenv(kChildHome) == nullptr) GTEST_SKIP() << "a child run of the next start's tests";
  const char* end = std::getenv("QUORVANE_WINDOW_WORK_END");
  const bool quitBySystem = end != nullptr && std::string(end) == "quit";
  quitOnTerminationSignals();
  ASSERT_NO_FATAL_FAILURE(importOneSession());
  auto* all = command(QStringLiteral("sessions-export"));
  ASSERT_NE(all, nullptr);
  all->click();
  auto* held = new testing::HeldWorkers;  // never let go: the process ends with the zip unwritten
  (void)held;
  ASSERT_NO_FATAL_FAILURE(exportInto(QStringLiteral("archive"), fs::path(zip).parent_path(),
                                     QString::fromStdString(fs::path(zip).filename().string())));
  ASSERT_TRUE(runLoopUntil([&] { return exportSays(QStringLiteral("progress")); }));
  testing::tellParent("started");
  if (!quitBySystem) {
    testing::tellParent("progress");
    runLoopUntil([] { return false; }, std::chrono::minutes(5));
    std::_Exit(1);
  }
  ASSERT_EQ(::kill(::getpid(), SIGTERM), 0);
  ASSERT_TRUE(runLoopUntil([&] { return logged("desktop.exit", "Quitting once the work under way is done."); }));
  const int code = runUntilTheLoopEnds();
  testing::tellParent(code == 0 && logged("desktop.exit", "The work under way was still running when the quit went ahead.")
                          ? "done"
                          : "failed");
  std::_Exit(code);
}

// An export the last run did not end, told at the next start in Background Tasks: "Export all sessions" dropped
// by the system's quit after its wait, or killed while its zip was being written. Nothing at the next start said
// so; a kill's partial of the zip stayed beside the chosen name at every start. Now the task list names the
// export and says it did not happen or did not finish, and nothing of it is left beside the name: the folder it
// wrote in, which it noted before making it, goes, and only that; the driver's own files stay.
class WindowWorkNextStart : public WindowWork {
 protected:
  void SetUp() override {
    if (QGuiApplication::platformName() == QLatin1String("offscreen")) GTEST_SKIP() << "runs in an X server's window";
    if (std::getenv(kChildHome) != nullptr) GTEST_SKIP() << "not in a child run";
  }

  // The last run, in a child on this data folder, ended as `end` says ("quit" or "kill").
  void lastRunEnded(const std::string& end) {
    exports_ = home_.path() / "exports";
    fs::create_directories(exports_);
    const bool killed = testing::runChildAndKill(
        QStringLiteral("WindowWork.ChildExportsAllSessionsUntilItsEnd"),
        {{kChildHome, QString::fromStdString(home_.path().string())},
         {"QUORVANE_WINDOW_WORK_ZIP", QString::fromStdString((exports_ / "library.zip").string())},
         {"QUORVANE_WINDOW_WORK_END", QString::fromStdString(end)}},
        end == "kill" ? 1 : 1000, 0);
    ASSERT_EQ(killed, end == "kill");
  }

  // The next start: the window on the same data folder, its Background Tasks page shown; the row of the
  // export whose title names `fileName`, if any.
  std::optional<background_tasks::BackgroundTaskRow> nextStartsRowOf(const std::string& fileName) {
    // In the language QUORVANE_SCREENSHOT_LANGUAGE names, for the pictures; English otherwise.
    if (const QByteArray language = qgetenv("QUORVANE_SCREENSHOT_LANGUAGE"); !language.isEmpty()) {
      std::ofstream(home_.path() / "preferences.json")
          << "{\"settings.languagePreference\": \"" << language.toStdString() << "\"}";
    }
    WindowWork::SetUp();
    if (HasFatalFailure()) return std::nullopt;
    testing::await(root()->shell()->selectDestination(desktop::DesktopDestination::tasks));
    std::optional<background_tasks::BackgroundTaskRow> found;
    runLoopUntil([&] {
      for (auto* page : window_->findChildren<background_tasks::BackgroundTasksPage*>()) {
        if (!page->isVisible()) continue;
        for (const auto& row : page->rows()) {
          if (row.kind == background_tasks::BackgroundTaskRow::Kind::task &&
              row.title.find(fileName) != std::string::npos) {
            found = row;
          }
        }
      }
      return found.has_value();
    });
    return found;
  }

  const l10n::AppLocalizations& texts() const { return *l10n::appLocalizationsOrSystem(root()); }

  // The Background Tasks page as the next start shows it, for docs/screenshots.
  void shoot(const QString& name) {
    const auto folder = testing::screenshotFolder();
    if (!folder) return;
    const QByteArray language = qgetenv("QUORVANE_SCREENSHOT_LANGUAGE");
    testing::settleForShot();
    EXPECT_TRUE(testing::saveWindowShot(*window_, *folder,
                                        name + "_" + (language.isEmpty() ? QStringLiteral("en") : QString(language))));
  }

  std::vector<std::string> leftInExports() const { return testing::namesInFolder(exports_); }

  fs::path exports_;
};

TEST_F(WindowWorkNextStart, AnExportTheSystemsQuitWentAheadWithoutIsToldAsNotDone) {
  ASSERT_NO_FATAL_FAILURE(lastRunEnded("quit"));
  const auto row = nextStartsRowOf("library.zip");
  ASSERT_TRUE(row) << "the next start says nothing of the export the quit dropped";
  EXPECT_NE(row->title.find(texts().sessionBulkExportTitle()), std::string::npos) << row->title;
  EXPECT_EQ(row->status, texts().desktopBackgroundTasksDataExportDroppedAtQuit());
  EXPECT_TRUE(row->attention);
  EXPECT_TRUE(leftInExports().empty()) << leftInExports().front();
  shoot(QStringLiteral("background_tasks_data_export_not_done"));
}

TEST_F(WindowWorkNextStart, AnExportKilledWhileItsZipWasWrittenLeavesNothingBesideItsName) {
  ASSERT_NO_FATAL_FAILURE(lastRunEnded("kill"));
  // The export's own folder, noted before it was made, is all the kill left beside the name.
  const auto leftByTheKill = leftInExports();
  ASSERT_EQ(leftByTheKill.size(), 1u);
  EXPECT_TRUE(leftByTheKill.front().starts_with(".library.zip.export-")) << leftByTheKill.front();
  // The driver's own files beside the name, saved after the export began: "library.zip.backup" (and every name
  // shaped like a writer's partial) went with the kill's leftovers at the next start.
  const std::vector<std::string> theDrivers = {"library.zip.backup", "library.zip.q7Xk2P", ".library.zip.Ab12Cd",
                                               "library.zip.part"};
  for (const auto& name : theDrivers) std::ofstream(exports_ / name) << "the driver's own";
  const auto row = nextStartsRowOf("library.zip");
  ASSERT_TRUE(row) << "the next start says nothing of the export the kill cut off";
  EXPECT_NE(row->title.find(texts().sessionBulkExportTitle()), std::string::npos) << row->title;
  EXPECT_EQ(row->status, texts().desktopBackgroundTasksDataExportCutOff());
  EXPECT_TRUE(row->attention);
  auto left = leftInExports();
  auto expected = theDrivers;
  std::sort(left.begin(), left.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(left, expected);
  for (const auto& name : theDrivers) EXPECT_EQ(contentsOf(exports_ / name), "the driver's own") << name;
  shoot(QStringLiteral("background_tasks_data_export_cut_off"));
}

}  // namespace
}  // namespace quorvane::host
