// The language chosen in Settings while a session page with footage is open: the page the driver returns to
// speaks the new language in every tab of its video section (the header, the clip strip, the sync bar, the
// ribbon, Manage) and in the overlay over the stage, without being opened again; the Arabic page runs its clip
// strip from the right; the tab left for Settings comes back in the new language with its stage's picture.
// With QUORVANE_SCREENSHOT_DIR set it saves Sync, Review and Manage after a switch (Japanese, Arabic, Chinese)
// and the Arabic Sync tab. The stage needs OpenGL, so these run under Xvfb (desktop_footage_display_tests):
//   xvfb-run -a -s "-screen 0 1920x1080x24" env QT_QPA_PLATFORM=xcb QUORVANE_SCREENSHOT_DIR=/tmp/shots \
//     build/bin/desktop_tests --gtest_filter='LiveLanguageSwitchApp*'

#include <gtest/gtest.h>

#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QScreen>
#include <algorithm>

#include "desktop/app/quorvane_desktop_app.h"
#include "desktop/features/session_page/session_detail_page.h"
#include "desktop/features/session_video/desktop_session_video_section.h"
#include "desktop/features/session_video/session_video_view_model.h"
#include "desktop/features/video/desktop_video_surface.h"
#include "desktop/features/settings/desktop_language_preference_control.h"
#include "desktop/features/settings/desktop_settings_page.h"
#include "desktop/shell/desktop_shell.h"
#include "l10n/app_localizations_lookup.h"
#include "l10n/labels/video_overlay_labels.h"
#include "l10n/localization_scope.h"
#include "overlay/previews/session_video_overlay_preview.h"
#include "tests/support/filmed_session_in_app.h"
#include "tests/support/lit_picture.h"
#include "tests/support/main_loop.h"
#include "tests/support/media_clips.h"
#include "tests/support/opengl_display.h"
#include "tests/support/recording_paint_device.h"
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

  // Chooses the language in Settings as a driver does, then goes back to the open session page. With
  // `stayAWhile` the driver lingers in Settings until the page left behind has been rebuilt for the new
  // language, as anyone who reads the new Settings page does.
  void chooseInSettings(const QString& ownName, const std::string& locale, bool stayAWhile = false) {
    const int builds = filmed_.detail()->buildCount();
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
    if (stayAWhile) {
      ASSERT_TRUE(runLoopUntil([&] { return filmed_.detail()->buildCount() > builds; }));
      testing::drainEvents();
    }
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

  // The words the shown stage's overlay paints now, its lap box's among them.
  QStringList paintedOverlayTexts() {
    auto* overlay = shown<video_overlay::SessionVideoOverlayPreview>(page(), QStringLiteral("desktop-session-video-overlay"));
    if (overlay == nullptr || !overlay->frameHolder()->frame()) return {};
    testing::RecordingPaintDevice device(overlay->size());
    overlay->render(&device);
    QStringList texts;
    for (const auto& text : device.texts()) texts << text.text;
    return texts;
  }

  // The overlay over the shown stage paints its lap box in `locale`: the column heads in its words and none of
  // the English ones.
  void expectLapBoxIn(const std::string& locale) {
    const auto context = l10n::VideoOverlayLabelContext::ofSystem();
    const auto wanted = l10n::buildVideoOverlayLabels(*l10n::lookupAppLocalizations(l10n::LocaleTag::language(locale)), context);
    const auto english = l10n::buildVideoOverlayLabels(*l10n::lookupAppLocalizations(l10n::LocaleTag::language("en")), context);
    const auto upper = [](const std::string& text) { return QString::fromStdString(text).toUpper(); };
    const QStringList heads{upper(wanted.lap), upper(wanted.lapTime), upper(wanted.delta)};
    QStringList painted;
    const bool inLanguage = runLoopUntil([&] {
      painted = paintedOverlayTexts();
      // Right-to-left words reach the recorder one text item each, in reading order.
      const QString all = painted.join(QString());
      return std::all_of(heads.begin(), heads.end(), [&](const QString& head) { return all.contains(head); });
    });
    EXPECT_TRUE(inLanguage) << "the lap box does not paint " << heads.join(QStringLiteral(", ")).toStdString()
                            << "; it paints " << painted.join(QStringLiteral(" | ")).toStdString();
    for (const auto& word : {english.lap, english.lapTime, english.delta, english.sessionBest}) {
      EXPECT_FALSE(painted.contains(upper(word))) << "the lap box still paints " << word;
    }
  }

  // The stage of the shown tab shows its clip on screen: the window's picture where its surface lies is not
  // black under the overlay.
  void expectStagePicture() {
    double lit = 0;
    const bool drawn = runLoopUntil([&] {
      lit = 0;
      for (auto* surface : page()->findChildren<DesktopVideoSurface*>()) {
        if (!surface->isVisible() || surface->width() < 100) continue;
        const QPoint at = surface->mapTo(&app_.view(), QPoint(0, 0));
        const QImage seen = app_.view().screen()
                                ->grabWindow(app_.view().winId(), at.x(), at.y(), surface->width(), surface->height())
                                .toImage();
        lit = std::max(lit, testing::litShare(seen));
      }
      return lit > 0.5;
    });
    EXPECT_TRUE(drawn) << "the stage is black (lit share " << lit << ")";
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

// The driver's routes: a tab of the open session page, then Settings, a language, a moment there and back to
// Sessions. The tab that was showing speaks the new language (its texts, the overlay's painted lap box), and its
// stage still shows the clip. Each step starts from the language the last one chose.
TEST_F(LiveLanguageSwitchApp, TheTabLeftForSettingsComesBackInTheChosenLanguageWithItsPicture) {
  const struct {
    SessionVideoWorkspaceTab tab;
    const char* tabName;
    const char* ownName;
    std::string locale;
  } routes[] = {
      {SessionVideoWorkspaceTab::sync, "sync", "日本語", "ja"},
      {SessionVideoWorkspaceTab::view, "review", "العربية", "ar"},
      {SessionVideoWorkspaceTab::manage, "manage", "中文", "zh"},
      {SessionVideoWorkspaceTab::manage, "manage", "日本語", "ja"},
      {SessionVideoWorkspaceTab::sync, "sync", "العربية", "ar"},
      {SessionVideoWorkspaceTab::view, "review", "日本語", "ja"},
      {SessionVideoWorkspaceTab::manage, "manage", "العربية", "ar"},
  };
  for (const auto& route : routes) {
    SCOPED_TRACE(std::string(route.tabName) + " to " + route.locale);
    ASSERT_TRUE(controller()->selectWorkspaceTab(route.tab));
    ASSERT_TRUE(runLoopUntil([&] { return filmed_.detail()->state().currentMode() == route.tab; }));
    testing::drainEvents();
    ASSERT_NO_FATAL_FAILURE(chooseInSettings(QString::fromUtf8(route.ownName), route.locale, true));
    ASSERT_EQ(controller()->mode(), route.tab);
    expectTranslated(QString::fromStdString(route.locale), route.tabName);
    expectLapBoxIn(route.locale);
    expectStagePicture();
    shoot(QStringLiteral("session_page_%1_live_switch_%2")
              .arg(QString::fromLatin1(route.tabName), QString::fromStdString(route.locale)));
  }
}

// The language switched while the page stays on screen (the root's preference, as a second window or the
// system's locale would change it): the tab on show follows at once, its lap box and its picture included.
TEST_F(LiveLanguageSwitchApp, ThePageOnScreenFollowsASwitchWithoutBeingLeft) {
  ASSERT_TRUE(controller()->selectWorkspaceTab(SessionVideoWorkspaceTab::sync));
  ASSERT_TRUE(runLoopUntil([&] { return shown(page(), QStringLiteral("sync-status-label")) != nullptr; }));
  testing::await(app_.root().setLanguagePreference(settings::AppLanguagePreference::japanese));
  testing::drainEvents();
  expectTranslated(QStringLiteral("ja"), "sync, switched on screen");
  expectOverlayIn("ja");
  expectLapBoxIn("ja");
  expectStagePicture();

  const struct {
    SessionVideoWorkspaceTab tab;
    const char* tabName;
    settings::AppLanguagePreference language;
    std::string locale;
  } onScreen[] = {
      {SessionVideoWorkspaceTab::view, "review", settings::AppLanguagePreference::arabic, "ar"},
      {SessionVideoWorkspaceTab::manage, "manage", settings::AppLanguagePreference::chinese, "zh"},
  };
  for (const auto& step : onScreen) {
    SCOPED_TRACE(std::string(step.tabName) + " switched on screen to " + step.locale);
    ASSERT_TRUE(controller()->selectWorkspaceTab(step.tab));
    ASSERT_TRUE(runLoopUntil([&] { return filmed_.detail()->state().currentMode() == step.tab; }));
    testing::drainEvents();
    testing::await(app_.root().setLanguagePreference(step.language));
    testing::drainEvents();
    expectTranslated(QString::fromStdString(step.locale), step.tabName);
    expectLapBoxIn(step.locale);
    expectStagePicture();
  }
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
