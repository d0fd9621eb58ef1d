// The language chosen in Settings while a session page with footage is open: the page the driver returns to
// speaks the new language in every tab of its video section (the header, the clip strip, the sync bar, the
// ribbon, Manage) and in the overlay over the stage, without being opened again; the Arabic page runs its clip
// strip from the right. With QUORVANE_SCREENSHOT_DIR set it saves the Japanese page after the switch and the
// Arabic Sync tab. The stage needs OpenGL, so these run under Xvfb (desktop_footage_display_tests):
//   xvfb-run -a -s "-screen 0 1920x1080x24" env QT_QPA_PLATFORM=xcb QUORVANE_SCREENSHOT_DIR=/tmp/shots \
//     build/bin/desktop_tests --gtest_filter='LiveLanguageSwitchApp*'

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>

#include "desktop/app/quorvane_desktop_app.h"
#include "desktop/features/session_video/desktop_session_video_section.h"
#include "desktop/features/session_video/session_video_view_model.h"
#include "desktop/features/settings/desktop_language_preference_control.h"
#include "desktop/features/settings/desktop_settings_page.h"
#include "desktop/shell/desktop_shell.h"
#include "l10n/app_localizations_lookup.h"
#include "l10n/labels/video_overlay_labels.h"
#include "l10n/localization_scope.h"
#include "tests/support/filmed_session_in_app.h"
#include "tests/support/main_loop.h"
#include "tests/support/media_clips.h"
#include "tests/support/opengl_display.h"
#include "tests/support/running_desktop_app.h"
#include "tests/support/shown_widgets.h"
#include "tests/support/untranslated_texts.h"
#include "tests/support/window_shots.h"

namespace quorvane::desktop {
namespace {

using testing::runLoopUntil;
using testing::shown;

class LiveLanguageSwitchApp : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::hasOpenGlDisplay()) GTEST_SKIP() << "needs an X display with OpenGL";
    ASSERT_NO_FATAL_FAILURE(app_.start({1440, 900}));
    ASSERT_NO_FATAL_FAILURE(filmed_.open(app_, clips_));
    ASSERT_TRUE(runLoopUntil([&] { return viewModel()->selectedVideoPath().has_value() && controller()->hasFootage(); }));
  }

  SessionVideoViewModel* viewModel() const { return filmed_.viewModel(); }
  SessionVideoSectionController* controller() const { return filmed_.controller(); }
  QWidget* page() const { return filmed_.page(); }
  DesktopShell& shell() { return *app_.root().shell(); }

  // Chooses the language in Settings as a driver does, then goes back to the open session page.
  void chooseInSettings(const QString& ownName, const std::string& locale) {
    testing::await(shell().selectDestination(DesktopDestination::settings));
    auto* settings = qobject_cast<DesktopSettingsPage*>(shell().page(DesktopDestination::settings));
    ASSERT_NE(settings, nullptr);
    ASSERT_NE(settings->languageControl(), nullptr);
    QComboBox* field = settings->languageControl()->field();
    const int index = field->findText(ownName);
    ASSERT_GE(index, 0) << ownName.toStdString();
    emit field->activated(index);
    ASSERT_TRUE(runLoopUntil([&] {
      return l10n::LocalizationScope::of(&app_.root())->localizations().localeName() == locale;
    }));
    testing::await(shell().selectDestination(DesktopDestination::sessions));
    testing::drainEvents();
  }

  // The texts of the open page still in English, the painted overlay's lap box included.
  void expectTranslated(const QString& language, const char* where) {
    SCOPED_TRACE(where);
    QStringList english;
    runLoopUntil([&] {
      english = testing::untranslatedTextsIn(*page(), language);
      return english.isEmpty();
    }, std::chrono::seconds(5));
    EXPECT_TRUE(english.isEmpty()) << english.join(QStringLiteral(" | ")).toStdString();
  }

  void expectOverlayIn(const std::string& locale) {
    const auto texts = l10n::lookupAppLocalizations(l10n::LocaleTag::language(locale));
    const auto wanted = l10n::buildVideoOverlayLabels(*texts, l10n::VideoOverlayLabelContext::ofSystem());
    ASSERT_TRUE(runLoopUntil([&] { return viewModel()->overlayLabels() && *viewModel()->overlayLabels() == wanted; }))
        << "the overlay's labels are not the " << locale << " ones";
  }

  void shoot(const QString& name) { EXPECT_TRUE(testing::saveSettledWindowShot(app_.view(), name)); }

  testing::RunningDesktopApp app_;
  testing::MediaClips clips_;
  testing::FilmedSessionInApp filmed_;
};

