/*
 * Drives the whole settings page with fake services and checks what it shows, where it navigates
 * and how it saves a language. The fixture passes the services in through one inputs object, and
 * optional ones can be left out to see their groups disappear. Language changes run through a
 * coroutine that waits on a gate, so a test can look at the page while a save is in flight, then
 * complete the gate and await the result. Outcomes are read from the page's state and from the
 * captured log records.
 */
#include "desktop/features/settings/desktop_settings_page.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>

#include "core/features/media_import/data/local_media_import_defaults_repository.h"
#include "core/platform/async/completer.h"
#include "desktop/features/settings/desktop_diagnostic_log_section.h"
#include "desktop/features/settings/desktop_language_preference_control.h"
#include "desktop/features/settings/desktop_setting_rows.h"
#include "desktop/theme/desktop_theme.h"
#include "tests/desktop/features/settings/settings_fakes.h"
#include "tests/support/localized_window.h"
#include "tests/support/main_loop.h"
#include "tests/support/scoped_app_logging.h"

namespace quorvane::desktop {
namespace {

using settings::AppLanguagePreference;
using namespace settings_testing;

// Members are initialized in declaration order, so the preferences must stay above the import
// defaults, the track store and the consent, which are built from them. The page belongs to the
// window; the pointer here does not own it.
class DesktopSettingsPageTest : public ::testing::Test {
 protected:
  // The text scale is shared by the whole process. Resetting it here also covers a test that stops
  // at a failed assertion, which would otherwise pass its enlarged text on to the next test.
  ~DesktopSettingsPageTest() override { DesktopTheme::setSystemTextScale(1.0); }

  DesktopSettingsPage& makePage(bool withOptionalServices) {
    DesktopSettingsPageInputs inputs;
    inputs.languagePreference = AppLanguagePreference::english;
    // The lambda only forwards to a static coroutine. The coroutine keeps its own copies of the
    // test pointer and the preference, so it does not depend on the lambda's captures still
    // existing when it resumes.
    inputs.setLanguagePreference = [this](AppLanguagePreference preference) { return changeLanguage(this, preference); };
    inputs.mediaImportDefaults = &importDefaults;
    inputs.diagnosticLog = &logging.log();
    inputs.snackBarHost = snackBars.host();
    inputs.resolveVersion = [] { return DesktopAppVersion{"0.3.18", "202611031317"}; };
    // Left out, these four inputs keep their defaults, which the page takes as the service being
    // absent.
    if (withOptionalServices) {
      inputs.updater = updater;
      inputs.updateTrackStore = &trackStore;
      inputs.videoExportCodecStore = codecStore;
      inputs.errorReportConsent = consent;
    }
    page = new DesktopSettingsPage(std::move(inputs), window.get());
    page->resize(1100, 900);
    window->resize(1100, 900);
    window->show();
    testing::drainEvents();
    return *page;
  }

  static QCoro::Task<void> changeLanguage(DesktopSettingsPageTest* test, AppLanguagePreference preference) {
    // The request is recorded before the first wait, so tests can see it while the save is still
    // held at the gate.
    test->requested.push_back(preference);
    co_await test->languageGate.future().wait();
    // The flag is read after the gate opens, so a test may decide between success and refusal up
    // to that moment.
    if (test->refuseLanguage) throw std::runtime_error("The platform preference store refused the write.");
  }

  QWidget* find(const char* name) const { return page->findChild<QWidget*>(QString::fromLatin1(name)); }

