// Pictures of the two library tables beside their inspectors over a generated
// library, one per language. Runs only when QUORVANE_SCREENSHOT_DIR names a
// folder, under a real display:
//   xvfb-run -a env QT_QPA_PLATFORM=xcb QUORVANE_SCREENSHOT_DIR=/tmp/shots \
//     build/bin/desktop_tests --gtest_filter='SessionLibraryTablesScreenshot*'

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

#include "desktop/features/session_library/fastest_lap_views.h"
#include "desktop/features/session_library/session_day_views.h"
#include "desktop/theme/desktop_motion.h"
#include "desktop/theme/desktop_theme.h"
#include "desktop/widgets/desktop_inspector_parts.h"
#include "l10n/app_localizations_lookup.h"
#include "l10n/localization_scope.h"
#include "tests/support/fake_track_layout_catalog.h"
#include "tests/support/generated_session_library.h"
#include "tests/support/main_loop.h"

namespace quorvane::desktop {
namespace {

// Cycles of four venues and three cars give twelve pairings, so 120 sessions hold ten of each.
// Weather shares the car's index and so goes with the same car throughout. Session 5, for example,
// gets 5 % 4 = 1, Bay Ring with its GP layout, and 5 % 3 = 2, car-2 in mixed weather.
SessionRecordingListPtr generatedLibrary(int count) {
  auto list = std::make_shared<SessionRecordingList>();
  const char* cars[] = {"GT86", "Civic Type R", "Cayman GT4"};
  const char* weather[] = {"dry", "wet", "mixed"};
  for (int i = 0; i < count; ++i) {
    auto s = testing::generatedLibrarySession(i, 6 + i % 5);
    s.trackName = std::vector<std::string>{"Hillside Raceway", "Bay Ring", "Old Airfield", "Lakeside Park"}[i % 4];
    s.trackId = "track-" + std::to_string(i % 4);
    if (i % 4 == 1) {
      s.layoutId = "gp";
      s.layoutName = "GP";
    }
    s.carId = "car-" + std::to_string(i % 3);
    s.carName = cars[i % 3];
    s.weatherCondition = weather[i % 3];
    s.startedAt = s.startedAt.withFieldsAsLocal();
    list->push_back(std::move(s));
  }
  return list;
}

// The pane starts without a parent; the row layout it is added to hands it to the enclosing
// widget, which then deletes it. The fixed width leaves the remaining space to the table.
QWidget* paneOf(QWidget* content) {
  auto* pane = new DesktopInspectorPane(content);
  pane->setFixedWidth(320);
  return pane;
}

TEST(SessionLibraryTablesScreenshot, TrackDaysAndFastestLapsWithTheirInspectors) {
  const QString folder = qEnvironmentVariable("QUORVANE_SCREENSHOT_DIR");
  // An unset and an empty variable both read as an empty string, and the skip returns before theme
  // or motion settings are touched.
  if (folder.isEmpty()) GTEST_SKIP() << "QUORVANE_SCREENSHOT_DIR not set";
  QDir().mkpath(folder);
  desktopTheme().applyTo(*qApp);
  setDesktopPrefersReducedMotion(true);

  const auto library = generatedLibrary(120);
  auto catalog = std::make_shared<testing::FakeTrackLayoutCatalog>();
  const TrackLayoutBestLaps best(*library, catalog);
  std::set<std::string> bestDays;
  const auto months = groupSessionsByMonth(library, *catalog);
  for (const auto& month : months) {
    for (const auto& group : month.dayVenueGroups) {
      if (best.dayBestIsAllTimeBest(group)) bestDays.insert(group.key());
    }
  }
  const auto rows = sortSessionDayRows(buildSessionDayRows(months, bestDays, ""), {});
  const auto records = sessionTrackRecords(library, best);
  const FastestLapSort lapSort{FastestLapColumn::time, true};

  for (const char* language : {"en", "ar"}) {
    std::shared_ptr<const l10n::AppLocalizations> texts =
        l10n::lookupAppLocalizations(l10n::LocaleTag::language(language));
    QWidget window;
    l10n::LocalizationScope::install(&window, texts);
    window.setLayoutDirection(texts->isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(1);

    auto* days = new QWidget;
    // The column layout already sits on the window, so adding the widget makes it the window's
    // child at once. The inspector built below with it as parent is therefore already under the
    // widget that carries the texts.
    column->addWidget(days, 1);
    auto* daysRow = new QHBoxLayout(days);
    daysRow->setContentsMargins(0, 0, 0, 0);
    auto* dayTable = new SessionDayTable(days);
    daysRow->addWidget(dayTable, 1);
    // Row 2 is also the selected key given to the table further down, so the inspector and the
    // table's selection agree.
    daysRow->addWidget(paneOf(new SessionDayInspector({rows[2], false, [] {}}, days)));


    auto* laps = new QWidget;
    column->addWidget(laps, 1);
    auto* lapsRow = new QHBoxLayout(laps);
    lapsRow->setContentsMargins(0, 0, 0, 0);
    auto* lapTable = new FastestLapsTable(laps);
    lapsRow->addWidget(lapTable, 1);
    const auto entries = buildFastestLapEntries(records, SessionTrackRecordGrouping::track, lapSort);
    // Entry 0 is the first track's heading and its records follow, one per car, so entry 2 is the
    // second record; std::get would throw on a heading. The reference stays valid because entries
    // lives to the end of the loop body.
    const auto& selected = std::get<FastestLapRowEntry>(entries[2]).record;
    lapsRow->addWidget(paneOf(new FastestLapInspector({selected, false, [] {}}, laps)));


    dayTable->setInputs({buildSessionTableEntries(rows), {}, [](SessionTableColumn) {}, rows[2].key(), [](auto&) {},
                         [](auto&) {}, {}, {}});
    lapTable->setInputs({entries, SessionTrackRecordGrouping::track, lapSort, [](FastestLapColumn) {},
                         selected.key(), [](auto&) {}, [](auto&) {}, {}});

    window.resize(1180, 820);
    window.show();
    // The native window exists only after the widget is shown, hence the null check, and a screen
    // grab before exposure could miss its contents.
    ASSERT_TRUE(
        quorvane::testing::runLoopUntil([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }));
    // The condition is never true, so the loop runs for the whole 300 ms to let painting finish,
    // and the false result is ignored.
    quorvane::testing::runLoopUntil([] { return false; }, std::chrono::milliseconds(300));
    QPixmap shot = window.screen()->grabWindow(window.winId());
    // grab() renders the widget itself, for platforms where reading the screen gives nothing.
    if (shot.isNull()) shot = window.grab();
    const QString path = folder + QStringLiteral("/session_library_tables_%1.png").arg(QLatin1String(language));
    ASSERT_TRUE(shot.save(path)) << path.toStdString();
  }
}

}  // namespace
}  // namespace quorvane::desktop
