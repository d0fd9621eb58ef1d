// The overlay drawing core on one core: a 1920 × 1080 software (ARGB32 premultiplied) paint of a layout of
// every kind it draws at its default place (timing pill, both gauges, strip, readouts, lap log, rev lights,
// sector row, watermark, camera box, track/date card, intro title, current corner) with a busy frame.
// Goal: median ≤ 4 ms per frame.

#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <QThreadPool>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "bench/support/widget_benchmark_main.h"
#include "l10n/app_localizations_lookup.h"
#include "l10n/labels/video_overlay_labels.h"
#include "overlay/previews/video_overlay_static_preview.h"
#include "tests/support/overlay_kind_paint.h"

namespace quorvane::video_overlay {
namespace {

using overlay_layouts::OverlayWidgetType;
using overlay_layouts::SessionVideoLayoutWidget;

// Qt's raster engine splits a large fill over Qt's global thread pool and waits for it, unless the painting
// thread is one of that pool's own: then it fills on the spot. On one core the split only adds thread switches,
// so frames are painted on a pool thread, as the export's workers do.
template <typename Body>
void paintFrames(bool onPoolThread, Body&& body) {
  if (!onPoolThread) {
    body();
    return;
  }
  QThreadPool::globalInstance()->start(std::forward<Body>(body));
  QThreadPool::globalInstance()->waitForDone();
}

void BM_OverlayPaint1080p(benchmark::State& state) {
  registerOverlayFonts();
  const auto widgets = testing::coreKindsAtTheirDefaults();
  const auto text = testing::busyTrackText();
  QImage image(1920, 1080, QImage::Format_ARGB32_Premultiplied);
  std::int64_t ms = 0;
  // Range 0 paints on the calling thread, for comparison.
  paintFrames(state.range(0) != 0, [&] {
    for (auto _ : state) {
      // A new frame every paint, as playback gives: the telemetry clock moves on by 33 ms.
      const auto frame = testing::busyOverlayFrame(ms += 33);
      // Cleared on this core (QImage::fill may hand a large image to Qt's thread pool).
      std::memset(image.bits(), 0, static_cast<std::size_t>(image.sizeInBytes()));
      QPainter painter(&image);
      const OverlayPaintContext context(painter, QSizeF(1920, 1080));
      for (const auto& widget : widgets) testing::paintOverlayWidget(context, widget, frame, text);
      painter.end();
      benchmark::DoNotOptimize(image.constBits());
    }
  });
  state.SetLabel("goal: median <= 4 ms (wall time)");
}
// One kind alone, by its kind index: where the frame's time goes.
void BM_OverlayPaintKind1080p(benchmark::State& state) {
  registerOverlayFonts();
  SessionVideoLayoutWidget widget;
  widget.type = static_cast<OverlayWidgetType>(state.range(0));
  const auto text = testing::busyTrackText();
  const auto frame = testing::busyOverlayFrame();
  QImage image(1920, 1080, QImage::Format_ARGB32_Premultiplied);
  std::memset(image.bits(), 0, static_cast<std::size_t>(image.sizeInBytes()));
  paintFrames(true, [&] {
    for (auto _ : state) {
      QPainter painter(&image);
      const OverlayPaintContext context(painter, QSizeF(1920, 1080));
      testing::paintOverlayWidget(context, widget, frame, text);
      painter.end();
      benchmark::DoNotOptimize(image.constBits());
    }
  });
}
BENCHMARK(BM_OverlayPaintKind1080p)->DenseRange(0, static_cast<int>(OverlayWidgetType::currentCorner))
    ->UseRealTime()->Unit(benchmark::kMicrosecond);

// Twenty short values: the cost of one overlay text.
void BM_OverlayTexts(benchmark::State& state) {
  registerOverlayFonts();
  QImage image(1920, 1080, QImage::Format_ARGB32_Premultiplied);
  std::memset(image.bits(), 0, static_cast<std::size_t>(image.sizeInBytes()));
  OverlayTextOptions options;
  options.outlined = state.range(0) != 0;
  paintFrames(true, [&] {
    for (auto _ : state) {
      QPainter painter(&image);
      const OverlayPaintContext context(painter, QSizeF(1920, 1080));
      for (int i = 0; i < 20; ++i) {
        context.drawValue(QStringLiteral("1:31.20"), {100.0 + i, 100.0 + 40 * i}, 24, options);
      }
      painter.end();
    }
  });
}
BENCHMARK(BM_OverlayTexts)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The whole overlay painter on a layout of every kind at its default place (route map, heart-rate graph and
// pedal trace included), with the previews' sample traces and a new frame every paint, as playback gives.
// Range: the canvas height (1080: 1920 × 1080, 2160: 3840 × 2160). Goal at 1080p: median < 8 ms on one
// core; the median and the 95th percentile of single paints are reported as counters.
void BM_OverlayPainterEveryKind(benchmark::State& state) {
  registerOverlayFonts();
  const int height = static_cast<int>(state.range(0));
  const QSize size(height * 16 / 9, height);
  overlay_layouts::SessionVideoLayoutDocument layout;
  for (int i = 0; i <= static_cast<int>(OverlayWidgetType::currentCorner); ++i) {
    SessionVideoLayoutWidget widget;
    widget.type = static_cast<OverlayWidgetType>(i);
    widget.zIndex = i;
    layout.widgets.push_back(widget);
  }
  const auto texts = l10n::lookupAppLocalizations(l10n::LocaleTag::language("en"));
  const auto labels = l10n::buildVideoOverlayLabels(*texts, l10n::VideoOverlayLabelContext{});
  auto inputs = videoOverlayStaticPainterInputs(*texts, labels, layout);
  const auto holder = inputs.frame;
  const auto sample = *holder->frame();
  const SessionVideoOverlayPainter painter(std::move(inputs));
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  std::vector<double> millis;
  std::int64_t ms = 0;
  paintFrames(true, [&] {
    for (auto _ : state) {
      auto frame = sample;
      frame.telemetryMs = frame.videoMs = 30'000 + (ms += 33) % 30'000;
      holder->setFrame(std::make_shared<const video_overlay::SessionVideoOverlayFrame>(std::move(frame)));
      const auto start = std::chrono::steady_clock::now();
      std::memset(image.bits(), 0, static_cast<std::size_t>(image.sizeInBytes()));
      QPainter canvas(&image);
      painter.paint(canvas, QSizeF(size));
      canvas.end();
      benchmark::DoNotOptimize(image.constBits());
      millis.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
  });
  if (!millis.empty()) {
    std::sort(millis.begin(), millis.end());
    state.counters["median_ms"] = millis[millis.size() / 2];
    state.counters["p95_ms"] = millis[std::min(millis.size() - 1, millis.size() * 95 / 100)];
  }
  state.SetLabel(height == 1080 ? "goal: median < 8 ms (wall time)" : "reported: median and p95");
}
BENCHMARK(BM_OverlayPainterEveryKind)->ArgName("height")->Arg(1080)->Arg(2160)->UseRealTime()
    ->Unit(benchmark::kMillisecond)->MinTime(3.0);

// CPU time is the calling thread's only: wall time is the measure.
BENCHMARK(BM_OverlayPaint1080p)->ArgName("poolThread")->Arg(1)->Arg(0)->UseRealTime()
    ->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
}  // namespace quorvane::video_overlay

int main(int argc, char** argv) {
  // One core: Qt would otherwise split large image operations over its thread pool.
  QThreadPool::globalInstance()->setMaxThreadCount(1);
  return quorvane::bench::runBenchmarksInWidgetApplication(argc, argv);
}
