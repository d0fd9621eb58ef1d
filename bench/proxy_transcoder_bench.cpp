// The proxy transcoder against the ffmpeg command line: a 60 s 1080p30 testsrc2 clip scaled to 960×540 and
// encoded with libx264 "veryfast" by `ffmpeg`, then the same clip proxied to the 960×540 preset, once each in
// one run (the command line first). Goal: the proxy's frames per second are at least 0.9 × the command
// line's ("ratioToCli" ≥ 0.9).
// The composited stage: a 1280×720 stage of that clip with two camera tiles over it, composed frame after
// frame through a player on the GLES compositor (argument 1) and on the CPU (argument 0). Goal: at least
// 15 frames a second on the GLES path; the CPU path is reported.

#include <benchmark/benchmark.h>

#include <QVariantList>
#include <chrono>
#include <filesystem>

#include "bench/support/export_bench_main.h"
#include "bench/support/ffmpeg_reencode_baseline.h"
#include "exportkit/proxy/track_video_proxy_transcoder.h"
#include "exportkit/stage/track_composited_stage.h"

namespace quorvane::exportkit {
namespace {

const bench::FfmpegTestClip kClip{1920, 1080, 30, 60};
double cliFramesPerSecond = 0;

void BM_FfmpegCliScaleAndEncode(benchmark::State& state) {
  const auto source = bench::ffmpegTestClip(kClip);
  if (!source) {
    state.SkipWithError("ffmpeg could not make the clip");
    return;
  }
  for (auto _ : state) {
    const auto seconds = bench::ffmpegReencodeSeconds(*source, "veryfast", "-vf scale=960:540 -pix_fmt yuv420p");
    if (!seconds) {
      state.SkipWithError("ffmpeg failed");
      return;
    }
    cliFramesPerSecond = kClip.frames() / *seconds;
    state.SetIterationTime(*seconds);
  }
  state.counters["fps"] = cliFramesPerSecond;
}
BENCHMARK(BM_FfmpegCliScaleAndEncode)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ProxyTo960x540(benchmark::State& state) {
  const auto source = bench::ffmpegTestClip(kClip);
  if (!source) {
    state.SkipWithError("ffmpeg could not make the clip");
    return;
  }
  const auto output = std::filesystem::temp_directory_path() / "quorvane_bench_proxy_out.mp4";
  double framesPerSecond = 0;
  for (auto _ : state) {
    TrackVideoProxyTranscoder::Request request;
    request.sourcePath = *source;
    request.outputPath = output;
    request.maxEdge = 960;
    std::error_code ignored;
    std::filesystem::remove_all(TrackVideoProxyTranscoder::workDirectory(output), ignored);
    const auto start = std::chrono::steady_clock::now();
    try {
      TrackVideoProxyTranscoder::transcode(request);
    } catch (const std::exception& error) {
      state.SkipWithError(error.what());
      return;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    framesPerSecond = kClip.frames() / seconds;
    state.SetIterationTime(seconds);
  }
  std::filesystem::remove(output);
  state.counters["fps"] = framesPerSecond;
  if (cliFramesPerSecond > 0) state.counters["ratioToCli"] = framesPerSecond / cliFramesPerSecond;
}
BENCHMARK(BM_ProxyTo960x540)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

QVariantMap window(const std::filesystem::path& path, qint64 readStart, qint64 readEnd) {
  return {{"path", QString::fromStdString(path.string())},
          {"readStartMs", readStart},
          {"readEndMs", readEnd},
          {"compositionStartMs", 0}};
}

void BM_StageWithTwoTiles(benchmark::State& state) {
  const auto source = bench::ffmpegTestClip(kClip);
  if (!source) {
    state.SkipWithError("ffmpeg could not make the clip");
    return;
  }
  const QVariantList tiles{QVariantMap{{"key", "left"}, {"windows", QVariantList{window(*source, 5'000, 15'000)}}},
                           QVariantMap{{"key", "right"}, {"windows", QVariantList{window(*source, 20'000, 30'000)}}}};
  const auto rect = [](double x) { return QVariantMap{{"x", x}, {"y", 0.6}, {"width", 0.3}, {"height", 0.3}}; };
  const QVariantList placements{QVariantMap{{"key", "left"}, {"rect", rect(0.05)}},
                                QVariantMap{{"key", "right"}, {"rect", rect(0.65)}, {"mirror", true}, {"zoom", 1.5}}};
  const QVariantMap arguments{
      {"composition", QVariantMap{{"stage", QVariantList{window(*source, 0, 10'000)}}, {"tiles", tiles}}},
      {"maxRenderEdge", 1280},
      {"placements", placements}};
  const auto renderer = state.range(0) == 1 ? StageRendererChoice::automatic : StageRendererChoice::cpuOnly;
  std::unique_ptr<TrackCompositedStage> stage;
  try {
    stage = TrackCompositedStage::make(arguments, renderer);
  } catch (const std::exception& error) {
    state.SkipWithError(error.what());
    return;
  }
  const auto compositor = std::dynamic_pointer_cast<TrackCompositedStageCompositor>(
      stage->item()->videoComposition()->compositor);
  state.SetLabel(compositor->rendererName());
  constexpr int kFrames = 150;
  double framesPerSecond = 0;
  for (auto _ : state) {
    CompositionPlayer player(stage->item(), nullptr);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kFrames; ++i) benchmark::DoNotOptimize(player.composeAt(MediaTime{i, 30}));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    framesPerSecond = kFrames / seconds;
    state.SetIterationTime(seconds);
  }
  state.counters["fps"] = framesPerSecond;
  state.counters["composeMsMean"] = stage->summary().value("composeMsMean").toDouble();
}
BENCHMARK(BM_StageWithTwoTiles)->Arg(1)->Arg(0)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorvane::exportkit

int main(int argc, char** argv) { return quorvane::bench::runExportBenchmarks(argc, argv); }
