/*
 * Drives a live grid widget with simulated mouse, touch and key events and checks what it reports
 * back, shows and lays out. DayTablePage holds the days, sort and selection and turns them into
 * grid inputs. The grid's callbacks write short marks into its log, which the tests read and clear
 * with take(). Time comes from a fake clock, so whether two presses pair into an opening depends
 * on how far a test advances it. Events are drained after a grid is shown and before its geometry
 * or trailing controls are read. Tests that need odd configurations build a DesktopDataGrid
 * directly, without the page.
 */
#include "desktop/widgets/desktop_data_grid.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QMenu>
#include <QPointingDevice>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <QVBoxLayout>

#include "desktop/theme/desktop_theme.h"
#include "l10n/app_localizations_lookup.h"
#include "l10n/localization_scope.h"
#include "tests/desktop/widgets/desktop_grid_fixture.h"
#include "tests/support/fake_clock.h"
#include "tests/support/main_loop.h"

namespace quorvane::desktop {
namespace {

using namespace std::chrono_literals;
using testing::DayColumn;
using testing::TrackDay;

// A page that owns the sort and the selection, as the library pages do.
class DayTablePage {
 public:
  // The inputs go in before show(), and the drain lets the pending layout work finish, so a test
  // can use row positions as soon as the constructor returns.
  explicit DayTablePage(int rows = 1000, QSize size = {900, 600})
      : days_(testing::makeTrackDays(rows, {"Hillside", "Bay Ring", "Old Airfield"})) {
    grid_.resize(size);
    apply();
    grid_.show();
    quorvane::testing::drainEvents();
  }

  // Rebuilds the complete inputs from the page's current state. A test that changes days_,
  // disclosure_ or trailing_ sees no effect in the grid until this runs again. The callbacks
  // capture this, so the page has to stay alive and in place for as long as its grid can call
  // them.
  void apply() {
    DesktopGridInputs<DayColumn, TrackDay> in;
    in.identifier = QStringLiteral("days");
    in.columnName = testing::dayColumnName;
    in.columns = testing::dayColumns();
    in.entries = testing::groupByMonth(days_, sort_);
    in.rowId = [](const TrackDay& d) { return d.id; };
    in.sort = sort_;
    in.onSort = [this](DayColumn c) {
      // The second argument is the direction a newly chosen column starts with: track starts
      // ascending, the others descending. A click on the column already sorted flips it instead.
      sort_ = sort_.clicked(c, c == DayColumn::track);
      apply();
    };
    in.selectedId = selected_;
    // Records the selection before any reapply, so the inputs built by apply() already carry the
    // new selectedId. With reapplyOnSelect_ set, the grid is reconfigured while it is still inside
    // its own select callback.
    in.onSelect = [this](const TrackDay& d) {
      selected_ = d.id;
      log_ += "s:" + d.id.toStdString() + ' ';
      if (reapplyOnSelect_) apply();
    };
    in.onOpen = [this](const TrackDay& d) { log_ += "o:" + d.id.toStdString() + ' '; };
    in.disclosureTooltip = disclosure_;
    in.trailingBuilder = trailing_;
    in.trailingWidth = 40;
    in.contextMenu = [this](const TrackDay& d) {
      // The actions run after this function has returned, so the handler keeps its own copy of the
      // id rather than the reference d. The three entries cover the kinds a menu can hold: a
      // working action, a separator, and a disabled action without a handler.
      return std::vector<DesktopGridMenuEntry>{
          {QStringLiteral("Open"), [this, id = d.id] { log_ += "menu-open:" + id.toStdString() + ' '; }},
          {{}, {}, true, true},
          {QStringLiteral("Delete"), {}, false}};
    };
    in.compactWidth = 520;
    // The grid measures the gap between presses with this clock, so the real speed of the test run
    // has no influence on double clicks.
    in.nowMs = clock_.function();
    configureDesktopGrid(grid_, std::move(in));
  }

