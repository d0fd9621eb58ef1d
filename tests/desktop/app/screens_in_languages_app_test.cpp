// Pictures of the screens a driver walks through, in the running application over a generated day of three
// sessions: the day, a session page with its inspector, the layout editor, the task centre and the sessions
// page, in English and in Arabic; and the language list with the sessions page in Japanese and in Chinese. It runs only when QUORVANE_SCREENSHOT_DIR names a folder, under a real display:
//   xvfb-run -a -s "-screen 0 1920x1080x24" env QT_QPA_PLATFORM=xcb QUORVANE_SCREENSHOT_DIR=/tmp/shots \
//     build/bin/desktop_tests --gtest_filter='ScreensInLanguagesApp*'

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QTest>

#include "desktop/app/desktop_app_services.h"
#include "desktop/app/quorvane_desktop_app.h"
#include "desktop/features/overlay_layouts/desktop_layout_editor_page.h"
#include "desktop/features/overlay_layouts/desktop_layouts_page.h"
#include "desktop/features/session_library/session_day_views.h"
#include "desktop/features/session_library/session_library_view_model.h"
#include "desktop/features/session_library/sessions_page.h"
#include "desktop/features/settings/desktop_language_preference_control.h"
#include "desktop/features/settings/desktop_settings_page.h"
#include "desktop/shell/desktop_shell.h"
#include "desktop/widgets/desktop_data_grid.h"
#include "tests/desktop/features/overlay_layouts/layout_page_fixture.h"
#include "tests/support/circuit_logger_sessions.h"
#include "tests/support/main_loop.h"
#include "tests/support/running_desktop_app.h"
#include "tests/support/synthetic_import_session.h"
#include "tests/support/synthetic_track.h"

namespace quorvane::desktop {
namespace {

using settings::AppLanguagePreference;

// Starts the application with three imported sessions for each test and offers one helper per
// screen. The helpers use fatal assertions, which return only from the function they stand in, so
// callers wrap them in ASSERT_NO_FATAL_FAILURE to stop at the first screen that cannot be reached.
class ScreensInLanguagesApp : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = qEnvironmentVariable("QUORVANE_SCREENSHOT_DIR");
    // Skipping in SetUp also skips the test body, and returning here means no application is
    // started in an ordinary run.
    if (folder_.isEmpty()) GTEST_SKIP() << "QUORVANE_SCREENSHOT_DIR not set";
    QDir().mkpath(folder_);
    ASSERT_NO_FATAL_FAILURE(app_.start({1560, 960}));
    std::vector<session_import::ParsedImportSession> drives;
    // The pace changes the second and third lap, so the three sessions differ. At 0.99 the five
    // lap values are 1.0, 0.99, 0.9702, 1.02 and 1.0; at 1.01 the third is 0.9898.
    for (const double pace : {1.0, 0.99, 1.01}) {
      testing::SyntheticSessionOptions options;
      options.rateHz = 10;
      options.laps = {{1.0}, {pace}, {0.98 * pace}, {1.02}, {1.0}};
      options.standingStartSeconds = 1;
      drives.push_back(testing::parsedSessionOf(
          testing::generateSyntheticSession(testing::SyntheticTrack::circuit(), options)));
    }
    // The sessions go straight into the application's import sink, so no import dialog is needed
    // to fill the library.
    testing::importCircuitSessions(app_.services().importedSessionSink, std::move(drives));
  }

  DesktopShell& shell() { return *app_.root().shell(); }

  void shoot(const QString& name) {
    testing::runLoopUntil([] { return false; }, std::chrono::milliseconds(500));
    // Draining events does not by itself promise that objects waiting on deleteLater() are gone.
    // Sending the deferred deletes explicitly keeps discarded widgets out of the picture.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    testing::drainEvents();
    // Taken from the screen, not from the widget, because an open popup is a window of its own and
    // view().grab() would leave it out. Where the platform returns no screen image, the plain grab
    // stands in, without popups.
    QPixmap shot = app_.view().screen()->grabWindow(0, app_.view().x(), app_.view().y(), app_.view().width(),
                                                    app_.view().height());
    if (shot.isNull()) shot = app_.view().grab();
    ASSERT_TRUE(shot.save(folder_ + QStringLiteral("/%1.png").arg(name)));
  }

