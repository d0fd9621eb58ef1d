/*
 * Checks the scaling, measuring, text and background helpers that overlay painters draw through.
 * Geometry, fonts, colours and drawing order are mostly read from a recording device, which lists
 * what was drawn; coverage, clipping and caching are read from the pixels of a real QImage. A
 * context is built over a painter together with a canvas size, and that size, not the device's,
 * sets its scale. Most tests therefore work out their expected numbers from the canvas size they
 * pass in, and read the recorded items by their place in the drawing order.
 */
#include "overlay/painters/overlay_paint_context.h"

#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>

#include "tests/support/recording_paint_device.h"

namespace quorvane::video_overlay {
namespace {

using overlay_layouts::OverlayBoundsPlacement;
using overlay_layouts::OverlayRect;
using overlay_layouts::OverlayWidgetType;
using overlay_layouts::TrackDateOverlayStyle;
using testing::RecordingPaintDevice;

// Turns a pixel rect into the canvas fractions a placement holds, so that rectOf gives the same
// rect back on a W × H canvas. Both sides must be non-zero, and must match the context's canvas.
SessionVideoLayoutWidget widgetAt(OverlayWidgetType type, const OverlayRect& rect, double W, double H) {
  SessionVideoLayoutWidget widget;
  widget.type = type;
  widget.placement = OverlayBoundsPlacement{rect.left / W, rect.top / H, rect.width / W, rect.height / H};
  return widget;
}

TEST(OverlayPaintContextTest, ScaleBasisFollowsTheShorterSide) {
  RecordingPaintDevice device(QSize(10, 10));
  QPainter painter(&device);
  // The basis is the shorter side × 16/9, so 1080 gives 1920 in both orientations. The reference
  // frame stays landscape on the portrait canvas too.
  for (const QSizeF size : {QSizeF(1920, 1080), QSizeF(1080, 1920)}) {
    const OverlayPaintContext context(painter, size);
    EXPECT_DOUBLE_EQ(context.scaleBasis(), 1920.0);
    EXPECT_EQ(context.referenceFrame(), QSizeF(1920, 1080));
  }
  // A canvas with an empty side has basis 0, and a scale taken on it comes out as 0 instead of a
  // division by zero.
  const OverlayPaintContext empty(painter, QSizeF(0, 720));
  EXPECT_EQ(empty.scaleBasis(), 0.0);
  EXPECT_EQ(empty.pillScale(QRectF(0, 0, 10, 10)), 0.0);
}

TEST(OverlayPaintContextTest, AWidgetAtItsDefaultRectHasScaleOneAndTheSmallerRatioWins) {
  RecordingPaintDevice device(QSize(10, 10));
  QPainter painter(&device);
  const double W = 1280;
  const double H = 720;
  const OverlayPaintContext context(painter, QSizeF(W, H));
  struct Case {
    OverlayWidgetType type;
    std::function<double(const QRectF&)> scale;
  };
  // Each row pairs a widget type with its own scale function, because each type measures against a
  // different default rect. The lambdas capture the context by reference, so the table must not
  // outlive it.
  const std::vector<Case> cases = {
      {OverlayWidgetType::topTimingPill, [&](const QRectF& r) { return context.pillScale(r); }},
      {OverlayWidgetType::currentCorner, [&](const QRectF& r) { return context.currentCornerScale(r); }},
      {OverlayWidgetType::introTitle, [&](const QRectF& r) { return context.introTitleScale(r); }},
      {OverlayWidgetType::trackDate,
       [&](const QRectF& r) { return context.trackDateScale(r, TrackDateOverlayStyle::card); }},
      {OverlayWidgetType::metricStrip, [&](const QRectF& r) { return context.stripScale(r); }},
      {OverlayWidgetType::watermark, [&](const QRectF& r) { return context.watermarkScale(r); }},
      {OverlayWidgetType::heartRateGraph, [&](const QRectF& r) { return context.heartRateGraphScale(r); }},
      {OverlayWidgetType::inputTelemetry, [&](const QRectF& r) { return context.inputTelemetryScale(r); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.type));
    const OverlayRect formula = overlay_layouts::formulaWidgetRect(c.type, W, H);
    SessionVideoLayoutWidget widget;
    widget.type = c.type;
    const QRectF rect = context.rectOf(widget);
    // The widget has no placement, so rectOf yields the default rect and both ratios are 1.
    EXPECT_NEAR(c.scale(rect), 1.0, 1e-12);
    // Doubling the width gives ratios 2 and 1, and the smaller one keeps the scale at 1. Halving
    // it below gives 0.5 and 1, so the scale follows the width down to 0.5.
    const QRectF wide(rect.left(), rect.top(), 2 * formula.width, formula.height);
    EXPECT_NEAR(c.scale(wide), 1.0, 1e-12);
    const QRectF half(rect.left(), rect.top(), formula.width / 2, formula.height);
    EXPECT_NEAR(c.scale(half), 0.5, 1e-12);
  }
  // The default trackDate rect has scale 1 as a card, so the pill's rect has to be placed
  // explicitly before its own scale can be checked.
  const QRectF pill = context.rectOf(widgetAt(OverlayWidgetType::trackDate,
                                              overlay_layouts::formulaTrackDateRect(TrackDateOverlayStyle::pill, W, H),
                                              W, H));
  EXPECT_NEAR(context.trackDateScale(pill, TrackDateOverlayStyle::pill), 1.0, 1e-12);
  SessionVideoLayoutWidget log;
  log.type = OverlayWidgetType::lapTimeLog;
  // The log's scale is taken against 0.7 of its default width, so the default rect is height-bound.
  const QRectF logRect = context.rectOf(log);
  // At the full default width the width ratio is 1 / 0.7, about 1.43. The height of 0.42 × 720 =
  // 302.4 px has ratio 1 and decides.
  EXPECT_NEAR(context.lapTimeLogScale(QRectF(0, 0, logRect.width(), 0.42 * H)), 1.0, 1e-12);
  SessionVideoLayoutWidget gauge;
  gauge.type = OverlayWidgetType::speedGauge;
  // A gauge is scaled from its resolved centre and radius, not from a rect.
  EXPECT_NEAR(context.gaugeScale(context.gaugeOf(gauge)), 1.0, 1e-12);
}

TEST(OverlayPaintContextTest, MetricTextsSplitAtTheFirstSeparator) {
  const QString sep(QChar(0x1f));
  struct Case {
    QString text;
    QString label;
    QString value;
  };
  // The label is what comes before the first separator, or the whole text if there is none. The
  // value is split off only when there is exactly one separator: with two, "A" is still the label
  // but the value is the entire text. A leading separator gives an empty label and the value "7".
  const std::vector<Case> cases = {
      {"Speed" + sep + "124 kph", "Speed", "124 kph"},
      {"124 kph", "124 kph", "124 kph"},
      {"A" + sep + "B" + sep + "C", "A", "A" + sep + "B" + sep + "C"},
      {sep + "7", "", "7"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(OverlayPaintContext::metricLabel(c.text), c.label) << c.text.toStdString();
    EXPECT_EQ(OverlayPaintContext::metricValueOf(c.text), c.value) << c.text.toStdString();
  }

  using Split = std::pair<QString, std::optional<QString>>;
  // The split is at the last space, so "1 2 km/h" keeps "1 2" together. Without a space, or with
  // the only one in front, the text stays whole and there is no unit.
  EXPECT_EQ(OverlayPaintContext::splitValueUnitOf("124 kph"), (Split{"124", "kph"}));
  EXPECT_EQ(OverlayPaintContext::splitValueUnitOf("1 2 km/h"), (Split{"1 2", "km/h"}));
  EXPECT_EQ(OverlayPaintContext::splitValueUnitOf("--"), (Split{"--", std::nullopt}));
  EXPECT_EQ(OverlayPaintContext::splitValueUnitOf(" kph"), (Split{" kph", std::nullopt}));

  // The sign picks the colour: minus is a gain, plus a loss. "--" starts with a minus but is no
  // number, and an unsigned zero is neither, so both leave the choice to the caller.
  EXPECT_EQ(OverlayPaintContext::deltaColor("--"), std::nullopt);
  EXPECT_EQ(OverlayPaintContext::deltaColor("-0.42")->rgba(), overlay_colors::kGain);
  EXPECT_EQ(OverlayPaintContext::deltaColor("+1.20")->rgba(), overlay_colors::kLoss);
  EXPECT_EQ(OverlayPaintContext::deltaColor("0.00"), std::nullopt);
}

TEST(OverlayPaintContextTest, TextAnchorsRightOverCentreAndBaselineOverMiddle) {
  RecordingPaintDevice device(QSize(1920, 1080));
  QPainter painter(&device);
  const OverlayPaintContext context(painter, QSizeF(1920, 1080));
  const double size = 30;
  // The distance from the top of a line down to its baseline; the expected y positions below are
  // built from it.
  const double ascent = context.baselineOffset(size);

  // All four anchors are set at once to show which win: the text ends at x = 500 and its baseline
  // sits at y = 400, so centre and middle are ignored.
  OverlayTextOptions both;
  both.right = true;
  both.center = true;
  both.baseline = true;
  both.middle = true;
  const double width = context.drawValue("128", {500, 400}, size, both);
  EXPECT_NEAR(width, context.measure("128", size), 1e-9);
  OverlayTextOptions middle;
  middle.middle = true;
  middle.center = true;
  context.drawValue("128", {500, 400}, size, middle);
  context.drawValue("128", {500, 400}, size);
  painter.end();

  const auto texts = device.texts();
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_NEAR(texts[0].right(), 500, 0.5);
  EXPECT_NEAR(texts[0].origin.y(), 400, 1e-6);
  EXPECT_NEAR(texts[0].size, size, 1e-6);
  EXPECT_NEAR(texts[1].centerX(), 500, 0.5);
  // Going up half a line from the anchor gives the line's top, and adding the ascent gives the
  // baseline.
  EXPECT_NEAR(texts[1].origin.y(), 400 - context.lineHeight(size) / 2 + ascent, 1e-6);
  EXPECT_NEAR(texts[2].left(), 500, 1e-6);
  // With no anchor options the point is the top left corner of the line.
  EXPECT_NEAR(texts[2].origin.y(), 400 + ascent, 1e-6);
  EXPECT_EQ(texts[2].color.rgba(), overlay_colors::kValue);
}

// A text's measured width is what QFontMetricsF gives for the same font, in every face, at fractional sizes,
// with letter spacing, spaces at either end, Arabic and mixed scripts, and texts the metrics read specially.
TEST(OverlayPaintContextTest, MeasuredWidthIsTheFontMetricsAdvance) {
  QImage image(1920, 1080, QImage::Format_ARGB32_Premultiplied);
  QPainter painter(&image);
  const OverlayPaintContext context(painter, QSizeF(1920, 1080));
  // The last three texts hold a line break, a tab and the character 0x9C, which Qt's font metrics
  // take as the end of the text to measure. A measuring shortcut that only adds up glyph widths
  // would differ on them.
  const QStringList texts = {
      "128", "1:31.57", "-0.42", "+12.005", "TURN 11", " KM/H", "LAP  4 ", "14:10:59", "S2", "--",
      QString::fromUtf8("منعطف ٣"), QString::fromUtf8("اللفة 12 — 1:31.57"), QString::fromUtf8("Ünïcödé ÆØ"),
      "two\nlines", "tab\there", QString("cut") + QChar(0x9C) + "short"};
  for (const double size : {11.3, 24.0, 61.75}) {
    for (const OverlayFont& face : {OverlayFont::value(), OverlayFont::label(size), OverlayFont::title(size, 0.12)}) {
      for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString() + " at " + std::to_string(size));
        // The comparison has no tolerance, so measure has to go through the same font, spacing and
        // rounding as QFontMetricsF.
        EXPECT_EQ(context.measure(text, size, face), QFontMetricsF(context.fontAt(size, face)).horizontalAdvance(text));
      }
    }
  }
}

TEST(OverlayPaintContextTest, StylesSetFaceWeightSpacingAndColour) {
  RecordingPaintDevice device(QSize(1920, 1080));
  QPainter painter(&device);
  const OverlayPaintContext context(painter, QSizeF(1920, 1080));
  OverlayTextOptions faded;
  faded.alpha = 0.5;
  context.drawLabel("LAP", {0, 0}, 20, faded);
  context.drawTitle("Track", {0, 100}, 20, false);
  context.drawValue("1:23.45", {0, 200}, 20);
  painter.end();
  const auto texts = device.texts();
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[0].weight, 600);
  EXPECT_NEAR(texts[0].letterSpacing, 1.4, 1.0 / 64);  // Qt keeps spacing in 1/64 px
  EXPECT_EQ(texts[0].color.rgb(), QColor::fromRgba(overlay_colors::kLabel).rgb());
  EXPECT_NEAR(texts[0].color.alphaF(), 0.5, 0.01);
  EXPECT_EQ(texts[1].weight, 700);
  // Spacing grows with the size: 0.04 × 20 for a title here, against 0.07 × 20 for the label above
  // and none for a value.
  EXPECT_NEAR(texts[1].letterSpacing, 0.8, 1.0 / 64);
  // The title's y is the middle of its line, unlike the label and value calls, which pass no
  // middle option.
  EXPECT_NEAR(texts[1].origin.y(), 100 - context.lineHeight(20, OverlayFont::title(20)) / 2 +
                                         context.baselineOffset(20, OverlayFont::title(20)),
              1e-6);
  EXPECT_EQ(texts[2].weight, 700);
  EXPECT_EQ(texts[2].letterSpacing, 0);
}