  // The rectangle is used in viewport coordinates, which is why the mouse events go to viewport()
  // and not to the grid or the table.
  QPoint centreOf(int entry) const { return grid_.visualRectOfEntry(entry).center(); }
  QWidget* viewport() const { return grid_.table()->viewport(); }
  void click(int entry, Qt::MouseButton button = Qt::LeftButton) {
    QTest::mouseClick(viewport(), button, {}, centreOf(entry));
  }
  // Returns the log and empties it in one step, so each expectation covers just what happened
  // since the previous take().
  std::string take() { return std::exchange(log_, {}); }

  std::vector<TrackDay> days_;
  DesktopGridSort<DayColumn> sort_{DayColumn::track, true};
  QString selected_;
  bool reapplyOnSelect_ = false;
  QString disclosure_ = QStringLiteral("Open");
  std::function<QWidget*(const TrackDay&, QWidget*)> trailing_;
  quorvane::testing::FakeClock clock_;
  std::string log_;
  // Declared last and therefore destroyed first: the callbacks and the clock function the grid
  // holds refer to the members above, which must outlive it.
  DesktopDataGrid grid_;
};

// Entry 0 is the first month heading; 1.. are its rows, sorted by track.
TEST(DesktopDataGrid, ClickSelectsASecondPressOpensAndHeadingsIgnoreThePointer) {
  DayTablePage page;
  const auto& entries = page.grid_.config().entries;
  ASSERT_EQ(entries.size(), 1012u);  // 1,000 rows under 12 month headings
  ASSERT_TRUE(entries[0].heading);
  const QString first = entries[1].id;

  // The presses on one row bracket the double-click limit: 250 ms apart the second one opens, 350
  // ms apart (row 3 below) it merely selects again. The one-second steps between rows keep a press
  // from pairing with an earlier one.
  page.click(1);
  EXPECT_EQ(page.take(), "s:" + first.toStdString() + ' ');
  EXPECT_EQ(page.grid_.selectedEntry(), 1);
  page.clock_.advance(250ms);
  page.click(1);
  EXPECT_EQ(page.take(), "s:" + first.toStdString() + " o:" + first.toStdString() + ' ');

  // A real double click: press, release, then the double-click event and its release.
  page.clock_.advance(1s);
  QTest::mouseClick(page.viewport(), Qt::LeftButton, {}, page.centreOf(2));
  page.clock_.advance(120ms);
  QTest::mouseDClick(page.viewport(), Qt::LeftButton, {}, page.centreOf(2));
  QTest::mouseRelease(page.viewport(), Qt::LeftButton, {}, page.centreOf(2));
  const std::string second = entries[2].id.toStdString();
  // The second press both selects and opens, so the row is reported selected twice but opened
  // once. A grid that acted on the press and again on the double-click event would log a second
  // "o:".
  EXPECT_EQ(page.take(), "s:" + second + " s:" + second + " o:" + second + ' ');

  page.clock_.advance(1s);
  page.click(3);
  page.clock_.advance(350ms);
  page.click(3);
  EXPECT_EQ(page.take(), "s:" + entries[3].id.toStdString() + " s:" + entries[3].id.toStdString() + ' ');

  page.click(0);  // a month heading
  EXPECT_EQ(page.take(), "");
  // Model rows match entry indexes, headings included: row 0 is the first month's heading. A
  // cell's key joins the grid identifier, the row id and the column name, so column 2 ends in
  // "best".
  EXPECT_EQ(page.grid_.table()->model()->index(0, 0).data(DesktopDataGrid::kKeyRole).toString(), "days-group-m1");
  EXPECT_EQ(page.grid_.table()->model()->index(1, 2).data(DesktopDataGrid::kKeyRole).toString(),
            "days-cell-" + first + "-best");
}

TEST(DesktopDataGrid, APageThatAnswersASelectWithNewInputsStillGetsItsDoubleClick) {
  DayTablePage page;
  page.reapplyOnSelect_ = true;
  // Changed without apply(), so the grid still shows the old list. The new day reaches it during
  // the first click, when the select callback reapplies.
  page.days_.push_back({QStringLiteral("early"), QStringLiteral("Aaa Early Track"), 1, 80.0, 0});
  // Copied before the click, because the click replaces the entries it is read from.
  const std::string id = page.grid_.config().entries[4].id.toStdString();
  page.click(4);
  // The new inputs put another day first, so the clicked row now sits one further down.
  ASSERT_EQ(page.grid_.config().entries[5].id.toStdString(), id);
  EXPECT_EQ(page.grid_.selectedEntry(), 5);
  page.clock_.advance(200ms);
  // The second press lands on a different index but the same row id. It must still count as the
  // second half, so the pairing has to follow the id and not the position.
  page.click(5);
  EXPECT_EQ(page.take(), "s:" + id + " s:" + id + " o:" + id + ' ');
}

TEST(DesktopDataGrid, AFingerSelectsWhenItLiftsAndOpensOnASecondTap) {
  DayTablePage page;
  // The events below are mouse events that name a touch screen as their source. That device is
  // what makes the grid wait for the release instead of selecting on the press.
  QPointingDevice finger(QStringLiteral("test finger"), 4711, QInputDevice::DeviceType::TouchScreen,
                         QPointingDevice::PointerType::Finger, QInputDevice::Capability::Position, 1, 0);
  const QPointF at = page.centreOf(7);
  const auto send = [&](QEvent::Type type, Qt::MouseButtons buttons) {
    QMouseEvent e(type, at, at, page.viewport()->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier, &finger);
    QApplication::sendEvent(page.viewport(), &e);
  };
  const std::string id = page.grid_.config().entries[7].id.toStdString();
  send(QEvent::MouseButtonPress, Qt::LeftButton);
  EXPECT_EQ(page.log_, "");  // the finger may yet scroll
  // A release event lists the buttons still held, so it carries none, while the button that caused
  // it is still the left one.
  send(QEvent::MouseButtonRelease, Qt::NoButton);
  EXPECT_EQ(page.take(), "s:" + id + ' ');
  page.clock_.advance(200ms);
  send(QEvent::MouseButtonPress, Qt::LeftButton);
  send(QEvent::MouseButtonRelease, Qt::NoButton);
  // Unlike a second mouse press, the second tap opens without reporting the selection again.
  EXPECT_EQ(page.take(), "o:" + id + ' ');
}

TEST(DesktopDataGrid, ASecondaryClickSelectsAndOpensTheRowMenuAtThePointer) {
  DayTablePage page;
  const QString id = page.grid_.config().entries[5].id;
  page.click(5, Qt::RightButton);
  EXPECT_EQ(page.take(), "s:" + id.toStdString() + ' ');
  // The click has already returned while the menu is up, so the menu must be shown without
  // blocking in a nested event loop.
  auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu->objectName(), "days-menu");
  ASSERT_EQ(menu->actions().size(), 3);
  EXPECT_TRUE(menu->actions()[1]->isSeparator());
  EXPECT_FALSE(menu->actions()[2]->isEnabled());
  // Compared in global coordinates, since a popup is a window of its own while centreOf() is
  // relative to the viewport.
  EXPECT_TRUE(menu->geometry().contains(page.viewport()->mapToGlobal(page.centreOf(5))) ||
              menu->pos() == page.viewport()->mapToGlobal(page.centreOf(5)));
  menu->actions()[0]->trigger();
  menu->close();
  EXPECT_EQ(page.take(), "menu-open:" + id.toStdString() + ' ');

