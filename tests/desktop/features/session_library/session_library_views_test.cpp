/*
 * Puts the two library tables and their inspectors into an English window and checks what they
 * show: keys, labels, colours, hidden columns, prompts and open actions. Small session lists pass
 * through the same grouping, sorting and record building that feed the views, so the expected
 * texts can be worked out by hand from lap times and dates. Tables are read mostly through their
 * grid's configuration, inspectors through their child widgets. The window must be shown before
 * geometry is compared, because sizes and the compact arrangement depend on a finished layout.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include "desktop/features/session_library/fastest_lap_views.h"
#include "desktop/features/session_library/session_day_views.h"
#include "desktop/theme/desktop_theme.h"
#include "desktop/widgets/desktop_inspector_parts.h"
#include "l10n/app_localizations_lookup.h"
#include "l10n/localization_scope.h"
#include "tests/desktop/features/session_library/library_table_sessions.h"
#include "tests/support/fake_track_layout_catalog.h"
#include "tests/support/main_loop.h"

namespace quorvane::desktop {
namespace {

using testing::TableSession;

// An English window for the views under test.
struct EnglishWindow {
  // The texts are installed before a view is added, so views find them from the start. The new
  // layout attaches itself to the window, which owns it.
  EnglishWindow() {
    l10n::LocalizationScope::install(&window, l10n::lookupAppLocalizations(l10n::LocaleTag::language("en")));
    new QVBoxLayout(&window);
    window.layout()->setContentsMargins(0, 0, 0, 0);
  }
  // Adding to the layout makes the window the widget's parent, so the returned pointer is valid
  // only as long as this struct lives.
  template <class W>
  W* add(W* widget) {
    window.layout()->addWidget(widget);
    return widget;
  }
  // Draining the loop lets the resize and layout events run, so sizes and positions read
  // afterwards are final.
  void show(QSize size) {
    window.resize(size);
    window.show();
    quorvane::testing::drainEvents();
  }
  QWidget window;
};

// The keys in best mark the days that own an all-time best lap. A caller learns those keys from an
// earlier call without them, since a key depends only on the day and its venue.
std::vector<SessionDayRow> dayRows(const std::vector<TableSession>& sessions, const std::set<std::string>& best = {}) {
  testing::FakeTrackLayoutCatalog catalog;
  auto rows = buildSessionDayRows(groupSessionsByMonth(testing::tableLibrary(sessions), catalog), best, "");
  return sortSessionDayRows(rows, {});
}

std::vector<SessionTrackRecord> trackRecords(const std::vector<TableSession>& sessions) {
  auto catalog = std::make_shared<testing::FakeTrackLayoutCatalog>();
  const auto library = testing::tableLibrary(sessions);
  return sessionTrackRecords(library, TrackLayoutBestLaps(*library, catalog));
}

// The index follows the order in which findChildren meets the fields, so adding or moving a field
// in an inspector shifts the numbers used in these tests.
QString fieldValue(QWidget* root, int index) {
  const auto fields = root->findChildren<DesktopInspectorField*>();
  return fields.at(index)->valueText()->text();
}

TEST(SessionDayTable, KeysLabelsAndBestLapAccents) {
  auto rows = dayRows({{.id = "1", .trackName = "Ring", .layoutName = "GP", .day = 8, .timedLapsMs = {62'345}},
                       {.id = "2", .track = "bay", .trackName = "Bay", .day = 7, .timedLapsMs = {70'000}},
                       {.id = "3", .track = "old", .trackName = "Old Field", .day = 6}});
  // The first call served only to learn the key of the Ring day; this one builds the rows again
  // with that day marked as the all-time best.
  rows = dayRows({{.id = "1", .trackName = "Ring", .layoutName = "GP", .day = 8, .timedLapsMs = {62'345}},
                  {.id = "2", .track = "bay", .trackName = "Bay", .day = 7, .timedLapsMs = {70'000}},
                  {.id = "3", .track = "old", .trackName = "Old Field", .day = 6}},
                 {rows[0].key()});
  EnglishWindow w;
  auto* table = w.add(new SessionDayTable);
  std::string opened;
  table->setInputs({buildSessionTableEntries(rows), {}, [](SessionTableColumn) {}, rows[1].key(), {},
                    [&](const SessionDayRow& r) { opened = r.key(); }, {}, {}});
  w.show({900, 400});
  auto* grid = table->grid();
  const auto& config = grid->config();

  // The key joins the date without leading zeros, the track id and the layout, so two layouts of
  // one track on the same day stay apart.
  EXPECT_EQ(grid->keyOf(0), "session-day-row-2026-6-8-ring-layout-GP");
  EXPECT_EQ(grid->keyOf(0, 4), "session-day-cell-2026-6-8-ring-layout-GP-bestLap");
  EXPECT_EQ(grid->header()->findChildren<DesktopGridHeaderCell*>().size(), 5);
  EXPECT_EQ(grid->selectedEntry(), 1);
  EXPECT_EQ(config.semanticLabel(0), "Ring · GP, Jun 8, 2026");
  EXPECT_EQ(config.disclosureTooltip, "Open day");
  EXPECT_EQ(config.rowHeight, 30);
  EXPECT_EQ(config.headerHeight, 26);

  const auto best = [&](int entry) { return config.columns[4].cell(entry); };
  // 62,345 ms is 1 minute and 2.345 seconds, shown rounded to hundredths as 1:02.35.
  EXPECT_EQ(best(0).text, "1:02.35");
  EXPECT_EQ(best(0).color, kAllTimeBestAccent);
  EXPECT_TRUE(best(0).bold && best(0).mono);
  // Row 1 has a timed lap but is not in the marked set, so it gets the weaker accent. Row 2 has no
  // timed lap and shows a muted dash.
  EXPECT_EQ(best(1).color, kDayBestAccent);
  EXPECT_EQ(best(2).text, "—");
  EXPECT_EQ(best(2).color, desktopTheme().colors().mutedText);
  EXPECT_EQ(config.columns[1].cell(0).text, "Jun 8, 2026");
  EXPECT_TRUE(config.columns[0].opensRow);
}

TEST(SessionDayTable, CompactBelow520LogicalPixelsOverTheTextScale) {
  const auto rows = dayRows({{.id = "1", .timedLapsMs = {90'000}}});
  struct Case {
    int width;
    double textScale;
    bool compact;
  };
  // The width is divided by the text scale before it is compared with 520: 1000 / 2 = 500 is
  // compact, while 1040 / 2 = 520 is not, because the limit itself counts as wide.
  for (const auto& c : {Case{519, 1, true}, Case{520, 1, false}, Case{1000, 2, true}, Case{1040, 2, false}}) {
    DesktopTheme::setSystemTextScale(c.textScale);
    EnglishWindow w;
    auto* table = w.add(new SessionDayTable);
    table->setInputs({buildSessionTableEntries(rows)});
    w.show({c.width, 300});
    EXPECT_EQ(table->grid()->isCompact(), c.compact) << c.width << " at " << c.textScale;
    for (int column : {2, 3}) EXPECT_EQ(table->grid()->table()->isColumnHidden(column), c.compact);
  }
  // The scale is shared by the whole process, so leaving it at 2 would change the layout in later
  // tests.
  DesktopTheme::setSystemTextScale(1);
}

TEST(FastestLapsTable, GroupedColumnBlankHeadingsKeyedAndAllTimeBestInPurple) {
  const auto records = trackRecords({{.id = "1", .timedLapsMs = {80'000}, .carId = "a", .carName = "Alfa"},
                                     {.id = "2", .timedLapsMs = {80'504}, .carId = "b", .carName = "Bravo"}});
  EnglishWindow w;
  auto* table = w.add(new FastestLapsTable);
  std::string opened;
  table->setInputs({buildFastestLapEntries(records, SessionTrackRecordGrouping::car, {FastestLapColumn::car, true}),
                    SessionTrackRecordGrouping::car, {FastestLapColumn::car, true}, {}, {}, {},
                    [&](const SessionTrackRecord& r) { opened = r.session->id; }});
  w.show({900, 400});
  const auto& config = table->grid()->config();
  // Two cars on one track give two groups of one record each: entries 0 and 2 are headings, 1 and
  // 3 are records.
  ASSERT_EQ(config.entries.size(), 4u);
  EXPECT_TRUE(config.entries[0].heading);
  EXPECT_EQ(table->grid()->keyOf(0), "fastest-lap-group-id:a");
  // The row key is a JSON array of track, layout and car. A track without a layout has null in the
  // middle, which cannot be confused with a layout of that name.
  EXPECT_EQ(table->grid()->keyOf(1), R"(fastest-lap-row-["ring",null,"id:a"])");
  // The heading already names the car, so the car column is left empty in the record rows below
  // it.
  EXPECT_EQ(config.blankColumn, 1);
  EXPECT_EQ(table->grid()->table()->model()->index(1, 1).data().toString(), "");
  EXPECT_EQ(config.columns[4].cell(1).color, kAllTimeBestAccent);
  // Bravo's 80.504 s is the best for that car but slower than Alfa's 80.000 s on the same track,
  // so it keeps the plain text colour.
  EXPECT_EQ(config.columns[4].cell(3).color, desktopTheme().colors().text);
  EXPECT_EQ(config.semanticLabel(3), "Ring, Bravo, Jun 1, 2026");
  const auto menu = config.contextMenu(3);
  ASSERT_EQ(menu.size(), 1u);
  EXPECT_EQ(menu[0].label, "Open session");
  menu[0].action();
  EXPECT_EQ(opened, "2");

  // New inputs replace the old ones completely. The open callback left out here is gone, and the
  // context menu goes with it; without grouping there are no headings and no blank column.
  table->setInputs({buildFastestLapEntries(records, SessionTrackRecordGrouping::none, {FastestLapColumn::time, true}),
                    SessionTrackRecordGrouping::none});
  EXPECT_EQ(table->grid()->config().entries.size(), 2u);
  EXPECT_EQ(table->grid()->config().blankColumn, -1);
  EXPECT_FALSE(table->grid()->config().contextMenu);  // nothing to open
}

TEST(SessionDayInspector, FactsKeysAndOpenButtonInBothArrangements) {
  // 3,725 s of laps: 1:02:05 on track.
  auto rows = dayRows({{.id = "1", .timedLapsMs = {1'800'000, 1'925'000}, .carId = "a"},
                       {.id = "2", .hour = 12, .timedLapsMs = {-10}, .carId = "b"}});
  for (const bool stacked : {true, false}) {
    for (const bool withOpen : {true, false}) {
      EnglishWindow w;
      int opens = 0;
      auto* inspector = w.add(new SessionDayInspector(
          {rows[0], stacked, withOpen ? std::function<void()>([&] { ++opens; }) : nullptr}, &w.window));
      w.show({stacked ? 700 : 320, 500});
      const QString side = stacked ? "stacked" : "side";
      EXPECT_EQ(inspector->objectName(), "session-day-inspector-" + side);
      auto* open = inspector->findChild<QPushButton*>("session-day-inspector-open-" + side);
      EXPECT_EQ(open != nullptr, withOpen);
      if (open) {
        open->click();
        EXPECT_EQ(opens, 1);
        EXPECT_GE(open->height(), 30);
      }
      EXPECT_EQ(fieldValue(inspector, 0), "2");
      EXPECT_EQ(fieldValue(inspector, 1), "3");
      // The lap of -10 ms adds nothing to the sum, or the total would fall just short of 3,725 s.
      // It still counts as one of the three laps.
      EXPECT_EQ(fieldValue(inspector, 2), "1:02:05");
      EXPECT_EQ(fieldValue(inspector, 3), "0:00.00");  // the negative lap counts as zero and is the best
      EXPECT_EQ(fieldValue(inspector, 4), "2");
      const auto fields = inspector->findChildren<DesktopInspectorField*>();
      // Positions are mapped to the inspector because y() is relative to a field's own parent, and
      // stacked fields need not share one.
      const auto top = [&](QWidget* field) { return field->mapTo(inspector, QPoint()).y(); };
      if (stacked) {  // 700 pixels hold two 240-pixel cells a line
        EXPECT_EQ(top(fields[0]), top(fields[1]));
        EXPECT_GT(top(fields[2]), top(fields[1]));
        EXPECT_LE(fields[0]->width(), 240 - 16) << "a value keeps its gap to the next cell";
      } else {
        EXPECT_GT(fields[1]->y(), fields[0]->y());
      }
    }
  }
}

TEST(SessionDayInspector, PromptWithoutARowAndDashWithoutATimedLap) {
  EnglishWindow w;
  auto* empty = w.add(new SessionDayInspector({std::nullopt, false, [] {}}, &w.window));
  const auto labels = empty->findChildren<QLabel*>();
  // Without a row the prompt is the only label, even though an open callback was given.
  ASSERT_EQ(labels.size(), 1);
  EXPECT_EQ(labels[0]->text(), "Select a track day to see its details.");
  EXPECT_EQ(labels[0]->textFormat(), Qt::PlainText);

  // An out lap of 2,707 s counts as time on track, 45 minutes and 7 seconds with no hours part,
  // but it is not a timed lap and so cannot become the day's best.
  SessionLapSummary out{.number = 0, .durationMs = 2'707'000, .type = SessionLapType::out};
  auto library = testing::tableLibrary({{.id = "1"}});
  // The list is handed out as const, hence the cast. The lap has to be added before the sessions
  // are grouped into the rows under test.
  std::const_pointer_cast<SessionRecordingList>(library)->at(0).laps.push_back(out);
  testing::FakeTrackLayoutCatalog catalog;
  const auto rows = buildSessionDayRows(groupSessionsByMonth(library, catalog), {}, "");
  auto* day = w.add(new SessionDayInspector({rows[0], false, {}}, &w.window));
  EXPECT_EQ(fieldValue(day, 2), "45:07");
  EXPECT_EQ(fieldValue(day, 3), "—");
}

TEST(FastestLapInspector, GapToTheAllTimeBestOrTheBestItself) {
  auto records = trackRecords({{.id = "1", .timedLapsMs = {80'000}, .carId = "a", .carName = "Alfa"},
                               {.id = "2", .hour = 14, .timedLapsMs = {80'504}, .carId = "b", .carName = "Bravo"}});
  EnglishWindow w;
  auto* best = w.add(new FastestLapInspector({records[0], false, [] {}}, &w.window));
  auto* slower = w.add(new FastestLapInspector({records[1], true, {}}, &w.window));
  w.show({800, 600});
  EXPECT_EQ(best->objectName(), "fastest-lap-inspector-side");
  EXPECT_NE(best->findChild<QPushButton*>("fastest-lap-inspector-open-side"), nullptr);
  EXPECT_EQ(fieldValue(best, 0), "1:20.00");
  EXPECT_EQ(fieldValue(best, 1), "All-time best");
  EXPECT_EQ(slower->objectName(), "fastest-lap-inspector-stacked");
  EXPECT_EQ(slower->findChild<QPushButton*>(), nullptr);
  // 80,504 - 80,000 = 504 ms, shown in hundredths as +0.50. The record that holds the best shows a
  // phrase in this place instead of a zero gap.
  EXPECT_EQ(fieldValue(slower, 1), "+0.50");
  EXPECT_EQ(fieldValue(slower, 2), "Jun 1, 2026 14:05");
  EXPECT_EQ(fieldValue(slower, 3), "1");
  EXPECT_EQ(fieldValue(slower, 4), "Dry");

  auto* none = w.add(new FastestLapInspector({std::nullopt, true, [] {}}, &w.window));
  EXPECT_EQ(none->findChild<QLabel*>()->text(), "Select a track to see its fastest lap.");
}

}  // namespace
}  // namespace quorvane::desktop