  // Selects the destination and awaits a load, so the imported sessions are in the view model on
  // return. Null means that the destination holds some other kind of page; callers must check.
  SessionsPage* sessionsPage() {
    testing::await(shell().selectDestination(DesktopDestination::sessions));
    auto* page = qobject_cast<SessionsPage*>(shell().page(DesktopDestination::sessions));
    if (page == nullptr) return nullptr;
    testing::await(page->viewModel()->load());
    testing::drainEvents();
    return page;
  }

  // The library, the day of the three sessions and the first session's page.
  void shootSessions(const QString& language) {
    auto* page = sessionsPage();
    ASSERT_NE(page, nullptr);
    // The page may still stand at a day or a session, so it is brought back to the library first;
    // the steps below rely on starting there.
    page->state().returnToLibrary();
    page->refresh();
    ASSERT_TRUE(testing::runLoopUntil([&] { return page->state().level() == SessionsPageLevel::library; }));
    // The key presses further down open the first row, so there must be one.
    ASSERT_FALSE(page->state().rows().empty());
    shoot(QStringLiteral("sessions_library_") + language);
    const QSize wide = app_.view().size();
    app_.view().resize(1100, 760);
    shoot(QStringLiteral("sessions_library_narrow_") + language);
    // The first size is restored so that the narrow picture does not affect the ones after it.
    app_.view().resize(wide);
    ASSERT_NO_FATAL_FAILURE(shootImportDialog(*page, language));
    auto* table = page->dayTable()->grid()->findChild<QTableView*>();
    ASSERT_NE(table, nullptr);
    table->setFocus();
    // Home moves to the first row and Return opens it.
    QTest::keyClick(table, Qt::Key_Home);
    QTest::keyClick(table, Qt::Key_Return);
    ASSERT_TRUE(testing::runLoopUntil([&] { return page->state().level() != SessionsPageLevel::library; }));
    const auto day = page->state().openDay();
    ASSERT_TRUE(day);
    // Opening the row may lead to the day or past it, so the wait accepts any level but the
    // library and the day is pictured only if the page stopped there. Either way openDay() must be
    // set, as the session to open is taken from it.
    if (page->state().level() == SessionsPageLevel::day) shoot(QStringLiteral("session_day_workspace_") + language);
    ASSERT_TRUE(page->state().openSessionOfDay(day->sessions.front()->id));
    page->refresh();
    ASSERT_TRUE(testing::runLoopUntil([&] { return page->state().openSession() != nullptr; }));
    shoot(QStringLiteral("session_page_review_") + language);
  }

