/*
 * Checks the dialog that asks before the desktop app exits with background work left, first alone
 * with fixed counts, then through confirmQuitWithRunningTasks over a DesktopBackgroundTasks
 * object. The fixture feeds that object from a scripted export list, an import coordinator and a
 * map of destinations, so a test changes one of these and reads the effect through
 * desktopQuitCountsOf. The confirmation is a coroutine: a test that expects a question starts it,
 * runs the main loop until the dialog shows, answers, and only then awaits the result, true for
 * exit and false for staying.
 */
#include "desktop/features/background_tasks/desktop_quit_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>

#include "desktop/features/background_tasks/desktop_background_tasks.h"
#include "tests/support/background_task_fixtures.h"
#include "tests/support/localized_window.h"
#include "tests/support/main_loop.h"

namespace quorvane::background_tasks {
namespace {

using desktop::DesktopExitReason;
using testing::await;

// The paragraphs share one object name, so comparing the whole list also catches an extra, missing
// or reordered paragraph.
QStringList shownParagraphs(const QDialog& dialog) {
  QStringList texts;
  for (auto* label : dialog.findChildren<QLabel*>(QStringLiteral("desktop-quit-paragraph"))) texts << label->text();
  return texts;
}

TEST(DesktopQuitDialog, ParagraphsTitleAndButtonsFollowTheReasonAndTheCounts) {
  auto window = testing::windowIn("en");
  struct Case {
    const char* name;
    DesktopExitReason reason;
    DesktopQuitCounts counts;
    QString title;
    QStringList paragraphs;
    QString keep;
    QString confirm;
  };
  // Counts left out of an initialiser keep their defaults and must add no paragraph. The last case
  // sets importRunning and syncs = 1 and so expects two paragraphs, the import before the sync.
  const std::vector<Case> cases{
      {"update with one export waiting", DesktopExitReason::update, {.exports = 1}, "Install the update now?",
       {"Installing the update quits Quorvane.",
        "A video export is running or waiting. It carries on from where it stopped the next time you open Quorvane."},
       "Not now", "Quit and install"},
      {"two imports waiting, none copying", DesktopExitReason::quit, {.importsWaiting = 2}, "Quit Quorvane?",
       {"2 more video imports are waiting and won’t start."}, "Keep running", "Quit"},
      {"a copying import and a sync", DesktopExitReason::quit, {.importRunning = true, .syncs = 1}, "Quit Quorvane?",
       {"A video import is still copying. It stops now; importing again later copies the rest.",
        "An automatic sync is still running. It stops now; you can sync the session yourself later."},
       "Keep running", "Quit"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DesktopQuitDialog dialog(c.reason, c.counts, window.get());
    EXPECT_EQ(dialog.windowTitle(), c.title);
    EXPECT_EQ(shownParagraphs(dialog), c.paragraphs);
    EXPECT_EQ(dialog.keepRunningButton()->text(), c.keep);
    EXPECT_EQ(dialog.confirmButton()->text(), c.confirm);
  }
}

class QuitConfirmationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    desktop::DesktopFootageImportCoordinator::Collaborators c;
    importer_ = std::make_unique<desktop::DesktopFootageImportCoordinator>(c);
    BackgroundExportSide exports;
    exportJobs_ = std::make_shared<background_tasks::BackgroundTasksViewModel>(actions_);
    exportJobs_->load();
    exports.exportJobs = exportJobs_;
    // Both callbacks capture this and read the fixture when called. loadDestinations returns a
    // copy of the map as it stands then, so a test can still add an entry after SetUp.
    exports.watchDisplayJobs = [this](auto listener) { return actions_->watchJobs(std::move(listener)); };
    exports.loadDestinations = [this]() -> QCoro::Task<BackgroundExportSide::Destinations> { co_return destinations_; };
    tasks_ = std::make_unique<DesktopBackgroundTasks>(QPointer(importer_.get()),
                                                      std::make_shared<BackgroundTaskHistoryStore>(temp_.path().toStdString()),
                                                      std::move(exports));
    await(tasks_->start());
    window_->show();
  }
  // The dialog appears as a child of the window once the confirmation coroutine has run. Being
  // found is not enough, it must also be visible before keys and clicks are sent. The result is
  // null when none turned up before the loop gave up, so callers assert on it first.
  DesktopQuitDialog* openDialog() {
    DesktopQuitDialog* dialog = nullptr;
    testing::runLoopUntil([&] {
      dialog = window_->findChild<DesktopQuitDialog*>();
      return dialog != nullptr && dialog->isVisible();
    });
    return dialog;
  }

