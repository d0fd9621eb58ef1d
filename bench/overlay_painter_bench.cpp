// The export painter's value pass at 1080p, every value changing each frame, drawn by the export compositor (one
// patch per widget, cut at its region, shared out over Qt's pool), against a plain ffmpeg re-encode of a 10 s 1080p60 testsrc2
// clip with libx264 "veryfast", both measured in one run (the re-encode first). Goals ("fractionOfReencode",
// the value pass's time per frame over the re-encode's): the default layout at most 0.1; a layout of all 18
// kinds (traces, logs, sectors, texts, a fading intro, maps with a new chase picture every frame) at most 0.3.

#include <benchmark/benchmark.h>

#include <QImage>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <vector>

#include "bench/support/export_bench_main.h"
#include "bench/support/ffmpeg_reencode_baseline.h"
#include "exportkit/painter/track_video_overlay_painter.h"
#include "exportkit/render/track_video_export_renderer.h"
#include "exportkit/render/track_video_overlay_compositor.h"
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

// The value pass of one frame after another, through the export compositor's own `renderDynamicOverlay`: a
// patch per widget, cut at its region, drawn side by side on Qt's pool as an export draws them. Every value
// changes each frame, so no patch is taken from an earlier frame. Next to the wall time per frame the counters
// give the CPU time every thread of the process spent per frame.
void measureValuePass(benchmark::State& state, std::shared_ptr<const TrackVideoOverlayPainter> painter) {
  auto instruction = std::make_shared<TrackVideoOverlayCompositionInstruction>();
  instruction->renderSize = painter->renderSize();
  instruction->overlaySize = painter->renderSize();
  instruction->painter = painter;
  instruction->compositorChoice.reason = CompositorChoice::Reason::forcedCpu;
  TrackVideoOverlayCompositor compositor(instruction);

  std::size_t next = 0;
  for (auto _ : state) {
    const auto& frame = painter->frames()[next++ % painter->frames().size()];
    benchmark::DoNotOptimize(compositor.renderDynamicOverlay(frame, false));
  }
  state.counters["msPerFrame"] = benchmark::Counter(1e-3 * state.iterations(), benchmark::Counter::kIsRate |
                                                                                   benchmark::Counter::kInvert);
  if (reencodeSecondsPerFrame > 0) {
    state.counters["fractionOfReencode"] = benchmark::Counter(
        state.iterations() * reencodeSecondsPerFrame, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  }
}

void BM_DefaultLayoutValuePass1080p(benchmark::State& state) {
  std::vector<TrackVideoOverlayFrame> frames;
  for (int i = 0; i < kClip.frames(); ++i) frames.push_back(testing::exportFrame(i * 1000 / kClip.rate, i));
  TrackVideoOverlayPainterInputs inputs;
  inputs.layout = testing::defaultExportLayout();
  inputs.frames = testing::exportFrames(frames);
  inputs.renderSize = QSizeF(kClip.width, kClip.height);
  inputs.revLightsMaxRpm = 7600;
  measureValuePass(state, std::make_shared<const TrackVideoOverlayPainter>(inputs));
}
BENCHMARK(BM_DefaultLayoutValuePass1080p)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond);

// All 18 kinds. Each frame brings new pedal and heart-rate values, a new corner, lap log, sector state and
// clock label, an intro opacity inside its fade and the next of 64 chase pictures (more than the painter
// keeps, so each frame decodes one), the frames' telemetry times running through the pictures' 64 seconds.
void BM_AllKindsValuePass1080p(benchmark::State& state) {
  using T = TrackVideoOverlayWidgetType;
  QTemporaryDir dir;
  const auto chase = testing::writtenChasePictures(QDir(dir.path()), 64, {640, 360}, 5);
  if (chase.empty()) {
    state.SkipWithError("could not write the chase pictures");
    return;
  }
  std::vector<std::string> clockLabels;
  for (int k = 0; k < kClip.frames(); ++k) clockLabels.push_back("14:" + std::to_string(10 + k / 60) + ":" + std::to_string(10 + k % 50));

  std::vector<TrackVideoOverlayFrame> frames;
  for (int i = 0; i < kClip.frames(); ++i) {
    auto frame = testing::busyExportFrame(i * 1000 / kClip.rate, i);
    frame.telemetryMs = static_cast<std::int64_t>(i % 64) * 1000;  // a new clock label and chase picture each frame
    frame.throttlePercent = 50 + 45 * std::sin(i / 9.0);
    frame.brakePercent = std::max(0.0, 100 * std::sin(i / 17.0));
    frame.heartRateBpm = 120 + i % 40;
    frame.corner = testing::labelled("Corner", "Turn " + std::to_string(i % 12));
    frame.exportElapsedMs = 4501 + i % 498;  // a 5 s intro, fading
    frame.lapLog = std::make_shared<const std::vector<TrackVideoLapLogEntry>>(std::vector<TrackVideoLapLogEntry>{
        {std::to_string(i), "1:31." + std::to_string(10 + i % 89), "-0." + std::to_string(10 + i % 89)},
        {"5", "1:31.70", "--"}, {"4", "1:32.00", "+0.30"}});
    frame.sectorProgress = std::make_shared<const TrackVideoSectorProgress>(TrackVideoSectorProgress{
        i % 3, "S" + std::to_string(1 + i % 3), std::to_string(10 + i % 20) + "." + std::to_string(10 + i % 89), false,
        std::nullopt});
    frames.push_back(std::move(frame));
  }
  TrackVideoOverlayPainterInputs inputs;
  TrackVideoOverlayLayout layout;
  for (int k = 0; k < static_cast<int>(kTrackVideoOverlayWidgetTypeCount); ++k) {
    layout.widgets.push_back(testing::exportWidget(static_cast<T>(k)));
  }
  layout.widgets.back().zIndex = 1;
  for (auto& widget : layout.widgets) {
    if (widget.type == T::introTitle) widget.introTitleConfig.durationSeconds = 5;
    if (widget.type == T::mapboxChaseMap) widget.bounds = TrackVideoOverlayWidgetBounds{0.62, 0.55, 0.35, 0.4};
  }
  inputs.layout = layout;
  inputs.frames = testing::exportFrames(frames);
  inputs.renderSize = QSizeF(kClip.width, kClip.height);
  inputs.revLightsMaxRpm = 7600;
  inputs.trackText = testing::busyExportTrackText();
  inputs.trackText->trackDate->clock = TrackVideoTrackClock{0, clockLabels};
  inputs.inputTelemetryLabel = "Inputs";
  inputs.heartRateLabel = "HR";
  inputs.peakHeartRateLabel = "Peak HR";
  inputs.lapTimeLogLabel = "Lap times";
  inputs.mapboxChaseFrames = chase;
  for (int k = 0; k < 600; ++k) {
    const double a = 2 * M_PI * k / 600;
    inputs.outline.push_back({0.5 + 0.45 * std::cos(a), 0.5 + 0.3 * std::sin(a) + 0.1 * std::sin(3 * a)});
    inputs.route.push_back({k * 1000, 0.5 + 0.43 * std::cos(a), 0.5 + 0.28 * std::sin(a)});
  }
  auto painter = std::make_shared<const TrackVideoOverlayPainter>(inputs);
  if (painter->orderedWidgets().size() != 18) {
    state.SkipWithError("the layout does not hold all 18 kinds");
    return;
  }
  measureValuePass(state, painter);
}
BENCHMARK(BM_AllKindsValuePass1080p)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond);


}  // namespace
}  // namespace quorvane::exportkit

int main(int argc, char** argv) { return quorvane::bench::runExportBenchmarks(argc, argv); }