  // The secondary click is no half of a double click.
  page.click(5);
  EXPECT_EQ(page.take(), "s:" + id.toStdString() + ' ');
}

TEST(DesktopDataGrid, KeysMoveOverRowsSkippingHeadingsAndKeepTheRowInView) {
  DayTablePage page;
  auto* table = page.grid_.table();
  const auto& entries = page.grid_.config().entries;
  table->setFocus();
  QTest::keyClick(table, Qt::Key_Down);  // nothing selected: the first row
  // The page does not send its new selection back here, so this reads the selection the grid moved
  // by itself.
  EXPECT_EQ(page.grid_.selectedEntry(), 1);

  // The last row of the first month, then down across the second month's heading.
  int lastOfMonth = 1;
  while (!entries[static_cast<std::size_t>(lastOfMonth + 1)].heading) ++lastOfMonth;
  // The first month holds days 0 to 83 (83 * 12 / 1000 is 0, 84 * 12 / 1000 is 1), so its last row
  // is entry 84. Entry 85 is the next heading, and Down must land on 86.
  page.grid_.setSelectedId(entries[static_cast<std::size_t>(lastOfMonth)].id);
  QTest::keyClick(table, Qt::Key_Down);
  EXPECT_EQ(page.grid_.selectedEntry(), lastOfMonth + 2);

  QTest::keyClick(table, Qt::Key_End);
  EXPECT_EQ(page.grid_.selectedEntry(), 1011);
  EXPECT_EQ(table->verticalScrollBar()->value(), table->verticalScrollBar()->maximum());
  const QRect last = page.grid_.visualRectOfEntry(1011);
  EXPECT_LE(last.bottom(), table->viewport()->height());
  QTest::keyClick(table, Qt::Key_Down);  // on the last row: still the last row
  EXPECT_EQ(page.grid_.selectedEntry(), 1011);

  // Throws away the selections logged by the key presses so far, leaving the log empty for the
  // Return key.
  page.take();
  QTest::keyClick(table, Qt::Key_Return);
  EXPECT_EQ(page.take(), "o:" + entries[1011].id.toStdString() + ' ');
  QTest::keyClick(table, Qt::Key_Home);
  EXPECT_EQ(page.grid_.selectedEntry(), 1);
  EXPECT_EQ(table->verticalScrollBar()->value(), 30);  // row 1 at the top, the heading above it
}

TEST(DesktopDataGrid, WithoutRowsKeysAndClicksDoNothing) {
  // With no days there are no month headings either, so the grid has no entries at all and reports
  // -1 as its selected entry.
  DayTablePage page(0);
  auto* table = page.grid_.table();
  table->setFocus();
  for (auto key : {Qt::Key_Down, Qt::Key_End, Qt::Key_Return}) QTest::keyClick(table, key);
  QTest::mouseClick(page.viewport(), Qt::LeftButton, {}, QPoint(20, 10));
  EXPECT_EQ(page.take(), "");
  EXPECT_EQ(page.grid_.selectedEntry(), -1);
}

TEST(DesktopDataGrid, RepeatedRowIdsFollowTheFirstRow) {
  DesktopDataGrid grid;
  DesktopDataGridConfig c;
  c.identifier = QStringLiteral("dup");
  c.columns.push_back({QStringLiteral("a"), QStringLiteral("A"), {}, false, false, {}});
  // The id "x" stands at entries 0 and 2. Down from the first one gives 1; a grid that resolved
  // the id to the later row would move to 3.
  c.entries = {{false, "x", {}}, {false, "y", {}}, {false, "x", {}}, {false, "z", {}}};
  c.selectedId = QStringLiteral("x");
  std::vector<int> selected;
  c.onSelect = [&](int e) { selected.push_back(e); };
  grid.configure(c);
  grid.resize(300, 200);
  grid.show();
  quorvane::testing::drainEvents();
  EXPECT_EQ(grid.selectedEntry(), 0);
  QTest::keyClick(grid.table(), Qt::Key_Down);
  // The list also shows that setting selectedId through the configuration is not reported through
  // onSelect: the single call comes from the key.
  EXPECT_EQ(selected, std::vector<int>{1});
}

TEST(DesktopDataGrid, OpeningCellsAndGridsWithoutSelectionOpenOnOneClick) {
  struct Case {
    const char* name;
    bool withSelect;
    int column;  // clicked
    const char* log;
  } cases[] = {
      {"a plain cell selects", true, 0, "s1 "},
      {"an opening cell selects and opens", true, 1, "s1 o1 "},
      {"without selection a tap opens", false, 0, "o1 "},
      {"a blank cell still belongs to its row", true, 2, "s1 "},
  };
  for (const auto& c : cases) {
    std::string log;
    DesktopGridColumnSpec plain{QStringLiteral("name"), QStringLiteral("Name"), {}, false, false, [](int e) {
                                  return DesktopGridCell{QStringLiteral("row %1").arg(e)};
                                }};
    DesktopGridColumnSpec opener = plain;
    opener.name = QStringLiteral("open");
    opener.opensRow = true;
    DesktopGridColumnSpec blank = plain;
    // The blank column keeps the text function copied from plain. Its cells must still come out
    // empty because blankColumn names its index, which the DisplayRole check below confirms.
    blank.name = QStringLiteral("blank");
    DesktopDataGridConfig config;
    config.identifier = QStringLiteral("cells");
    config.columns = {plain, opener, blank};
    config.blankColumn = 2;
    config.entries = {{true, "h", "Heading"}, {false, "a", {}}, {false, "b", {}}};
    // Leaving onSelect empty is what makes a grid without selection. Its rows then open on a
    // single click, and Return has no selected row to act on.
    if (c.withSelect) config.onSelect = [&](int e) { log += "s" + std::to_string(e) + ' '; };
    config.onOpen = [&](int e) { log += "o" + std::to_string(e) + ' '; };
    DesktopDataGrid grid;
    grid.configure(config);
    grid.resize(600, 200);
    grid.show();
    quorvane::testing::drainEvents();
    auto* table = grid.table();
    // Ten pixels in from the column's left edge is inside the clicked cell, and entry 1 is the
    // first real row below the heading.
    const QPoint at(table->columnViewportPosition(c.column) + 10, grid.visualRectOfEntry(1).center().y());
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, at);
    EXPECT_EQ(log, c.log) << c.name;
    EXPECT_TRUE(table->model()->index(1, 2).data(Qt::DisplayRole).toString().isEmpty()) << c.name;
    if (!c.withSelect) {
      QTest::keyClick(table, Qt::Key_Return);  // no selection to move or open
      EXPECT_EQ(log, c.log) << c.name;
    }
  }
}

