/*
 * Drives the day workspace and the day level view as real widgets in a shown window, then reads
 * back cells, labels, icons and recorded choices. DayWindow holds the inputs and plays the part of
 * the surrounding page: a selection is recorded, written into the inputs and pushed back through
 * setInputs. Tests adjust the inputs before the widget is created and use setInputs for later
 * changes. Events are drained after showing or resizing, because the layout has to settle before
 * anything is read.
 */
#include "desktop/features/session_library/session_day_workspace.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>
#include <map>
#include <optional>

#include "core/platform/preferences/preferences_store.h"
#include "desktop/shell/desktop_shell_layout_store.h"
#include "desktop/shell/desktop_workbench.h"
#include "desktop/theme/desktop_lap_time_accents.h"
#include "desktop/theme/desktop_motion.h"
#include "desktop/theme/desktop_theme.h"
#include "desktop/widgets/desktop_data_grid.h"
#include "desktop/widgets/desktop_inspector_parts.h"
#include "l10n/app_localizations_lookup.h"
#include "l10n/localization_scope.h"
#include "tests/desktop/features/session_library/library_table_sessions.h"
#include "tests/support/main_loop.h"

namespace quorvane::desktop {
namespace {

using testing::TableSession;

// A day level in an English window that records every choice.
struct DayWindow {
  explicit DayWindow(const std::vector<TableSession>& sessions, std::string selected = {}) {
    // This setting is shared beyond the window, so the destructor turns it off again.
    setDesktopPrefersReducedMotion(true);
    // Installed before any child exists, since the tests compare English text such as "Wet" and "2
    // cars".
    l10n::LocalizationScope::install(&window, l10n::lookupAppLocalizations(l10n::LocaleTag::language("en")));
    // Constructing the layout with the window as parent also installs it, which is why
    // window.layout() can be used right away.
    new QVBoxLayout(&window);
    // Without margins the child is as wide as the window, so the widths given in the tests are the
    // widths the view sees.
    window.layout()->setContentsMargins(0, 0, 0, 0);
    in.group = testing::tableDayGroup(sessions);
    in.selectedSessionId = std::move(selected);
    // As the sessions page does: the chosen session comes back as the selection.
    in.onSelectSession = [this](const SessionRecordingPtr& s) {
      selected_.push_back(s->id);
      in.selectedSessionId = s->id;
      // Null until workspace() has run. Tests that build a SessionDayLevelView themselves never
      // set it, and a selection is then just stored in the inputs.
      if (shown) shown->setInputs(in);
    };
    in.onOpenSession = [this](const SessionRecordingPtr& s) { opened.push_back(s->id); };
    in.onBack = [] {};
    in.layoutStore = &layoutStore;
  }
  ~DayWindow() { setDesktopPrefersReducedMotion(false); }
  DesktopSessionDayWorkspace* workspace(QSize size = {1200, 700}) {
    // The window is the parent and owns the widget; the returned pointer is valid as long as the
    // window keeps it.
    auto* w = shown = new DesktopSessionDayWorkspace(in, &window);
    window.layout()->addWidget(w);
    window.resize(size);
    window.show();
    testing::drainEvents();
    return w;
  }
  void key(DesktopSessionDayWorkspace* w, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    // sendEvent delivers straight to the table before returning, so neither keyboard focus nor a
    // drained event queue is needed.
    QApplication::sendEvent(w->grid()->table(), &press);
  }
  QWidget window;
  InMemoryPreferencesStore prefs;
  // Built from prefs, which must therefore be declared before it.
  DesktopShellLayoutStore layoutStore{prefs};
  SessionDayLevelInputs in;
  DesktopSessionDayWorkspace* shown = nullptr;
  std::vector<std::string> selected_;
  std::vector<std::string> opened;
};

std::vector<std::string> ids(const std::vector<SessionRecordingPtr>& sessions) {
  std::vector<std::string> out;
  for (const auto& s : sessions) out.push_back(s->id);
  return out;
}

TEST(DesktopSessionDayWorkspace, TableCellsMarksAndSorting) {
  DayWindow w({{.id = "noon", .hour = 12, .timedLapsMs = {61'000, 0}, .weather = "wet", .notes = "tyres"},
               {.id = "ten", .hour = 10, .timedLapsMs = {61'000, 62'000}},
               {.id = "nine", .hour = 9}});
  w.in.allTimeBestSessionIds = {};
  auto* ws = w.workspace();
  auto* grid = ws->grid();
  const auto& config = grid->config();
  ASSERT_EQ(config.columns.size(), 5u);
  EXPECT_EQ(ids(ws->sortedSessions()), (std::vector<std::string>{"noon", "ten", "nine"}));
  // Rows count in the current sort order, so the same row number can mean another session after a
  // header press.
  const auto cell = [&](int row, int column) { return config.columns[static_cast<std::size_t>(column)].cell(row); };
  // The table row sets just the hour; the five minutes come from the shared session helper.
  EXPECT_EQ(cell(0, 0).text, "12:05");
  EXPECT_FALSE(cell(0, 0).icon.isNull()) << "notes marker";
  EXPECT_TRUE(cell(1, 0).icon.isNull());
  EXPECT_EQ(cell(0, 2).text, "1") << "a zero-length lap is not a timed lap here";
  EXPECT_EQ(cell(0, 3).text, "Wet");
  EXPECT_EQ(cell(2, 2).text, "0");
  EXPECT_EQ(cell(2, 4).text, QString::fromUtf8("\u2014"));
  EXPECT_EQ(cell(2, 4).color, desktopTheme().colors().mutedText);
  // The group's best lap is the zero-length one of "noon" (the fastest counting lap).
  EXPECT_EQ(cell(0, 4).color, kDayBestAccent);
  // No colour means the cell keeps the grid's normal text colour.
  EXPECT_FALSE(cell(1, 4).color) << "an equal or slower time is not the day's lap";
  EXPECT_EQ(config.rowHeight, 34);
  EXPECT_EQ(config.headerHeight, 28);
  EXPECT_EQ(config.trailingWidth, 104);
  EXPECT_EQ(config.selectedId, "noon") << "no selection given: the newest session";
  EXPECT_FALSE(config.onSelect) << "a click opens the row";

  // Header presses: time flips to oldest first; best lap then sorts fastest first, without a lap last.
  config.onSort(0);
  // The table starts at newest first, so the first press on the time column reverses it.
  EXPECT_EQ(ids(ws->sortedSessions()), (std::vector<std::string>{"nine", "ten", "noon"}));
  grid->config().onSort(4);
  EXPECT_EQ(ids(ws->sortedSessions()), (std::vector<std::string>{"noon", "ten", "nine"}));
  // The second press reverses the timed sessions: 61'000 of "ten" now precedes the 0 of "noon".
  // "nine" has no lap and stays last in both directions.
  grid->config().onSort(4);
  EXPECT_EQ(ids(ws->sortedSessions()), (std::vector<std::string>{"ten", "noon", "nine"}));
  EXPECT_EQ(grid->config().sortColumn, 4);
  EXPECT_FALSE(grid->config().sortAscending);

  // A click on a row and the Open cell both open.
  grid->openEntry(1);
  // Row 1 is "noon" because the table is still sorted by best lap, slowest first; "ten" holds row
  // 0.
  EXPECT_EQ(w.opened, (std::vector<std::string>{"noon"}));
  auto* open = qobject_cast<QPushButton*>(grid->trailingWidget(0));
  ASSERT_NE(open, nullptr);
  EXPECT_EQ(open->width(), 104);
  open->click();
  EXPECT_EQ(w.opened.back(), "ten");
}

TEST(DesktopSessionDayWorkspace, FootageMarkerWaitsForItsAnswer) {
  DayWindow w({{.id = "a", .hour = 12}, {.id = "b", .hour = 10, .notes = "wet line"}});
  std::map<std::string, std::function<void(bool)>> pending;
  int asked = 0;
  w.in.hasLocalVideo = [&](const SessionRecordingPtr& s, std::function<void(bool)> answer) {
    ++asked;
    // Keeping the answer instead of calling it leaves the question open until the test decides, as
    // a slow lookup would.
    pending[s->id] = std::move(answer);
  };
  auto* ws = w.workspace();
  // Icons have no equality of their own, so they are compared as rendered pixels. The config is
  // read again on each call to pick up changed markers.
  const auto icon = [&](int row) { return ws->grid()->config().columns[0].cell(row).icon.pixmap(16).toImage(); };
  // Taken before any answer arrives, as the reference picture of the notes marker.
  const auto notes = icon(1);
  EXPECT_EQ(ws->grid()->config().columns[0].cell(0).icon.isNull(), true) << "nothing while waiting";
  pending["a"](true);
  pending["b"](false);
  // No events are drained after the answers, so the marker has to be in place as soon as the
  // callback returns.
  EXPECT_FALSE(ws->grid()->config().columns[0].cell(0).icon.isNull());
  EXPECT_NE(icon(0), notes) << "the footage marker, not the notes one";
  EXPECT_EQ(icon(1), notes) << "a no leaves the notes marker";
  // New inputs with the same sessions must reuse the known answers and not start another lookup.
  ws->setInputs(w.in);
  EXPECT_EQ(asked, 2) << "each session is asked once";
}

TEST(DesktopSessionDayWorkspace, AllTimeBestWinsAndCompactHidesWeather) {
  DayWindow w({{.id = "a", .hour = 12, .timedLapsMs = {60'000}}, {.id = "b", .hour = 10, .timedLapsMs = {61'000}}});
  // "a" is also the day's best with 60'000, yet it must show the all-time colour. "b" gets that
  // colour without being the day's best.
  w.in.allTimeBestSessionIds = {"a", "b"};
  auto* ws = w.workspace({600, 700});
  // Best lap is still column 4 here: the narrow grid hides weather when drawing but keeps its
  // entry in the config, so column indexes do not shift.
  const auto& config = ws->grid()->config();
  EXPECT_EQ(config.columns[4].cell(0).color, kAllTimeBestAccent);
  EXPECT_EQ(config.columns[4].cell(1).color, kAllTimeBestAccent);
  EXPECT_TRUE(ws->grid()->isCompact());
}

TEST(DesktopSessionDayWorkspace, KeysMoveTheSelectionAndEnterOpens) {
  // Rows run c, b, a, so the selection starts on the last row.
  DayWindow w({{.id = "c", .hour = 12}, {.id = "b", .hour = 11}, {.id = "a", .hour = 10}}, "a");
  auto* ws = w.workspace();
  w.key(ws, Qt::Key_Down);  // the last row stays the last
  w.key(ws, Qt::Key_Return);
  w.key(ws, Qt::Key_Home);
  w.key(ws, Qt::Key_Up);
  w.key(ws, Qt::Key_Down);
  w.key(ws, Qt::Key_Return);
  // A key that cannot move still reports the current session. Down on the last row gives "a", Home
  // gives "c", Up on the first row gives "c" again, and Down gives "b". Return opens the selected
  // session without reporting a selection.
  EXPECT_EQ(w.selected_, (std::vector<std::string>{"a", "c", "c", "b"}));
  EXPECT_EQ(w.opened, (std::vector<std::string>{"a", "b"}));

  // A selection no longer on the day falls back to the first session.
  auto in = w.in;
  in.selectedSessionId = "deleted";
  ws->setInputs(in);
  EXPECT_EQ(ws->selectedSession()->id, "c");
  // The grid highlight and the inspector's session must fall back together, or Enter would act on
  // a row other than the marked one.
  EXPECT_EQ(ws->grid()->config().selectedId, "c");

  DayWindow one({{.id = "only", .hour = 9}}, "only");
  auto* single = one.workspace();
  one.key(single, Qt::Key_End);
  // With a single row, End has nowhere to go but still reports that row.
  EXPECT_EQ(one.selected_, (std::vector<std::string>{"only"}));
}

TEST(DesktopSessionDayWorkspace, InspectorFactsAndTheSelectedSession) {
  DayWindow w({{.id = "b", .hour = 14, .timedLapsMs = {62'000}, .carId = "x", .carName = "Miata"},
               {.id = "a", .hour = 9, .timedLapsMs = {61'500, 0}, .carId = "y", .carName = "Miata"}},
              "b");
  auto* ws = w.workspace();
  auto* side = ws->findChild<QWidget*>("session-day-workspace-inspector-side");
  ASSERT_NE(side, nullptr);
  const auto title = side->findChild<DesktopInspectorTitle*>();
  EXPECT_EQ(title->subtitleLabel()->text(), "2 cars") << "two car ids with one name";
  QStringList values;
  // The values are gathered in the order of the widget tree, so the expected list depends on the
  // order in which the fields are added.
  for (auto* field : side->findChildren<DesktopInspectorField*>()) values << field->valueText()->text();
  // Day facts (sessions, total laps, time on track, best lap, cars), then the session's four fields.
  // The day's fastest counting lap is the zero-length one: a zero duration still counts as a time.
  EXPECT_EQ(values, (QStringList{"2", "3", "02:03", "0:00.00", "2", "Miata", "Dry", "1", "1:02.00"}));
}

TEST(DesktopSessionDayWorkspace, CommandsFollowTheirServices) {
  DayWindow w({{.id = "a"}});
  int imports = 0;
  // The import callback is the one service supplied; the export commands have none and must not be
  // created at all.
  w.in.onImportDayVideos = [&] { ++imports; };
  w.in.dayImportBusy = true;
  auto* ws = w.workspace();
  auto* import = ws->findChild<DesktopWorkbenchCommand*>("session-day-import-videos");
  ASSERT_NE(import, nullptr);
  EXPECT_TRUE(import->isBusy());
  EXPECT_EQ(ws->findChild<DesktopWorkbenchCommand*>("session-day-export-videos"), nullptr);
  EXPECT_EQ(ws->findChild<DesktopWorkbenchCommand*>("session-day-export-data"), nullptr);
  import->click();
  // A busy command swallows the click.
  EXPECT_EQ(imports, 0);
  auto in = w.in;
  in.dayImportBusy = false;
  ws->setInputs(in);
  // The pointer found earlier is used again, so setInputs has to update the command in place and
  // not replace it.
  EXPECT_FALSE(import->isBusy());
  import->click();
  EXPECT_EQ(imports, 1);
}

// Whether the chevron drawn on a button points left: its tip (the ink of the middle row) lies left of its arms
// (the ink of the top row).
bool chevronPointsLeft(const QAbstractButton& button) {
  const QImage image = button.icon().pixmap(QSize(32, 32)).toImage().convertToFormat(QImage::Format_ARGB32);
  // Gives the mean x of a row's solid pixels, or nothing for a blank row. Faint edge pixels up to
  // alpha 128 are ignored so that smoothing does not shift the result.
  const auto inkX = [&](int y) {
    double sum = 0;
    int count = 0;
    for (int x = 0; x < image.width(); ++x) {
      if (qAlpha(image.pixel(x, y)) > 128) {
        sum += x;
        ++count;
      }
    }
    return count > 0 ? std::optional<double>(sum / count) : std::nullopt;
  };
  std::optional<double> arms;
  int top = 0;
  // The loop steps once more after finding ink, so top ends one row below the first inked row.
  // With ink in rows 8 to 24, top is 9, bottom is 24, and the middle row is 33 / 2 = 16.
  for (; top < image.height() && !arms; ++top) arms = inkX(top);
  int bottom = image.height() - 1;
  while (bottom > top && !inkX(bottom)) --bottom;
  const auto tip = inkX((top + bottom) / 2);
  // A blank icon would otherwise return false and pass for a chevron pointing right.
  EXPECT_TRUE(arms && tip) << "no chevron drawn";
  return arms && tip && *tip < *arms;
}

// "Open" points the way the page reads: right in English, left in Arabic; on the row, in the inspector and on
// the narrow day page alike.
TEST(DesktopSessionDayWorkspace, OpenChevronsPointTheWayThePageReads) {
  for (const auto direction : {Qt::LeftToRight, Qt::RightToLeft}) {
    const bool rtl = direction == Qt::RightToLeft;
    SCOPED_TRACE(rtl ? "right to left" : "left to right");
    DayWindow w({{.id = "b", .hour = 14, .timedLapsMs = {62'000}}, {.id = "a", .hour = 9, .timedLapsMs = {61'000}}},
                "b");
    // Set on the window before the workspace exists; the children inherit it.
    w.window.setLayoutDirection(direction);
    auto* ws = w.workspace();
    // The first name is the button on the row of "a", which is not the selected session; the
    // second is the one in the inspector.
    for (const char* key : {"session-day-workspace-open-a", "session-day-workspace-open-side"}) {
      auto* open = ws->findChild<QAbstractButton*>(QString::fromLatin1(key));
      ASSERT_NE(open, nullptr) << key;
      EXPECT_EQ(chevronPointsLeft(*open), rtl) << key;
    }
    // A live switch of direction turns the chevrons with it.
    w.window.setLayoutDirection(rtl ? Qt::LeftToRight : Qt::RightToLeft);
    testing::drainEvents();
    for (const char* key : {"session-day-workspace-open-a", "session-day-workspace-open-side"}) {
      // The buttons are looked up again after the switch, so the check holds whether they were
      // updated or rebuilt.
      EXPECT_EQ(chevronPointsLeft(*ws->findChild<QAbstractButton*>(QString::fromLatin1(key))), !rtl) << key;
    }
  }
  for (const auto direction : {Qt::LeftToRight, Qt::RightToLeft}) {
    const bool rtl = direction == Qt::RightToLeft;
    DayWindow w({{.id = "a", .hour = 9, .timedLapsMs = {61'000}}});
    w.window.setLayoutDirection(direction);
    auto* view = new SessionDayLevelView(w.in, &w.window);
    w.window.layout()->addWidget(view);
    // 700 is below the 760 limit, so the view shows the narrow day page and not the workspace.
    w.window.resize(700, 700);
    w.window.show();
    testing::drainEvents();
    ASSERT_NE(view->dayPage(), nullptr);
    auto* open = view->dayPage()->findChild<QAbstractButton*>("session-day-page-open-a");
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(chevronPointsLeft(*open), rtl) << (rtl ? "right to left" : "left to right");
  }
}

TEST(SessionDayLevelView, WorkspaceFromSevenHundredSixtyLogicalPixelsElseTheDayPage) {
  DayWindow w({{.id = "b", .hour = 14, .timedLapsMs = {62'000}}, {.id = "a", .hour = 9}});
  auto* view = new SessionDayLevelView(w.in, &w.window);
  w.window.layout()->addWidget(view);
  w.window.resize(1400, 700);
  w.window.show();
  testing::drainEvents();
  // The view holds one of the two layouts at a time, and the accessor of the other returns null.
  EXPECT_NE(view->workspace(), nullptr);
  EXPECT_EQ(view->dayPage(), nullptr);

  // At scale 2 the 1399 pixels count as 699.5, below 760, so the view must swap the workspace for
  // the day page.
  DesktopTheme::setSystemTextScale(2);
  w.window.resize(1399, 700);  // any new layout chooses again
  testing::drainEvents();
  EXPECT_EQ(view->workspace(), nullptr);
  ASSERT_NE(view->dayPage(), nullptr);
  // The scale is shared state and goes back to 1 here. No events are drained before the next
  // resize, so the checks below still read the page chosen at scale 2.
  DesktopTheme::setSystemTextScale(1);

  // The day page: rows newest first, the best lap only where there is one, a row opens its session.
  auto* page = view->dayPage();
  EXPECT_NE(page->findChild<QWidget*>("session-day-page-row-b")->findChild<QLabel*>("session-day-page-best"), nullptr);
  EXPECT_EQ(page->findChild<QWidget*>("session-day-page-row-a")->findChild<QLabel*>("session-day-page-best"), nullptr);
  page->findChild<QPushButton*>("session-day-page-open-a")->click();
  EXPECT_EQ(w.opened, (std::vector<std::string>{"a"}));
  // At scale 1 the limit applies to the plain width, and 700 keeps the day page in place.
  w.window.resize(700, 700);
  testing::drainEvents();
  EXPECT_FALSE(view->dayPage()->summaryIsWide());
}

}  // namespace
}  // namespace quorvane::desktop
