// Stored pictures of each kind the export painter draws, static and value pass together, at 480×270 and
// 1920×1080 with the shipped faces, and one strip with Arabic labels drawn through the fallback faces.
// scripts/update_export_overlay_goldens.sh draws them again after a change meant to alter the drawing.

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "exportkit/painter/track_video_overlay_fonts.h"
#include "exportkit/painter/track_video_overlay_painter.h"
#include "exportkit/render/track_video_export_renderer.h"
#include "tests/support/export_overlay_fixtures.h"
#include "tests/support/overlay_goldens.h"

namespace quorvane::exportkit {
namespace {

using testing::exportFrame;
using testing::exportWidget;
using testing::labelled;
using T = TrackVideoOverlayWidgetType;
namespace goldens = testing::overlay_goldens;

// Two levels per channel, one pixel in a thousand.
const goldens::Tolerance kExportTolerance{2, 0.001, 0};

QString goldenPath(QSizeF size, const QString& name) {
  return QStringLiteral("%1/tests/exportkit/painter/goldens/%2x%3/%4.png")
      .arg(qEnvironmentVariable("QUORVANE_SOURCE_DIR"))
      .arg(size.width())
      .arg(size.height())
      .arg(name);
}

QImage drawn(const TrackVideoOverlayWidget& widget, const TrackVideoOverlayFrame& frame, QSizeF size) {
  TrackVideoOverlayPainterInputs inputs;
  TrackVideoOverlayLayout layout;
  layout.widgets = {widget};
  inputs.layout = layout;
  inputs.frames = testing::exportFrames({frame});
  inputs.renderSize = size;
  inputs.revLightsMaxRpm = 7600;
  const TrackVideoOverlayPainter painter(inputs);
  QImage image(size.toSize(), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  painter.drawStatic(p, QRectF(QPointF(0, 0), size));
  painter.drawDynamic(p, QRectF(QPointF(0, 0), size), frame.videoMs);
  return image;
}

class TrackVideoOverlayGoldenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QuorvaneExportKit::setAssetPathResolver(
        [](std::string_view key) { return std::optional(std::filesystem::path(":/overlay") / std::string(key)); });
    ASSERT_TRUE(TrackVideoOverlayFonts::valueFontName());
  }
  void TearDown() override { QuorvaneExportKit::setAssetPathResolver({}); }
};

TEST_F(TrackVideoOverlayGoldenTest, EachKindAtTwoSizes) {
  auto fitted = exportWidget(T::metricValue);
  fitted.metricReadoutSizing = TrackVideoMetricReadoutSizing::fitted;
  fitted.metrics = {TrackVideoOverlayMetric::speed};
  auto delta = exportWidget(T::metricValue);
  delta.metrics = {TrackVideoOverlayMetric::delta};
  delta.background.visible = false;  // outlined
  auto circles = exportWidget(T::revLights);
  circles.revLightsShape = TrackVideoOverlayRevLightsShape::circle;
  const std::vector<std::pair<QString, TrackVideoOverlayWidget>> kinds = {
      {"top_timing_pill", exportWidget(T::topTimingPill)},
      {"metric_strip", exportWidget(T::metricStrip)},
      {"metric_value", delta},
      {"metric_value_fitted", fitted},
      {"speed_gauge", exportWidget(T::speedGauge)},
      {"g_force_gauge", exportWidget(T::gForceGauge)},
      {"rev_lights", exportWidget(T::revLights)},
      {"rev_lights_circle", circles},
      {"watermark", exportWidget(T::watermark)},
  };
  const auto frame = exportFrame(0, 142);  // 7226 rpm: 14 lights
  for (QSizeF size : {QSizeF(480, 270), QSizeF(1920, 1080)}) {
    for (const auto& [name, widget] : kinds) {
      SCOPED_TRACE(name.toStdString());
      goldens::expectMatchesGolden(drawn(widget, frame, size), goldenPath(size, name), kExportTolerance);
    }
  }
}

TEST_F(TrackVideoOverlayGoldenTest, ArabicLabelsThroughTheFallbackFaces) {
  auto frame = exportFrame(0, 142);
  frame.lapTime = labelled("\xd8\xb2\xd9\x85\xd9\x86 \xd8\xa7\xd9\x84\xd9\x84\xd9\x81\xd8\xa9", "1:22.242");
  frame.delta = labelled("\xd8\xa7\xd9\x84\xd9\x81\xd8\xb1\xd9\x82", "+0.242");
  frame.revs = labelled("\xd8\xa7\xd9\x84\xd8\xaf\xd9\x88\xd8\xb1\xd8\xa7\xd9\x86", "7226");
  goldens::expectMatchesGolden(drawn(exportWidget(T::metricStrip), frame, QSizeF(1920, 1080)),
                               goldenPath(QSizeF(1920, 1080), "metric_strip_arabic"), kExportTolerance);
}

}  // namespace
}  // namespace quorvane::exportkit