TEST(DesktopDataGrid, HeaderShowsTheSortAndClicksAdvanceIt) {
  DayTablePage page;
  auto* track = page.grid_.headerCell(0);
  auto* best = page.grid_.headerCell(2);
  ASSERT_NE(track, nullptr);
  EXPECT_EQ(track->objectName(), "days-header-track");
  EXPECT_TRUE(track->isActive());
  EXPECT_EQ(track->toolTip(), "Sort by Track");
  auto* a11y = QAccessible::queryAccessibleInterface(track);
  ASSERT_NE(a11y, nullptr);
  EXPECT_EQ(a11y->text(QAccessible::Name), "Sort by Track");
  EXPECT_EQ(a11y->text(QAccessible::Value), "Ascending");
  EXPECT_TRUE(a11y->state().selected);
  EXPECT_EQ(QAccessible::queryAccessibleInterface(best)->text(QAccessible::Value), "");

  // The arrow follows a start-aligned label and comes before an end-aligned one.
  EXPECT_EQ(track->arrowRect().left(), track->labelRect().right() + 1);
  // Sets the sort state straight on the header cell of the end-aligned sessions column, without
  // touching the page's sort, to get an arrow whose place can be measured.
  page.grid_.headerCell(1)->setState(true, false, {}, page.grid_.config().cellPadding);
  EXPECT_EQ(page.grid_.headerCell(1)->arrowRect().right() + 1, page.grid_.headerCell(1)->labelRect().left());

  page.grid_.table()->verticalScrollBar()->setValue(3000);
  QTest::mouseClick(best, Qt::LeftButton);  // best lap, descending first for a new column
  EXPECT_EQ(page.sort_, (DesktopGridSort<DayColumn>{DayColumn::best, false}));
  // Fetched again because the click made the page send new inputs, so the check does not depend on
  // the old header cell having survived.
  best = page.grid_.headerCell(2);
  EXPECT_TRUE(best->isActive());
  EXPECT_FALSE(page.grid_.headerCell(0)->isActive());
  EXPECT_EQ(QAccessible::queryAccessibleInterface(best)->text(QAccessible::Value), "Descending");
  EXPECT_EQ(page.grid_.table()->verticalScrollBar()->value(), 3000);  // the list stays where it was
  QTest::mouseClick(best, Qt::LeftButton);
  EXPECT_EQ(page.sort_, (DesktopGridSort<DayColumn>{DayColumn::best, true}));

  // Days without a best lap (3, 10, … 80 in the first month) trail in input order, both ways.
  for (int pass = 0; pass < 2; ++pass) {
    const auto& entries = page.grid_.config().entries;
    QStringList tail;
    for (std::size_t i = 1; !entries[i].heading; ++i) tail << entries[i].id;
    // The first month has 84 days, 12 of them without a lap, so the last 12 ids must be exactly
    // those.
    tail = tail.mid(tail.size() - 12);
    QStringList missing;
    for (int day = 3; day <= 80; day += 7) missing << QStringLiteral("day%1").arg(day);
    EXPECT_EQ(tail, missing) << pass;
    // Flips the direction for the next pass: the first pass sees ascending order, the second
    // descending. The entries are read anew in each pass because this click replaces them.
    QTest::mouseClick(page.grid_.headerCell(2), Qt::LeftButton);
  }
}

