// Pictures of the session cards: the day track card in its four states (names shown on the drawn one), the
// lap trend and the track map card, for English and Arabic. It runs only when QUORVANE_SCREENSHOT_DIR names
// a folder, under a real display (Xvfb):
//   xvfb-run -a -s "-screen 0 1600x1000x24" env QT_QPA_PLATFORM=xcb QUORVANE_SCREENSHOT_DIR=/tmp/shots \
//     build/bin/desktop_tests --gtest_filter='SessionCardsScreenshot*'

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QGridLayout>
#include <QScreen>

#include "desktop/features/session_cards/session_day_track_hero.h"
#include "desktop/features/session_cards/session_lap_trend.h"
#include "desktop/features/session_cards/session_track_map_card.h"
#include "desktop/theme/desktop_motion.h"
#include "desktop/theme/desktop_theme.h"
#include "l10n/app_localizations_lookup.h"
#include "l10n/localization_scope.h"
#include "tests/desktop/features/session_cards/session_cards_fixture.h"
#include "tests/support/main_loop.h"

namespace quorvane::desktop {
namespace {

using namespace session_cards_testing;

// Laps follow each other without gaps from 60000 ms, so lap 2 starts at 155400. The flags are set
// by index and must agree with the times: index 5 is the fastest at 90400, and index 6, at 168000,
// is the outlier.
SessionLapTrendRows twelveLaps() {
  auto rows = std::make_shared<std::vector<SessionLapTrendRow>>();
  const std::int64_t times[] = {95400, 92100, 91300, 90900, 91800, 90400, 168000, 90700, 91100, 90600, 91900, 92500};
  std::int64_t start = 60000;
  for (int i = 0; i < 12; ++i) {
    SessionLapTrendRow row;
    row.lap.number = i + 1;
    row.lap.startedAtMs = start;
    row.lap.durationMs = times[i];
    row.lap.endedAtMs = start + times[i];
    row.lap.isBest = i == 5;
    row.isOutlier = i == 6;
    start += times[i];
    rows->push_back(row);
  }
  return rows;
}

TEST(SessionCardsScreenshot, HeroStatesTrendAndMapCard) {
  const QString folder = qEnvironmentVariable("QUORVANE_SCREENSHOT_DIR");
  // Skipping also returns from the test, so an ordinary run changes neither the theme nor the
  // motion setting below.
  if (folder.isEmpty()) GTEST_SKIP() << "QUORVANE_SCREENSHOT_DIR not set";
  QDir().mkpath(folder);
  desktopTheme().applyTo(*qApp);
  setDesktopPrefersReducedMotion(true);
  const auto day = circuitDay();

  for (const char* language : {"en", "ar"}) {
    std::shared_ptr<const l10n::AppLocalizations> texts = l10n::lookupAppLocalizations(l10n::LocaleTag::language(language));
    QWidget window;
    // Installed before any card is created, so the cards find the right language in their window
    // from the start.
    l10n::LocalizationScope::install(&window, texts);
    window.setLayoutDirection(texts->isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
    auto* grid = new QGridLayout(&window);
    grid->setContentsMargins(16, 16, 16, 16);
    grid->setSpacing(16);

    // Left uncompleted on purpose: its future keeps the first card in the loading state for the
    // picture.
    Completer<SessionDayTrackOutline> loading;
    Completer<SessionDayTrackOutline> failed;
    failed.fail(std::make_exception_ptr(std::runtime_error("gps")));
    Completer<SessionDayTrackOutline> drawn;
    drawn.complete(circuitOutlineRecord(day));
    std::vector<SessionDayTrackHero*> heroes;
    for (int i = 0; i < 4; ++i) {
      auto* hero = new SessionDayTrackHero(&window);
      hero->setFixedSize(400, 176);
      // Fills two rows of two, so card 3, the drawn one, lands in row 1, column 1; the trend and
      // the map card go in row 2.
      grid->addWidget(hero, i / 2, i % 2);
      heroes.push_back(hero);
    }
    heroes[0]->setTrackOutline(loading.future());
    heroes[1]->setTrackOutline(failed.future());
    // No future at all is a state of its own, apart from one that is pending or has failed.
    heroes[2]->setTrackOutline(std::nullopt);
    heroes[3]->setTrackOutline(drawn.future());

    auto* trend = new SessionLapTrend(&window);
    trend->setRows(twelveLaps());
    // The key is the lap number, a dash and the lap's start, here "9-870600": 60000 plus the eight
    // laps before it. Rebuilding the rows is harmless because they come out the same each time.
    trend->setSelectedLapKey("9-" + std::to_string((*twelveLaps())[8].lap.startedAtMs));
    trend->setChartHeight(120);
    grid->addWidget(trend, 2, 0);

    auto* card = new SessionTrackMapCard(&window);
    card->setFixedHeight(260);
    card->setSession(QStringLiteral("Synthetic Ring"), day.drive.rows(), day.drive.durationMs(), std::nullopt);
    grid->addWidget(card, 2, 1);

    window.resize(864, 700);
    window.show();
    // The condition is never true, so this simply runs the event loop for the whole 200 ms, giving
    // the window time to appear and the completed futures time to reach their cards.
    testing::runLoopUntil([] { return false; }, std::chrono::milliseconds(200));
    // The result of findChild is used unchecked, so the drawn card must have its names button by
    // now. The second wait lets the names be painted before the picture is taken.
    heroes[3]->findChild<QAbstractButton*>(QStringLiteral("session-day-track-hero-corner-names"))->click();
    testing::runLoopUntil([] { return false; }, std::chrono::milliseconds(300));
    QPixmap shot = window.screen()->grabWindow(window.winId());
    // Reading from the screen can give a null pixmap on platforms that do not allow it; the window
    // then renders itself into one.
    if (shot.isNull()) shot = window.grab();
    const QString path = folder + QStringLiteral("/session_cards_%1.png").arg(QString::fromLatin1(language));
    // A failed save ends the test here, so the remaining language is not attempted.
    ASSERT_TRUE(shot.save(path)) << path.toStdString();
  }
}

}  // namespace
}  // namespace quorvane::desktop