TEST_F(LiveLanguageSwitchApp, EveryTabOfTheOpenSessionPageFollowsALanguageChosenInSettings) {
  ASSERT_TRUE(controller()->selectWorkspaceTab(SessionVideoWorkspaceTab::sync));
  ASSERT_TRUE(runLoopUntil([&] { return shown(page(), QStringLiteral("sync-status-label")) != nullptr; }));

  ASSERT_NO_FATAL_FAILURE(chooseInSettings(QString::fromUtf8("日本語"), "ja"));
  const auto japanese = l10n::lookupAppLocalizations(l10n::LocaleTag::language("ja"));
  ASSERT_TRUE(runLoopUntil([&] { return shown(page(), QStringLiteral("sync-status-label")) != nullptr; }));
  expectTranslated(QStringLiteral("ja"), "sync");
  // The ribbon's title is written in capitals.
  auto* ribbonTitle = shown<QLabel>(page(), QStringLiteral("sync-ribbon-title"));
  ASSERT_NE(ribbonTitle, nullptr);
  EXPECT_EQ(ribbonTitle->text(), QString::fromUtf8(std::string(japanese->videoSyncAlignmentLabel())).toUpper());
  expectOverlayIn("ja");
  shoot(QStringLiteral("session_page_sync_live_switch_ja"));

  ASSERT_TRUE(controller()->selectWorkspaceTab(SessionVideoWorkspaceTab::manage));
  testing::drainEvents();
  expectTranslated(QStringLiteral("ja"), "manage");
  ASSERT_TRUE(controller()->selectWorkspaceTab(SessionVideoWorkspaceTab::view));
  testing::drainEvents();
  expectTranslated(QStringLiteral("ja"), "view");
  shoot(QStringLiteral("session_page_review_live_switch_ja"));

  // Dutch, from Japanese, reaches the same page the same way.
  ASSERT_NO_FATAL_FAILURE(chooseInSettings(QStringLiteral("Nederlands"), "nl"));
  expectTranslated(QStringLiteral("nl"), "view in Dutch");
  expectOverlayIn("nl");
}

// The language switched while the page stays on screen (the root's preference, as a second window or the
// system's locale would change it): the Sync tab on show follows at once.
TEST_F(LiveLanguageSwitchApp, ThePageOnScreenFollowsASwitchWithoutBeingLeft) {
  ASSERT_TRUE(controller()->selectWorkspaceTab(SessionVideoWorkspaceTab::sync));
  ASSERT_TRUE(runLoopUntil([&] { return shown(page(), QStringLiteral("sync-status-label")) != nullptr; }));
  testing::await(app_.root().setLanguagePreference(settings::AppLanguagePreference::japanese));
  testing::drainEvents();
  expectTranslated(QStringLiteral("ja"), "sync, switched on screen");
  expectOverlayIn("ja");
}

// In Arabic the clip strip reads from the right like the page: Video 1 is the rightmost card.
TEST_F(LiveLanguageSwitchApp, InArabicTheClipStripRunsFromTheRight) {
  ASSERT_NO_FATAL_FAILURE(chooseInSettings(QString::fromUtf8("العربية"), "ar"));
  ASSERT_TRUE(controller()->selectWorkspaceTab(SessionVideoWorkspaceTab::sync));
  std::vector<std::string> groups;
  for (const auto& clip : viewModel()->videoSyncClips()) groups.push_back(clip.groupId);
  ASSERT_EQ(groups.size(), 2u);
  QWidget* first = nullptr;
  QWidget* second = nullptr;
  ASSERT_TRUE(runLoopUntil([&] {
    first = shown(page(), QString::fromStdString("sync-clip-card-" + groups[0]));
    second = shown(page(), QString::fromStdString("sync-clip-card-" + groups[1]));
    return first && second;
  }));
  EXPECT_GT(first->mapTo(&app_.view(), QPoint(0, 0)).x(), second->mapTo(&app_.view(), QPoint(0, 0)).x())
      << "the first clip stands left of the second";
  expectTranslated(QStringLiteral("ar"), "sync in Arabic");
  shoot(QStringLiteral("session_page_sync_strip_ar"));
}

}  // namespace
}  // namespace quorvane::desktop