TEST(OverlayPaintContextTest, TheBundledFacesAreRegistered) {
  EXPECT_TRUE(registerOverlayFonts());
  EXPECT_TRUE(overlayFontFamilies(kOverlayValueFamily).front().contains("JetBrains"));
  EXPECT_TRUE(overlayFontFamilies(kOverlayLabelFamily).front().contains("Chakra"));
  // The label list carries a Thai face behind its first family, so Thai text has a fallback.
  EXPECT_TRUE(overlayFontFamilies(kOverlayLabelFamily).contains("Noto Sans Thai"));
}

TEST(OverlayPaintContextTest, AnOutlinedTextStrokesBlackUnderTheFillAndReturnsTheFillWidth) {
  RecordingPaintDevice device(QSize(1920, 1080));
  QPainter painter(&device);
  const OverlayPaintContext context(painter, QSizeF(1920, 1080));
  OverlayTextOptions outlined;
  outlined.outlined = true;
  outlined.alpha = 0.8;
  const double width = context.drawValue("88", {10, 10}, 40, outlined);
  painter.end();
  // The outline is recorded first and the text second; in the reverse order the black stroke would
  // cover the edges of the fill.
  ASSERT_EQ(device.items().size(), 2u);
  const auto& stroke = device.items()[0].shape;
  ASSERT_TRUE(stroke && stroke->stroke);
  EXPECT_EQ(stroke->stroke->rgb(), QColor(Qt::black).rgb());
  EXPECT_NEAR(stroke->stroke->alphaF(), 0.8, 0.01);
  // The stroke is 4.8 px wide and centred on the glyph's edge, so 2.4 px show outside it. The
  // returned width leaves this out, and a caller placing text beside it must allow for that.
  EXPECT_NEAR(stroke->strokeWidth, 0.12 * 40, 1e-9);
  EXPECT_FALSE(stroke->fill);
  ASSERT_TRUE(device.items()[1].text);
  EXPECT_NEAR(device.items()[1].text->width, width, 1e-6);
}

