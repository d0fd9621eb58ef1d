/*
 * Checks the bars that compare corner rotation with the base lap, from the words and figures down
 * to the painted pixels. corner() makes the facts of one corner, lapCornerRotationBarsFor()
 * projects them onto the visible window and writes their descriptions, and the widget paints the
 * resulting bars. In the painting tests the style and the bars are set and the view is shown at
 * 400 × 120 before its image is read. Positions are fractions of the width, so the pixels looked
 * at can be worked out by hand.
 */
#include <gtest/gtest.h>

#include <QTest>
#include <cmath>
#include <limits>

#include "desktop/features/lap_analysis/rows/lap_corner_rotation_bars.h"
#include "l10n/app_localizations_lookup.h"
#include "tests/desktop/features/lap_analysis/rows/lap_row_test_support.h"

namespace quorvane::desktop {
namespace {

using namespace lap_rows_testing;

std::shared_ptr<const l10n::AppLocalizations> english() {
  return l10n::lookupAppLocalizations(l10n::LocaleTag::language("en"));
}

// A corner of 100° in which the lap had turned `delta` degrees more than the base lap by the apex.
LapCornerRotationFacts corner(int index, double delta) {
  LapCornerRotationFacts facts;
  facts.index = index;
  facts.totalRotationDegrees = 100;
  facts.referenceApexPercent = 50;
  facts.apexPercent = 50 + delta;
  return facts;
}

// Gives the parts of the picture colours of their own, so a pixel test can tell a neutral bar, a
// figure, the cursor and the zero line apart. Blue stands for turned more and magenta for turned
// less.
LapCornerRotationStyle testStyle() {
  auto style = LapCornerRotationStyle::fromTheme(kBlue, kMagenta);
  style.neutralColor = kGrey;
  style.zeroLineColor = kZero;
  style.cursorColor = kCursor;
  style.valueColor = kFigure;
  return style;
}

TEST(LapCornerRotationTexts, DegreesRoundHalvesAwayFromZero) {
  const std::pair<double, const char*> cases[] = {{1.6, "+2°"}, {-2.4, "-2°"}, {0.0, "0°"}, {0.4, "0°"},
                                                  {-0.4, "0°"}, {2.5, "+3°"}, {-0.5, "-1°"}, {12.49, "+12°"}};
  for (const auto& [degrees, text] : cases) EXPECT_EQ(formatLapRotationDegrees(degrees), QString::fromUtf8(text)) << degrees;
}

// The number counts from one, so index 2 is T3. The short name falls back from the short name to
// the full name and then to that number, while the description uses the full name even when a
// short one is set.
TEST(LapCornerRotationTexts, NamesAndDescriptions) {
  const auto texts = english();
  auto unnamed = corner(2, 1.6);
  EXPECT_EQ(lapCornerRotationName(unnamed, *texts), "T3");
  EXPECT_EQ(lapCornerRotationShortName(unnamed, *texts), "T3");
  auto named = corner(0, 3.5);
  named.name = QStringLiteral("Hairpin");
  EXPECT_EQ(lapCornerRotationShortName(named, *texts), "Hairpin");
  named.shortName = QStringLiteral("T1");
  EXPECT_EQ(lapCornerRotationShortName(named, *texts), "T1");

  struct Case {
    const char* name;
    LapCornerRotationFacts facts;
    const char* text;
  };
  // The slide is the difference of the two slip angles, 6.6 − 3.0 = 3.6, written as 4°. A negative
  // lead means later, so −6.2 becomes 6 m later, while the last case with 12.5 becomes 13 m
  // sooner.
  auto slid = corner(4, -2.4);
  slid.apexSlipDegrees = 6.6;
  slid.referenceApexSlipDegrees = 3.0;
  slid.halfTurnLeadMetres = -6.2;
  auto oneSlip = corner(4, 5);
  oneSlip.apexSlipDegrees = 9;
  oneSlip.halfTurnLeadMetres = 0.4;
  auto lessSlide = corner(1, 0);
  lessSlide.apexSlipDegrees = 1;
  lessSlide.referenceApexSlipDegrees = 4;
  lessSlide.halfTurnLeadMetres = 12.5;
  const Case cases[] = {
      {"1.6° is level", unnamed, "T3: level at the apex"},
      {"named, further round", named, "Hairpin: 4° further round by the apex"},
      {"less far round, more slide, later", slid,
       "T5: 2° less far round by the apex, 4° more slide, half-turned 6 m later"},
      {"one slip angle: no slide; a lead rounding to 0: no half turn", oneSlip, "T5: 5° further round by the apex"},
      {"less slide, sooner", lessSlide, "T2: level at the apex, 3° less slide, half-turned 13 m sooner"},
  };
  for (const auto& c : cases) EXPECT_EQ(lapCornerRotationDescription(c.facts, *texts), QString::fromUtf8(c.text)) << c.name;
}

TEST(LapCornerRotationBars, BarsMapTheLapAxisAndTheFirstOfTwoBarsTakesTheSharedEdge) {
  const auto texts = english();
  auto a = corner(0, 3);
  a.startFraction = 0.2, a.endFraction = 0.4, a.apexFraction = 0.3;
  auto b = corner(1, -1);
  b.startFraction = 0.4, b.endFraction = 0.6, b.apexFraction = 0.5;
  // Stands for a window from 0.2 to 0.7: the first bar goes from 0.2–0.4 to 0.0–0.4 and the second
  // ends at 0.8, so 0.9 hits nothing.
  const auto bars = lapCornerRotationBarsFor({a, b}, *texts, [](double x) { return (x - 0.2) / 0.5; });
  ASSERT_EQ(bars.size(), 2u);
  EXPECT_DOUBLE_EQ(bars[0].start, 0.0);
  EXPECT_DOUBLE_EQ(bars[0].end, 0.4);
  EXPECT_DOUBLE_EQ(bars[0].apex, 0.2);
  EXPECT_DOUBLE_EQ(bars[0].apexDeltaDegrees, 3);
  EXPECT_EQ(bars[1].description, "T2: level at the apex");
  EXPECT_EQ(lapCornerRotationBarAt(bars, 0.4), 0);
  EXPECT_EQ(lapCornerRotationBarAt(bars, 0.41), 1);
  EXPECT_EQ(lapCornerRotationBarAt(bars, 0.9), std::nullopt);
  // The extent sets the scale of the bars. A difference that is not a number is left out, so a
  // lone one gives 0 and cannot spoil the scale.
  EXPECT_DOUBLE_EQ(lapCornerRotationExtent(bars), 3);
  EXPECT_DOUBLE_EQ(lapCornerRotationExtent({{0, 1, std::numeric_limits<double>::quiet_NaN(), 0.5, {}}}), 0);
}

// At 400 px the bars cover x = 0 to 100, 100 to 200, 200 to 208 and 240 to 320; the clipped one
// shows up to 20 and the unknown one would lie from 340 to 400. The pixels below are taken inside
// those ranges.
TEST(LapCornerRotationBars, LevelUpAndDownColoursFiguresAndClipping) {
  LapCornerRotationBars view;
  view.setStyle(testStyle());
  view.setBars({
      {0.0, 0.25, 1.6, 0.1, "level"},
      {0.25, 0.5, -2.4, 0.4, "less"},
      {0.5, 0.52, 4.0, 0.51, "narrow"},
      {0.6, 0.8, 8.0, 0.7, "more"},
      {-0.1, 0.05, 8.0, 0.0, "clipped"},
      {0.85, 1.0, std::numeric_limits<double>::quiet_NaN(), 0.9, "unknown"},
      {std::numeric_limits<double>::quiet_NaN(), 0.95, 8.0, 0.9, "unplaced"},
  });
  showAt(view, 400, 120);
  const QImage image = view.renderedImage();
  const double zero = 60;  // no top inset: midway down

  // 1.6° is level: a 2 px neutral bar above the zero line with its rounded figure.
  EXPECT_TRUE(sameColour(image.pixel(50, static_cast<int>(zero) - 2), kGrey));
  EXPECT_TRUE(rowsOf(image, 50, kGrey).size() <= 3u);
  EXPECT_TRUE(anyNear(image, QRect(30, 0, 40, static_cast<int>(zero) - 2), kFigure));
  // −2.4° hangs down in the base lap's colour.
  EXPECT_TRUE(sameColour(image.pixel(150, static_cast<int>(zero) + 5), kMagenta));
  EXPECT_TRUE(rowsOf(image, 150, kMagenta).front() >= zero);
  EXPECT_TRUE(anyNear(image, QRect(130, static_cast<int>(zero) + 5, 40, 60), kFigure));
  // A bar 8 px wide bar shows no figure.
  EXPECT_TRUE(sameColour(image.pixel(204, static_cast<int>(zero) - 5), kBlue));
  EXPECT_FALSE(anyNear(image, QRect(198, 0, 12, static_cast<int>(zero) - 2), kFigure));
  // The largest difference fills the half-height; a bar reaching in from the left is cut at the edge.
  EXPECT_TRUE(sameColour(image.pixel(280, static_cast<int>(zero) - 25), kBlue));
  EXPECT_TRUE(sameColour(image.pixel(5, static_cast<int>(zero) - 25), kBlue));
  // No number, no bar.
  for (int y = 0; y < image.height(); ++y) {
    // Rows 59 and 60 hold the zero line, which runs on across the gap. The other rows must be
    // fully transparent.
    if (y == static_cast<int>(zero) || y == static_cast<int>(zero) - 1) continue;
    ASSERT_EQ(qAlpha(image.pixel(370, y)), 0) << y;
  }
  // The name lists the descriptions of all seven bars, also of the two that are not drawn, so a
  // screen reader still hears about them.
  EXPECT_EQ(view.accessibleName(), "level. less. narrow. more. clipped. unknown. unplaced");

  std::vector<int> clicked;
  QObject::connect(&view, &LapCornerRotationBars::barClicked, [&](int i) { clicked.push_back(i); });
  // x = 100 is the edge shared by the first two bars and goes to the first. x = 230 lies in the
  // gap between 208 and 240 and reports nothing.
  QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(100, 60));
  QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(230, 60));
  EXPECT_EQ(clicked, (std::vector<int>{0}));
}

// The cursor at 0.25 is at x = 100 and runs from the 22 px inset to the last row, 119. A fraction
// below 0 lies outside the window and draws none.
TEST(LapCornerRotationBars, CursorFromTheTopInsetDownAndOnlyInsideTheWindow) {
  LapCornerRotationBars view;
  auto style = testStyle();
  style.plotTop = 22;
  view.setStyle(style);
  view.setBars({{0.0, 1.0, 3.0, 0.5, "more"}});
  view.setCursorFraction(0.25);
  showAt(view, 400, 120);
  // Counted once the view is on screen. The number must not change when the cursor moves, because
  // the bars are kept in a painted layer and redrawing them for each cursor step would be wasted
  // work.
  const int layers = view.layerPaints();
  const auto rows = cursorRows(view.renderedImage(), 100);
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows.front(), 22);
  EXPECT_EQ(rows.back(), 119);
  view.setCursorFraction(-0.01);
  EXPECT_TRUE(cursorRows(view.renderedImage(), 100).empty());
  EXPECT_EQ(view.layerPaints(), layers);
}

}  // namespace
}  // namespace quorvane::desktop
