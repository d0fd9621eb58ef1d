// One overlay export's single pass against the ffmpeg command line: a 10 s 1080p60 testsrc2 clip re-encoded by
// `ffmpeg` with libx264 "veryfast" at the highest-quality preset's CRF (18), yuv420p and the session's two
// encoder threads, then the same clip exported in a single pass with an overlay frame every 1/60 s (pill,
// gauges, strip, rev lights, metric value), both once in one run (the re-encode first).
// Goal: our frames per second are at least 0.9 × the command line's ("ratioToCli" ≥ 0.9).
// The chunked export does the same for a 25 s 1080p60 clip in three 10 s chunks, the join included, against
// the command line's re-encode of that clip in the same run.
// Wall time on a shared machine swings with its load between the re-encode and the export; the processor time
// each takes (`cpuSeconds`: the ffmpeg child's, or this process's with all its threads) moves far less, and
// "cpuRatioToCli" is the command line's over ours (at least 1: the export costs no more than the re-encode).

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <vector>

#include "bench/support/export_bench_main.h"
#include "bench/support/ffmpeg_reencode_baseline.h"
#include "exportkit/render/track_video_chunked_export.h"
#include "exportkit/render/track_video_export_renderer.h"
#include "exportkit/render/track_video_single_pass_render.h"
#include "tests/support/export_overlay_fixtures.h"

