// The lap charts' painting on one core: 1,600 × 132 antialiased ARGB32 rows of six laps recorded at 25 Hz.
// Goals: a six-lap channel row ≤ 1.5 ms; six 100,000-point traces ≤ 6 ms the first time (thinning included)
// and ≤ 1.5 ms after; a cursor frame of eight rows ≤ 3 ms (the traces stay in their kept images); eight rows
// after a zoom ≤ 12 ms.

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "desktop/features/lap_analysis/charts/lap_trace_charts.h"

namespace quorvane::desktop {
namespace {

constexpr int kWidth = 1600;
constexpr int kHeight = 132;
constexpr int kLaps = 6;
constexpr int kRows = 8;
constexpr std::int64_t kLapMs = 92'000;
constexpr std::int64_t kSampleMs = 40;  // 25 Hz

// A lap's channel: a speed-like wave with a little noise, one point every 40 ms.
std::shared_ptr<const TelemetryTraceSeries> lapSeries(int lap, std::size_t points, std::int64_t stepMs) {
  std::vector<std::int64_t> times(points);
  std::vector<double> values(points);
  for (std::size_t i = 0; i < points; ++i) {
    times[i] = static_cast<std::int64_t>(i) * stepMs;
    const double t = static_cast<double>(i) / static_cast<double>(points);
    values[i] = 120 + 80 * std::sin(t * 6.283 * 9 + lap * 0.05) + 3 * std::sin(static_cast<double>(i) * 1.7);
  }
  TelemetryTraceSeriesOptions options;
  options.id = "speed";
  return std::make_shared<const TelemetryTraceSeries>(false, TelemetryTraceKind::speed,
                                                      TracePoints(std::move(times), std::move(values)), options);
}

// The distance mapping of a lap: a search in its distance profile, as the page's mapping does.
LapTraceFractionAt distanceMapping(std::int64_t durationMs) {
  auto profile = std::make_shared<std::vector<double>>();
  const std::size_t n = static_cast<std::size_t>(durationMs / 100) + 1;
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / static_cast<double>(n - 1);
    profile->push_back(t + 0.03 * std::sin(t * 6.283 * 4));
  }
  return std::make_shared<const std::function<std::optional<double>(std::int64_t)>>(
      [profile, durationMs](std::int64_t t) -> std::optional<double> {
        if (t < 0 || t > durationMs) return std::nullopt;
        const double slot = static_cast<double>(t) / 100.0;
        const auto i = static_cast<std::size_t>(slot);
        if (i + 1 >= profile->size()) return profile->back();
        const double e = slot - static_cast<double>(i);
        return (*profile)[i] + ((*profile)[i + 1] - (*profile)[i]) * e;
      });
}

LapLineTraceInputs rowInputs(std::size_t points, std::int64_t stepMs) {
  LapLineTraceInputs inputs;
  const std::int64_t duration = static_cast<std::int64_t>(points) * stepMs;
  for (int lap = 0; lap < kLaps; ++lap) {
    const QColor color = QColor::fromHsv(lap * 55, 200, 240);
    inputs.traces.push_back(LapChartTrace{lapSeries(lap, points, stepMs), color, 0, duration,
                                          distanceMapping(duration), lap == 0 ? 1.6 : 1.0});
  }
  inputs.cursorFraction = 0.4;
  inputs.gridColor = QColor(35, 44, 52, 128);
  inputs.cursorColor = QColor(232, 237, 242, 166);
  return inputs;
}

QImage rowImage() { return QImage(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied); }

// A six-lap channel row of 92 s laps painted whole: grid, six lines, cursor and dot (thinning kept).
void BM_SixLapChannelRow(benchmark::State& state) {
  const auto inputs = rowInputs(static_cast<std::size_t>(kLapMs / kSampleMs), kSampleMs);
  LapTraceThinningCache cache;
  QImage image = rowImage();
  for (auto _ : state) {
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    paintLapLineTraceLayer(painter, image.size(), inputs, cache);
    paintLapLineCursorLayer(painter, image.size(), inputs, cache);
  }
}
BENCHMARK(BM_SixLapChannelRow)->Unit(benchmark::kMillisecond);

// Six 100,000-point traces, the first time: thinning and the cursor's distance fractions computed anew.
void BM_SixLongTracesFirstPaint(benchmark::State& state) {
  const auto inputs = rowInputs(100'000, kSampleMs);
  QImage image = rowImage();
  for (auto _ : state) {
    LapTraceThinningCache cache;
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paintLapLineTraceLayer(painter, image.size(), inputs, cache);
    paintLapLineCursorLayer(painter, image.size(), inputs, cache);
  }
}
BENCHMARK(BM_SixLongTracesFirstPaint)->Unit(benchmark::kMillisecond);

// The same traces painted again with their thinned points kept.
void BM_SixLongTracesRepaint(benchmark::State& state) {
  const auto inputs = rowInputs(100'000, kSampleMs);
  LapTraceThinningCache cache;
  QImage image = rowImage();
  {
    QPainter warm(&image);
    paintLapLineTraceLayer(warm, image.size(), inputs, cache);
    paintLapLineCursorLayer(warm, image.size(), inputs, cache);
  }
  for (auto _ : state) {
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paintLapLineTraceLayer(painter, image.size(), inputs, cache);
    paintLapLineCursorLayer(painter, image.size(), inputs, cache);
  }
}
BENCHMARK(BM_SixLongTracesRepaint)->Unit(benchmark::kMillisecond);

struct EightRows {
  std::vector<LapLineTraceRenderer> renderers = std::vector<LapLineTraceRenderer>(kRows);
  QImage frame = QImage(kWidth, kHeight * kRows, QImage::Format_ARGB32_Premultiplied);

  EightRows() {
    for (auto& renderer : renderers) renderer.setInputs(rowInputs(static_cast<std::size_t>(kLapMs / kSampleMs), kSampleMs));
    paint();
  }
  void paint() {
    QPainter painter(&frame);
    for (int row = 0; row < kRows; ++row) {
      painter.save();
      painter.translate(0, row * kHeight);
      renderers[static_cast<std::size_t>(row)].paint(painter, QSize(kWidth, kHeight), 1.0);
      painter.restore();
    }
  }
};

// A cursor tick while scrubbing: every row draws its kept traces and a new cursor and dot.
void BM_CursorFrameEightRows(benchmark::State& state) {
  EightRows rows;
  double cursor = 0.1;
  for (auto _ : state) {
    cursor = cursor > 0.9 ? 0.1 : cursor + 0.003;
    for (auto& renderer : rows.renderers) renderer.setCursorFraction(cursor);
    rows.paint();
  }
  state.counters["layers"] = rows.renderers[0].traceLayerRenders();
}
BENCHMARK(BM_CursorFrameEightRows)->Unit(benchmark::kMillisecond);

// A zoom step: every row draws its traces anew through the new window.
void BM_EightRowsAfterZoom(benchmark::State& state) {
  EightRows rows;
  LapChartWindow window;
  bool narrowing = true;
  for (auto _ : state) {
    window = window.zoomed(narrowing ? 1 / 1.2 : 1.2, 0.4);
    if (window.span() <= 0.05) narrowing = false;
    if (!window.isZoomed()) narrowing = true;
    for (auto& renderer : rows.renderers) {
      LapLineTraceInputs inputs = renderer.inputs();
      inputs.window = window;
      renderer.setInputs(std::move(inputs));
    }
    rows.paint();
  }
}
BENCHMARK(BM_EightRowsAfterZoom)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorvane::desktop

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