TEST(DesktopDataGrid, HeadingsSpeakTheLanguageOfTheWindowTheGridJoins) {
  // Created on the heap because the window takes ownership when the layout adds it, and deletes it
  // with itself.
  auto* grid = new DesktopDataGrid;  // filled before it has a window, as pages do
  DesktopDataGridConfig config;
  config.identifier = QStringLiteral("late");
  config.columns.push_back({QStringLiteral("track"), QStringLiteral("X"), {}, false, false, {}});
  config.sortColumn = 0;
  config.sortAscending = false;
  grid->configure(config);
  QWidget window;
  // Installed before the grid joins the window. The grid was configured without this scope, so its
  // header texts have to be worked out again once it has a parent that provides one.
  l10n::LocalizationScope::install(&window, l10n::lookupAppLocalizations(l10n::LocaleTag::language("de")));
  auto* layout = new QVBoxLayout(&window);
  layout->addWidget(grid);
  window.resize(400, 300);
  window.show();
  quorvane::testing::drainEvents();
  const auto& de = l10n::LocalizationScope::of(&window)->localizations();
  auto* cell = grid->headerCell(0);
  EXPECT_EQ(cell->toolTip().toStdString(), de.desktopSortBy("X"));
  auto* a11y = QAccessible::queryAccessibleInterface(cell);
  EXPECT_EQ(a11y->text(QAccessible::Name).toStdString(), de.desktopSortBy("X"));
  EXPECT_EQ(a11y->text(QAccessible::Value).toStdString(), std::string(de.desktopSortDescending()));
}

