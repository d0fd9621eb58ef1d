// Pictures of the day screens over a generated library, one per language: the
// day timeline of three sessions with its menu open. Runs only when
// QUORVANE_SCREENSHOT_DIR names a folder, under a real display:
//   xvfb-run -a -s '-screen 0 1400x1000x24' env QT_QPA_PLATFORM=xcb QUORVANE_SCREENSHOT_DIR=/tmp/shots \
//     build/bin/desktop_tests --gtest_filter='SessionDayScreenshot*'

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

#include "desktop/features/session_library/session_day_timeline.h"
#include "desktop/theme/desktop_motion.h"
#include "desktop/theme/desktop_theme.h"
#include "l10n/app_localizations_lookup.h"
#include "l10n/localization_scope.h"
#include "tests/support/generated_session_library.h"
#include "tests/support/main_loop.h"

namespace quorvane::desktop {
namespace {

// Three sessions of one generated day: morning, midday and afternoon, two cars.
std::vector<SessionRecordingPtr> generatedDay() {
  std::vector<SessionRecordingPtr> day;
  const int hours[] = {9, 11, 14};
  const char* cars[] = {"GT86", "Civic Type R", "GT86"};
  for (int i = 0; i < 3; ++i) {
    auto s = testing::generatedLibrarySession(i, 5 + i);
    s.startedAt = DateTime::local(2026, 6, 8, hours[i], 10 * i + 5);
    s.stoppedAt = s.startedAt.plusMilliseconds(1'500'000 + i * 300'000);
    s.carId = "car-" + std::string(cars[i]);
    s.carName = cars[i];
    day.push_back(std::make_shared<const SessionRecordingSummary>(std::move(s)));
  }
  return day;
}

bool shotsWanted(QString* folder) {
  *folder = qEnvironmentVariable("QUORVANE_SCREENSHOT_DIR");
  if (folder->isEmpty()) return false;
  QDir().mkpath(*folder);
  desktopTheme().applyTo(*qApp);
  setDesktopPrefersReducedMotion(true);
  return true;
}

void waitExposed(QWidget& window) {
  ASSERT_TRUE(
      quorvane::testing::runLoopUntil([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }));
  quorvane::testing::runLoopUntil([] { return false; }, std::chrono::milliseconds(300));
}

TEST(SessionDayScreenshot, TimelineWithItsMenuOpen) {
  QString folder;
  if (!shotsWanted(&folder)) GTEST_SKIP() << "QUORVANE_SCREENSHOT_DIR not set";
  const auto day = generatedDay();
  for (const char* language : {"en", "ar"}) {
    std::shared_ptr<const l10n::AppLocalizations> texts =
        l10n::lookupAppLocalizations(l10n::LocaleTag::language(language));
    QWidget window;
    l10n::LocalizationScope::install(&window, texts);
    window.setLayoutDirection(texts->isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(24, 24, 24, 24);
    auto* timeline = new SessionDayTimeline;
    column->addWidget(timeline);
    column->addStretch();
    const auto* best = bestCountingLap(*day[0]);
    timeline->setInputs({day, day[1]->id, [](const SessionRecordingPtr&) {}, best->durationMs});
    window.resize(900, 360);
    window.move(0, 0);
    window.show();
    waitExposed(window);
    timeline->menuButton()->click();
    quorvane::testing::runLoopUntil([] { return false; }, std::chrono::milliseconds(300));
    QPixmap shot = window.screen()->grabWindow(0, 0, 0, 900, 360);
    if (shot.isNull()) shot = window.grab();
    const QString path = folder + QStringLiteral("/session_day_timeline_%1.png").arg(QLatin1String(language));
    ASSERT_TRUE(shot.save(path)) << path.toStdString();
  }
}

}  // namespace
}  // namespace quorvane::desktop