  // The session import window the library's Import command opens, on its own.
  void shootImportDialog(SessionsPage& page, const QString& language) {
    auto* command = page.findChild<QPushButton*>(QStringLiteral("sessions-import"));
    ASSERT_NE(command, nullptr);
    // The click has to return while the dialog is open, since the search for it runs afterwards.
    // The dialog is a top-level window, so it is looked for among those by object name.
    command->click();
    QDialog* dialog = nullptr;
    ASSERT_TRUE(testing::runLoopUntil([&] {
      for (auto* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == QStringLiteral("desktop-session-import-dialog") && widget->isVisible()) {
          dialog = qobject_cast<QDialog*>(widget);
        }
      }
      return dialog != nullptr;
    }));
    testing::runLoopUntil([] { return false; }, std::chrono::milliseconds(500));
    ASSERT_TRUE(dialog->grab().save(folder_ + QStringLiteral("/session_import_") + language + QStringLiteral(".png")));
    // Closed before the next shoot(), which copies the screen and would show the dialog lying over
    // the page.
    dialog->reject();
    testing::drainEvents();
  }

  void shootLayoutEditor(const QString& language) {
    testing::await(shell().selectDestination(DesktopDestination::layouts));
    auto* page = qobject_cast<DesktopLayoutsPage*>(shell().page(DesktopDestination::layouts));
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(testing::runLoopUntil([&] { return page->viewModel() != nullptr && !page->viewModel()->isLoading(); }));
    // A new layout is made only when no editor is open yet; its name has to be confirmed in a
    // dialog before the editor appears.
    if (page->editor() == nullptr) {
      page->findChild<QPushButton*>(QStringLiteral("desktop-layouts-new"))->click();
      // Qt's buttons and menus take a single ampersand as a shortcut mark, so this name lets the
      // picture show whether it is drawn as typed.
      testing::answerNameDialog(QStringLiteral("desktop-layout-name-field"), QStringLiteral("Track & date test"),
                                QStringLiteral("desktop-layout-name-confirm"));
      ASSERT_TRUE(testing::runLoopUntil([&] { return page->editor() != nullptr; }));
    }
    page->editor()->mutate([](auto& m) { m.selectWidgetAt(0); });
    shoot(QStringLiteral("layout_editor_") + language);
  }

  void shootTasks(const QString& language) {
    testing::await(shell().selectDestination(DesktopDestination::tasks));
    shoot(QStringLiteral("task_centre_") + language);
  }

  void shootLanguageList(const QString& language) {
    testing::await(shell().selectDestination(DesktopDestination::settings));
    auto* page = qobject_cast<DesktopSettingsPage*>(shell().page(DesktopDestination::settings));
    ASSERT_NE(page, nullptr);
    ASSERT_NE(page->languageControl(), nullptr);
    // The list stays open while shoot() runs and is caught by its screen grab. It is hidden
    // afterwards so that it does not cover the next page.
    page->languageControl()->field()->showPopup();
    shoot(QStringLiteral("settings_language_list_") + language);
    page->languageControl()->field()->hidePopup();
  }

  testing::RunningDesktopApp app_;
  QString folder_;
};

TEST_F(ScreensInLanguagesApp, English) {
  // Set explicitly, so the pictures do not depend on the language the application started in.
  testing::await(app_.root().setLanguagePreference(AppLanguagePreference::english));
  ASSERT_NO_FATAL_FAILURE(shootSessions(QStringLiteral("en")));
  ASSERT_NO_FATAL_FAILURE(shootLayoutEditor(QStringLiteral("en")));
  ASSERT_NO_FATAL_FAILURE(shootTasks(QStringLiteral("en")));
}

// Arabic chosen before any page is visited, so every page is made in it.
TEST_F(ScreensInLanguagesApp, Arabic) {
  testing::await(app_.root().setLanguagePreference(AppLanguagePreference::arabic));
  testing::drainEvents();
  ASSERT_NO_FATAL_FAILURE(shootSessions(QStringLiteral("ar")));
  ASSERT_NO_FATAL_FAILURE(shootLayoutEditor(QStringLiteral("ar")));
  ASSERT_NO_FATAL_FAILURE(shootTasks(QStringLiteral("ar")));
}

TEST_F(ScreensInLanguagesApp, JapaneseAndChineseHaveTheirFaces) {
  // Both languages run in one application, so the change to Chinese is a live switch of pages
  // already shown in Japanese.
  for (const auto& [preference, language] : {std::pair{AppLanguagePreference::japanese, QStringLiteral("ja")},
                                             std::pair{AppLanguagePreference::chinese, QStringLiteral("zh")}}) {
    SCOPED_TRACE(language.toStdString());
    testing::await(app_.root().setLanguagePreference(preference));
    testing::drainEvents();
    ASSERT_NO_FATAL_FAILURE(shootLanguageList(language));
    // Nothing in this test opens a day, so the page is still at its library level when it is
    // pictured.
    auto* page = sessionsPage();
    ASSERT_NE(page, nullptr);
    shoot(QStringLiteral("sessions_library_") + language);
  }
}

}  // namespace
}  // namespace quorvane::desktop
