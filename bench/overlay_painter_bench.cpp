// The export painter's value pass of the default layout at 1080p, every value changing each frame, drawn the
// way the compositor draws it (one patch per widget, cut at its region), against a plain ffmpeg re-encode of a
// 10 s 1080p60 testsrc2 clip with libx264 "veryfast", both measured in one run (the re-encode first).
// Goal: the value pass takes at most a tenth of the re-encode's time per frame ("fractionOfReencode" ≤ 0.1).

#include <benchmark/benchmark.h>

#include <QGuiApplication>

#include <vector>

#include "bench/support/ffmpeg_reencode_baseline.h"
#include "exportkit/painter/platform_drawing.h"
#include "exportkit/painter/track_video_overlay_painter.h"
#include "exportkit/render/track_video_export_renderer.h"
#include "tests/support/export_overlay_fixtures.h"

namespace quorvane::exportkit {
namespace {

const bench::FfmpegTestClip kClip{1920, 1080, 60, 10};
double reencodeSecondsPerFrame = 0;

void BM_FfmpegReencode10s1080p60(benchmark::State& state) {
  const auto source = bench::ffmpegTestClip(kClip);
  if (!source) {
    state.SkipWithError("ffmpeg could not make the clip");
    return;
  }
  for (auto _ : state) {
    const auto seconds = bench::ffmpegReencodeSeconds(*source, "veryfast");
    if (!seconds) {
      state.SkipWithError("ffmpeg failed");
      return;
    }
    reencodeSecondsPerFrame = *seconds / kClip.frames();
    state.SetIterationTime(*seconds);
  }
  state.counters["msPerFrame"] = reencodeSecondsPerFrame * 1000;
}
BENCHMARK(BM_FfmpegReencode10s1080p60)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_DefaultLayoutValuePass1080p(benchmark::State& state) {
  std::vector<TrackVideoOverlayFrame> frames;
  for (int i = 0; i < kClip.frames(); ++i) frames.push_back(testing::exportFrame(i * 1000 / kClip.rate, i));
  TrackVideoOverlayPainterInputs inputs;
  inputs.layout = testing::defaultExportLayout();
  inputs.frames = testing::exportFrames(frames);
  inputs.renderSize = QSizeF(kClip.width, kClip.height);
  inputs.revLightsMaxRpm = 7600;
  const TrackVideoOverlayPainter painter(inputs);
  const QRectF canvas(QPointF(0, 0), inputs.renderSize);
  std::vector<QRect> regions;
  for (const auto& widget : painter.orderedWidgets()) regions.push_back(TrackVideoOverlayPainter::widgetRegion(widget, canvas));

  std::size_t next = 0;
  for (auto _ : state) {
    const auto& frame = painter.frames()[next++ % painter.frames().size()];
    for (std::size_t slot = 0; slot < regions.size(); ++slot) {
      const QRect region = regions[slot];
      if (region.isEmpty()) continue;
      const UIImage patch = UIGraphicsImageRenderer(region.size()).image([&](UIGraphicsImageRendererContext& context) {
        context.cgContext().translate(-region.topLeft());
        painter.drawValues(slot, canvas, frame);
      });
      benchmark::DoNotOptimize(patch);
    }
  }
  state.counters["msPerFrame"] = benchmark::Counter(1e-3 * state.iterations(), benchmark::Counter::kIsRate |
                                                                                   benchmark::Counter::kInvert);
  if (reencodeSecondsPerFrame > 0) {
    state.counters["fractionOfReencode"] = benchmark::Counter(
        state.iterations() * reencodeSecondsPerFrame, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  }
}
BENCHMARK(BM_DefaultLayoutValuePass1080p)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorvane::exportkit

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  quorvane::exportkit::QuorvaneExportKit::setAssetPathResolver([](std::string_view key) {
    return std::optional(std::filesystem::path(":/overlay") / std::string(key));
  });
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