TEST(DesktopDataGrid, ColumnsLineUpWithTheHeaderAndTheDisclosureOpens) {
  DayTablePage page;
  auto* table = page.grid_.table();
  for (int column = 0; column < 3; ++column) {
    auto* cell = page.grid_.headerCell(column);
    // Header cells and table columns live in different widgets, so the column's left edge is
    // mapped from the viewport to the grid before the two are compared.
    const int x = table->viewport()->mapTo(&page.grid_, QPoint(table->columnViewportPosition(column), 0)).x();
    EXPECT_EQ(cell->geometry().x(), x) << column;
    EXPECT_EQ(cell->width(), table->columnWidth(column)) << column;
  }
  auto* box = page.grid_.header()->findChild<QWidget*>("days-header-trailing");
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->width(), 40);
  // The three day columns have indexes 0 to 2. Index 3 is the extra column the grid adds for the
  // disclosure or trailing control, as wide as trailingWidth.
  EXPECT_EQ(table->columnWidth(3), 40);
  EXPECT_EQ(table->model()->index(4, 3).data(DesktopDataGrid::kKeyRole).toString(),
            "days-disclosure-" + page.grid_.config().entries[4].id);
  EXPECT_EQ(table->model()->index(4, 3).data(Qt::ToolTipRole).toString(), "Open");

  // Twenty pixels into a 40-pixel column is its middle. One click there is enough to select and
  // open the row.
  const QPoint chevron(table->columnViewportPosition(3) + 20, page.centreOf(4).y());
  QTest::mouseClick(page.viewport(), Qt::LeftButton, {}, chevron);
  const std::string id = page.grid_.config().entries[4].id.toStdString();
  EXPECT_EQ(page.take(), "s:" + id + " o:" + id + ' ');

  // Without a disclosure or trailing control the header has no empty box.
  page.disclosure_.clear();
  page.apply();
  // Looked up without running events first, so the box must have left the header by the time
  // apply() returns.
  EXPECT_EQ(page.grid_.header()->findChild<QWidget*>("days-header-trailing"), nullptr);
  EXPECT_TRUE(table->isColumnHidden(3));
}

