/*
 * Checks the speed gauge, the g-force gauge, the timing pill and the current corner block by
 * painting them onto a recording device and measuring what was drawn. The dial scale is tested as
 * plain numbers first, then through the tick labels and the arc that depend on it. Expected
 * positions come from the same paint context the painter was given, through its gauge or rect for
 * the widget, so they follow the layout. Distances and sizes are fractions of the 1920 px canvas
 * width or of the gauge radius.
 */
#include "overlay/painters/gauge_pill_painters.h"

#include <gtest/gtest.h>

#include <QPainter>

#include "tests/support/recording_paint_device.h"

namespace quorvane::video_overlay {
namespace {

using overlay_layouts::OverlayBoundsPlacement;
using overlay_layouts::OverlayWidgetType;
using video_overlay::labelledMetric;
using testing::RecordingPaintDevice;

// Sets only the type; everything else keeps the defaults of the widget struct.
SessionVideoLayoutWidget widgetOf(OverlayWidgetType type) {
  SessionVideoLayoutWidget widget;
  widget.type = type;
  return widget;
}

// The scale is the dial's end and the step between ticks. "km/h" and "kph" start from 200 in steps
// of 40, while "mph", no unit and the upper-case "KM/H" start from 120 in steps of 20. A session
// maximum can only extend the dial: 231 kph rounds up to 240, and 150 leaves it at 200. The end is
// a whole number of steps, at most seven in these rows, so 300 gives 320 in steps of 80 where
// steps of 40 would make eight. Infinity ends at 1120 like 5000, and NaN or a negative maximum is
// ignored.
TEST(SpeedGaugeDialTest, DialScaleFollowsTheUnitAndTheSessionMaximum) {
  struct Case {
    std::optional<QString> unit;
    std::optional<double> max;
    SpeedDialScale expected;
  };
  const std::vector<Case> cases = {
      {"km/h", 280, {280, 40}},
      {"km/h", 300, {320, 80}},
      {"mph", std::nullopt, {120, 20}},
      {"km/h", 5000, {1120, 160}},
      {"KM/H", std::nullopt, {120, 20}},
      {"kph", std::nullopt, {200, 40}},
      {"kph", 150, {200, 40}},
      {"kph", 231, {240, 40}},
      {std::nullopt, std::nullopt, {120, 20}},
      {"mph", 150, {160, 40}},
      {"kph", std::numeric_limits<double>::infinity(), {1120, 160}},
      {"kph", std::numeric_limits<double>::quiet_NaN(), {200, 40}},
      {"kph", -50, {200, 40}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.unit.value_or("none").toStdString() + " " + std::to_string(c.max.value_or(-1)));
    EXPECT_EQ(SpeedGaugeOverlayPainter(c.max).dialScaleFor(c.unit), c.expected);
  }
}

TEST(SpeedGaugeTest, TicksFollowTheFrameUnitAndWithoutAFrameTheMilesDial) {
  // Returns the tick texts in drawing order. The painter is built without a session maximum, so
  // the unit alone decides the dial.
  auto ticksOf = [](const SessionVideoOverlayFrame* frame) {
    RecordingPaintDevice device(QSize(1920, 1080));
    QPainter painter(&device);
    const OverlayPaintContext context(painter, QSizeF(1920, 1080));
    SpeedGaugeOverlayPainter().drawChrome(context, widgetOf(OverlayWidgetType::speedGauge), frame);
    painter.end();
    QStringList texts;
    for (const auto& t : device.texts()) texts << t.text;
    return texts;
  };
  EXPECT_EQ(ticksOf(nullptr), QStringList({"0", "20", "40", "60", "80", "100", "120"}));
  SessionVideoOverlayFrame frame;
  // The unit is taken from the speed text itself: "km/h" after the space selects the dial to 200.
  frame.speed = labelledMetric("Speed", "88 km/h");
  EXPECT_EQ(ticksOf(&frame), QStringList({"0", "40", "80", "120", "160", "200"}));
}

TEST(SpeedGaugeTest, ValuesDrawAnArcOnlyForANumberAndTheUnitOnlyAfterASpace) {
  struct Case {
    std::string speed;
    bool arc;
    double sweep;  // degrees
    QString number;
    std::optional<QString> unit;
  };
  // On the default kph dial 100 of 200 is half of 270°, so the arc sweeps 135°. 999 is clamped to
  // the full 270°. Zero draws no arc but keeps its number and unit, while "--" is no number and
  // has neither arc nor unit.
  const std::vector<Case> cases = {
      {"100 kph", true, 135, "100", "KPH"},
      {"999 kph", true, 270, "999", "KPH"},
      {"--", false, 0, "--", std::nullopt},
      {"0 kph", false, 0, "0", "KPH"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.speed);
    RecordingPaintDevice device(QSize(1920, 1080));
    QPainter painter(&device);
    const OverlayPaintContext context(painter, QSizeF(1920, 1080));
    SessionVideoOverlayFrame frame;
    frame.speed = labelledMetric("Speed", c.speed);
    const auto widget = widgetOf(OverlayWidgetType::speedGauge);
    SpeedGaugeOverlayPainter().drawValues(context, widget, frame);
    painter.end();
    const auto gauge = context.gaugeOf(widget);
    const auto arcs = device.shapesStroked(overlay_colors::kAccent);
    ASSERT_EQ(arcs.size(), c.arc ? 1u : 0u);
    if (c.arc) {
      // The arc starts at 135° (lower left) and runs clockwise by the fraction of 270°.
      const QPainterPath& path = arcs[0].path;
      const QPointF start = path.pointAtPercent(0);
      const QPointF end = path.pointAtPercent(1);
      const double r = 0.82 * gauge.radius;
      // Screen y grows downwards, so atan2 angles grow clockwise here. Adding 360 before fmod
      // brings negative angles into 0 to 360.
      auto angleOf = [&](QPointF p) {
        return std::fmod(std::atan2(p.y() - gauge.centerY, p.x() - gauge.centerX) * 180 / M_PI + 360, 360);
      };
      EXPECT_NEAR(std::hypot(start.x() - gauge.centerX, start.y() - gauge.centerY), r, 0.5);
      EXPECT_NEAR(angleOf(start), 135, 0.5);
      // The sweep is measured from the start angle and wrapped. A full arc ends at 135 + 270 =
      // 405, seen as 45, and 45 − 135 + 360 gives 270 again.
      EXPECT_NEAR(std::fmod(angleOf(end) - 135 + 360, 360), std::fmod(c.sweep, 360), 0.5);
      EXPECT_NEAR(arcs[0].strokeWidth, 0.1 * gauge.radius, 1e-9);
    }
    const auto texts = device.texts();
    // The number is always drawn; a second text appears only when the speed carries a unit.
    ASSERT_EQ(texts.size(), c.unit ? 2u : 1u);
    EXPECT_EQ(texts[0].text, c.number);
    EXPECT_NEAR(texts[0].centerX(), gauge.centerX, 0.5);
    if (c.unit) {
      EXPECT_EQ(texts[1].text, *c.unit);
    }
  }
}

TEST(GForceGaugeTest, TheDotMovesWithClampedLateralAndLongitudinalForces) {
  struct Case {
    std::optional<double> gx;
    std::optional<double> gy;
    double dx;  // in units of 0.8 R
    double dy;
  };
  // Full deflection is at 2 g and forces beyond it are clamped. gForceY moves the dot sideways
  // with its sign reversed: 3.0 gives −1.5, clamped to −1. gForceX moves it vertically with its
  // sign kept: 1.0 gives 0.5, which is downwards on screen. A missing force counts as zero on its
  // own axis, so the other still moves the dot.
  const std::vector<Case> cases = {
      {std::nullopt, 3.0, -1.0, 0.0},
      {1.0, std::nullopt, 0.0, 0.5},
      {-2.0, -1.0, 0.5, -1.0},
      {std::nullopt, std::nullopt, 0.0, 0.0},
  };
  for (const Case& c : cases) {
    RecordingPaintDevice device(QSize(1920, 1080));
    QPainter painter(&device);
    const OverlayPaintContext context(painter, QSizeF(1920, 1080));
    SessionVideoOverlayFrame frame;
    frame.gForceX = c.gx;
    frame.gForceY = c.gy;
    frame.gForce = labelledMetric("G", "1.2 g");
    const auto widget = widgetOf(OverlayWidgetType::gForceGauge);
    GForceOverlayPainter().drawValues(context, widget, frame);
    painter.end();
    const auto gauge = context.gaugeOf(widget);
    const auto dots = device.shapesFilled(overlay_colors::kAccent);
    ASSERT_EQ(dots.size(), 1u);
    EXPECT_NEAR(dots[0].bounds.center().x(), gauge.centerX + c.dx * 0.8 * gauge.radius, 0.01);
    EXPECT_NEAR(dots[0].bounds.center().y(), gauge.centerY + c.dy * 0.8 * gauge.radius, 0.01);
    // The dot's radius is 0.009 of the canvas width, so its diameter is about 34.6 px here.
    EXPECT_NEAR(dots[0].bounds.width(), 2 * 0.009 * 1920, 0.01);
    ASSERT_EQ(device.texts().size(), 1u);
    EXPECT_EQ(device.texts()[0].text, "1.2 g");
  }
}

TEST(TimingPillTest, TheDeltaValueTakesTheDeltaColourAndTheLabelsStayGrey) {
  RecordingPaintDevice device(QSize(1920, 1080));
  QPainter painter(&device);
  const OverlayPaintContext context(painter, QSizeF(1920, 1080));
  SessionVideoOverlayFrame frame;
  frame.lap = labelledMetric("Lap", "7");
  frame.delta = labelledMetric("Delta", "+0.42");
  const auto widget = widgetOf(OverlayWidgetType::topTimingPill);
  TimingPillOverlayPainter().drawValues(context, widget, frame);
  painter.end();
  const auto texts = device.texts();
  // Label and value are separate texts so that each can have its own colour; the order is lap
  // label, lap value, delta label, delta value.
  ASSERT_EQ(texts.size(), 4u);
  EXPECT_EQ(texts[0].text, "LAP ");
  EXPECT_EQ(texts[0].color.rgba(), overlay_colors::kLabel);
  EXPECT_EQ(texts[1].text, "7");
  // The label's trailing space provides the gap, so the value starts exactly where the label ends.
  EXPECT_NEAR(texts[1].left(), texts[0].right(), 1.0 / 32);
  EXPECT_EQ(texts[2].text, "DELTA ");
  EXPECT_EQ(texts[2].color.rgba(), overlay_colors::kLabel);
  const QRectF rect = context.rectOf(widget);
  EXPECT_NEAR(texts[2].left(), rect.center().x() + 0.035 * 1920, 1.0 / 32);  // glyph positions are in 1/64 px
  EXPECT_EQ(texts[3].text, "+0.42");
  // A positive delta means time lost against the reference and takes the loss colour.
  EXPECT_EQ(texts[3].color.rgba(), overlay_colors::kLoss);
  for (const auto& t : texts) EXPECT_NEAR(t.size, 0.026 * 1920, 1e-6);
}

TEST(CurrentCornerTest, NothingOutsideACornerAndAnOversizedBlockShrinksWhole) {
  const auto widget = widgetOf(OverlayWidgetType::currentCorner);
  {
    RecordingPaintDevice device(QSize(1920, 1080));
    QPainter painter(&device);
    const OverlayPaintContext context(painter, QSizeF(1920, 1080));
    // An empty frame has no corner, and then neither texts nor shapes may be drawn, not even a
    // bare label.
    CurrentCornerOverlayPainter().drawValues(context, widget, SessionVideoOverlayFrame{});
    painter.end();
    EXPECT_TRUE(device.items().empty());
  }
  struct Case {
    SessionVideoLayoutWidget widget;
    std::string value;
  };
  SessionVideoLayoutWidget flat = widget;
  // Only 0.02 × 1080 = 21.6 px high, which forces the block to shrink by height where the 60
  // letters force it by width. The hidden background also switches the text outlines on.
  flat.placement = OverlayBoundsPlacement{0.02, 0.58, 0.2, 0.02};
  flat.background.visible = false;
  for (const Case& c : std::vector<Case>{{widget, "T4"}, {widget, std::string(60, 'W')}, {flat, "T4"}}) {
    RecordingPaintDevice device(QSize(1920, 1080));
    QPainter painter(&device);
    const OverlayPaintContext context(painter, QSizeF(1920, 1080));
    SessionVideoOverlayFrame frame;
    frame.corner = labelledMetric("CORNER", c.value);
    CurrentCornerOverlayPainter().drawValues(context, c.widget, frame);
    painter.end();
    const QRectF rect = context.rectOf(c.widget);
    const auto texts = device.texts();
    ASSERT_EQ(texts.size(), 2u);
    const auto value = texts[1];
    EXPECT_EQ(value.text, QString::fromStdString(c.value));
    EXPECT_LE(value.right(), rect.right() + 0.5);  // shrunk to the panel's width
    // The block stays centred: label above, value below, the pair around the rect's middle.
    const double top = texts[0].origin.y() - texts[0].ascent;
    EXPECT_GE(top, rect.top() - 2);
    EXPECT_LE(value.origin.y(), rect.bottom() + 1);
    // Two outlines, one each for label and value, are expected only when no panel lies behind the
    // text.
    const bool outlined = device.shapesStroked(0xFF000000).size() == 2;
    EXPECT_EQ(outlined, !c.widget.background.visible);
  }
}

}  // namespace
}  // namespace quorvane::video_overlay
