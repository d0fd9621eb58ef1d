// Pictures of the day screens over a generated library, one per language: the
// day workspace with its inspector and track card, the narrow day page, the
// day timeline of three sessions with its menu open, the day with its footage
// markers and the delete confirmation naming copied and linked clips. Runs only when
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

#include "core/platform/preferences/preferences_store.h"
#include "desktop/features/session_library/desktop_session_dialogs.h"
#include "desktop/features/session_library/session_day_timeline.h"
#include "desktop/features/session_library/session_day_workspace.h"
#include "desktop/shell/desktop_shell_layout_store.h"
#include "tests/desktop/features/session_cards/session_cards_fixture.h"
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
    s.trackName = "Hillside Raceway";
    s.weatherCondition = i == 1 ? "wet" : "dry";
    if (i == 2) s.notes = "Softer rear bar";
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

// The window in the language and its reading direction, with one column of content.
QVBoxLayout* languageColumn(QWidget& window, const char* language) {
  std::shared_ptr<const l10n::AppLocalizations> texts =
      l10n::lookupAppLocalizations(l10n::LocaleTag::language(language));
  l10n::LocalizationScope::install(&window, texts);
  window.setLayoutDirection(texts->isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
  auto* column = new QVBoxLayout(&window);
  column->setContentsMargins(0, 0, 0, 0);
  return column;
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
    QWidget window;
    auto* column = languageColumn(window, language);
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

// The day level of the generated day at a width, with the circuit's outline on its track card.
// With `footage` the sessions but the selected one answer that they have footage here.
void shootDayLevel(const QString& folder, const char* name, QSize size, bool footage = false) {
  const auto day = generatedDay();
  const auto circuit = session_cards_testing::circuitDay();
  for (const char* language : {"en", "ar"}) {
    QWidget window;
    auto* column = languageColumn(window, language);
    InMemoryPreferencesStore prefs;
    DesktopShellLayoutStore layoutStore(prefs);
    SessionDayLevelInputs in;
    in.group.day = DateTime::local(2026, 6, 8);
    in.group.trackName = "Hillside Raceway";
    in.group.layoutName = "GP";
    in.group.sessions = {day[2], day[1], day[0]};
    in.selectedSessionId = day[1]->id;
    in.onSelectSession = [](const SessionRecordingPtr&) {};
    in.onOpenSession = [](const SessionRecordingPtr&) {};
    in.onBack = [] {};
    in.onImportDayVideos = [] {};
    in.allTimeBestSessionIds = {day[0]->id};
    in.dayOwnsAllTimeBestLap = true;
    Completer<SessionDayTrackOutline> outline;
    outline.complete(session_cards_testing::circuitOutlineRecord(circuit));
    in.trackOutline = outline.future();
    in.layoutStore = &layoutStore;
    if (footage) {
      in.hasLocalVideo = [selected = day[1]->id](const SessionRecordingPtr& s, std::function<void(bool)> answer) {
        answer(s->id != selected);
      };
    }
    column->addWidget(new SessionDayLevelView(in));
    window.resize(size);
    window.move(0, 0);
    window.show();
    waitExposed(window);
    QPixmap shot = window.screen()->grabWindow(window.winId());
    if (shot.isNull()) shot = window.grab();
    const QString path = folder + QStringLiteral("/%1_%2.png").arg(QLatin1String(name), QLatin1String(language));
    ASSERT_TRUE(shot.save(path)) << path.toStdString();
  }
}

TEST(SessionDayScreenshot, WorkspaceWithInspectorAndTheNarrowDayPage) {
  QString folder;
  if (!shotsWanted(&folder)) GTEST_SKIP() << "QUORVANE_SCREENSHOT_DIR not set";
  shootDayLevel(folder, "session_day_workspace", {1240, 760});
  shootDayLevel(folder, "session_day_workspace_stacked", {800, 900});
  shootDayLevel(folder, "session_day_page", {620, 900});
}

TEST(SessionDayScreenshot, FootageMarkersAndTheDeleteConfirmationWithCopiedAndLinkedClips) {
  QString folder;
  if (!shotsWanted(&folder)) GTEST_SKIP() << "QUORVANE_SCREENSHOT_DIR not set";
  shootDayLevel(folder, "session_day_footage", {1240, 760}, true);
  const auto day = generatedDay();
  for (const char* language : {"en", "ar"}) {
    QWidget window;
    languageColumn(window, language);
    window.resize(200, 100);
    DesktopSessionDeleteDialog dialog({2, 1}, *day[1], nullptr, &window);
    dialog.move(0, 0);
    dialog.show();
    waitExposed(dialog);
    QPixmap shot = dialog.screen()->grabWindow(dialog.winId());
    if (shot.isNull()) shot = dialog.grab();
    const QString path = folder + QStringLiteral("/session_delete_footage_%1.png").arg(QLatin1String(language));
    ASSERT_TRUE(shot.save(path)) << path.toStdString();
  }
}

}  // namespace
}  // namespace quorvane::desktop