  // Members are destroyed in reverse order. tasks_ stays last so that it goes first, while the
  // importer, the scripted jobs, the destinations and the history folder it was given still exist.
  QTemporaryDir temp_;
  BackgroundExportSide::Destinations destinations_;
  std::unique_ptr<QWidget> window_ = testing::windowIn("en");
  std::shared_ptr<testing::ScriptedExportJobs> actions_ = std::make_shared<testing::ScriptedExportJobs>();
  std::shared_ptr<background_tasks::BackgroundTasksViewModel> exportJobs_;
  std::unique_ptr<desktop::DesktopFootageImportCoordinator> importer_;
  std::unique_ptr<DesktopBackgroundTasks> tasks_;
};

TEST_F(QuitConfirmationTest, NothingRunningQuitsAtOnceWithoutADialog) {
  for (auto reason : {DesktopExitReason::quit, DesktopExitReason::update}) {
    // Awaited directly, with nobody to press a button: this can only finish if no question is put.
    EXPECT_TRUE(await(confirmQuitWithRunningTasks(window_.get(), reason, *tasks_)));
    EXPECT_EQ(window_->findChild<DesktopQuitDialog*>(), nullptr);
  }
}

TEST_F(QuitConfirmationTest, APausedExportAsksWithFocusOnKeepingTheAppAndEscapeKeepsIt) {
  actions_->jobs.publish({testing::exportJob("e1", session_video::SessionVideoExportJobState::paused)});
  ASSERT_EQ(desktopQuitCountsOf(*tasks_).exports, 1);
  // Kept as a task, not awaited yet, because the answer comes from the key press below.
  auto asking = confirmQuitWithRunningTasks(window_.get(), DesktopExitReason::update, *tasks_);
  auto* dialog = openDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->focusWidget(), dialog->keepRunningButton());
  EXPECT_EQ(dialog->keepRunningButton()->objectName(), "desktop-quit-keep-running");
  QTest::keyClick(dialog, Qt::Key_Escape);
  EXPECT_FALSE(await(std::move(asking)));

  auto again = confirmQuitWithRunningTasks(window_.get(), DesktopExitReason::quit, *tasks_);
  auto* second = openDialog();
  ASSERT_NE(second, nullptr);
  second->confirmButton()->click();
  EXPECT_TRUE(await(std::move(again)));
}

// A finished video is still being copied onto the file the driver chose: quitting would cut the copy off.
TEST_F(QuitConfirmationTest, AFinishedExportStillBeingDeliveredCountsAsRunning) {
  destinations_["e2"] = desktop::DesktopExportDestination{"/elsewhere/lap.mp4", false};
  // The job is already completed when published. It is the destination stored under the same id,
  // "e2", that leaves a delivery to wait for.
  actions_->jobs.publish({testing::exportJob("e2", session_video::SessionVideoExportJobState::completed)});
  ASSERT_TRUE(testing::runLoopUntil([&] {
    return std::any_of(tasks_->records().begin(), tasks_->records().end(),
                       [](const auto& record) { return record.delivery == BackgroundTaskDelivery::pending; });
  }));
  // The list of active exports is empty while the quit count is 1, so the count must also take in
  // records whose delivery is pending.
  EXPECT_TRUE(tasks_->activeExports().empty());
  EXPECT_EQ(desktopQuitCountsOf(*tasks_).exports, 1);
  auto asking = confirmQuitWithRunningTasks(window_.get(), DesktopExitReason::quit, *tasks_);
  auto* dialog = openDialog();
  ASSERT_NE(dialog, nullptr);
  dialog->keepRunningButton()->click();
  EXPECT_FALSE(await(std::move(asking)));

  // Reporting the delivery takes the count from 1 to 0, and the next request is answered without a
  // dialog.
  tasks_->onDelivery("e2", desktop::DesktopExportDeliveryOutcome::delivered);
  EXPECT_EQ(desktopQuitCountsOf(*tasks_).exports, 0);
  EXPECT_TRUE(await(confirmQuitWithRunningTasks(window_.get(), DesktopExitReason::quit, *tasks_)));
}

TEST_F(QuitConfirmationTest, AQueuedImportCountsAsWaitingNotRunning) {
  testing::HeldFootageJob first, second;
  importer_->enqueue(desktop::DesktopImportActivityKind::session, desktop::DesktopImportSource::folder, nullptr, {},
                     first.work());
  importer_->enqueue(desktop::DesktopImportActivityKind::session, desktop::DesktopImportSource::folder, nullptr, {},
                     second.work());
  // A held job stays unfinished until its completer is used, so the first import keeps running and
  // the second has to queue. Two enqueued imports therefore give importRunning true and
  // importsWaiting 1, not 2.
  ASSERT_TRUE(testing::runLoopUntil([&] { return first.started; }));
  const auto counts = desktopQuitCountsOf(*tasks_);
  EXPECT_TRUE(counts.importRunning);
  EXPECT_EQ(counts.importsWaiting, 1);
  EXPECT_EQ(counts.exports, 0);
  first.finish.complete({});
  second.finish.complete({});
}

}  // namespace
}  // namespace quorvane::background_tasks
