// Stored pictures of each kind the export painter draws, static and value pass together, at 480×270 and
// 1920×1080 with the shipped faces: plain and with the background hidden (every text outlined), and texts in
// Arabic drawn through the fallback faces.
// scripts/update_export_overlay_goldens.sh draws them again after a change meant to alter the drawing.

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <cmath>

#include "exportkit/painter/track_video_overlay_fonts.h"
#include "exportkit/painter/track_video_overlay_painter.h"
#include "exportkit/render/track_video_export_renderer.h"
#include "tests/support/export_overlay_fixtures.h"
#include "tests/support/overlay_goldens.h"

namespace quorvane::exportkit {
namespace {

using testing::busyExportFrame;
using testing::busyExportTrackText;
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

QImage drawnWith(const TrackVideoOverlayPainterInputs& inputs, std::int64_t videoMs) {
  const TrackVideoOverlayPainter painter(inputs);
  const QSizeF size = inputs.renderSize;
  QImage image(size.toSize(), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  painter.drawStatic(p, QRectF(QPointF(0, 0), size));
  painter.drawDynamic(p, QRectF(QPointF(0, 0), size), videoMs);
  return image;
}

QImage drawn(const TrackVideoOverlayWidget& widget, const TrackVideoOverlayFrame& frame, QSizeF size) {
  TrackVideoOverlayPainterInputs inputs;
  TrackVideoOverlayLayout layout;
  layout.widgets = {widget};
  inputs.layout = layout;
  inputs.frames = testing::exportFrames({frame});
  inputs.renderSize = size;
  inputs.revLightsMaxRpm = 7600;
  return drawnWith(inputs, frame.videoMs);
}

// A minute of frames every 100 ms ending at 60 s (pedals, heart rate and a lap log that change), the series
// and texts of a request, and one chase picture, for the kinds that draw from them.
constexpr std::int64_t kTimelineEndMs = 60'000;

TrackVideoOverlayPainterInputs timelineInputs(const TrackVideoOverlayWidget& widget, QSizeF size,
                                              std::optional<std::int64_t> exportElapsedMs,
                                              const std::string& chasePicture) {
  std::vector<TrackVideoOverlayFrame> frames;
  for (int i = 0; i * 100 <= kTimelineEndMs; ++i) {
    auto frame = busyExportFrame(i * 100, i);
    frame.throttlePercent = 50 + 45 * std::sin(i / 7.0);
    frame.brakePercent = i % 40 < 8 ? std::optional(80.0 - (i % 40) * 10) : std::optional(0.0);
    if (i % 23 == 0) frame.brakePercent.reset();
    frame.heartRateBpm = 120 + (i / 20) % 30;
    frame.exportElapsedMs = exportElapsedMs;
    frames.push_back(std::move(frame));
  }
  TrackVideoOverlayPainterInputs inputs;
  TrackVideoOverlayLayout layout;
  layout.widgets = {widget};
  inputs.layout = layout;
  inputs.frames = testing::exportFrames(std::move(frames));
  inputs.renderSize = size;
  inputs.trackText = busyExportTrackText();
  inputs.inputTelemetryLabel = "Inputs";
  inputs.heartRateLabel = "HR";
  inputs.peakHeartRateLabel = "Peak HR";
  inputs.lapTimeLogLabel = "Lap times";
  inputs.heartRatePreRoll = {{-200'000, 112}, {-100'000, 118}};
  inputs.inputPreRoll = {{-3000, 20, 0}, {-1000, 40, 0}};
  for (int k = 0; k < 60; ++k) {
    const double a = 2 * M_PI * k / 60;
    inputs.outline.push_back({0.5 + 0.45 * std::cos(a), 0.5 + 0.3 * std::sin(a) + 0.1 * std::sin(3 * a)});
    inputs.route.push_back({k * 1000, 0.5 + 0.43 * std::cos(a), 0.5 + 0.28 * std::sin(a) + 0.1 * std::sin(3 * a)});
  }
  inputs.mapboxChaseFrames = {{kTimelineEndMs, chasePicture}};
  return inputs;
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

TEST_F(TrackVideoOverlayGoldenTest, SeriesAndTextKindsAtTwoSizes) {
  // The chase picture: a gradient made here.
  QTemporaryDir dir;
  QImage gradient(320, 180, QImage::Format_ARGB32);
  for (int y = 0; y < gradient.height(); ++y) {
    for (int x = 0; x < gradient.width(); ++x) gradient.setPixel(x, y, qRgb(x * 255 / 320, y * 255 / 180, 120));
  }
  const std::string chase = dir.filePath("chase.png").toStdString();
  ASSERT_TRUE(gradient.save(QString::fromStdString(chase)));

  const auto hidden = [](TrackVideoOverlayWidget widget) {
    widget.background.visible = false;
    return widget;
  };
  auto mini = exportWidget(T::heartRateGraph);
  mini.heartRateMode = TrackVideoOverlayHeartRateMode::mini;
  auto noGear = exportWidget(T::inputTelemetry);
  noGear.inputTelemetryConfig.showGear = false;
  auto pill = exportWidget(T::trackDate, {{0.29, 0.093, 0.42, 0.052}});
  pill.trackDateConfig.style = TrackVideoTrackDateStyle::pill;
  auto centred = exportWidget(T::trackDate);
  centred.trackDateConfig.alignment = TrackVideoTextAlignment::center;
  auto fading = exportWidget(T::introTitle);
  fading.introTitleConfig.durationSeconds = 5;
  auto sectors = exportWidget(T::sectorStatus);
  sectors.sectorBenchmark = TrackVideoSectorBenchmark::allTimeBest;
  struct Kind {
    QString name;
    TrackVideoOverlayWidget widget;
    std::optional<std::int64_t> exportElapsedMs = 1000;
  };
  const std::vector<Kind> kinds = {
      {"input_telemetry", exportWidget(T::inputTelemetry)},
      {"input_telemetry_no_gear", noGear},
      {"heart_rate_graph", exportWidget(T::heartRateGraph)},
      {"heart_rate_mini", mini},
      {"lap_time_log", exportWidget(T::lapTimeLog)},
      {"lap_time_log_outlined", hidden(exportWidget(T::lapTimeLog))},
      {"sector_status", exportWidget(T::sectorStatus)},
      {"sector_status_all_time_outlined", hidden(sectors)},
      {"track_date_card", exportWidget(T::trackDate)},
      {"track_date_card_centred_outlined", hidden(centred)},
      {"track_date_pill", pill},
      {"track_date_pill_outlined", hidden(pill)},
      {"intro_title", exportWidget(T::introTitle)},
      {"intro_title_outlined_fading", hidden(fading), 4750},
      {"current_corner", exportWidget(T::currentCorner)},
      {"current_corner_outlined", hidden(exportWidget(T::currentCorner))},
      {"route_map", exportWidget(T::routeMap)},
      {"chase_map", exportWidget(T::mapboxChaseMap, {{0.62, 0.55, 0.35, 0.4}})},
  };
  for (QSizeF size : {QSizeF(480, 270), QSizeF(1920, 1080)}) {
    for (const auto& kind : kinds) {
      SCOPED_TRACE(kind.name.toStdString());
      const auto inputs = timelineInputs(kind.widget, size, kind.exportElapsedMs, chase);
      goldens::expectMatchesGolden(drawnWith(inputs, kTimelineEndMs), goldenPath(size, kind.name), kExportTolerance);
    }
  }
}

TEST_F(TrackVideoOverlayGoldenTest, ArabicTextsOfTheTextKinds) {
  const std::string track = "\xd8\xad\xd9\x84\xd8\xa8\xd8\xa9 \xd8\xaf\xd8\xa8\xd9\x8a \xd8\xa7\xd9\x84\xd8\xaf\xd9\x88\xd9\x84\xd9\x8a\xd8\xa9";  // Dubai autodrome
  const std::string corner = "\xd9\x85\xd9\x86\xd8\xb9\xd8\xb7\xd9\x81";  // bend
  auto outlined = exportWidget(T::currentCorner);
  outlined.background.visible = false;
  const std::vector<std::pair<QString, TrackVideoOverlayWidget>> kinds = {
      {"track_date_card_arabic", exportWidget(T::trackDate)},
      {"intro_title_arabic", exportWidget(T::introTitle)},
      {"current_corner_arabic_outlined", outlined},
      {"lap_time_log_arabic", exportWidget(T::lapTimeLog)},
  };
  for (const auto& [name, widget] : kinds) {
    SCOPED_TRACE(name.toStdString());
    auto inputs = timelineInputs(widget, QSizeF(1920, 1080), 1000, "");
    inputs.trackText->trackDate->track = track;
    inputs.trackText->introTitle->track = track;
    inputs.lapTimeLogLabel = "\xd8\xa7\xd9\x84\xd9\x84\xd9\x81\xd8\xa7\xd8\xaa";  // laps
    std::vector<TrackVideoOverlayFrame> frames(inputs.frames->begin(), inputs.frames->end());
    auto& last = frames.back();
    last.corner = labelled(corner, "\xd9\xa3");  // bend, 3
    last.lap = labelled("\xd8\xa7\xd9\x84\xd9\x84\xd9\x81\xd8\xa9", "7");
    last.lapBests = sharedTrackVideoLapBests(
        labelled("\xd8\xa3\xd9\x81\xd8\xb6\xd9\x84 \xd9\x84\xd9\x81\xd8\xa9", "1:31.20"), last.allTimeBestLap());
    inputs.frames = testing::exportFrames(std::move(frames));
    goldens::expectMatchesGolden(drawnWith(inputs, kTimelineEndMs), goldenPath(QSizeF(1920, 1080), name),
                                 kExportTolerance);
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
