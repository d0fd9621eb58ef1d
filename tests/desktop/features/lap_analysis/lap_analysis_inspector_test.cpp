/*
 * Tests the lap list in two layers. The first tests call lapListRowView, which turns the facts
 * about a row into texts, colours and flags, and need no widget. The later ones build whole
 * inspectors from generated inputs whose callbacks append strings to a log in the fixture, so a
 * click is judged by what it reported. A different state is tested by changing the inputs and
 * building another inspector.
 */
#include "desktop/features/lap_analysis/lap_analysis_inspector.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "desktop/theme/desktop_lap_time_accents.h"
#include "desktop/theme/desktop_theme.h"
#include "desktop/widgets/desktop_inspector_parts.h"
#include "l10n/app_localizations_lookup.h"
#include "tests/support/localized_window.h"
#include "tests/support/session_lap.h"

namespace quorvane::desktop {
namespace {

using lap_analysis::ComparisonLap;
using lap_analysis::LapIdentityColor;

SessionLapSummary lapOf(std::int64_t number, std::int64_t durationMs, SessionLapType type = SessionLapType::timed,
                        bool best = false) {
  // The second argument also ends up in the lap's key: lap 2 gets 200'000, which gives the key
  // 2-200000 seen in the log and in the object names below.
  return testing::sessionLap(number, 100'000 * number, durationMs, type, best);
}

SessionRecordingSummary sessionOf(const char* id) {
  SessionRecordingSummary s;
  s.id = id;
  s.trackName = "Test Circuit";
  return s;
}

// Red marks a lap slower than the base and green a faster one; green is also the row colour when
// none is drawn or chosen. The values are written out, so a change of the displayed colours makes
// these tests fail.
const QColor kRed{0xE5, 0x48, 0x4D};
const QColor kGreen{0x30, 0xD1, 0x58};

TEST(LapListRowView, WhatEachRowShows) {
  const auto texts = l10n::lookupAppLocalizations(l10n::LocaleTag::language("en"));
  const auto& muted = desktopTheme().colors().mutedText;
  const auto& plain = desktopTheme().colors().text;
  const auto own = sessionOf("s1");
  struct Case {
    const char* what;
    LapListRowFacts facts;
    QString trailing;
    QColor trailingColour;
    QColor timeColour;
    bool bold;
    LapListRowView::Base base;
    bool removable;
  };
  // The facts after the lap go by position. The first flag makes the row the base and gives the
  // badge, the second lets it be chosen as base, and the third turns the best lap purple. The last
  // value is the signed gap in milliseconds, shown in seconds with two decimals: -250 reads -0.25
  // and 520 reads +0.52. A gap of 3 rounds to +0.00, and its colour goes with the rounded value.
  // Bold marks the base and the session's best lap.
  const Case cases[] = {
      {"the analysed lap alone, not its own base",
       {ComparisonLap::thisSession(own, lapOf(3, 92'480))},
       "", {}, plain, false, LapListRowView::Base::none, false},
      {"an out lap shows its type, muted, never bold",
       {ComparisonLap::thisSession(own, lapOf(0, 140'000, SessionLapType::out)), false, false, false, std::nullopt},
       "Out lap", muted, muted, false, LapListRowView::Base::none, false},
      {"a lap the logger's clock left untimed is named for the clock, muted",
       {ComparisonLap::thisSession(own, lapOf(0, 93'000, SessionLapType::clockFault)), false, false, false, std::nullopt},
       "Not timed (clock)", muted, muted, false, LapListRowView::Base::none, false},
      {"exactly as fast as the analysed lap reads 0.00, neither gained nor lost",
       {ComparisonLap::thisSession(own, lapOf(4, 92'480)), false, true, false, 0},
       "0.00", muted, plain, false, LapListRowView::Base::choosable, false},
      {"an optimal lap a few milliseconds off reads +0.00, neither gained nor lost",
       {ComparisonLap::optimal(lapOf(0, 92'483), own, false), false, true, false, 3},
       "+0.00", muted, plain, false, LapListRowView::Base::choosable, true},
      {"faster is green and signed",
       {ComparisonLap::thisSession(own, lapOf(5, 92'230)), true, true, false, -250},
       "-0.25", kGreen, plain, true, LapListRowView::Base::badge, false},
      {"the session's best lap in mint",
       {ComparisonLap::thisSession(own, lapOf(6, 91'000, SessionLapType::timed, true)), false, true, false, -1480},
       "-1.48", kGreen, kSessionBestAccent, true, LapListRowView::Base::choosable, false},
      {"the session's best lap in purple when it holds the all-time best",
       {ComparisonLap::thisSession(own, lapOf(6, 91'000, SessionLapType::timed, true)), false, true, true, -1480},
       "-1.48", kGreen, kAllTimeBestAccent, true, LapListRowView::Base::choosable, false},
      {"a lap of another session can be removed",
       {ComparisonLap::ownSession(sessionOf("s2"), lapOf(2, 93'000)), false, true, false, 520},
       "+0.52", kRed, plain, false, LapListRowView::Base::choosable, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto v = lapListRowView(c.facts, *texts);
    EXPECT_EQ(v.trailing, c.trailing);
    // Without trailing text its colour cannot be seen, so the first case leaves it unset and it is
    // not compared.
    if (!c.trailing.isEmpty()) EXPECT_EQ(v.trailingColour, c.trailingColour);
    EXPECT_EQ(v.timeColour, c.timeColour);
    EXPECT_EQ(v.timeBold, c.bold);
    EXPECT_EQ(v.base, c.base);
    EXPECT_EQ(v.removable, c.removable);
    // No case here is held back, so every row is fully opaque; the next test covers the dimmed
    // one.
    EXPECT_DOUBLE_EQ(v.opacity, 1.0);
  }
}

TEST(LapListRowView, SwatchTooltipAndOpacityFollowTheCap) {
  const auto texts = l10n::lookupAppLocalizations(l10n::LocaleTag::language("en"));
  // One facts object is changed step by step, so each step first undoes the last: heldBack is
  // cleared before a drawn colour is set, and the drawn colour before the chosen one is looked at.
  LapListRowFacts facts{ComparisonLap::thisSession(sessionOf("s1"), lapOf(4, 93'000))};
  EXPECT_EQ(lapListRowView(facts, *texts).swatchTooltip, QStringLiteral("Show on charts"));
  facts.heldBack = true;
  auto v = lapListRowView(facts, *texts);
  EXPECT_EQ(v.swatchTooltip, QStringLiteral("Up to 6 laps can be compared at once. Hide a lap to show another."));
  EXPECT_DOUBLE_EQ(v.opacity, 0.45);
  facts.heldBack = false;
  facts.drawnColour = QColor(0x2D, 0xD4, 0xBF);
  v = lapListRowView(facts, *texts);
  EXPECT_EQ(v.swatchTooltip, QStringLiteral("Hide from charts\nRight-click the row to change its colour"));
  EXPECT_EQ(v.rowColour, QColor(0x2D, 0xD4, 0xBF));
  // Not drawn: the chosen colour, else green.
  facts.drawnColour.reset();
  facts.chosenColour = LapIdentityColor::pink;
  EXPECT_EQ(lapListRowView(facts, *texts).rowColour, QColor::fromRgb(lap_analysis::displayRgbOf(LapIdentityColor::pink)));
  facts.chosenColour.reset();
  EXPECT_EQ(lapListRowView(facts, *texts).rowColour, kGreen);
}

struct InspectorFixture : ::testing::Test {
  std::unique_ptr<QWidget> window = testing::windowIn("en");
  // Each callback appends one entry, so a test can check the order of the reports as well as their
  // content.
  std::vector<std::string> calls;

  // Makes timed laps numbered from 1, the first of them drawn. Once six are drawn the others are
  // held back: inputs(8, 6) holds back laps 7 and 8, while inputs(2, 1) leaves lap 2 free to be
  // shown.
  LapAnalysisInspectorInputs inputs(int laps, int drawn) {
    LapAnalysisInspectorInputs in;
    for (int i = 1; i <= laps; ++i) {
      LapListRowFacts f{ComparisonLap::thisSession(sessionOf("s1"), lapOf(i, 90'000 + i * 100))};
      // Laps count from 1 and colours from 0, so lap 1 takes the first colour. The number drawn
      // must not exceed the number of identity colours.
      if (i <= drawn) f.drawnColour = QColor::fromRgb(lap_analysis::displayRgbOf(lap_analysis::kLapIdentityColors[i - 1]));
      f.heldBack = drawn >= 6 && i > drawn;
      in.rows.push_back(f);
    }
    in.drawnFull = drawn >= 6;
    in.actionsFor = [this](const ComparisonLap& lap) {
      LapListRowActions a;
      // The key is copied into the callback because the lap reference is only sure to be valid
      // during this call. The captured this means that the fixture must outlive any click.
      a.toggleShown = [this, k = lap.key()] { calls.push_back("toggle " + k); };
      a.selectBase = [this, k = lap.key()] { calls.push_back("base " + k); };
      a.chooseColour = [this, k = lap.key()](std::optional<LapIdentityColor> c) {
        // An empty choice stands for the automatic colour and is logged under that word.
        calls.push_back("colour " + k + " " + (c ? std::string(lap_analysis::nameOf(*c)) : "automatic"));
      };
      return a;
    };
    in.onToggleSection = [this](const std::string& id) { calls.push_back("section " + id); };
    return in;
  }
};

TEST_F(InspectorFixture, SixDrawnHoldTheRestBackUnderTheLimitLine) {
  auto* inspector = new LapAnalysisInspector(inputs(8, 6), window.get());
  ASSERT_EQ(inspector->rows().size(), 8u);
  // Rows count from 0, so index 6 is lap 7, the first one held back.
  EXPECT_DOUBLE_EQ(inspector->rows()[6]->view().opacity, 0.45);
  EXPECT_DOUBLE_EQ(inspector->rows()[0]->view().opacity, 1.0);
  EXPECT_NE(inspector->findChild<QLabel*>(QStringLiteral("lap-analysis-drawn-limit")), nullptr);
  EXPECT_EQ(inspector->addLapButton(), nullptr);  // no comparison-lap sources
  // The inputs carry no channel picker, and without one there is no channels section.
  EXPECT_EQ(inspector->channelsSection(), nullptr);
  EXPECT_TRUE(inspector->lapsSection()->isExpanded());
}

TEST_F(InspectorFixture, RowClicksToggleAndTheColourMenuChooses) {
  auto* inspector = new LapAnalysisInspector(inputs(2, 1), window.get());
  auto* row = inspector->rows()[1];
  QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(60, 8));
  ASSERT_EQ(calls.size(), 1u);
  // Index 1 is lap 2, the one not drawn. The click leads to a single report through the callback.
  EXPECT_EQ(calls.back(), "toggle 2-200000");
  auto* base = qobject_cast<QToolButton*>(row->baseToggle());
  ASSERT_EQ(base, nullptr);  // the row cannot be the base in this fixture
  // The menu gets no parent, so the test owns it and must delete it.
  std::unique_ptr<QMenu> menu(row->makeColourMenu(nullptr));
  QStringList keys;
  for (auto* a : menu->actions())
    if (!a->isSeparator()) keys << a->objectName();
  EXPECT_EQ(keys, (QStringList{"lap-analysis-colour-2-200000-teal", "lap-analysis-colour-2-200000-green",
                               "lap-analysis-colour-2-200000-amber", "lap-analysis-colour-2-200000-purple",
                               "lap-analysis-colour-2-200000-pink", "lap-analysis-colour-2-200000-blue",
                               "lap-analysis-colour-2-200000-automatic"}));
  EXPECT_TRUE(menu->actions().back()->isChecked());  // nothing chosen: automatic
  // This index runs over all actions, and separators would count as well. Purple is the fourth
  // entry, after teal, green and amber, so nothing may be inserted before it without changing the
  // index.
  menu->actions()[3]->trigger();
  menu->actions().back()->trigger();
  // Entry 0 is the toggle from the row click, so the colour choices start at 1.
  EXPECT_EQ(calls[1], "colour 2-200000 purple");
  EXPECT_EQ(calls[2], "colour 2-200000 automatic");
}

TEST_F(InspectorFixture, AddLapButtonAndFailureText) {
  auto in = inputs(1, 1);
  // This flag makes the button appear; the limit test above leaves it unset and expects none.
  in.canAddLaps = true;
  int opened = 0;
  in.onAddLap = [&] { ++opened; };
  auto* inspector = new LapAnalysisInspector(in, window.get());
  ASSERT_NE(inspector->addLapButton(), nullptr);
  inspector->addLapButton()->click();
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(inspector->findChild<QLabel*>(QStringLiteral("lap-analysis-add-lap-failed")), nullptr);
  in.addingLap = true;
  in.addLapFailed = true;
  auto* busy = new LapAnalysisInspector(in, window.get());
  // While a lap is being added the button stays in place but cannot be clicked.
  EXPECT_FALSE(busy->addLapButton()->isEnabled());
  // The search starts at the second inspector, so the first one, which is still in the same
  // window, cannot supply the label.
  auto* failed = busy->findChild<QLabel*>(QStringLiteral("lap-analysis-add-lap-failed"));
  ASSERT_NE(failed, nullptr);
  EXPECT_EQ(failed->text(), QStringLiteral("That lap's telemetry could not be loaded."));
}

TEST_F(InspectorFixture, CollapsedSectionsAndTheirToggle) {
  auto in = inputs(2, 1);
  // Sections are listed by id. Only laps is named, so the channels section must still be expanded.
  in.collapsedSections = {"laps"};
  // Any widget will do as the picker; having one is what brings up the channels section.
  in.channelPicker = new QWidget;
  in.channelsCount = QStringLiteral("3 of 9");
  auto* inspector = new LapAnalysisInspector(in, window.get());
  EXPECT_FALSE(inspector->lapsSection()->isExpanded());
  ASSERT_NE(inspector->channelsSection(), nullptr);
  EXPECT_TRUE(inspector->channelsSection()->isExpanded());
  QTest::mouseClick(inspector->lapsSection()->headerRow(), Qt::LeftButton);
  ASSERT_FALSE(calls.empty());
  // The check is on the reported section id, not on whether the section itself opens.
  EXPECT_EQ(calls.back(), "section laps");
}

}  // namespace
}  // namespace quorvane::desktop