// A fixed column makes room for its whole title (a longer language, a longer word) rather than cut it.
TEST(DesktopDataGrid, AFixedColumnIsNeverNarrowerThanItsTitle) {
  DesktopDataGrid grid;
  grid.resize(900, 300);
  DesktopDataGridConfig config;
  config.identifier = QStringLiteral("titles");
  for (const auto& [label, width] : {std::pair{QStringLiteral("Laps"), 64.0},
                                     std::pair{QStringLiteral("Timed laps of the day"), 64.0}}) {
    DesktopGridColumnSpec column;
    column.name = label;
    column.label = label;
    // Both columns ask for 64 pixels. The short title fits and keeps that width, the long one has
    // to push its column wider.
    column.measure.width = width;
    config.columns.push_back(column);
  }
  grid.configure(config);
  grid.show();
  quorvane::testing::drainEvents();
  EXPECT_EQ(grid.table()->columnWidth(0), 64) << "a title that fits keeps the given width";
  const auto* long_ = grid.headerCell(1);
  // Measured in capitals and with the header cell's own font, since that is how the title is
  // drawn. The original spelling would give a different width.
  const int title = long_->fontMetrics().horizontalAdvance(QStringLiteral("TIMED LAPS OF THE DAY"));
  EXPECT_GE(grid.table()->columnWidth(1), title + 16);
  EXPECT_GE(long_->labelRect().width(), title);
}

TEST(DesktopDataGrid, NarrowGridsDropColumnsByTheirUnscaledWidth) {
  DayTablePage page(50, {500, 400});
  EXPECT_TRUE(page.grid_.isCompact());
  EXPECT_TRUE(page.grid_.table()->isColumnHidden(2));
  EXPECT_FALSE(page.grid_.headerCell(2)->isVisible());

  DesktopTheme::setSystemTextScale(0.9);  // 500 / 0.9 = 555.6 ≥ 520
  // Resizing to the current size sends no resize event, so the step to 501 makes the return to 500
  // a real change that the grid must evaluate.
  page.grid_.resize(501, 400);
  page.grid_.resize(500, 400);
  EXPECT_FALSE(page.grid_.isCompact());
  EXPECT_FALSE(page.grid_.table()->isColumnHidden(2));
  EXPECT_TRUE(page.grid_.headerCell(2)->isVisible());
  // The scale is shared by the whole process. It has to go back to 1.0 or later tests would lay
  // out at 0.9; the checks above are EXPECTs, so a failure does not skip this line.
  DesktopTheme::setSystemTextScale(1.0);
}