TEST(OverlayPaintContextTest, SizesBeyondTheCanvasAreClippedAndEmptyTextsDrawNothing) {
  RecordingPaintDevice device(QSize(200, 100));
  QPainter painter(&device);
  const OverlayPaintContext context(painter, QSizeF(200, 100));
  // The huge size is still drawn, but limited to the canvas's longer side, 200 px. The three calls
  // below draw nothing and return width 0, so one text is recorded in all.
  context.drawValue("9", {0, 0}, 1e9);
  EXPECT_EQ(context.drawValue("", {0, 0}, 20), 0.0);
  EXPECT_EQ(context.drawValue("x", {0, 0}, -3), 0.0);
  EXPECT_EQ(context.drawValue("x", {0, 0}, std::numeric_limits<double>::quiet_NaN()), 0.0);
  painter.end();
  const auto texts = device.texts();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_LE(texts[0].size, 200.0 + 1e-9);
}

TEST(OverlayPaintContextTest, BackgroundOpacityIsClampedAndAHiddenBackgroundDrawsNothing) {
  RecordingPaintDevice device(QSize(1920, 1080));
  QPainter painter(&device);
  const OverlayPaintContext context(painter, QSizeF(1920, 1080));
  const QRectF rect(100, 100, 200, 80);
  // The opacity of 1.4 is cut to 1, which leaves the fill at exactly the panel colour. The hidden
  // background in the next call adds no shape, despite its full opacity and its radius.
  context.fillBackground(rect, {true, 1.4, std::nullopt}, 10);
  context.fillBackground(rect, {false, 1.0, 0.5}, 10);
  painter.end();
  const auto shapes = device.shapes();
  ASSERT_EQ(shapes.size(), 2u);
  ASSERT_TRUE(shapes[0].fill);
  EXPECT_EQ(shapes[0].fill->rgba(), overlay_colors::kPanel);
  ASSERT_TRUE(shapes[1].stroke);
  EXPECT_EQ(shapes[1].stroke->rgb(), QColor::fromRgba(overlay_colors::kPanelBorder).rgb());
  // The border keeps an alpha of 0.85 even at full opacity, and its width follows the scale basis:
  // 0.0012 × 1920 = 2.304 px.
  EXPECT_NEAR(shapes[1].stroke->alphaF(), 0.85, 0.01);
  EXPECT_NEAR(shapes[1].strokeWidth, 0.0012 * 1920, 1e-9);
  EXPECT_EQ(shapes[0].bounds, rect);
}

