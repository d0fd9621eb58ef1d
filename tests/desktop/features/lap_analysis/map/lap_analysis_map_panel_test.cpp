/*
 * These tests check the map panel of the lap analysis page: its alignment toggle, corner pill,
 * rotation dial, highlighted stretch, rotation arrows and repaints. The panel takes the laps and
 * the cursor state separately and works out from both, together with the alignment and the dial
 * setting, what is visible. Most tests use ShownPanel, which puts the cursor in a hairpin so that
 * the dial and pill have something to show, and then change one input at a time. Helper functions
 * for size, highlight and arrows are also tested on their own.
 */
#include "desktop/features/lap_analysis/map/lap_analysis_map_panel.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>

#include "desktop/features/track_map/desktop_track_map.h"
#include "desktop/features/track_map/lap_map_alignment_toggle.h"
#include "l10n/app_localizations_lookup.h"
#include "l10n/localization_scope.h"
#include "tests/desktop/features/track_map/track_map_fixture.h"
#include "tests/support/main_loop.h"

namespace quorvane::desktop {
namespace {

using lap_timing::LapComparisonAlignment;
using namespace track_map_testing;

// The outline is built once and used for each panel; only the number of drawn laps differs between
// calls.
LapAnalysisMapLaps circuitLaps(int drawn) {
  static const auto outline = circuitLine();
  return {outline, drawn, circuitPoint(150), {circuitPoint(800), circuitPoint(1900)}, nullptr};
}

// A turn still under way: 60 of 150 degrees done, against 52 for the reference, so the two differ
// by 8.
LapCornerRotationDialValues hairpin() {
  LapCornerRotationDialValues v;
  v.name = QStringLiteral("Hairpin");
  v.shortName = QStringLiteral("T4");
  v.totalRotationDegrees = 150;
  v.phase = LapRotationDialPhase::turning;
  v.rotationDegrees = 60;
  v.referenceRotationDegrees = 52;
  return v;
}

// Car i stands at 900 + 5i along the circuit and car 0 is the emphasised one. The trail is built
// once, so two calls with the same count give equal states, which the repaint test depends on.
LapAnalysisMapCursor inTheHairpin(int cars) {
  static const auto trail = circuitLine(5);
  LapAnalysisMapCursor cursor;
  for (int i = 0; i < cars; ++i) cursor.cars.push_back({circuitPoint(900 + 5 * i), Qt::red, i == 0, trail});
  cursor.follow = circuitPoint(900);
  cursor.cornerName = QStringLiteral("Hairpin");
  cursor.rotation = hairpin();
  return cursor;
}

// Gives a panel that has laps, an enabled dial and a cursor in the corner before it is shown.
// Events are drained so that layout and visibility are settled when the test looks at them.
struct ShownPanel {
  explicit ShownPanel(QSize size, int laps) {
    panel.resize(size);
    panel.setLaps(circuitLaps(laps));
    panel.setDialEnabled(true);
    panel.setCursorState(inTheHairpin(laps));
    panel.show();
    testing::drainEvents();
  }
  LapAnalysisMapPanel panel{QString(), nullptr};
};

TEST(LapAnalysisMapPanel, TheAlignmentToggleShowsOnlyWithTwoLapsAndOffersTheOtherOption) {
  ShownPanel one(QSize(400, 400), 1);
  EXPECT_FALSE(one.panel.alignmentToggle()->isVisible());
  EXPECT_EQ(one.panel.scene().cars.size(), 1u);

  ShownPanel two(QSize(400, 400), 2);
  ASSERT_TRUE(two.panel.alignmentToggle()->isVisible());
  QSignalSpy chosen(&two.panel, &LapAnalysisMapPanel::alignmentChosen);
  auto* byPosition = two.panel.findChild<QPushButton*>(QStringLiteral("desktop-track-map-by-position"));
  auto* byTime = two.panel.findChild<QPushButton*>(QStringLiteral("desktop-track-map-by-time"));
  EXPECT_EQ(byPosition->text(), QStringLiteral("By position"));
  byPosition->click();  // the current option has no action
  EXPECT_EQ(chosen.count(), 0);
  byTime->click();
  ASSERT_EQ(chosen.count(), 1);
  EXPECT_EQ(chosen[0][0].value<LapComparisonAlignment>(), LapComparisonAlignment::time);
}

// The dial needs three things at once: position alignment, the dial enabled, and a cursor with a
// corner's rotation. Each is taken away in turn while the other two hold.
TEST(LapAnalysisMapPanel, TheDialShowsOnlyUnderPositionAlignmentInsideACorner) {
  ShownPanel shown(QSize(600, 640), 2);
  auto& panel = shown.panel;
  EXPECT_TRUE(panel.dial()->isVisible());
  EXPECT_TRUE(panel.cornerPill()->isVisible());
  EXPECT_EQ(panel.cornerPill()->text(), QStringLiteral("Hairpin"));

  panel.setAlignment(LapComparisonAlignment::time);
  EXPECT_FALSE(panel.dial()->isVisible());
  panel.setAlignment(LapComparisonAlignment::position);
  EXPECT_TRUE(panel.dial()->isVisible());

  QSignalSpy closed(&panel, &LapAnalysisMapPanel::dialCloseRequested);
  panel.dial()->findChild<QToolButton*>(QStringLiteral("lap-corner-rotation-dial-close"))->click();
  // The button's effect is checked through its signal; the dial is then hidden by the
  // setDialEnabled call below.
  EXPECT_EQ(closed.count(), 1);
  panel.setDialEnabled(false);
  EXPECT_FALSE(panel.dial()->isVisible());
  // Enabled again so that the last check can fail or pass only on the missing corner.
  panel.setDialEnabled(true);

  auto outside = inTheHairpin(2);
  outside.cornerName.reset();
  outside.rotation.reset();
  panel.setCursorState(outside);
  EXPECT_FALSE(panel.cornerPill()->isVisible());
  EXPECT_FALSE(panel.dial()->isVisible());
}

TEST(LapAnalysisMapPanel, TheDialIsCompactOnASmallMapAndScaledToFitIt) {
  struct Case {
    QSizeF layer;
    bool compact;
    int width;
  };
  // One short side is enough for the compact form: 400 × 700 and 700 × 400 both give it, 600 × 600
  // does not.
  for (const auto& c : {Case{{400, 700}, true, 152}, Case{{700, 400}, true, 152}, Case{{600, 600}, false, 132}}) {
    const auto fit = lapRotationDialFit(c.layer);
    EXPECT_EQ(fit.compact, c.compact) << c.layer.width() << "×" << c.layer.height();
    EXPECT_EQ(fit.width, c.width) << c.layer.width() << "×" << c.layer.height();
  }
  // The scale stops at 1, so a dial is not enlarged on a roomy map. On a layer 200 wide it may
  // take 60 %, which is 120, hence 120 / 152 or about 0.79. On a layer 100 high the scale of 0.4
  // brings a height of 200 down to 80.
  EXPECT_DOUBLE_EQ(lapRotationDialScale({600, 600}, {132, 200}), 1);
  EXPECT_DOUBLE_EQ(lapRotationDialScale({200, 600}, {152, 70}), 120.0 / 152);
  EXPECT_DOUBLE_EQ(lapRotationDialScale({600, 100}, {132, 200}), 0.4);

  ShownPanel small(QSize(200, 300), 2);
  EXPECT_TRUE(small.panel.dial()->compact());
  ASSERT_EQ(small.panel.map()->width(), 200);
  // The limit is 0.6 × 192 = 115.2, with one pixel allowed for rounding to whole widget sizes.
  EXPECT_LE(small.panel.dial()->width(), 0.6 * 192 + 1);
  ShownPanel large(QSize(600, 640), 2);
  EXPECT_FALSE(large.panel.dial()->compact());
  EXPECT_EQ(large.panel.dial()->width(), 132);
}

// A window from 0 to 1 is the whole lap and highlights nothing, while one that starts at 0 but
// ends earlier still counts as zoomed.
TEST(LapAnalysisMapPanel, TheHoveredSectorWinsOverTheChartWindow) {
  using Stretch = std::optional<std::pair<double, double>>;
  struct Case {
    const char* name;
    Stretch hovered;
    double windowStart;
    double windowEnd;
    Stretch expected;
  };
  const Case cases[] = {
      {"hovered while zoomed elsewhere", std::make_pair(0.3, 0.5), 0.6, 0.9, std::make_pair(0.3, 0.5)},
      {"zoomed", std::nullopt, 0.2, 0.4, std::make_pair(0.2, 0.4)},
      {"zoomed from the start", std::nullopt, 0, 0.4, std::make_pair(0.0, 0.4)},
      {"whole lap", std::nullopt, 0, 1, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(lapMapHighlightedStretch(c.hovered, c.windowStart, c.windowEnd), c.expected) << c.name;
}

TEST(LapAnalysisMapPanel, RotationArrowsAreKeptWhileTheRotationsAndColoursStay) {
  LapRotationArrowMemo memo;
  int built = 0;
  const auto apexes = [&] {
    ++built;
    return std::vector<LapRotationApex>{{47.0, 8.5, 95, 80}, {47.001, 8.501, 200, 210}};
  };
  // Only the addresses matter: the memo takes them as the identity of the rotations. Both values
  // are 0, so a comparison by value would miss the change.
  const int rotations = 0, otherRotations = 0;
  // Switched off, the memo returns nothing and does not call the builder, as the count of 1
  // further down confirms.
  EXPECT_FALSE(memo.arrowsFor(false, &rotations, apexes, Qt::red, Qt::blue));
  const auto first = memo.arrowsFor(true, &rotations, apexes, Qt::red, Qt::blue);
  // Two apexes with one arrow for each of the two laps make 4. Of the apex's two courses, 95 is
  // the analysed lap's and 80 the base lap's.
  ASSERT_EQ(first->size(), 4u);
  // The base lap's course first, in the base colour, then the analysed lap's.
  EXPECT_EQ((*first)[0], (LapTrackRotationArrow{47.0, 8.5, 80, Qt::blue}));
  EXPECT_EQ((*first)[1], (LapTrackRotationArrow{47.0, 8.5, 95, Qt::red}));
  EXPECT_EQ(memo.arrowsFor(true, &rotations, apexes, Qt::red, Qt::blue), first);
  EXPECT_EQ(built, 1);
  // A new colour and then a new rotations address each cause one more build, which takes the count
  // from 1 to 3.
  EXPECT_NE(memo.arrowsFor(true, &rotations, apexes, Qt::red, Qt::green), first);
  EXPECT_NE(memo.arrowsFor(true, &otherRotations, apexes, Qt::red, Qt::green), first);
  EXPECT_EQ(built, 3);
}

TEST(LapAnalysisMapPanel, TheMapIsRepaintedWhenTheCursorOrTheBaseLapChangesAndNotOtherwise) {
  ShownPanel shown(QSize(400, 400), 2);
  auto& panel = shown.panel;
  // Showing the panel has already caused repaints, so the checks count from this number and not
  // from zero.
  const int before = panel.sceneRepaints();
  panel.setCursorState(inTheHairpin(2));
  // The state is a new object with equal content, so the panel must compare content to leave the
  // map alone.
  EXPECT_EQ(panel.sceneRepaints(), before);
  auto otherBase = inTheHairpin(2);
  // The cars stay where they are and only the emphasis moves from one to the other, which must be
  // enough for exactly one repaint.
  otherBase.cars[0].emphasised = false;
  otherBase.cars[1].emphasised = true;
  panel.setCursorState(otherBase);
  EXPECT_EQ(panel.sceneRepaints(), before + 1);
  // Imagery changes the outline colour.
  panel.setSatellite(true);
  EXPECT_EQ(panel.sceneRepaints(), before + 2);
  EXPECT_TRUE(panel.map()->satellite());
}

TEST(LapAnalysisMapPanel, TextsFollowTheCatalogueThePanelIsPlacedUnderAndALiveSwitch) {
  std::shared_ptr<const l10n::AppLocalizations> arabic = l10n::lookupAppLocalizations(l10n::LocaleTag::language("ar"));
  std::shared_ptr<const l10n::AppLocalizations> english = l10n::lookupAppLocalizations(l10n::LocaleTag::language("en"));
  QWidget window;
  auto* scope = l10n::LocalizationScope::install(&window, arabic);
  // Made without a parent and given its laps before it is placed, so texts set up by then must be
  // replaced when the panel comes under the window's scope.
  auto* panel = new LapAnalysisMapPanel(QString(), nullptr);
  panel->setLaps(circuitLaps(2));
  panel->setParent(&window);
  const auto byTime = [&] { return panel->findChild<QPushButton*>(QStringLiteral("desktop-track-map-by-time"))->text(); };
  const auto fitTip = [&] { return panel->findChild<QToolButton*>(QStringLiteral("desktop-track-map-fit"))->toolTip(); };
  EXPECT_EQ(byTime(), QString::fromUtf8(arabic->desktopLapAnalysisMapByTime()));
  EXPECT_EQ(fitTip(), QString::fromUtf8(arabic->analysisMapFitToLap()));
  scope->setLocalizations(english);
  EXPECT_EQ(byTime(), QStringLiteral("By time"));
  EXPECT_EQ(fitTip(), QStringLiteral("Fit to lap"));
}

}  // namespace
}  // namespace quorvane::desktop