TEST(DesktopDataGrid, TrailingControlsExistForVisibleRowsOnly) {
  DayTablePage page;
  int built = 0;
  page.trailing_ = [&built](const TrackDay& d, QWidget* parent) {
    ++built;
    auto* w = new QWidget(parent);
    w->setObjectName("trailing-" + d.id);
    return w;
  };
  page.apply();
  quorvane::testing::drainEvents();
  EXPECT_NE(page.grid_.trailingWidget(1), nullptr);
  EXPECT_EQ(page.grid_.trailingWidget(0), nullptr);  // a heading has none
  // 574 pixels hold 19 full rows and can touch 21 when the first and last are cut. As the counter
  // counts builds, not living controls, this also limits rebuilding.
  EXPECT_LE(built, 21);                              // 600 − 26 high, 30 a row
  page.grid_.table()->scrollToBottom();
  quorvane::testing::drainEvents();
  // Carries out pending deleteLater() calls now, so that the count below sees just the controls
  // still in use.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(page.grid_.trailingWidget(1), nullptr);
  EXPECT_NE(page.grid_.trailingWidget(1011), nullptr);
  EXPECT_LE(page.grid_.findChildren<QWidget*>(QRegularExpression("^trailing-")).size(), 21);
}

TEST(DesktopDataGrid, ATrailingButtonMayMakeThePageSendNewInputs) {
  DayTablePage page;
  page.trailing_ = [&page](const TrackDay& d, QWidget* parent) {
    auto* button = new QPushButton(QStringLiteral("Go"), parent);
    button->setObjectName("go-" + d.id);
    // The id is copied because the handler runs long after the builder's reference d is gone. With
    // the button as context, the connection ends when the button does.
    QObject::connect(button, &QPushButton::clicked, button, [&page, id = d.id] {
      page.log_ += "go:" + id.toStdString() + ' ';
      page.apply();  // rebuilds every trailing control, this one included
    });
    return button;
  };
  page.apply();
  quorvane::testing::drainEvents();
  auto* button = page.grid_.findChild<QPushButton*>("go-" + page.grid_.config().entries[2].id);
  ASSERT_NE(button, nullptr);
  QTest::mouseClick(button, Qt::LeftButton);
  quorvane::testing::drainEvents();
  // Forces the replaced button's deferred deletion while the test still runs, so a control that is
  // used after its replacement would show up here.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  // There is no "s:" in the log: a press on a trailing control must not also select the row
  // beneath it.
  EXPECT_EQ(page.take(), "go:" + page.grid_.config().entries[2].id.toStdString() + ' ');
  EXPECT_NE(page.grid_.trailingWidget(2), nullptr);  // a fresh control for the row
}

TEST(DesktopDataGrid, RightToLeftMirrorsTheHeader) {
  DayTablePage page;
  page.grid_.setLayoutDirection(Qt::RightToLeft);
  quorvane::testing::drainEvents();
  auto* table = page.grid_.table();
  auto* track = page.grid_.headerCell(0);
  // The first column sits at the right edge, the trailing box at the left.
  EXPECT_EQ(track->geometry().right(),
            table->viewport()->mapTo(&page.grid_, QPoint(table->viewport()->width() - 1, 0)).x());
  // Both x positions are relative to the header, so a smaller value means further left.
  EXPECT_LT(page.grid_.header()->findChild<QWidget*>("days-header-trailing")->geometry().x(), track->geometry().x());
}

}  // namespace
}  // namespace quorvane::desktop