TEST(OverlayPaintContextTest, ACornerRadiusIsAFractionOfTheShorterSide) {
  QImage image(400, 200, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    // The inner scope ends the painter before the pixels are read.
    QPainter painter(&image);
    const OverlayPaintContext context(painter, QSizeF(400, 200));
    // The default radius passed here is 0, so rounded corners can only come from the background's
    // own 0.5, taken of the 200 px side.
    context.fillBackground(QRectF(0, 0, 400, 200), {true, 1.0, 0.5}, 0);
  }
  // Radius 100: the corners are cut, the middle of the left edge is not.
  EXPECT_EQ(qAlpha(image.pixel(2, 2)), 0);
  EXPECT_EQ(qAlpha(image.pixel(150, 100)), 255);
  EXPECT_EQ(qAlpha(image.pixel(5, 100)), 255);
}

TEST(OverlayPaintContextTest, DrawWithOpacityRunsOnlyForAVisibleOpacityAndStaysInsideTheCanvas) {
  QImage image(320, 180, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  const OverlayPaintContext context(painter, QSizeF(320, 180));
  int runs = 0;
  auto fillAll = [&](const OverlayPaintContext& layer) {
    ++runs;
    layer.fillRect(QRectF(-1e6, -1e6, 2e6, 2e6), Qt::white);
  };
  // An opacity of zero or less skips the callback altogether, so callers can't rely on its side
  // effects.
  context.drawWithOpacity(QRectF(10, 10, 50, 50), fillAll, 0);
  context.drawWithOpacity(QRectF(10, 10, 50, 50), fillAll, -1);
  EXPECT_EQ(runs, 0);
  EXPECT_EQ(qAlpha(image.pixel(20, 20)), 0);

  // A hostile rect: the layer is the canvas, never a 10⁶-pixel image.
  context.drawWithOpacity(QRectF(-1e6, -1e6, 2e6, 2e6), fillAll, 0.5);
  EXPECT_EQ(runs, 1);
  // White at half opacity has alpha 128. The first and last pixels are both checked, so the
  // limited layer must still cover the whole canvas.
  EXPECT_NEAR(qAlpha(image.pixel(0, 0)), 128, 2);
  EXPECT_NEAR(qAlpha(image.pixel(319, 179)), 128, 2);

  // The layer before covered everything, so the canvas is cleared to make the next layer's edge
  // visible.
  image.fill(Qt::transparent);
  context.drawWithOpacity(QRectF(100, 50, 40, 40), fillAll, 0.5);
  // The layer reaches 0.01 × B past the rect and no further.
  const int grow = static_cast<int>(0.01 * context.scaleBasis());
  EXPECT_NEAR(qAlpha(image.pixel(100 - grow + 1, 60)), 128, 2);
  EXPECT_EQ(qAlpha(image.pixel(100 - grow - 2, 60)), 0);
  // At full opacity the callback's fill reaches (5, 5), far from the rect: the rect does not limit
  // the drawing then.
  context.drawWithOpacity(QRectF(200, 50, 40, 40), fillAll, 1.0);
  EXPECT_EQ(qAlpha(image.pixel(5, 5)), 255);
  EXPECT_EQ(runs, 3);
}

}  // namespace
}  // namespace quorvane::video_overlay

