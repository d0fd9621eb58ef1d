/*
 * Checks the rev-light strip on two levels: the colours worked out from revs, maximum and clock,
 * and the pixels they leave on a canvas. The colour tests call the calculation directly with the
 * time passed in, so flashing is tested without waiting. The painting tests go through paintStrip,
 * which draws the chrome first and the values over it on a transparent 1920 × 1080 image.
 */
#include "overlay/painters/rev_lights_overlay_painter.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

namespace quorvane::video_overlay {
namespace {

using overlay_layouts::OverlayBoundsPlacement;
using overlay_layouts::OverlayWidgetType;
using overlay_layouts::RevLightsLedShape;

constexpr QRgb G = overlay_colors::kGain;
constexpr QRgb A = overlay_colors::kAmber;
constexpr QRgb R = overlay_colors::kLoss;
constexpr QRgb T = overlay_colors::kAccent;

// Drops the unlit LEDs, so a comparison through this sees the number and order of lit colours but
// not their positions. The pixel test below samples cells by index to cover those.
std::vector<QRgb> litOf(const RevLightsColours& colours) {
  std::vector<QRgb> lit;
  for (const auto& c : colours) {
    if (c) lit.push_back(*c);
  }
  return lit;
}

TEST(RevLightsTest, LightsFillByZoneAndFlashAtTheShiftPoint) {
  struct Case {
    double rpm;
    std::int64_t ms;
    std::vector<QRgb> lit;
  };
  const std::vector<QRgb> green11(11, G);
  std::vector<QRgb> full = green11;
  full.insert(full.end(), {A, A, R, R});
  // Against a maximum of 8000, 6400 is 80 % and lights 6 LEDs, 7200 is 90 % and lights the 11
  // greens, and 7680 is 96 % and lights all 15. At 7800 (97.5 %) the whole strip turns accent and
  // flashes, 90 ms on and 90 ms off, so 89/90 and 179/180 pin both switches.
  const std::vector<Case> cases = {
      {6400, 0, std::vector<QRgb>(6, G)},
      {7200, 0, green11},
      {7680, 0, full},
      {7800, 0, std::vector<QRgb>(15, T)},
      {7800, 89, std::vector<QRgb>(15, T)},
      {7800, 90, {}},
      {7800, 179, {}},
      {7800, 180, std::vector<QRgb>(15, T)},
      {7800, 269, std::vector<QRgb>(15, T)},
      {5000, 0, {}},
      {0, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rpm) + " rpm at " + std::to_string(c.ms) + " ms");
    EXPECT_EQ(litOf(revLightsColours(c.rpm, 8000, c.ms)), c.lit);
  }
  // A maximum of zero or less gives no usable ratio, so nothing lights, although 7800 would flash
  // against 8000.
  EXPECT_TRUE(litOf(revLightsColours(7800, 0, 0)).empty());
  EXPECT_TRUE(litOf(revLightsColours(7800, -8000, 0)).empty());
}

TEST(RevLightsTest, TheFramesRevsAreReadAsANumberOrZero) {
  video_overlay::SessionVideoOverlayFrame frame;
  EXPECT_EQ(revLightsCurrentRpm(frame), 0);
  frame.revs = video_overlay::labelledMetric("RPM", "7200");
  EXPECT_EQ(revLightsCurrentRpm(frame), 7200);
  frame.revs = video_overlay::labelledMetric("RPM", "--");
  EXPECT_EQ(revLightsCurrentRpm(frame), 0);
  frame.revs = "6400";
  EXPECT_EQ(revLightsCurrentRpm(frame), 6400);
}

QImage paintStrip(const SessionVideoLayoutWidget& widget, const std::optional<std::string>& revs, std::int64_t ms) {
  QImage image(1920, 1080, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  const OverlayPaintContext context(painter, QSizeF(1920, 1080));
  const RevLightsOverlayPainter lights(8000);
  lights.drawChrome(context, widget);
  video_overlay::SessionVideoOverlayFrame frame;
  frame.revs = revs;
  frame.telemetryMs = ms;
  lights.drawValues(context, widget, frame);
  return image;
}

TEST(RevLightsTest, PaintedLedsShowTheirColoursOverTheUnlitStrip) {
  for (const RevLightsLedShape shape : {RevLightsLedShape::rectangle, RevLightsLedShape::circle}) {
    SessionVideoLayoutWidget widget;
    widget.type = OverlayWidgetType::revLights;
    widget.revLightsConfig.shape = shape;
    const QImage image = paintStrip(widget, video_overlay::labelledMetric("RPM", "7680"), 0);
    const QRectF rect = toQRectF(overlay_layouts::resolveWidgetRect(widget, 1920, 1080));
    // Below the gloss: three quarters down each cell, where only the LED's own colour shows.
    auto sample = [&](int index) {
      const QRectF cell = revLightsCellOf(rect, index);
      return QColor(image.pixel(static_cast<int>(cell.center().x()),
                                static_cast<int>(cell.top() + 0.75 * cell.height())));
    };
    auto near = [](const QColor& a, QRgb b) {
      const QColor c = QColor::fromRgba(b);
      return std::abs(a.red() - c.red()) < 24 && std::abs(a.green() - c.green()) < 24 &&
             std::abs(a.blue() - c.blue()) < 24;
    };
    // Cells 10 and 11 straddle the change from green to amber, so a zone shifted by one LED fails
    // here.
    EXPECT_TRUE(near(sample(0), G));
    EXPECT_TRUE(near(sample(10), G));
    EXPECT_TRUE(near(sample(11), A));
    EXPECT_TRUE(near(sample(14), R));

    // Missing revs read as zero, which leaves cell 0 in its unlit colour.
    const QImage dark = paintStrip(widget, std::nullopt, 0);
    EXPECT_TRUE(near(QColor(dark.pixel(static_cast<int>(revLightsCellOf(rect, 0).center().x()),
                                       static_cast<int>(revLightsCellOf(rect, 0).center().y()))),
                     0xFF161B21));
  }
}

TEST(RevLightsTest, ATinyOrHugeStripDrawsWithoutFailing) {
  SessionVideoLayoutWidget widget;
  widget.type = OverlayWidgetType::revLights;
  // A millionth of 1920 is about 0.002 pixels, placed at the canvas centre, so a pixel far from it
  // must stay transparent.
  widget.placement = OverlayBoundsPlacement{0.5, 0.5, 1e-6, 1e-6};
  const QImage tiny = paintStrip(widget, video_overlay::labelledMetric("RPM", "7680"), 0);
  EXPECT_EQ(qAlpha(tiny.pixel(100, 100)), 0);
  // The strip now starts 960,000 pixels left of the canvas and is 1,920,000 wide; returning from
  // the paint is the whole check.
  widget.placement = OverlayBoundsPlacement{-500, -500, 1000, 1000};
  paintStrip(widget, video_overlay::labelledMetric("RPM", "7680"), 0);
}

}  // namespace
}  // namespace quorvane::video_overlay
