/*
 * Checks how the time won or lost per lap segment is formatted, coloured, placed and painted. The
 * first tests call free functions with exact numbers. The later ones show a bar widget at a fixed
 * size, render it to an image and read single pixels in the loud colours of testStyle. Positive
 * seconds are time lost and rise in red, negative ones are time gained and hang in green. The
 * paint tests take their expected rows from lapDeltaSegmentPlotBands, which has its own test above
 * them. Tests that compare repaint counters render once first, so the cached layer already exists
 * when they read their baseline.
 */
#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QLabel>
#include <QTest>
#include <cmath>
#include <limits>

#include "desktop/features/lap_analysis/rows/lap_delta_segment_bars.h"
#include "desktop/theme/desktop_theme.h"
#include "tests/desktop/features/lap_analysis/rows/lap_row_test_support.h"

namespace quorvane::desktop {
namespace {

using namespace lap_rows_testing;

// Stands for a value or a position that could not be computed; the code under test has to treat it
// as missing and not as a number.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Takes fonts and sizes from the theme but replaces the colours with ones that differ strongly, so
// that a pixel can be assigned to one element. Reading real theme colours would make the pixel
// checks depend on the palette.
LapDeltaSegmentStyle testStyle() {
  auto style = LapDeltaSegmentStyle::fromTheme();
  style.gainedColor = kGreen;
  style.lostColor = kRed;
  style.neutralColor = kGrey;
  style.zeroLineColor = kZero;
  style.cursorColor = kCursor;
  style.valueColor = kFigure;
  style.labelColor = kLabel;
  return style;
}

// Text and colour are decided separately. The colour goes by the unrounded value with 0.05 s
// inclusive as the limit, so -0.0499 prints "-0.05" yet stays grey, while 0.05 is red. Zero is
// written with a minus sign.
TEST(LapDeltaSegmentFormat, SignedTwoDecimalsAndTheColourRule) {
  struct Case {
    double seconds;
    const char* text;
    QColor colour;
  };
  const Case cases[] = {
      {0.0, "-0.00", kGrey},     {0.126, "+0.13", kRed},  {-0.126, "-0.13", kGreen}, {0.04, "+0.04", kGrey},
      {-0.0499, "-0.05", kGrey}, {0.05, "+0.05", kRed},   {-1.5, "-1.50", kGreen},
      // Exact halves go away from zero, though a double holds 0.015 and 1.005 a little below the half.
      {0.015, "+0.02", kGrey},   {-1.005, "-1.01", kGreen}, {0.005, "+0.01", kGrey},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(formatLapDeltaSegmentSeconds(c.seconds), QString::fromUtf8(c.text)) << c.seconds;
    EXPECT_EQ(lapDeltaSegmentBarColor(kGreen, kRed, kGrey, c.seconds), c.colour) << c.seconds;
  }
  // NaN fails every ordered comparison and infinity passes a plain threshold test, so both need
  // their own check to end up neutral.
  EXPECT_EQ(lapDeltaSegmentBarColor(kGreen, kRed, kGrey, kNaN), kGrey);
  EXPECT_EQ(lapDeltaSegmentBarColor(kGreen, kRed, kGrey, std::numeric_limits<double>::infinity()), kGrey);
}

TEST(LapDeltaSegmentPlotBands, ZeroMidwayWithALabelLineOnlyWhenThereAreLabels) {
  const QFont font = desktopTheme().fontOfSize(10, 600);
  // The label line takes the font's height plus 4 px off the bottom. It is computed here from the
  // same font, so the expectation holds whatever font the machine resolves.
  const double line = QFontMetricsF(font).height() + 4;
  const auto labelled = lapDeltaSegmentPlotBands(font, 154, 22);
  EXPECT_DOUBLE_EQ(labelled.top, 22);
  EXPECT_DOUBLE_EQ(labelled.bottom, 154 - line);
  // Zero is the middle of the band and not of the widget: with height 100, inset 10 and no labels
  // it falls at (10 + 100) / 2 = 55.
  EXPECT_DOUBLE_EQ(labelled.zero, (22 + 154 - line) / 2);
  // No segments: no label line, the band runs to the bottom.
  EXPECT_EQ(lapDeltaSegmentPlotBands(font, 100, 10, false), (LapDeltaSegmentPlotBands{100, 10, 55}));
  // A top inset beyond the height leaves an empty band rather than a negative one.
  EXPECT_EQ(lapDeltaSegmentPlotBands(font, 20, 50), (LapDeltaSegmentPlotBands{20, 20, 20}));
}

TEST(LapDeltaFigurePlacement, LargestFirstCrowdedDroppedAndKeptInsideTheView) {
  // Two narrow neighbouring bars that both lost time: the figures would overlap.
  const QRectF tall(10, 40, 12, 60);
  const QRectF shorter(24, 60, 12, 40);
  // The smaller figure is passed first on purpose: results come back in the order of the request,
  // while places are given out by size. The tall bar's figure is centred on x 16 and spans 1 to
  // 31, ending at the bar's top, y 40. The shorter bar's figure would cover x 15 to 45 and y 48 to
  // 60, which cuts into the tall bar at x 10 to 22.
  const auto crowded = placeLapDeltaFigures({tall, shorter}, {{shorter, 0.4, {30, 12}}, {tall, 0.6, {30, 12}}}, 200);
  ASSERT_EQ(crowded.size(), 2u);
  EXPECT_FALSE(crowded[0]) << "the smaller difference is dropped";
  ASSERT_TRUE(crowded[1]);
  EXPECT_EQ(*crowded[1], QRectF(1, 28, 30, 12)) << "centred on its bar, above a loss";

  struct Case {
    const char* name;
    QRectF bar;
    double seconds;
    QSizeF size;
    double width;
    QRectF expected;
  };
  // Each figure is centred first and then pulled inside the view. At the right edge the centre 195
  // gives 183 to 207, so the left side moves to 200 - 24 = 176. When the figure is wider than the
  // view the left edge wins, which keeps the start of the text visible.
  const Case cases[] = {
      {"gain below its bar", {40, 50, 20, 30}, -0.3, {24, 12}, 200, {38, 80, 24, 12}},
      {"pulled in at the right edge", {190, 50, 10, 30}, 0.3, {24, 12}, 200, {176, 38, 24, 12}},
      {"pulled in at the left edge", {0, 50, 6, 30}, 0.3, {24, 12}, 200, {0, 38, 24, 12}},
      {"wider than the view sits at 0", {40, 50, 20, 30}, 0.3, {120, 12}, 100, {0, 38, 120, 12}},
  };
  for (const auto& c : cases) {
    const auto placed = placeLapDeltaFigures({c.bar}, {{c.bar, c.seconds, c.size}}, c.width);
    ASSERT_TRUE(placed[0]) << c.name;
    EXPECT_EQ(*placed[0], c.expected) << c.name;
  }

  // A figure 2 px from a placed one only touches it once grown: touching is no overlap.
  const QRectF left(0, 50, 20, 30), right(24, 50, 20, 30);
  // Both figures are as wide as their bars, so they lie at x 0 to 20 and 24 to 44, side by side at
  // y 38 to 50.
  const auto touching = placeLapDeltaFigures({left, right}, {{left, 0.5, {20, 12}}, {right, 0.4, {20, 12}}}, 200);
  EXPECT_TRUE(touching[0] && touching[1]);
  // A figure landing on another bar is dropped even with nothing placed yet.
  const QRectF low(0, 80, 20, 10), high(0, 20, 20, 50);
  // The figure of the low bar would cover y 68 to 80 and the high bar reaches down to 70, so they
  // share 2 px. The high bar asks for no figure itself: bars block a place even without one.
  const auto onBar = placeLapDeltaFigures({low, high}, {{low, 0.1, {20, 12}}}, 200);
  EXPECT_FALSE(onBar[0]);
}

TEST(LapDeltaSegmentIndex, FirstSpanHoldingTheXAndTheLastTakesTheFinish) {
  const std::vector<std::pair<double, double>> spans{{0.0, 0.3}, {0.3, 0.7}, {0.7, 0.95}};
  struct Case {
    double x;
    std::optional<int> index;
  };
  // Spans include their start and exclude their end, so 0.3 belongs to the second. The last one
  // also takes what follows its end of 0.95, up to and including 1.0; beyond the window there is
  // no segment.
  const Case cases[] = {{0.0, 0}, {0.3, 1}, {0.69, 1}, {0.7, 2}, {0.95, 2}, {0.99, 2}, {1.0, 2}, {1.01, std::nullopt},
                        {-0.01, std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(lapDeltaSegmentIndexAt(spans, c.x), c.index) << c.x;
  EXPECT_EQ(lapDeltaSegmentIndexAt({}, 0.5), std::nullopt);
  // A gap before the last span is nobody's.
  EXPECT_EQ(lapDeltaSegmentIndexAt({{0.0, 0.2}, {0.5, 0.8}}, 0.3), std::nullopt);
}

TEST(LapDeltaReadoutLayout, RightOfALeftHalfSegmentLeftOfARightHalfOneElseCentred) {
  struct Case {
    const char* name;
    double start, end, readout;
    double left;
  };
  // The view is 400 px wide and the readout keeps 4 px from the segment. A segment from 0.1 to 0.2
  // ends at x 80, which gives 84; one starting at 0.8 begins at 320, which gives 320 - 4 - 100 =
  // 216. If neither side has room, the readout is centred on the segment and clamped: centre 340
  // with width 390 would start at 145, so it moves to 400 - 390 = 10.
  const Case cases[] = {
      {"left half: right slot", 0.1, 0.2, 100, 84},
      {"right half: left slot", 0.8, 0.9, 100, 216},
      {"right half, room on the left only", 0.6, 0.7, 150, 86},
      {"room on neither side: centred", 0.05, 0.95, 100, 150},
      {"centred and kept inside at the left", 0.05, 0.45, 250, 0},
      {"centred and kept inside at the right", 0.7, 1.0, 390, 10},
      {"spans outside the window are clamped first", -0.5, 0.1, 100, 44},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(lapDeltaReadoutLeft(c.start, c.end, 400, c.readout), c.left) << c.name;
}

TEST(LapDeltaSegmentGroups, LargestPerGroupAndTheAccessibleText) {
  const std::vector<LapDeltaSegmentGroup> groups{
      {"S1", std::nullopt, 0, 0.5, {{"Lap 3", kBlue, 0.12}, {"Lap 5", kMagenta, -0.31}, {"Lap 6", kRed, 0.31}}, {}},
      {"S2", std::nullopt, 0.5, 1, {{"Lap 3", kBlue, 0.04}, {"Lap 5", kMagenta, std::nullopt}, {"Lap 6", kRed, kNaN}}, {}},
      {"S3", std::nullopt, 0.5, 1, {{"Lap 3", kBlue, 0.0}}, {}},
  };
  // Size is compared without the sign, and of two equal values the first wins: -0.31 at index 1
  // beats 0.31 at index 2. A group whose only usable value is 0.04 or zero has no largest one.
  EXPECT_EQ(lapDeltaLargestInEachGroup(groups), (std::vector<std::optional<int>>{1, std::nullopt, std::nullopt}));
  // A value that is absent and one that is NaN read the same, as "--", so a listener still hears
  // which laps the group holds.
  EXPECT_EQ(LapDeltaSegmentGroupBars::accessibleText(groups),
            QStringLiteral("S1: Lap 3 +0.12, Lap 5 -0.31, Lap 6 +0.31; S2: Lap 3 +0.04, Lap 5 --, Lap 6 --; S3: Lap 3 -0.00"));
}

// Each test gets its own copy of the style, so one may change it without affecting the others. A
// change must come before setStyle, and bands must be asked with the same style the widget
// received.
class LapDeltaSegmentBarsPaint : public ::testing::Test {
 protected:
  LapDeltaSegmentStyle style = testStyle();

  LapDeltaSegmentPlotBands bands(double height, bool labels = true) const {
    return lapDeltaSegmentPlotBands(style.labelFont, height, style.plotTop, labels);
  }
};

TEST_F(LapDeltaSegmentBarsPaint, VerdictColoursFiguresFromFiveHundredthsAndALevelBarOnTheZeroLine) {
  LapDeltaSegmentBars bars;
  bars.setStyle(style);
  bars.setBars({{"S1", 0.0, 0.25, 0.30, {}}, {"S2", 0.25, 0.5, -0.20, {}}, {"S3", 0.5, 0.75, 0.04, {}},
                {"S4", 0.75, 1.0, 0.0, {}}});
  showAt(bars, 400, 200);
  const QImage image = bars.renderedImage();
  const auto b = bands(200);
  // Rows are whole pixels, so the fractional zero position is floored once and the samples keep a
  // few pixels away from it.
  const int zero = static_cast<int>(std::floor(b.zero));

  EXPECT_TRUE(sameColour(image.pixel(50, zero - 10), kRed)) << "a loss rises in red";
  EXPECT_TRUE(sameColour(image.pixel(150, zero + 10), kGreen)) << "a gain hangs in green";
  EXPECT_FALSE(sameColour(image.pixel(150, zero - 10), kGreen));
  EXPECT_TRUE(sameColour(image.pixel(250, zero - 2), kGrey)) << "0.04 s is level: grey";

  const QRect aboveS1(0, 0, 100, zero - 10 - 40);
  const QRect aroundS3(200, 0, 100, static_cast<int>(b.bottom));
  const QRect aroundS4(300, 0, 100, static_cast<int>(b.bottom));
  EXPECT_TRUE(anyNear(image, QRect(0, 0, 100, static_cast<int>(b.zero)), kFigure)) << "the loss carries its figure";
  // The rectangle may reach past the image because anyNear clips it. It also takes in the label
  // line, but the label colour is 127 away from the figure colour, beyond the tolerance of 90, so
  // a label does not count as a figure.
  EXPECT_TRUE(anyNear(image, QRect(100, static_cast<int>(b.zero) + 1, 100, 200), kFigure)) << "the gain too";
  EXPECT_FALSE(anyNear(image, aroundS3, kFigure)) << "no figure under 0.05 s";
  EXPECT_FALSE(anyNear(image, aroundS4, kFigure)) << "no figure for a level segment";
  (void)aboveS1;

  // Exactly zero: a 1 px bar over the zero line, which is drawn last.
  const auto zeroRows = rowsOf(image, 350, kZero);
  ASSERT_EQ(zeroRows.size(), 1u);
  EXPECT_TRUE(rowsOf(image, 350, kRed).empty());
  EXPECT_TRUE(rowsOf(image, 350, kGreen).empty());
  // Labels sit under the plot band.
  EXPECT_TRUE(anyNear(image, QRect(0, static_cast<int>(b.bottom), 100, 200), kLabel));
}

TEST_F(LapDeltaSegmentBarsPaint, ClustersDimLevelValuesAndFigureOnlyTheLargest) {
  LapDeltaSegmentGroupBars groups;
  groups.setStyle(style);
  groups.setGroups({{"S1", std::nullopt, 0.0, 0.5, {{"Lap 3", kBlue, 0.04}, {"Lap 5", kMagenta, 0.30}}, {}},
                    {"S2", std::nullopt, 0.5, 1.0, {{"Lap 3", kBlue, -0.30}, {"Lap 5", kMagenta, kNaN}}, {}}});
  showAt(groups, 400, 200);
  const QImage image = groups.renderedImage();
  const auto b = bands(200);
  const int zero = static_cast<int>(std::floor(b.zero));
  // S1's cluster: two 22 px bars with a 2 px gap centred on x 100: slots 77..99 and 101..123.
  EXPECT_TRUE(sameColour(image.pixel(112, zero - 20), kMagenta));
  // This bar is translucent, and sameColour accepts opaque pixels only, so hue and alpha are
  // checked apart. 40 % of 255 is 102, and the band beneath adds a little, hence the range from 80
  // to 170.
  const QColor quiet = QColor::fromRgba(image.pixel(88, zero - 2));
  EXPECT_GT(quiet.blue(), 150) << "the 0.04 s bar keeps the lap's colour";
  EXPECT_LT(quiet.alpha(), 170) << "at 40 % over the neutral band";
  EXPECT_GT(quiet.alpha(), 80);
  // The largest of S1 has the figure; S2's missing value leaves its slot empty.
  EXPECT_TRUE(anyNear(image, QRect(60, 0, 80, zero - 20), kFigure));
  // The second cluster is centred on x 300, so its slots are 277 to 299 and 301 to 323. The first
  // lap stays in the left slot, at 288, instead of moving to the middle.
  EXPECT_TRUE(rowsOf(image, 312, kMagenta).empty());
  EXPECT_TRUE(sameColour(image.pixel(288, zero + 20), kBlue));
}

TEST_F(LapDeltaSegmentBarsPaint, NothingForNonFiniteValuesOrSegmentsTooNarrowOrOutsideTheWindow) {
  LapDeltaSegmentBars bars;
  bars.setStyle(style);
  bars.setBars({{"S1", 0.0, 0.5, kNaN, {}}, {"S2", 0.5, 1.0, std::numeric_limits<double>::infinity(), {}}});
  showAt(bars, 400, 200);
  QImage image = bars.renderedImage();
  const int zero = static_cast<int>(std::floor(bands(200).zero));
  for (const int x : {100, 300}) {
    // Stops above the zero row, since the zero line is painted even when no segment has a value.
    // ASSERT ends the test at the first stray pixel, where EXPECT would report hundreds.
    for (int y = 0; y < zero; ++y) ASSERT_EQ(qAlpha(image.pixel(x, y)), 0) << "no band, no bar at " << x << "," << y;
  }
  EXPECT_TRUE(anyNear(image, QRect(0, static_cast<int>(bands(200).bottom), 400, 40), kLabel)) << "labels still drawn";

  // A 3 px segment, one zoomed wholly off the chart and one without a place show neither bar nor label.
  bars.setBars({{"S1", 0.0, 3.0 / 400, 0.5, {}}, {"S2", 1.2, 1.5, 0.5, {}}, {"S3", 0.5, 1.0, 0.5, {}},
                {"S4", kNaN, 0.4, 0.5, {}}});
  image = bars.renderedImage();
  EXPECT_TRUE(rowsOf(image, 1, kRed).empty());
  EXPECT_TRUE(sameColour(image.pixel(300, zero - 10), kRed));
  // Looks only at the left 150 px, because the one valid segment has its label around x 300.
  EXPECT_FALSE(anyNear(image, QRect(0, static_cast<int>(bands(200).bottom), 150, 40), kLabel));
}

TEST_F(LapDeltaSegmentBarsPaint, NoSegmentsDrawOnlyTheZeroLineAtTheMiddleOfTheWholeHeight) {
  LapDeltaSegmentBars bars;
  bars.setStyle(style);
  bars.setCursorFraction(0.5);
  showAt(bars, 200, 100);
  const QImage image = bars.renderedImage();
  const auto zeroRows = rowsOf(image, 20, kZero);
  ASSERT_EQ(zeroRows.size(), 1u);
  // The middle of 100 px is the border between rows 49 and 50, and either row is accepted.
  EXPECT_NEAR(zeroRows.front(), 49.5, 0.5);
  // All 100 rows have the cursor colour, including the one the zero line crosses, so the cursor is
  // painted on top of it.
  EXPECT_EQ(cursorRows(image, 100).size(), 100u) << "the cursor runs down to the bottom";
}

TEST_F(LapDeltaSegmentBarsPaint, CursorMovesRepaintOnlyItsColumnsFromTheCachedLayer) {
  LapDeltaSegmentBars bars;
  bars.setStyle(style);
  bars.setBars({{"S1", 0.0, 0.5, 0.3, {}}, {"S2", 0.5, 1.0, -0.3, {}}});
  showAt(bars, 400, 200);
  (void)bars.renderedImage();
  const int layers = bars.layerPaints();
  const int requests = bars.fullRepaintRequests();
  for (const double f : {0.1, 0.2, 0.3}) {
    bars.setCursorFraction(f);
    // Lets each move be painted by itself; otherwise Qt could merge the three updates into one and
    // the counters would prove less.
    QApplication::processEvents();
  }
  bars.setCursorFraction(1.5);  // outside the window: no line
  const QImage image = bars.renderedImage();
  EXPECT_EQ(bars.layerPaints(), layers);
  EXPECT_EQ(bars.fullRepaintRequests(), requests);
  // x 120 is where the cursor stood at fraction 0.3, so this also shows that the old line was
  // erased.
  EXPECT_TRUE(cursorRows(image, 120).empty());
  bars.setCursorFraction(0.3);
  const QImage withCursor = bars.renderedImage();
  const auto rows = cursorRows(withCursor, 120);
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows.front(), 0);
  EXPECT_LE(rows.back(), static_cast<int>(bands(200).bottom) + 1) << "the cursor stops at the label line";
  EXPECT_EQ(bars.layerPaints(), layers);

  // Taps report the segment under them; the finish belongs to the last one.
  std::vector<int> clicked;
  QObject::connect(&bars, &LapDeltaSegmentBars::barClicked, [&](int i) { clicked.push_back(i); });
  QTest::mouseClick(&bars, Qt::LeftButton, {}, QPoint(50, 100));
  QTest::mouseClick(&bars, Qt::LeftButton, {}, QPoint(399, 100));
  EXPECT_EQ(clicked, (std::vector<int>{0, 1}));
}

TEST_F(LapDeltaSegmentBarsPaint, HoverRepaintsOnlyWhenTheIndexChangesAndPlacesAMouseTransparentReadout) {
  LapDeltaSegmentGroupBars groups;
  // Gives the readout a known top edge; it has to be set before the style is handed over.
  style.plotTop = 20;
  groups.setStyle(style);
  int built = 0;
  groups.setReadoutBuilder([&](const LapDeltaSegmentGroup& group, QWidget* parent) {
    ++built;
    auto* label = new QLabel(group.label, parent);
    // A fixed size makes the expected geometry independent of fonts. The label belongs to the
    // parent it is given.
    label->setFixedSize(60, 30);
    return label;
  });
  groups.setGroups({{"S1", std::nullopt, 0.0, 0.25, {{"Lap 3", kBlue, 0.2}, {"Lap 5", kMagenta, -0.1}}, {}},
                    {"S2", std::nullopt, 0.25, 0.75, {{"Lap 3", kBlue, 0.1}, {"Lap 5", kMagenta, 0.3}}, {}},
                    {"S3", std::nullopt, 0.75, 1.0, {{"Lap 3", kBlue, -0.2}, {"Lap 5", kMagenta, 0.0}}, {}}});
  // Qt delivers a move without a pressed button only to widgets that track the mouse, even when
  // the event is sent directly as hoverAt does.
  groups.setMouseTracking(true);
  showAt(groups, 400, 200);
  (void)groups.renderedImage();
  const int before = groups.fullRepaintRequests();
  const int layers = groups.layerPaints();

  hoverAt(groups, QPoint(20, 100));
  hoverAt(groups, QPoint(40, 110));
  hoverAt(groups, QPoint(80, 90));
  ASSERT_EQ(groups.hoveredIndex(), 0);
  EXPECT_EQ(groups.fullRepaintRequests(), before + 1) << "moves inside one segment repaint once";
  EXPECT_EQ(built, 1);
  ASSERT_NE(groups.readout(), nullptr);
  // Without this attribute the readout, a child lying over the chart, would take the pointer
  // events meant for the segments below it.
  EXPECT_TRUE(groups.readout()->testAttribute(Qt::WA_TransparentForMouseEvents));
  // The first segment ends at x 100, plus the 4 px gap. For the last one the place is 300 - 4 - 60
  // = 236.
  EXPECT_EQ(groups.readout()->geometry(), QRect(104, 20, 60, 30)) << "right of a left-half segment, under the title";

  hoverAt(groups, QPoint(350, 90));
  ASSERT_EQ(groups.hoveredIndex(), 2);
  EXPECT_EQ(groups.readout()->geometry(), QRect(236, 20, 60, 30)) << "left of a right-half segment";
  EXPECT_EQ(groups.fullRepaintRequests(), before + 2);

  // The hovered segment is tinted across the plot band, beneath the cached bars.
  const QImage hovered = groups.renderedImage();
  // x 310 lies in the hovered segment but left of its bars, which start at 327, so only the tint
  // can colour it.
  EXPECT_GT(qAlpha(hovered.pixel(310, 25)), 0);
  EXPECT_EQ(qAlpha(hovered.pixel(30, 25)), 0);
  EXPECT_TRUE(sameColour(hovered.pixel(338, static_cast<int>(lapDeltaSegmentPlotBands(style.labelFont, 200, 20).zero) + 10),
                         kBlue))
      << "bars keep their colour over the tint";
  EXPECT_EQ(groups.layerPaints(), layers) << "hovering repaints from the cached layer";

  // Fewer groups than the hovered index: the hover is dropped with the readout.
  groups.setGroups({{"S1", std::nullopt, 0.0, 1.0, {{"Lap 3", kBlue, 0.2}, {"Lap 5", kMagenta, -0.1}}, {}}});
  // The index has to be cleared at once, as it would point past the end of the new list; the
  // readout is checked only after events have run.
  EXPECT_EQ(groups.hoveredIndex(), std::nullopt);
  QApplication::processEvents();
  EXPECT_EQ(groups.readout(), nullptr);
}

}  // namespace
}  // namespace quorvane::desktop
