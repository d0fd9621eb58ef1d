#include "desktop/features/video/video_paused_play_button.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QMouseEvent>
#include <QTest>

#include "l10n/app_localizations_lookup.h"
#include "l10n/localization_scope.h"

namespace quorvane::desktop {
namespace {

TEST(VideoPausedPlayButtonTest, DiameterFollowsTheShorterSideWithinBounds) {
  struct Case {
    QSizeF size;
    double diameter;
  };
  const Case cases[] = {{{100, 60}, 32}, {{150, 200}, 45}, {{400, 300}, 64}, {{0, 0}, 32}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(VideoPausedPlayButton::diameterFor(c.size), c.diameter);
}

TEST(VideoPausedPlayButtonTest, PressesOnTheDiscOnlyWhileShown) {
  int presses = 0;
  QWidget window;
  l10n::LocalizationScope::install(&window, l10n::lookupAppLocalizations(l10n::LocaleTag::language("en")));
  VideoPausedPlayButton button([&] { ++presses; }, false, &window);
  button.resize(200, 200);
  window.show();
  QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(100, 100));  // the disc's centre
  EXPECT_EQ(presses, 1);
  QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(5, 5));  // outside the 60 px disc
  EXPECT_EQ(presses, 1);
  button.setButtonVisible(false);
  QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(100, 100));
  EXPECT_EQ(presses, 1);
}

TEST(VideoPausedPlayButtonTest, SaysPlayOrPauseInTheWindowsLanguage) {
  QWidget window;
  auto* scope =
      l10n::LocalizationScope::install(&window, l10n::lookupAppLocalizations(l10n::LocaleTag::language("en")));
  auto* button = new VideoPausedPlayButton({}, false, &window);
  EXPECT_EQ(button->toolTip(), QStringLiteral("Play"));
  EXPECT_EQ(button->accessibleName(), QStringLiteral("Play"));
  button->setPlaying(true);
  EXPECT_EQ(button->toolTip(), QStringLiteral("Pause"));
  scope->setLocalizations(l10n::lookupAppLocalizations(l10n::LocaleTag::language("es")));
  EXPECT_EQ(button->toolTip(), QStringLiteral("Pausa"));
}

// Not a check: pictures of the button for a person to look at, taken when QUORVANE_SCREENSHOT_DIR names
// a folder.
TEST(VideoPausedPlayButtonTest, Pictures) {
  const QString folder = qEnvironmentVariable("QUORVANE_SCREENSHOT_DIR");
  if (folder.isEmpty()) GTEST_SKIP() << "QUORVANE_SCREENSHOT_DIR not set";
  QDir().mkpath(folder);
  for (const bool playing : {false, true}) {
    QWidget area;
    area.setStyleSheet(QStringLiteral("background: #8a9bb0"));
    area.resize(240, 160);
    VideoPausedPlayButton button({}, playing, &area);
    button.resize(area.size());
    area.show();
    const QString path = folder + (playing ? QStringLiteral("/video_pause_button.png") : QStringLiteral("/video_play_button.png"));
    ASSERT_TRUE(area.grab().save(path));
  }
}

}  // namespace
}  // namespace quorvane::desktop
