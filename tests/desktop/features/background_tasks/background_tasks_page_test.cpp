/*
 * Checks the rows, controls, inspector and header commands the background tasks page builds from a
 * task centre, and takes pictures of it on request. The fixture writes a history file, lets the
 * centre load it, and startWork() adds live exports, imports and syncs whose completion the tests
 * hold back. The page is then read through its row list and named child widgets. The clock is
 * installed before the centre is built, since the day groups depend on the current time. Work held
 * open by startWork() is released at the end of the tests that use it.
 */
#include "desktop/features/background_tasks/background_tasks_page.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include "desktop/features/background_tasks/desktop_quit_dialog.h"
#include "desktop/theme/desktop_motion.h"
#include "desktop/theme/desktop_theme.h"
#include "tests/support/background_task_fixtures.h"
#include "tests/support/localized_window.h"
#include "tests/support/main_loop.h"
#include "tests/support/virtual_clock.h"

namespace quorvane::background_tasks {
namespace {

using desktop::DesktopFootageImportCoordinator;
using session_video::SessionVideoExportJobState;
using testing::await;
using K = BackgroundTaskKind;
using O = BackgroundTaskOutcome;

constexpr std::int64_t kNowMs = 1'714'557'600'000;  // 2024-05-01 10:00 UTC
constexpr std::int64_t kDayMs = 86'400'000;

SessionRecordingSummary session(const std::string& id, const std::string& track) {
  SessionRecordingSummary summary;
  summary.id = id;
  summary.trackName = track;
  summary.startedAt = DateTime::local(2024, 5, 1, 9, 30);
  return summary;
}

// A centre with one record of each kind and outcome, a running export and import, a queued import and a
// running and a queued automatic sync.
class BackgroundTasksPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Installed for the whole process and ahead of everything else here, so that "today" and
    // "yesterday" are counted from kNowMs.
    Clock::install(clock_);
    BackgroundTaskHistoryStore store(temp_.path().toStdString());
    // One minute old, so newer than the last visit at 90 seconds ago; the completed export below,
    // at two minutes, is older than that visit.
    auto failedExport = testing::taskRecord("e-failed", K::videoExport, O::failed, kNowMs - 60'000);
    failedExport.exportMetadata = testing::exportJob("e-failed", SessionVideoExportJobState::failed).metadata;
    failedExport.errorCode = "video-export-storage-full";
    // An empty descriptor is enough for the row to offer a retry, because the retry callback of
    // this fixture ignores its contents.
    failedExport.retryDescriptor = Json::object();
    auto done = testing::taskRecord("e-done", K::videoExport, O::completed, kNowMs - 120'000);
    done.exportMetadata = failedExport.exportMetadata;
    done.renderedPath = "/home/driver/.cache/quorvane/exports/spa.mp4";
    done.destinationPath = "/home/driver/Videos/Track days/Spa/spa-lap-4.mp4";
    done.delivery = BackgroundTaskDelivery::delivered;
    done.fastExport = true;
    // Exactly one day old for the Yesterday group. The sync at two days falls under Earlier, and
    // the interrupted import at three days stays in the attention section whatever its age.
    auto imported = testing::taskRecord("i-done", K::videoImport, O::completed, kNowMs - kDayMs);
    imported.trackName = "Zolder";
    imported.sessionId = "z1";
    imported.sessionStartedAt = DateTime::local(2024, 4, 30, 14, 0);
    imported.importKind = "session";
    auto interrupted = testing::taskRecord("i-cut", K::videoImport, O::interrupted, kNowMs - 3 * kDayMs);
    interrupted.trackName = "Assen";
    interrupted.sessionId = "a1";
    interrupted.importKind = "day";
    interrupted.sessionCount = 3;
    auto synced = testing::taskRecord("sync-1", K::videoAutoSync, O::completed, kNowMs - 2 * kDayMs);
    synced.trackName = "Spa";
    synced.sessionId = "s1";
    synced.syncResult = "notFound";
    store.save({.records = {failedExport, done, imported, synced, interrupted}, .lastSeenAtMs = kNowMs - 90'000});
    // Saving is asynchronous. Without this wait the centre, which opens the same folder through a
    // store of its own, could read the file before it is written.
    await(store.whenIdle());

    DesktopFootageImportCoordinator::Collaborators c;
    c.nowMicros = [] { return kNowMs * 1000; };
    importer_ = std::make_unique<DesktopFootageImportCoordinator>(c);
    BackgroundExportSide exports;
    exportJobs_ = std::make_shared<background_tasks::BackgroundTasksViewModel>(actions_);
    exportJobs_->load();
    exports.exportJobs = exportJobs_;
    exports.watchDisplayJobs = [this](auto listener) { return actions_->watchJobs(std::move(listener)); };
    // The answer comes from retryAnswer_, so a retry stays in progress until a test completes it
    // and the busy state can be looked at in between.
    exports.retry = [this](Json, std::optional<std::string>) -> QCoro::Task<std::optional<std::string>> {
      auto waiting = retryAnswer_.future().wait();
      co_return co_await std::move(waiting);
    };
    tasks_ = std::make_unique<DesktopBackgroundTasks>(QPointer(importer_.get()),
                                                      std::make_shared<BackgroundTaskHistoryStore>(temp_.path().toStdString()),
                                                      std::move(exports));
    // Every output counts as present, so the paths made up above do not mark a row as missing its
    // file.
    tasks_->setFileExists([](const std::string&) { return true; });
    await(tasks_->start());
  }
  // The installed clock is shared by the process; taking it out keeps later tests from reading
  // this fixture's time.
  void TearDown() override { Clock::install(nullptr); }

  // Brings five tasks to life: a running export, a running and a queued import, and a running and
  // a queued sync. A failed ASSERT in here leaves this helper but not the test that called it.
  void startWork() {
    auto running = testing::exportJob("e-run", SessionVideoExportJobState::running);
    running.progress = session_video::SessionVideoExportProgress{
        .phase = session_video::SessionVideoExportProgressPhase::rendering, .fraction = 0.425, .chunkIndex = 2, .chunkCount = 5,
        .estimatedRemainingSeconds = 61};
    actions_->jobs.publish({running});
    importer_->enqueue(desktop::DesktopImportActivityKind::session, desktop::DesktopImportSource::folder, nullptr,
                       {session("s1", "Spa")}, jobs_[0].work());
    importer_->enqueue(desktop::DesktopImportActivityKind::day, desktop::DesktopImportSource::folder, nullptr,
                       {session("s2", "Spa"), session("s3", "Spa")}, jobs_[1].work());
    // The first import is held after it has started, which keeps the second one waiting in the
    // queue.
    ASSERT_TRUE(testing::runLoopUntil([&] { return jobs_[0].started; }));
    // The syncs take their answer from one completer, so the first stays running and the second
    // stays queued until that is completed.
    autoSync_ = std::make_unique<desktop::DesktopImportedVideoAutoSync>(
        [this](SessionRecordingSummary, std::set<std::string>) -> QCoro::Task<std::optional<desktop::DesktopImportedVideoSyncResult>> {
          auto waiting = syncAnswer_.future().wait();
          co_return co_await std::move(waiting);
        });
    tasks_->setAutoSync(autoSync_.get());
    autoSync_->enqueue(session("m1", "Mugello"), {});
    autoSync_->enqueue(session("m2", "Mugello"), {});
    // The count alone is not enough: the tasks can all be listed before the first sync has moved
    // from queued to syncing, and the page sorts them into sections by that state.
    ASSERT_TRUE(testing::runLoopUntil([&] {
      const auto first = autoSync_->statusFor("m1");
      return tasks_->activeTasks().size() == 5 && first && first->phase == desktop::DesktopImportedVideoSyncPhase::syncing;
    }));
  }

  // Section and group headings are rows with keys too, so one comparison covers which rows exist,
  // their order and the heading they stand under.
  std::vector<std::string> keys(const BackgroundTasksPage& page) const {
    std::vector<std::string> found;
    for (const auto& row : page.rows()) found.push_back(row.key);
    return found;
  }

  QTemporaryDir temp_;
  std::shared_ptr<testing::VirtualClock> clock_ = std::make_shared<testing::VirtualClock>(kNowMs * 1000);
  std::shared_ptr<testing::ScriptedExportJobs> actions_ = std::make_shared<testing::ScriptedExportJobs>();
  std::shared_ptr<background_tasks::BackgroundTasksViewModel> exportJobs_;
  std::unique_ptr<DesktopFootageImportCoordinator> importer_;
  std::unique_ptr<DesktopBackgroundTasks> tasks_;
  std::unique_ptr<desktop::DesktopImportedVideoAutoSync> autoSync_;
  testing::HeldFootageJob jobs_[2];
  Completer<std::optional<desktop::DesktopImportedVideoSyncResult>> syncAnswer_;
  Completer<std::optional<std::string>> retryAnswer_;
};

TEST_F(BackgroundTasksPageTest, SectionsComeInTheirFixedOrderWithDayGroups) {
  startWork();
  auto window = testing::windowIn("en");
  std::vector<QString> opened;
  // The window is the parent and deletes the page, hence the plain pointer.
  auto* page = new BackgroundTasksPage(tasks_.get(), nullptr, [&](const QString& id) { opened.push_back(id); }, window.get());
  // The expected list reads from top to bottom. Import ids are the fixed time in microseconds plus
  // a running number, so they can be written out; the sync ids have an ending that is not fixed
  // here and are taken from the centre, where index 3 is the running sync and 4 the queued one.
  EXPECT_EQ(keys(*page), (std::vector<std::string>{
                             "background-tasks-section-attention", "background-task-row-e-failed",
                             "background-task-row-i-cut", "background-tasks-section-running",
                             "background-task-row-import-1714557600000000-1", "background-task-row-e-run",
                             "background-task-row-" + taskIdOf(tasks_->activeTasks()[3]),
                             "background-tasks-section-queued", "background-task-row-import-1714557600000000-2",
                             "background-task-row-" + taskIdOf(tasks_->activeTasks()[4]),
                             "background-tasks-section-history", "background-tasks-group-today",
                             "background-task-row-e-done", "background-tasks-group-yesterday",
                             "background-task-row-i-done", "background-tasks-group-earlier",
                             "background-task-row-sync-1"}));
  EXPECT_EQ(taskIdOf(tasks_->activeTasks()[3]).rfind("sync-m1-", 0), 0u) << "the running sync is in Running";
  // Returns a copy, or an empty row when the id is not found, so a missing row fails the
  // comparison that follows instead of crashing the test.
  const auto rowOf = [&](const std::string& id) {
    for (const auto& row : page->rows()) {
      if (row.id == id) return row;
    }
    return BackgroundTaskRow{};
  };
  std::vector<std::string> failedControls;
  for (const auto& control : rowOf("e-failed").controls) failedControls.push_back(nameOf(control.action));
  EXPECT_EQ(failedControls, (std::vector<std::string>{"retry", "remove"})) << "a failed export offers no open";
  std::vector<std::string> cutControls;
  for (const auto& control : rowOf("i-cut").controls) cutControls.push_back(nameOf(control.action));
  // The interrupted import still names a session, so it can be opened, but it offers no retry.
  EXPECT_EQ(cutControls, (std::vector<std::string>{"open", "remove"}));
  // The progress set in startWork(): 0.425 is 42.5 percent and rounds to 43, 61 seconds are
  // rounded up to 2 minutes, and chunk 2 of 5 is shown as it is.
  EXPECT_EQ(rowOf("e-run").status, "Exporting video. (43%) · About 2 min remaining · Part 2 of 5");
  EXPECT_TRUE(rowOf("e-done").fastExport);

  // A press selects, a second press opens the session.
  page->select("i-cut");
  EXPECT_NE(page->inspector()->findChild<QWidget*>(QStringLiteral("background-tasks-inspector-title")), nullptr);
  page->openRow("i-cut");
  // The callback gets the session id "a1" stored in the record, not the record's own id "i-cut".
  EXPECT_EQ(opened, std::vector<QString>{QStringLiteral("a1")});
  EXPECT_TRUE(page->pressControl("background-task-open-i-cut"));
  EXPECT_EQ(opened.size(), 2u);

  // Releases the held imports and sync, so that they are not left waiting when the fixture is torn
  // down.
  jobs_[0].finish.complete({});
  jobs_[1].finish.complete({});
  syncAnswer_.complete(std::nullopt);
}

TEST_F(BackgroundTasksPageTest, FiltersRetriesAndHeaderCommandsFollowTheCentre) {
  auto window = testing::windowIn("en");
  auto* page = new BackgroundTasksPage(tasks_.get(), nullptr, nullptr, window.get());
  // Searches again at each call, because header commands come and go with the state of the centre;
  // null means the command is not there.
  const auto command = [&](const char* key) { return page->findChild<QWidget*>(QString::fromLatin1(key)); };
  EXPECT_NE(command("background-tasks-clear-history"), nullptr);
  EXPECT_EQ(command("background-tasks-pause-resume"), nullptr) << "no active export";

  page->setFilter(BackgroundTaskFilter::syncs);
  // A filter removes the headings left without rows as well: of the whole history just the
  // two-day-old sync remains, with its section and its group.
  EXPECT_EQ(keys(*page), (std::vector<std::string>{"background-tasks-section-history", "background-tasks-group-earlier",
                                                   "background-task-row-sync-1"}));
  page->setFilter(BackgroundTaskFilter::imports);
  page->select("e-failed");
  EXPECT_NE(page->inspector()->findChild<QLabel*>(QStringLiteral("background-tasks-inspector-hint")), nullptr)
      << "a selection the filter hides shows the hint";
  page->setFilter(BackgroundTaskFilter::all);
  // No new select() was needed: the selection made under the other filter was kept and shows again
  // as soon as its row does.
  EXPECT_NE(page->inspector()->findChild<QPushButton*>(QStringLiteral("background-tasks-inspector-retry")), nullptr);

  // While the retry runs its controls are disabled; once queued the record moves to History.
  EXPECT_TRUE(page->pressControl("background-task-retry-e-failed"));
  // pressControl reports false for a disabled control. Removing the record now would take it away
  // from under the retry still waiting for retryAnswer_.
  EXPECT_FALSE(page->pressControl("background-task-remove-e-failed"));
  // An id as the answer means that a new export was queued, which is what marks the old record as
  // retried.
  retryAnswer_.complete(std::string("e-again"));
  ASSERT_TRUE(testing::runLoopUntil([&] { return !tasks_->isBusy("e-failed"); }));
  const auto order = keys(*page);
  // The attention section stays because the interrupted import is still in it.
  EXPECT_EQ(order[0], "background-tasks-section-attention");
  EXPECT_EQ(order[1], "background-task-row-i-cut");
  EXPECT_EQ(order[2], "background-tasks-section-history");
  for (const auto& row : page->rows()) {
    if (row.id != "e-failed") continue;
    // Two parts joined by a dot: the message for the stored error code, then the note that the
    // record was retried.
    EXPECT_EQ(row.status, "There isn’t enough free space on this computer to finish the export. Free up space and try "
                          "again. · Retried");
    EXPECT_EQ(row.controls.size(), 1u) << "only remove is left";
  }

  actions_->jobs.publish({testing::exportJob("e-run", SessionVideoExportJobState::running)});
  ASSERT_TRUE(testing::runLoopUntil([&] { return command("background-tasks-pause-resume") != nullptr; }));
  // An empty list ends the export without a finished state, and the pause command leaves the
  // header with it.
  actions_->jobs.publish({});
  ASSERT_TRUE(testing::runLoopUntil([&] { return command("background-tasks-pause-resume") == nullptr; }));

  await(tasks_->clearHistory());
  // With the export list empty and no imports or syncs started, the history was the last source of
  // rows.
  EXPECT_TRUE(page->rows().empty());
  EXPECT_EQ(command("background-tasks-clear-history"), nullptr);
  // The window is never shown in this test, so isVisible() would be false in any case. isVisibleTo
  // asks whether the widget would appear if the page did.
  EXPECT_TRUE(page->findChild<QWidget*>(QStringLiteral("background-tasks-empty"))->isVisibleTo(page));
}

// Pictures of the page in English and Arabic, one language per process:
//   xvfb-run -a -s "-screen 0 1600x1000x24" env QT_QPA_PLATFORM=xcb QUORVANE_SCREENSHOT_DIR=/tmp/shots \
//     QUORVANE_SCREENSHOT_LANGUAGES=ar build/bin/desktop_tests --gtest_filter='BackgroundTasksPageTest.Screenshot*'
TEST_F(BackgroundTasksPageTest, ScreenshotOfAllSectionsTheInspectorAndTheQuitDialog) {
  const QString folder = qEnvironmentVariable("QUORVANE_SCREENSHOT_DIR");
  if (folder.isEmpty()) GTEST_SKIP() << "QUORVANE_SCREENSHOT_DIR not set";
  QDir().mkpath(folder);
  // Theme and reduced motion apply to the whole process. With motion reduced, the picture does not
  // depend on how far an animation has got.
  desktop::desktopTheme().applyTo(*qApp);
  desktop::setDesktopPrefersReducedMotion(true);
  startWork();
  const QString language = qEnvironmentVariable("QUORVANE_SCREENSHOT_LANGUAGES", QStringLiteral("en"));
  auto window = testing::windowIn(language.toLatin1().constData());
  // Set on the window so that the page and the dialog, as its children, take over the direction.
  window->setLayoutDirection(language == QLatin1String("ar") ? Qt::RightToLeft : Qt::LeftToRight);
  window->resize(1200, 820);
  auto* layout = new QVBoxLayout(window.get());
  layout->setContentsMargins(0, 0, 0, 0);
  // Created without a parent; adding it to the layout hands it to the window.
  auto* page = new BackgroundTasksPage(tasks_.get(), nullptr, nullptr);
  layout->addWidget(page);
  page->select("e-done");
  window->show();
  // Lets the pending layout and paint events run before the window is grabbed.
  testing::drainEvents();
  window->grab().save(folder + QStringLiteral("/background_tasks_") + language + QStringLiteral(".png"));

  // The dialog gets its counts from the same centre, so its picture shows the work that
  // startWork() left running and queued.
  DesktopQuitDialog dialog(desktop::DesktopExitReason::update, desktopQuitCountsOf(*tasks_), window.get());
  dialog.show();
  testing::drainEvents();
  dialog.grab().save(folder + QStringLiteral("/quit_dialog_") + language + QStringLiteral(".png"));
  jobs_[0].finish.complete({});
  jobs_[1].finish.complete({});
  syncAnswer_.complete(std::nullopt);
}

}  // namespace
}  // namespace quorvane::background_tasks
