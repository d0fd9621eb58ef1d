// The session import in the real application on a fresh data folder: the sessions page's "Import session"
// opens the dialog, and after each way of closing it (Done after an import, the back arrow, Escape) it opens
// again in the same running window.

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <fstream>

#include "core/features/session_import/presentation/session_import_controller.h"
#include "desktop/app/desktop_app_services.h"
#include "desktop/features/session_import/desktop_session_import_dialog.h"
#include "desktop/features/session_library/sessions_page.h"
#include "desktop/shell/desktop_shell.h"
#include "tests/support/main_loop.h"
#include "tests/support/running_desktop_app.h"
#include "tests/support/synthetic_logger_file.h"
#include "tests/support/synthetic_track.h"

namespace quorvane::desktop {
namespace {

using session_import::SessionImportPhase;
using testing::drainEvents;
using testing::runLoopUntil;

// Drives one running application through four openings of the import dialog, checking state on the
// controller the services hand out while clicking the real widgets. The first pass imports a
// generated CSV from end to end; the later ones only open and close. The steps depend on their
// order: each opening starts from whatever the previous close left behind, so a close that leaves
// the page or controller stuck shows up as a null dialog at the next opening.
TEST(SessionImportAppTest, TheImportDialogOpensAgainAfterDoneTheBackArrowAndEscape) {
  testing::RunningDesktopApp app;
  ASSERT_NO_FATAL_FAILURE(app.start({1280, 860}));
  auto* root = &app.root();
  auto controller = app.services().sessionImport;
  ASSERT_NE(controller, nullptr);

  auto* page = qobject_cast<SessionsPage*>(root->shell()->page(DesktopDestination::sessions));
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(runLoopUntil([&] { return !page->state().isLoading(); }));
  const auto folder = app.home().path() / "logs";
  std::filesystem::create_directories(folder);
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the file panel looks for it.
  std::ofstream(folder / "drive.csv") << testing::raceChronoCsvOf(
      testing::generateSyntheticSession(testing::SyntheticTrack::circuit(), {.rateHz = 10}));

  // Gives null both when no visible, enabled command exists and when the wait ends without a
  // dialog, so callers assert on the result.
  const auto openImport = [&]() -> DesktopSessionImportDialog* {
    drainEvents();
    QPushButton* command = nullptr;
    // More than one button may carry this name; the last one not explicitly hidden is taken.
    for (auto* button : page->findChildren<QPushButton*>(QStringLiteral("sessions-import"))) {
      if (!button->isHidden()) command = button;
    }
    if (command == nullptr || !command->isEnabled()) return nullptr;
    command->click();
    DesktopSessionImportDialog* dialog = nullptr;
    runLoopUntil([&] {
      for (auto* d : QApplication::topLevelWidgets()) {
        // The visibility check keeps a dialog that was closed but not yet deleted from passing as
        // the new one.
        if (auto* found = qobject_cast<DesktopSessionImportDialog*>(d); found && found->isVisible()) dialog = found;
      }
      return dialog != nullptr;
    });
    return dialog;
  };
  // The guarded pointer turns null if the dialog is deleted, so closing counts whether the dialog
  // is destroyed or merely hidden.
  const auto closed = [&](QPointer<DesktopSessionImportDialog> dialog) {
    return runLoopUntil([&] { return !dialog || !dialog->isVisible(); });
  };

  // First: a file picked through the panel, its track chosen, imported, and Done.
  QPointer<DesktopSessionImportDialog> dialog = openImport();
  ASSERT_NE(dialog, nullptr);
  dialog->findChild<QAbstractButton*>(QStringLiteral("session-import-choose-files"))->click();
  QFileDialog* panel = nullptr;
  ASSERT_TRUE(runLoopUntil([&] {
    panel = dialog->findChild<QFileDialog*>();
    return panel != nullptr && panel->isVisible();
  }));
  panel->setDirectory(QString::fromStdString(folder.string()));
  // This is Qt's own name for the field in its widget-based file dialog; a native panel would have
  // no such child.
  panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(QStringLiteral("drive.csv"));
  // QFileDialog makes accept() protected; through QDialog it is public, and the virtual call still
  // runs the file dialog's version.
  static_cast<QDialog*>(panel)->accept();
  ASSERT_TRUE(runLoopUntil([&] { return controller->phase() == SessionImportPhase::review; },
                           std::chrono::seconds(30)));
  auto track = std::make_shared<TestTrack>();
  track->id = "synthetic";
  track->name = "Synthetic Ring";
  // The line comes from the same circuit the CSV was generated on, so the recorded laps cross it.
  track->startFinishLine = testing::SyntheticTrack::circuit().startFinishLine();
  controller->selectTrack(0, track);
  ASSERT_TRUE(runLoopUntil([&] { return controller->canImport() && !controller->previewsRunning(); }));
  // Clicking a disabled button does nothing, so pending events run first to let the dialog catch
  // up with the controller.
  drainEvents();
  dialog->findChild<QPushButton*>(QStringLiteral("desktop-import-confirm"))->click();
  ASSERT_TRUE(runLoopUntil([&] { return controller->phase() == SessionImportPhase::complete; },
                           std::chrono::seconds(30)));
  drainEvents();
  dialog->findChild<QAbstractButton*>(QStringLiteral("session-import-done"))->click();
  ASSERT_TRUE(closed(dialog));
  // The page reloads and selects the imported session's day.
  ASSERT_TRUE(runLoopUntil([&] { return page->state().hasData() && page->state().selectedDayKey().has_value(); }));

  // Second: the back arrow of the intro.
  dialog = openImport();
  ASSERT_NE(dialog, nullptr) << "the import did not open after Done";
  // The same controller ended the first pass in the complete phase; idle here shows the reopened
  // dialog starts over.
  EXPECT_EQ(controller->phase(), SessionImportPhase::idle);
  dialog->findChild<QAbstractButton*>(QStringLiteral("session-import-back"))->click();
  ASSERT_TRUE(closed(dialog));

  // Third: Escape.
  dialog = openImport();
  ASSERT_NE(dialog, nullptr) << "the import did not open after the back arrow";
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  // Sent straight to the dialog, the key needs no window focus, and delivery finishes before the
  // call returns, so a stack event is enough.
  QApplication::sendEvent(dialog, &escape);
  ASSERT_TRUE(closed(dialog));

  // This last opening is the check on Escape; rejecting it afterwards leaves no dialog open when
  // the application is torn down.
  dialog = openImport();
  ASSERT_NE(dialog, nullptr) << "the import did not open after Escape";
  dialog->reject();
  ASSERT_TRUE(closed(dialog));
}

}  // namespace
}  // namespace quorvane::desktop