  testing::ScopedAppLogging logging;
  std::unique_ptr<QWidget> window = testing::windowIn("en");
  std::shared_ptr<RefusingPreferences> preferences = std::make_shared<RefusingPreferences>();
  media_import::LocalMediaImportDefaultsRepository importDefaults{preferences};
  std::shared_ptr<FakeUpdater> updater = std::make_shared<FakeUpdater>();
  DesktopUpdateTrackStore trackStore{*preferences};
  std::shared_ptr<FakeCodecStore> codecStore = std::make_shared<FakeCodecStore>();
  std::shared_ptr<ErrorReportConsent> consent = std::make_shared<ErrorReportConsent>(preferences);
  SnackBars snackBars;
  Completer<void> languageGate;
  bool refuseLanguage = false;
  std::vector<AppLanguagePreference> requested;
  DesktopSettingsPage* page = nullptr;
};

TEST_F(DesktopSettingsPageTest, GroupsWithoutTheirServicesAreAbsent) {
  makePage(false);
  EXPECT_NE(find("desktop-settings-group-display"), nullptr);
  EXPECT_NE(find("desktop-settings-group-media-import"), nullptr);
  EXPECT_EQ(find("desktop-settings-group-updates"), nullptr);
  EXPECT_EQ(find("desktop-settings-group-video-export"), nullptr);
  EXPECT_EQ(find("desktop-settings-error-reports-row"), nullptr);
  // Without a consent the diagnostics group holds only the log row.
  auto* diagnostics = page->findChild<SettingsGroup*>(QStringLiteral("desktop-settings-group-diagnostics"));
  ASSERT_NE(diagnostics, nullptr);
  // One layout item means that the error report row was left out altogether and not merely hidden.
  EXPECT_EQ(diagnostics->content()->layout()->count(), 1);
  EXPECT_NE(diagnostics->findChild<QWidget*>(QStringLiteral("desktop-settings-diagnostic-log-row")), nullptr);
  auto* version = page->findChild<QLabel*>(QStringLiteral("desktop-settings-app-version"));
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(version->text(), QStringLiteral("Version 0.3.18 (202611031317)"));
}

TEST_F(DesktopSettingsPageTest, EveryGroupIsShownWhenItsServiceIsGiven) {
  makePage(true);
  for (const char* name : {"desktop-settings-group-updates", "desktop-settings-group-video-export",
                           "desktop-settings-error-reports-row", "desktop-settings-video-export-hevc-row"}) {
    EXPECT_NE(find(name), nullptr) << name;
  }
}

// The inputs are built by hand because makePage() always supplies a version that resolves. A
// throwing resolver must cost the page only its version label and leave one log record.
TEST_F(DesktopSettingsPageTest, AnUnreadableVersionShowsNothing) {
  DesktopSettingsPageInputs inputs;
  inputs.mediaImportDefaults = &importDefaults;
  inputs.resolveVersion = []() -> DesktopAppVersion { throw std::runtime_error("no package information"); };
  page = new DesktopSettingsPage(std::move(inputs), window.get());
  testing::drainEvents();
  EXPECT_EQ(page->findChild<QLabel*>(QStringLiteral("desktop-settings-app-version")), nullptr);
  EXPECT_EQ(logging.recordsOf("settings", "Could not read the installed app version.").size(), 1u);
}

TEST_F(DesktopSettingsPageTest, TheFirstBreadcrumbLinksBackOnlyFromASubSurface) {
  makePage(false);
  ASSERT_EQ(page->breadcrumb()->size(), 1u);
  EXPECT_EQ(page->breadcrumb()->at(0).label, QStringLiteral("Settings"));
  // An empty callback marks a breadcrumb that is not a link. At the root there is nowhere to go
  // back to.
  EXPECT_FALSE(page->breadcrumb()->at(0).onTap);

  const std::pair<DesktopSettingsPage::Surface, const char*> surfaces[] = {
      {DesktopSettingsPage::Surface::diagnosticLog, "Diagnostic log"},
      {DesktopSettingsPage::Surface::importDefaults, "Import defaults"},
  };
  for (const auto& [surface, title] : surfaces) {
    page->open(surface);
    ASSERT_EQ(page->breadcrumb()->size(), 2u);
    EXPECT_EQ(page->breadcrumb()->at(1).label, QString::fromUtf8(title));
    EXPECT_FALSE(page->breadcrumb()->at(1).onTap);
    ASSERT_TRUE(page->breadcrumb()->at(0).onTap);
    // Calling the stored callback does what a click on the breadcrumb would do. Back at the root,
    // the same entry must have lost its link again.
    page->breadcrumb()->at(0).onTap();
    EXPECT_EQ(page->surface(), DesktopSettingsPage::Surface::root);
    EXPECT_FALSE(page->breadcrumb()->at(0).onTap);
  }
}

TEST_F(DesktopSettingsPageTest, OnlyTheLanguageRowPutsItsControlUnderTheLabel) {
  makePage(true);
  auto* language = page->findChild<DesktopSettingRow*>(QStringLiteral("desktop-settings-language-row"));
  auto* errorReports = page->findChild<DesktopSettingRow*>(QStringLiteral("desktop-settings-error-reports-row"));
  ASSERT_NE(language, nullptr);
  ASSERT_NE(errorReports, nullptr);
  EXPECT_FALSE(language->controlStacked());

  DesktopTheme::setSystemTextScale(1.4);
  EXPECT_TRUE(language->controlStacked());
  EXPECT_FALSE(errorReports->controlStacked());
  // The scale goes back to normal before the window is narrowed, so the second stacking can come
  // only from the width.
  DesktopTheme::setSystemTextScale(1.0);

  window->resize(560, 900);
  page->resize(560, 900);
  testing::drainEvents();
  // Confirms that the row really fell below the 544 pixel limit; without this, the stacking check
  // could pass or fail for an unrelated reason.
  EXPECT_LT(language->width(), 544);
  EXPECT_TRUE(language->controlStacked());
  EXPECT_FALSE(errorReports->controlStacked());
}

TEST_F(DesktopSettingsPageTest, EveryGroupTitleShowsWholeInEveryLanguage) {
  // Spanish writes "Importación de contenido", wider than the title column of a 1,600 px window.
  for (const char* language : {"es", "en", "ar", "de"}) {
    SCOPED_TRACE(language);
    // Replacing the window deletes the previous one together with the page inside it. The page
    // pointer is stale until makePage() sets it again.
    window = testing::windowIn(language);
    makePage(true);
    window->resize(1600, 1000);
    page->resize(1600, 1000);
    testing::drainEvents();
    const auto groups = page->findChildren<SettingsGroup*>();
    ASSERT_FALSE(groups.empty());
    for (const auto* group : groups) {
      // A group may have no title widget, and then there is nothing to measure.
      if (group->titleWidget() == nullptr) continue;
      const auto* title = group->titleWidget()->findChild<QLabel*>();
      ASSERT_NE(title, nullptr);
      const QString text = title->text();
      const QRect box = title->contentsRect();
      ASSERT_TRUE(title->isVisible()) << text.toStdString();
      // Wholly inside its group, and each of its lines within the label's box.
      EXPECT_TRUE(group->rect().contains(QRect(title->mapTo(group, QPoint(0, 0)), title->size()))) << text.toStdString();
      const QFontMetrics metrics(title->font());
      // A wrapped title needs enough height for all its lines, and each single word must fit the
      // width because wrapping at spaces cannot shorten a word. An unwrapped title has to fit as a
      // whole.
      if (title->wordWrap()) {
        EXPECT_GE(title->height(), title->heightForWidth(title->width())) << text.toStdString();
        for (const QString& word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
          EXPECT_LE(metrics.horizontalAdvance(word), box.width()) << word.toStdString();
        }
      } else {
        EXPECT_LE(metrics.horizontalAdvance(text), box.width()) << text.toStdString();
      }
    }
  }
}

TEST_F(DesktopSettingsPageTest, TheShownLanguageOrAChangeInFlightIsIgnored) {
  makePage(false);
  auto same = page->setLanguagePreference(AppLanguagePreference::english);
  EXPECT_TRUE(requested.empty());
  EXPECT_FALSE(page->savingLanguage());

  // The gate is still closed, so this change stays in flight. The French request that follows is
  // dropped and not queued: only German ever reaches the callback, and German is what the page
  // shows at the end.
  auto changing = page->setLanguagePreference(AppLanguagePreference::german);
  EXPECT_TRUE(page->savingLanguage());
  EXPECT_TRUE(page->languageControl()->saving());
  auto second = page->setLanguagePreference(AppLanguagePreference::french);
  EXPECT_EQ(requested, std::vector<AppLanguagePreference>{AppLanguagePreference::german});

  languageGate.complete();
  testing::await(std::move(changing));
  EXPECT_FALSE(page->savingLanguage());
  EXPECT_EQ(page->shownLanguage(), AppLanguagePreference::german);
  const auto changed = logging.recordsOf("settings", "Desktop display language changed.");
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_EQ(changed[0].formattedFields(), "from=en to=de");
}

TEST_F(DesktopSettingsPageTest, AFailedSaveKeepsTheOldLanguageWithTheFailureText) {
  makePage(false);
  refuseLanguage = true;
  // With the gate already open, the change runs to its refusal without a pause. The gate stays
  // open, so the later Dutch change needs no second completion.
  languageGate.complete();
  testing::await(page->setLanguagePreference(AppLanguagePreference::arabic));
  EXPECT_EQ(page->shownLanguage(), AppLanguagePreference::english);
  EXPECT_TRUE(page->languageSaveFailed());
  auto* control = page->languageControl();
  EXPECT_EQ(control->field()->currentIndex(), 1);  // English
  EXPECT_FALSE(control->errorLine()->isHidden());
  EXPECT_EQ(control->errorLine()->text(),
            QStringLiteral("Quorvane couldn’t save this language. Your previous language is unchanged."));
  const auto warnings = logging.recordsOf("settings", "Could not save the desktop display language.");
  ASSERT_EQ(warnings.size(), 1u);
  // The record names the refused language and the error type, while the exception's message stays
  // out of these fields.
  EXPECT_EQ(warnings[0].formattedFields(), "language=ar errorType=runtime_error");

  // The next successful change clears the message.
  refuseLanguage = false;
  testing::await(page->setLanguagePreference(AppLanguagePreference::dutch));
  EXPECT_FALSE(page->languageSaveFailed());
  EXPECT_TRUE(page->languageControl()->errorLine()->isHidden());
  EXPECT_EQ(page->shownLanguage(), AppLanguagePreference::dutch);
}

TEST_F(DesktopSettingsPageTest, AChangeThatEndsAfterThePageWentAwayOnlyLogs) {
  makePage(false);
  auto changing = page->setLanguagePreference(AppLanguagePreference::german);
  // The save is suspended at the gate when the page goes. On resuming, the task must not touch the
  // page, yet the language did change, so the success record is still expected.
  delete page;
  page = nullptr;
  languageGate.complete();
  testing::await(std::move(changing));
  EXPECT_EQ(logging.recordsOf("settings", "Desktop display language changed.").size(), 1u);
}

TEST_F(DesktopSettingsPageTest, TheNavigationRowsOpenTheirSurfaces) {
  makePage(false);
  const std::pair<const char*, DesktopSettingsPage::Surface> rows[] = {
      {"desktop-settings-diagnostic-log-row", DesktopSettingsPage::Surface::diagnosticLog},
      {"desktop-settings-import-defaults-row", DesktopSettingsPage::Surface::importDefaults},
  };
  for (const auto& [name, surface] : rows) {
    // The previous round left a surface open, so each round starts again from the root, where the
    // rows are.
    page->returnToRoot();
    testing::drainEvents();
    QWidget* row = find(name);
    ASSERT_NE(row, nullptr) << name;
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // The key press goes straight to the row, so the test does not depend on which widget has the
    // focus.
    QApplication::sendEvent(row, &press);
    testing::drainEvents();
    EXPECT_EQ(page->surface(), surface) << name;
  }
}

}  // namespace
}  // namespace quorvane::desktop
