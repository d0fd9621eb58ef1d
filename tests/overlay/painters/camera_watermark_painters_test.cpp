/*
 * Paints the camera placeholder and the watermark onto a device that records shapes and texts,
 * then checks colours, opacity and geometry instead of pixels. Each case draws the chrome on a
 * 1920 by 1080 canvas, ends the painter and only then reads the records. Shapes and texts are read
 * by index, so drawing order is part of what is pinned.
 */
#include "overlay/painters/camera_watermark_painters.h"

#include <gtest/gtest.h>

#include <QPainter>

#include "tests/support/recording_paint_device.h"

namespace quorvane::video_overlay {
namespace {

using overlay_layouts::OverlayBoundsPlacement;
using overlay_layouts::OverlayWidgetType;
using testing::RecordingPaintDevice;

TEST(CameraPlaceholderTest, AHiddenBackgroundStillShowsTheBoxFaintlyWithItsFrameAndLabel) {
  for (const bool visible : {true, false}) {
    SessionVideoLayoutWidget widget;
    widget.type = OverlayWidgetType::camera;
    widget.background.visible = visible;
    RecordingPaintDevice device(QSize(1920, 1080));
    QPainter painter(&device);
    const OverlayPaintContext context(painter, QSizeF(1920, 1080));
    CameraOverlayPainter().drawChrome(context, widget, "gopro");
    painter.end();
    const auto shapes = device.shapes();
    // The box fill has to come first and the accent frame second; the size assertion guards the
    // indexing below.
    ASSERT_GE(shapes.size(), 2u);
    ASSERT_TRUE(shapes[0].fill);
    // Hiding the background lowers the fill to 0.35 instead of removing it, so the camera area can
    // still be seen.
    EXPECT_NEAR(shapes[0].fill->alphaF(), visible ? 0.74 : 0.35, 0.01);
    ASSERT_TRUE(shapes[1].stroke);
    EXPECT_EQ(shapes[1].stroke->rgba(), overlay_colors::kAccent);
    const auto label = device.textsNamed("gopro");
    ASSERT_EQ(label.size(), 1u);
    EXPECT_EQ(label[0].color.rgba(), overlay_colors::kValue);
    EXPECT_FALSE(device.shapesStroked(0xFF000000).empty());  // always outlined
  }
}

TEST(WatermarkTest, TheDefaultBackgroundGivesWayToTheWatermarksOwn) {
  struct Case {
    double opacity;
    double panelAlpha;
  };
  // An opacity of 0.74 counts as the untouched default and is replaced by the watermark's own
  // 0.58. The neighbouring 0.75 counts as a chosen value and is kept.
  for (const Case& c : std::vector<Case>{{0.74, 0.58}, {0.75, 0.75}}) {
    SessionVideoLayoutWidget widget;
    widget.type = OverlayWidgetType::watermark;
    widget.background.opacity = c.opacity;
    RecordingPaintDevice device(QSize(1920, 1080));
    QPainter painter(&device);
    const OverlayPaintContext context(painter, QSizeF(1920, 1080));
    WatermarkOverlayPainter().drawChrome(context, widget);
    painter.end();
    const auto panel = device.shapes().front();
    ASSERT_TRUE(panel.fill);
    EXPECT_NEAR(panel.fill->alphaF(), c.panelAlpha, 0.01);
    // Corner radius 0.16 of the shorter side: the panel's first point is that far along the top edge.
    const QRectF rect = context.rectOf(widget);
    const double r = 0.16 * rect.height();
    // Both points lie half a pixel below the top edge. The one a radius along is inside the panel,
    // while the one at the corner is cut off by the rounding; a square corner would contain both.
    EXPECT_TRUE(panel.path.contains(QPointF(rect.left() + r, rect.top() + 0.5)));
    EXPECT_FALSE(panel.path.contains(QPointF(rect.left() + 0.5, rect.top() + 0.5)));
    const auto texts = device.texts();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0].text, "QUOR");
    EXPECT_EQ(texts[0].color.rgba(), overlay_colors::kValue);
    EXPECT_EQ(texts[1].text, "VANE");
    EXPECT_EQ(texts[1].color.rgba(), overlay_colors::kAccent);
    // The wordmark is two texts in two colours, so centring is measured over the pair, from the
    // first one's left edge to the second one's right edge.
    EXPECT_NEAR((texts[0].left() + texts[1].right()) / 2, rect.center().x(), 1.0);
  }
}

TEST(WatermarkTest, TheWordmarkStaysWithinItsRoomInANarrowRect) {
  SessionVideoLayoutWidget widget;
  widget.type = OverlayWidgetType::watermark;
  widget.placement = OverlayBoundsPlacement{0.8, 0.9, 0.03, 0.05};
  RecordingPaintDevice device(QSize(1920, 1080));
  QPainter painter(&device);
  const OverlayPaintContext context(painter, QSizeF(1920, 1080));
  WatermarkOverlayPainter().drawChrome(context, widget);
  painter.end();
  const auto texts = device.texts();
  ASSERT_EQ(texts.size(), 2u);
  const double width = texts[1].right() - texts[0].left();
  // The rect is 0.03 × 1920 = 57.6 px wide and the wordmark may use 82% of it, about 47.2 px, plus
  // half a pixel of tolerance. The check below rules out meeting the limit by shrinking to
  // nothing.
  EXPECT_LE(width, 0.82 * 0.03 * 1920 + 0.5);
  EXPECT_GT(width, 0);
}

}  // namespace
}  // namespace quorvane::video_overlay
