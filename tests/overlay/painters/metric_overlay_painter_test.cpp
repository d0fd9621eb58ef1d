/*
 * Checks which texts and shapes the metric widgets draw, where they sit, how large they are and in
 * which colour, by reading a recording and not pixels. Each test fills a widget and a frame of
 * ready-made texts, then passes a drawing call to a shared helper that runs it on a 1920 × 1080
 * recording device. The recorded texts come back in drawing order, a label before its value, and
 * the tests index them on that basis. Expected positions and sizes are fractions of the same
 * canvas, so the helper's size and the numbers in the tests must change together.
 */
#include "overlay/painters/metric_overlay_painter.h"

#include <gtest/gtest.h>

#include <QPainter>

#include "tests/support/recording_paint_device.h"

namespace quorvane::video_overlay {
namespace {

using overlay_layouts::MetricReadoutSizing;
using overlay_layouts::OverlayBoundsPlacement;
using overlay_layouts::OverlayMetric;
using overlay_layouts::OverlayWidgetType;
using video_overlay::labelledMetric;
using video_overlay::SessionVideoOverlayFrame;
using testing::RecordingPaintDevice;

// Revs and gear are left unset, while delta holds a "--" text. The two cases differ: an unset
// reading takes no space, but the dashes count as a reading and are drawn.
SessionVideoOverlayFrame noObdFrame() {
  SessionVideoOverlayFrame frame;
  frame.speed = labelledMetric("Speed", "124 kph");
  frame.delta = labelledMetric("Delta", "--");
  frame.lap = labelledMetric("Lap", "3");
  return frame;
}

// The callback runs before this returns, so it may capture a test's locals by reference. The
// painter ends on return while the device lives on in the returned pointer, since a QPainter needs
// its device until it ends.
std::unique_ptr<RecordingPaintDevice> paint(const std::function<void(const OverlayPaintContext&)>& draw) {
  auto device = std::make_unique<RecordingPaintDevice>(QSize(1920, 1080));
  QPainter painter(device.get());
  const OverlayPaintContext context(painter, QSizeF(1920, 1080));
  draw(context);
  return device;
}

TEST(MetricStripTest, MetricsTheFrameLacksTakeNoCell) {
  SessionVideoLayoutWidget strip;
  strip.type = OverlayWidgetType::metricStrip;
  strip.metrics = {OverlayMetric::revs, OverlayMetric::gear, OverlayMetric::speed, OverlayMetric::delta};
  const auto device = paint([&](const auto& c) { MetricOverlayPainter().drawStripValues(c, strip, noObdFrame()); });
  // The strip has no placement, so this is its default box: left 345.6, width 1228.8. Two of the
  // four metrics have readings, so the cell centres fall at 1/4 and 3/4 of the width, x = 652.8
  // and 1267.2.
  const QRectF rect(0.18 * 1920, 0.78 * 1080, 0.64 * 1920, 0.2 * 1080);
  const auto texts = device->texts();
  ASSERT_EQ(texts.size(), 4u);
  EXPECT_EQ(texts[0].text, "SPEED");
  EXPECT_NEAR(texts[0].centerX(), rect.left() + rect.width() / 4, 0.5);
  EXPECT_EQ(texts[1].text, "124 kph");
  EXPECT_EQ(texts[3].text, "--");
  // Dashes keep the plain value colour, although the text starts with a minus as a gain does.
  EXPECT_EQ(texts[3].color.rgba(), overlay_colors::kValue);
  EXPECT_NEAR(texts[3].centerX(), rect.left() + 3 * rect.width() / 4, 0.5);
  EXPECT_TRUE(device->shapesStroked(0xFF000000).empty());  // strip texts are never outlined

  // With one reading left, its cell spans the whole strip and the value moves to the middle, x =
  // 960.
  strip.metrics = {OverlayMetric::revs, OverlayMetric::gear, OverlayMetric::speed};
  const auto single = paint([&](const auto& c) { MetricOverlayPainter().drawStripValues(c, strip, noObdFrame()); });
  EXPECT_NEAR(single->textsNamed("124 kph").front().centerX(), rect.center().x(), 0.5);
}

TEST(MetricValueTest, ReadoutsColourDeltasOnlyWithoutAChannelAndDrawNothingForAMissingReading) {
  struct Case {
    std::optional<std::string> channel;
    OverlayMetric metric;
    std::vector<QString> texts;
    std::optional<QRgb> valueColour;
  };
  // The first two rows share the metric and the "-0.31" text; only the channel differs, and it
  // takes the gain colour away. In the third row the frame does have a speed, yet nothing is
  // drawn: a channel without a value does not fall back to the metric.
  const std::vector<Case> cases = {
      {std::nullopt, OverlayMetric::delta, {"DELTA", "-0.31"}, overlay_colors::kGain},
      {"recorded.oilTemperature", OverlayMetric::delta, {"OIL", "-0.31"}, overlay_colors::kValue},
      {"recorded.coolantTemperature", OverlayMetric::speed, {}, std::nullopt},
      {std::nullopt, OverlayMetric::revs, {}, std::nullopt},
  };
  for (const MetricReadoutSizing sizing : {MetricReadoutSizing::scaled, MetricReadoutSizing::fitted}) {
    for (const Case& c : cases) {
      SessionVideoLayoutWidget widget;
      widget.type = OverlayWidgetType::metricValue;
      widget.metric = c.metric;
      widget.channelId = c.channel;
      widget.metricReadoutSizing = sizing;
      SessionVideoOverlayFrame frame = noObdFrame();
      frame.delta = labelledMetric("Delta", "-0.31");
      frame.channelValues = {{"recorded.oilTemperature", labelledMetric("Oil", "-0.31")}};
      const auto device =
          paint([&](const auto& ctx) { MetricOverlayPainter().drawMetricValueValues(ctx, widget, frame); });
      const auto texts = device->texts();
      // A wrong count has to stop the test here, because the loop below indexes both lists.
      ASSERT_EQ(texts.size(), c.texts.size());
      for (std::size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(texts[i].text, c.texts[i]);
      if (c.valueColour) {
        EXPECT_EQ(texts.back().color.rgba(), *c.valueColour);
      }
    }
  }
}

TEST(MetricValueTest, AFittedReadoutUsesTheWholeHeightWithoutALabelAndShrinksForDeepInk) {
  // Lap and speed get the same value, so the metric argument changes only the sizing rule in use.
  // The value must have been drawn at least once for front() to be valid.
  auto fitted = [](bool label, bool background, const std::string& value, OverlayMetric metric) {
    SessionVideoLayoutWidget widget;
    widget.type = OverlayWidgetType::metricValue;
    widget.metric = metric;
    widget.metricReadoutSizing = MetricReadoutSizing::fitted;
    widget.showLabel = label;
    widget.background.visible = background;
    widget.placement = OverlayBoundsPlacement{0.3, 0.3, 0.4, 0.1};  // wide: height decides
    SessionVideoOverlayFrame frame;
    frame.lap = labelledMetric("Lap", value);
    frame.speed = labelledMetric("Speed", value);
    const auto device = paint([&](const auto& c) { MetricOverlayPainter().drawMetricValueValues(c, widget, frame); });
    return device->textsNamed(QString::fromStdString(value)).front();
  };
  const double labelled = fitted(true, true, "12", OverlayMetric::lap).size;
  const double bare = fitted(false, true, "12", OverlayMetric::lap).size;
  const double hidden = fitted(false, false, "12", OverlayMetric::lap).size;
  const double h = 0.1 * 1080;
  // h is 108 px. With a visible panel, 15% goes at the top and at the bottom, leaving 75.6, and
  // 75.6 / 0.73 gives a size of about 103.6.
  EXPECT_NEAR(bare, (h - 2 * 0.15 * h) / 0.73, 1e-6);
  // Without the panel the margins drop to 7% a side: 92.88 / 0.73 is about 127.2.
  EXPECT_NEAR(hidden, (h - 2 * 0.07 * h) / 0.73, 1e-6);
  EXPECT_LT(labelled, bare);
  // A "g" reaches below a lap number's ink class: the value is drawn smaller to keep its ink in the line.
  EXPECT_LT(fitted(false, true, "1g", OverlayMetric::lap).size, bare);
  // A speed is sized with 0.18 added to the divisor, so 75.6 / 0.91 gives about 83.1.
  EXPECT_NEAR(fitted(false, true, "1g", OverlayMetric::speed).size, (h - 2 * 0.15 * h) / (0.73 + 0.18), 1e-6);
}

TEST(MetricValueTest, AScaledReadoutTwiceAsWideKeepsItsSize) {
  auto valueSize = [](OverlayBoundsPlacement box) {
    SessionVideoLayoutWidget widget;
    widget.type = OverlayWidgetType::metricValue;
    widget.metric = OverlayMetric::lap;
    widget.placement = box;
    const auto device =
        paint([&](const auto& c) { MetricOverlayPainter().drawMetricValueValues(c, widget, noObdFrame()); });
    return device->textsNamed("3").front().size;
  };
  // Both boxes are 108 px high, one 245.76 and the other 491.52 px wide. The height holds the
  // scale, so the value stays at 42.24 px.
  EXPECT_NEAR(valueSize({0.4, 0.4, 0.128, 0.1}), 0.022 * 1920, 1e-9);
  EXPECT_NEAR(valueSize({0.4, 0.4, 0.256, 0.1}), 0.022 * 1920, 1e-9);
}

TEST(MetricValueTest, APanelDrawsOnlyItsBackground) {
  SessionVideoLayoutWidget panel;
  panel.type = OverlayWidgetType::panel;
  // The two shapes are the fill and its border.
  EXPECT_EQ(paint([&](const auto& c) { MetricOverlayPainter().drawMetricValueChrome(c, panel); })->shapes().size(),
            2u);
  panel.background.visible = false;
  EXPECT_TRUE(
      paint([&](const auto& c) { MetricOverlayPainter().drawMetricValueChrome(c, panel); })->items().empty());
}

}  // namespace
}  // namespace quorvane::video_overlay