namespace quorvane::exportkit {
namespace {

const bench::FfmpegTestClip kClip{1920, 1080, 60, 10};
double cliFramesPerSecond = 0;
double cliCpuSeconds = 0;

// User and system time of this process (RUSAGE_SELF) or of its waited-for children (RUSAGE_CHILDREN).
double cpuSecondsOf(int who) {
  rusage usage{};
  getrusage(who, &usage);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void reportCpu(benchmark::State& state, double cpuSeconds, double cliSeconds) {
  state.counters["cpuSeconds"] = cpuSeconds;
  if (cliSeconds > 0 && cpuSeconds > 0) state.counters["cpuRatioToCli"] = cliSeconds / cpuSeconds;
}

// The command line's re-encode of the clip, its frames per second kept in `framesPerSecond`.
void reencodeOnCli(benchmark::State& state, const bench::FfmpegTestClip& clip, double& framesPerSecond,
                   double& cpuSeconds) {
  const auto source = bench::ffmpegTestClip(clip);
  if (!source) {
    state.SkipWithError("ffmpeg could not make the clip");
    return;
  }
  for (auto _ : state) {
    const double cpuBefore = cpuSecondsOf(RUSAGE_CHILDREN);
    const auto seconds = bench::ffmpegReencodeSeconds(*source, "veryfast", "-crf 18 -pix_fmt yuv420p -threads 2");
    if (!seconds) {
      state.SkipWithError("ffmpeg failed");
      return;
    }
    cpuSeconds = cpuSecondsOf(RUSAGE_CHILDREN) - cpuBefore;
    framesPerSecond = clip.frames() / *seconds;
    state.SetIterationTime(*seconds);
  }
  state.counters["fps"] = framesPerSecond;
  state.counters["cpuSeconds"] = cpuSeconds;
}

void BM_FfmpegCliReencode(benchmark::State& state) { reencodeOnCli(state, kClip, cliFramesPerSecond, cliCpuSeconds); }
BENCHMARK(BM_FfmpegCliReencode)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The compositor of each argument: the CPU (0), the application's own choice (1: the CPU on a software
// rasteriser, else GLES when EGL starts) or GLES forced (2).
CompositorPreference compositorOf(const benchmark::State& state) {
  switch (state.range(0)) {
    case 0: return CompositorPreference::cpu;
    case 2: return CompositorPreference::gles;
    default: return CompositorPreference::automatic;
  }
}

// The export on the compositor of the argument.
void BM_SinglePassOverlayExport(benchmark::State& state) {
  const auto source = bench::ffmpegTestClip(kClip);
  if (!source) {
    state.SkipWithError("ffmpeg could not make the clip");
    return;
  }
  TrackVideoExportRequest request;
  request.sourceVideoPath = source->string();
  request.outputPath = (std::filesystem::temp_directory_path() / "quorvane_bench_export_out.mp4").string();
  request.outputFileName = "quorvane_bench_export_out.mp4";
  std::vector<TrackVideoOverlayFrame> frames;
  for (int i = 0; i < kClip.frames(); ++i) frames.push_back(testing::exportFrame(i * 1000 / kClip.rate, i));
  request.frames = request.framesByVideoMs = testing::exportFrames(std::move(frames));
  request.layout = testing::defaultExportLayout();
  request.revLightsMaxRpm = 7600;
  SinglePassOptions options;
  options.presetOverride = export_presets::kHighestQuality;
  options.compositor = compositorOf(state);
  options.logDiagnostics = std::getenv("QUORVANE_BENCH_PROFILE") != nullptr;
  double framesPerSecond = 0;
  double cpuSeconds = 0;
  for (auto _ : state) {
    const double cpuBefore = cpuSecondsOf(RUSAGE_SELF);
    const auto start = std::chrono::steady_clock::now();
    try {
      renderSinglePass(request, {}, options);
    } catch (const std::exception& error) {
      state.SkipWithError(error.what());
      return;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    cpuSeconds = cpuSecondsOf(RUSAGE_SELF) - cpuBefore;
    framesPerSecond = kClip.frames() / seconds;
    state.SetIterationTime(seconds);
  }
  std::filesystem::remove(request.outputPath);
  state.counters["fps"] = framesPerSecond;
  if (cliFramesPerSecond > 0) state.counters["ratioToCli"] = framesPerSecond / cliFramesPerSecond;
  reportCpu(state, cpuSeconds, cliCpuSeconds);
}
BENCHMARK(BM_SinglePassOverlayExport)->Arg(1)->Arg(0)->Arg(2)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

const bench::FfmpegTestClip kChunkedClip{1920, 1080, 60, 25};
double chunkedCliFramesPerSecond = 0;
double chunkedCliCpuSeconds = 0;

void BM_FfmpegCliReencodeChunkedClip(benchmark::State& state) {
  reencodeOnCli(state, kChunkedClip, chunkedCliFramesPerSecond, chunkedCliCpuSeconds);
}
BENCHMARK(BM_FfmpegCliReencodeChunkedClip)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The same overlay as above on every chunk, rendered and joined as a job, on the compositor of the argument.
void BM_ChunkedOverlayExport(benchmark::State& state) {
  const auto source = bench::ffmpegTestClip(kChunkedClip);
  if (!source) {
    state.SkipWithError("ffmpeg could not make the clip");
    return;
  }
  const auto folder = std::filesystem::temp_directory_path() / "quorvane_bench_chunked";
  std::filesystem::create_directories(folder);
  const auto output = folder / "out.mp4";
  const channels::ChannelMap arguments{{"sourceVideoPath", source->string()}, {"outputPath", output.string()},
                                       {"outputFileName", "out.mp4"}, {"clipStartMs", std::int64_t{0}}};
  std::vector<TrackVideoOverlayFrame> frames;
  for (int i = 0; i < kChunkedClip.frames(); ++i) frames.push_back(testing::exportFrame(i * 1000 / kChunkedClip.rate, i));
  const TrackVideoOverlayFrames overlay = testing::exportFrames(std::move(frames));
  FfmpegTrackVideoChunkedRenderer renderer([&](const TrackVideoExportRequest& request, const channels::ChannelMap& operation,
                                               const SinglePassOptions& options) {
    TrackVideoExportRequest withOverlay = request;
    withOverlay.frames = withOverlay.framesByVideoMs = overlay;
    withOverlay.layout = testing::defaultExportLayout();
    withOverlay.revLightsMaxRpm = 7600;
    SinglePassOptions pass = options;
    pass.compositor = compositorOf(state);
    return renderSinglePass(withOverlay, operation, pass);
  });
  double framesPerSecond = 0;
  double cpuSeconds = 0;
  for (auto _ : state) {
    const double cpuBefore = cpuSecondsOf(RUSAGE_SELF);
    const auto start = std::chrono::steady_clock::now();
    try {
      renderer.renderChunked(arguments, kExportChunkDurationMs, {});
    } catch (const std::exception& error) {
      state.SkipWithError(error.what());
      return;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    cpuSeconds = cpuSecondsOf(RUSAGE_SELF) - cpuBefore;
    framesPerSecond = kChunkedClip.frames() / seconds;
    state.SetIterationTime(seconds);
  }
  std::filesystem::remove_all(folder);
  state.counters["fps"] = framesPerSecond;
  if (chunkedCliFramesPerSecond > 0) state.counters["ratioToCli"] = framesPerSecond / chunkedCliFramesPerSecond;
  reportCpu(state, cpuSeconds, chunkedCliCpuSeconds);
}
BENCHMARK(BM_ChunkedOverlayExport)->Arg(1)->Arg(0)->Arg(2)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorvane::exportkit

int main(int argc, char** argv) { return quorvane::bench::runExportBenchmarks(argc, argv); }
