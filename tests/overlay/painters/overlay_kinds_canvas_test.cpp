// Every kind of the drawing core on the three canvas shapes an export meets: it draws something, and only
// inside its own box; the same paint on several threads at once gives the same pixels.

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <future>
#include <vector>

#include "tests/support/overlay_kind_paint.h"

namespace quorvane::video_overlay {
namespace {

using overlay_layouts::OverlayWidgetType;
using overlay_layouts::SessionVideoLayoutWidget;
using overlay_layouts::TrackDateOverlayStyle;

// Every kind at its default place, with the card's pill form and a fitted readout without a panel.
std::vector<SessionVideoLayoutWidget> kindsAtTheirDefaults() {
  std::vector<SessionVideoLayoutWidget> widgets = testing::coreKindsAtTheirDefaults();
  SessionVideoLayoutWidget pill;
  pill.type = OverlayWidgetType::trackDate;
  pill.trackDateConfig.style = TrackDateOverlayStyle::pill;
  widgets.push_back(pill);
  SessionVideoLayoutWidget fitted;
  fitted.type = OverlayWidgetType::metricValue;
  fitted.metricReadoutSizing = overlay_layouts::MetricReadoutSizing::fitted;
  fitted.background.visible = false;
  widgets.push_back(fitted);
  return widgets;
}

QRectF boxOf(const SessionVideoLayoutWidget& widget, QSize size) {
  QImage scratch(1, 1, QImage::Format_ARGB32_Premultiplied);
  QPainter painter(&scratch);
  const OverlayPaintContext context(painter, QSizeF(size));
  if (widget.type == OverlayWidgetType::speedGauge || widget.type == OverlayWidgetType::gForceGauge) {
    const auto gauge = context.gaugeOf(widget);
    // The panel square and the g-force total above the ring.
    return QRectF(gauge.centerX - 1.1 * gauge.radius, gauge.centerY - 1.3 * gauge.radius, 2.2 * gauge.radius,
                  2.4 * gauge.radius);
  }
  return context.rectOf(widget);
}

TEST(OverlayKindsCanvasTest, EveryKindDrawsInsideItsBoxOnLandscapeAndPortraitCanvases) {
  for (const QSize size : {QSize(1920, 1080), QSize(1280, 720), QSize(1080, 1920)}) {
    for (const auto& widget : kindsAtTheirDefaults()) {
      SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()) + " kind " +
                   std::to_string(static_cast<int>(widget.type)));
      const QImage image = testing::paintOverlayWidgetAlone(widget, size);
      const double B = std::min(size.width(), size.height()) * 16.0 / 9.0;
      // Outlines and borders may reach a little past the box. The timing pill's texts are not fitted to it, so
      // long words run past its ends: only its height is checked.
      QRect allowed = boxOf(widget, size).adjusted(-0.006 * B, -0.006 * B, 0.006 * B, 0.006 * B).toAlignedRect();
      if (widget.type == OverlayWidgetType::topTimingPill) allowed.setLeft(0), allowed.setRight(size.width());
      int inside = 0;
      int outside = 0;
      for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
          if (qAlpha(line[x]) == 0) continue;
          (allowed.contains(x, y) ? inside : outside)++;
        }
      }
      EXPECT_GT(inside, 0);
      EXPECT_EQ(outside, 0);
    }
  }
}

TEST(OverlayKindsCanvasTest, PaintingOnSeveralThreadsAtOnceGivesTheSamePixels) {
  const auto widgets = kindsAtTheirDefaults();
  auto paintAll = [&widgets] {
    QImage image(1280, 720, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    const OverlayPaintContext context(painter, QSizeF(1280, 720));
    for (const auto& widget : widgets) {
      testing::paintOverlayWidget(context, widget, testing::busyOverlayFrame(), testing::busyTrackText());
    }
    painter.end();
    return image;
  };
  auto pixelsApart = [](const QImage& one, const QImage& other, int levels) {
    int apart = 0;
    for (int y = 0; y < one.height(); ++y) {
      for (int x = 0; x < one.width(); ++x) {
        const QRgb a = one.pixel(x, y);
        const QRgb b = other.pixel(x, y);
        const int d = std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
        if (d > levels) ++apart;
      }
    }
    return apart;
  };
  const QImage reference = paintAll();
  std::vector<std::future<QImage>> runs;
  for (int i = 0; i < 4; ++i) runs.push_back(std::async(std::launch::async, paintAll));
  std::vector<QImage> images;
  for (auto& run : runs) images.push_back(run.get());
  for (const QImage& image : images) {
    // Threads that start alike paint alike, to the bit.
    EXPECT_EQ(pixelsApart(image, images.front(), 0), 0);
    // Glyph caches are kept per thread: this thread's, warmed by other paints, may round a few glyph edges
    // differently.
    EXPECT_LE(pixelsApart(image, reference, 3), 16);
  }
}

}  // namespace
}  // namespace quorvane::video_overlay
