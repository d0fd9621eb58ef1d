// The footage import screens in the real application: a day's "Import videos" opens the add-media choice
// without picked files, and a session's "Add media" opens it with them.

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>

#include "core/features/session_import/data/imported_session_writer.h"
#include "desktop/app/desktop_app_services.h"
#include "desktop/features/session_library/session_library_view_model.h"
#include "desktop/features/session_library/sessions_page.h"
#include "desktop/shell/desktop_shell.h"
#include "tests/desktop/features/video_overlay/layout_page_fixture.h"
#include "tests/support/day_of_two_sessions.h"
#include "tests/support/main_loop.h"
#include "tests/support/running_desktop_app.h"
#include "tests/support/synthetic_import_session.h"
#include "tests/support/synthetic_track.h"

namespace quorvane::desktop {
namespace {

QPushButton* shownButton(QWidget* within, const QString& key) {
  return testing::shownChildNamed<QPushButton>(within, key);
}

TEST(FootageImportAppTest, TheDaysImportAndTheSessionsAddMediaOpenTheAddMediaChoice) {
  testing::RunningDesktopApp app;
  ASSERT_NO_FATAL_FAILURE(app.start({1440, 900}));
  const auto* services = &app.services();
  ASSERT_NE(services->footageImports, nullptr);

  SessionsPage* page = nullptr;
  ASSERT_NO_FATAL_FAILURE(testing::openDayOfTwoImportedSessions(app, page));

  // The day: "Import videos" asks where the footage comes from, without picked files.
  QPushButton* dayImport = nullptr;
  ASSERT_TRUE(testing::runLoopUntil([&] { return (dayImport = shownButton(page, "session-day-import-videos")) != nullptr; }));
  dayImport->click();
  QDialog* choice = testing::openDialog(QStringLiteral("desktop-add-media-folder"));
  ASSERT_NE(choice, nullptr);
  EXPECT_EQ(choice->findChild<QWidget*>(QStringLiteral("desktop-add-media-files")), nullptr);
  EXPECT_EQ(choice->windowTitle(), "Import Videos");
  testing::cancelDialog(QStringLiteral("desktop-add-media-folder"));
  ASSERT_TRUE(testing::runLoopUntil([&] { return !choice->isVisible(); }));

  // A session of the day: "Add media" offers picked files too.
  const auto day = page->state().openDay();
  ASSERT_TRUE(day);
  ASSERT_EQ(day->sessions.size(), 2u);
  ASSERT_TRUE(page->state().openSessionOfDay(day->sessions.front()->id));
  page->refresh();
  // The session's video section is built after the frame that first shows the header, which it then rebuilds.
  testing::drainEvents();
  QPushButton* addMedia = nullptr;
  ASSERT_TRUE(testing::runLoopUntil([&] { return (addMedia = shownButton(page, "desktop-session-add-media")) != nullptr; }));
  addMedia->click();
  choice = testing::openDialog(QStringLiteral("desktop-add-media-files"));
  ASSERT_NE(choice, nullptr);
  EXPECT_EQ(choice->windowTitle(), "Add media");
  testing::cancelDialog(QStringLiteral("desktop-add-media-files"));
  ASSERT_TRUE(testing::runLoopUntil([&] { return !choice->isVisible(); }));
}

}  // namespace
}  // namespace quorvane::desktop