namespace quorvane::video_overlay {
namespace {

// What drawCached lays on a raster canvas: a new key or a new place draws afresh, never a kept image elsewhere.
TEST(OverlayPaintContextTest, CachedDrawingFollowsItsKeyAndItsPlace) {
  struct Case {
    QString key;
    QRgb colour;
    QRectF box;
  };
  // The second row repeats the first to take the cached path. The third changes only the key and
  // the colour, and the fourth only the place.
  const Case cases[] = {
      {QStringLiteral("cached-test|red"), 0xFFFF0000, {10.25, 20.5, 40, 30}},
      {QStringLiteral("cached-test|red"), 0xFFFF0000, {10.25, 20.5, 40, 30}},  // from the cache
      {QStringLiteral("cached-test|green"), 0xFF00FF00, {10.25, 20.5, 40, 30}},
      {QStringLiteral("cached-test|green"), 0xFF00FF00, {150.75, 90.25, 40, 30}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key.toStdString() + " at " + std::to_string(c.box.left()));
    // Each row starts on an empty image, so a right pixel can't be left over from the row before.
    QImage image(320, 180, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    const OverlayPaintContext context(painter, QSizeF(320, 180));
    context.drawCached(c.key, c.box,
                       [&](const OverlayPaintContext& layer) { layer.fillRect(c.box, QColor::fromRgba(c.colour)); });
    painter.end();
    EXPECT_EQ(image.pixel(c.box.center().toPoint()), c.colour);
    EXPECT_EQ(qAlpha(image.pixel(c.box.left() - 2, c.box.center().y())), 0);
    EXPECT_EQ(qAlpha(image.pixel(c.box.right() + 2, c.box.center().y())), 0);
    // The box's fractional left edge lands as drawn directly: its first column partly covered.
    const int firstColumn = static_cast<int>(std::floor(c.box.left()));
    // A left edge at 10.25 covers 0.75 of column 10, alpha about 191; one at 150.75 covers 0.25 of
    // column 150, about 64. A cached image laid at whole pixels would lose this difference.
    const double covered = 1.0 - (c.box.left() - firstColumn);
    EXPECT_NEAR(qAlpha(image.pixel(firstColumn, static_cast<int>(c.box.center().y()))), 255 * covered, 3);
  }
}

// A panel drawn with the values of every frame comes from a kept image, and gives the same pixels as drawing
// it directly: on the first frame and on later ones, at fractional places (also under the whole-pixel
// translation of a patch), with and without a corner radius of its own.
TEST(OverlayPaintContextTest, RepeatedPanelsLayThePixelsOfTheDirectDrawing) {
  struct Case {
    const char* name;
    QSize canvas;
    QRectF rect;
    QPointF translation;
    OverlayWidgetBackground background;
    // Used when the background has no radius of its own.
    double defaultRadius;
  };
  const QSize hd(1280, 720);
  // Places with different fractions need different edge pixels, so a kept image may not be reused
  // between them. On the 480 px canvas the border is 0.0012 × 480 = 0.576 px wide, against 1.536
  // px on the others.
  const Case cases[] = {
      {"whole pixels", hd, {40, 30, 120, 50}, {0, 0}, {true, 0.6, std::nullopt}, 12},
      {"thirds", hd, {40.3, 30.7, 120.45, 50.1}, {0, 0}, {true, 0.55, std::nullopt}, 12},
      {"translated as a patch is", hd, {12.17, 8.91, 97.3, 41.6}, {-30, 21}, {true, 0.8, 0.25}, 6},
      {"on nice fractions", hd, {12.5078125, 8.25, 96.5, 40.75}, {0, 0}, {true, 0.74, std::nullopt}, 8},
      {"opaque, rounded to a pill", hd, {5.5, 100.123, 200.2, 30.3}, {0, 0}, {true, 1.0, 0.5}, 0},
      {"off the canvas's edge", hd, {-20.4, 150.6, 80, 60}, {0, 0}, {true, 0.4, std::nullopt}, 10},
      {"a border thinner than a pixel", {480, 270}, {40.3, 30.7, 120.45, 50.1}, {0, 0}, {true, 0.74, std::nullopt}, 12},
  };
  const auto transparent = [](QSize size) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
  };
  const auto drawn = [&](const Case& c, bool repeated) {
    QImage image = transparent(c.canvas);
    QPainter painter(&image);
    painter.translate(c.translation);
    const OverlayPaintContext context(painter, QSizeF(c.canvas));
    if (repeated) {
      context.fillRepeatedBackground(c.rect, c.background, c.defaultRadius);
    } else {
      context.fillBackground(c.rect, c.background, c.defaultRadius);
    }
    painter.end();
    return image;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QImage direct = drawn(c, false);
    // Without this check, two empty images would pass as equal.
    ASSERT_NE(direct, transparent(c.canvas));
    // Both rounds use a new image and painter, so what is kept has to outlive the painter that
    // first drew it.
    for (int frame = 0; frame < 2; ++frame) {
      SCOPED_TRACE(frame == 0 ? "first frame" : "from the kept image");
      EXPECT_EQ(drawn(c, true), direct);
    }
  }
  // A hidden background draws nothing either way.
  Case hidden = cases[1];
  hidden.background.visible = false;
  EXPECT_EQ(drawn(hidden, true), transparent(hidden.canvas));
}

}  // namespace
}  // namespace quorvane::video_overlay
