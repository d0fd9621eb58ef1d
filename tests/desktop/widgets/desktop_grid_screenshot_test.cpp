// A small harness that shows a track-day grid beside its inspector and saves a
// picture of it for each language it is given. It runs only when
// QUORVANE_SCREENSHOT_DIR names a folder, under a real display (Xvfb):
//   xvfb-run -a env QT_QPA_PLATFORM=xcb QUORVANE_SCREENSHOT_DIR=/tmp/shots \
//     build/bin/desktop_tests --gtest_filter='DesktopGridScreenshot*'

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

#include "core/platform/preferences/preferences_store.h"
#include "desktop/shell/desktop_shell_layout_store.h"
#include "desktop/shell/desktop_workbench.h"
#include "desktop/theme/desktop_motion.h"
#include "desktop/theme/desktop_theme.h"
#include "desktop/widgets/desktop_inspector_parts.h"
#include "l10n/app_localizations_lookup.h"
#include "l10n/localization_scope.h"
#include "tests/desktop/widgets/desktop_grid_fixture.h"
#include "tests/support/main_loop.h"

namespace quorvane::desktop {
namespace {

using testing::DayColumn;
using testing::TrackDay;

// The length goes along with the pointer because a string_view need not end in a null byte.
QString str(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// Builds the inspector column from the widgets a real inspector uses, with callbacks that do
// nothing. The result has no parent, so the caller must hand it on; the test passes it to the
// workbench. The layouts make the inner widgets children of content, so they go when it goes.
QWidget* inspectorFor(const TrackDay& day, const l10n::AppLocalizations& t) {
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(20, 20, 20, 20);
  column->setSpacing(12);
  // The date and time are fixed text, not taken from the day, so they stay the same whichever day
  // is selected.
  column->addWidget(new DesktopInspectorTitle(day.track, QStringLiteral("2026-06-14 · 09:12"), nullptr,
                                              QStringLiteral("inspector-title")));
  auto* fields = new QWidget;
  auto* fieldColumn = new QVBoxLayout(fields);
  fieldColumn->setContentsMargins(0, 4, 0, 0);
  fieldColumn->setSpacing(8);
  fieldColumn->addWidget(new DesktopInspectorField({str(t.desktopColumnTrack()), day.track}));
  fieldColumn->addWidget(new DesktopInspectorField(
      {str(t.desktopColumnSessions()), QString::number(day.sessions), std::nullopt, {}, true}));
  // A day may have no best lap; the optional is read only when it is set, and a dash stands in
  // otherwise.
  fieldColumn->addWidget(new DesktopInspectorField({str(t.desktopColumnBestLap()),
                                                    day.bestLap ? testing::lapText(*day.bestLap) : QStringLiteral("–"),
                                                    desktopTheme().colors().primary, QStringLiteral("s"), true}));
  // One section open with the fields in it and one closed with an empty widget, so a picture shows
  // both states.
  column->addWidget(new DesktopInspectorSection(
      {str(t.desktopColumnSessions()), true, [] {}, fields, new QLabel(QString::number(day.sessions)), {}, true}));
  column->addWidget(
      new DesktopInspectorSection({str(t.desktopColumnLap()), false, [] {}, new QWidget, nullptr, {}, true}));
  column->addWidget(new DesktopInspectorRule);
  column->addWidget(new DesktopInspectorActions(
      {new DesktopWorkbenchCommand({str(t.desktopOpen()), DesktopIconName::chevronRight, [] {}, {}, true}),
       new DesktopWorkbenchCommand({str(t.deleteAction()), DesktopIconName::error, [] {}, {}, false})}));
  // The stretch takes the spare height and keeps the parts together at the top.
  column->addStretch(1);
  return content;
}

// Makes one picture for each language and checks only that the window appeared and the file was
// written; nothing is compared with an earlier picture. A failed assertion ends the test, so the
// languages after it get no picture.
TEST(DesktopGridScreenshot, TrackDaysBesideTheirInspector) {
  const QString folder = qEnvironmentVariable("QUORVANE_SCREENSHOT_DIR");
  // An unset variable and an empty one both read as empty. The skip returns here, before a folder
  // is made or the application's theme is changed.
  if (folder.isEmpty()) GTEST_SKIP() << "QUORVANE_SCREENSHOT_DIR not set";
  // Creates missing parent folders too and is content if the folder exists. The result is not
  // checked here; a folder that can't be made shows up when the picture is saved.
  QDir().mkpath(folder);
  desktopTheme().applyTo(*qApp);
  // Set before the first widget is built, so that the picture does not catch an animation halfway.
  setDesktopPrefersReducedMotion(true);

  // One language read left to right and one read right to left, so the mirrored layout is pictured
  // as well.
  for (const char* language : {"en", "ar"}) {
    std::shared_ptr<const l10n::AppLocalizations> texts =
        l10n::lookupAppLocalizations(l10n::LocaleTag::language(language));
    // The header's "240 · 2026" is written by hand; change it together with this count.
    const auto days = testing::makeTrackDays(240, {"Hillside Raceway", "Bay Ring", "Old Airfield"});
    const DesktopGridSort<DayColumn> sort{DayColumn::best, true};
    // The sixth day as generated, which need not be the sixth row shown, since the entries are
    // sorted and grouped below. It refers into days, so days must stay alive and unchanged.
    const TrackDay& selected = days[5];

    auto* grid = new DesktopDataGrid;
    DesktopGridInputs<DayColumn, TrackDay> in;
    in.identifier = QStringLiteral("days");
    in.columnName = testing::dayColumnName;
    in.columns = testing::dayColumns(
        {str(texts->desktopColumnTrack()), str(texts->desktopColumnSessions()), str(texts->desktopColumnBestLap())});
    // The grouping and the grid get the same sort, so the order of the rows agrees with the sort
    // the grid is told about.
    in.entries = testing::groupByMonth(days, sort);
    in.rowId = [](const TrackDay& d) { return d.id; };
    in.sort = sort;
    in.onSort = [](DayColumn) {};
    in.selectedId = selected.id;
    in.onSelect = [](const TrackDay&) {};
    in.onOpen = [](const TrackDay&) {};
    in.disclosureTooltip = str(texts->desktopOpen());
    in.compactWidth = 520;
    configureDesktopGrid(*grid, std::move(in));

    // Preferences in memory keep saved layouts on the machine out of the picture. The workbench
    // gets a pointer to the store, so both are declared before the window and destroyed after it.
    InMemoryPreferencesStore prefs;
    DesktopShellLayoutStore store(prefs);
    DesktopWorkbench::Parts parts;
    parts.header = new DesktopWorkbenchHeader(str(texts->navSessions()), QStringLiteral("240 · 2026"));
    parts.body = grid;
    parts.inspector = inspectorFor(selected, *texts);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Quorvane"));
    l10n::LocalizationScope::install(&window, texts);
    window.setLayoutDirection(texts->isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new DesktopWorkbench(parts, &store));
    window.resize(1180, 720);
    window.show();
    // The native handle is null until the window is created, hence the first half of the
    // condition. Reading the screen sooner could catch a window that is not there yet.
    ASSERT_TRUE(
        quorvane::testing::runLoopUntil([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }));
    // The condition is never true, so this simply runs the loop for 300 ms and lets layout and
    // painting settle; an exposed window may still be unpainted.
    quorvane::testing::runLoopUntil([] { return false; }, std::chrono::milliseconds(300));

    // Reads the pixels from the screen. Where the platform does not allow that the pixmap is null,
    // and the widget draws itself into one instead.
    QPixmap shot = window.screen()->grabWindow(window.winId());
    if (shot.isNull()) shot = window.grab();
    const QString path = folder + QStringLiteral("/desktop_grid_%1.png").arg(QLatin1String(language));
    ASSERT_TRUE(shot.save(path)) << path.toStdString();
  }
}

}  // namespace
}  // namespace quorvane::desktop
