// One overlay export's single pass against the ffmpeg command line: a 10 s 1080p60 testsrc2 clip re-encoded by
// `ffmpeg` with libx264 "veryfast" at the highest-quality preset's CRF (18), yuv420p and the session's two
// encoder threads, and the same clip exported in a single pass with an overlay frame every 1/60 s (pill,
// gauges, strip, rev lights, metric value).
// Goal: our frames per second are at least 0.9 × the command line's ("ratioToCli" ≥ 0.9), and at least 1.0 on
// the application's own choice of compositor.
// The footage-only pass (no overlay) is timed the same way, for the pipeline's own cost.
// The chunked export does the same for a 25 s 1080p60 clip in three 10 s chunks, the join included.
// The load of a shared machine drifts over the minutes a run takes, so the command line is timed next to each
// export: every benchmark runs rounds of one re-encode and one export, the order turned each round (re-encode
// first in the first), and reports the medians of the rounds (`ratioToCli`: the median of each round's ratio).
// The processor time each takes (`cpuSeconds`: the ffmpeg child's, or this process's with all its threads)
// moves far less; "cpuRatioToCli" is the command line's over ours (at least 1: the export costs no more than
// the re-encode). QUORVANE_BENCH_ROUNDS sets the number of rounds (default 3).

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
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

// User and system time of this process (RUSAGE_SELF) or of its waited-for children (RUSAGE_CHILDREN).
double cpuSecondsOf(int who) {
  rusage usage{};
  getrusage(who, &usage);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

int rounds() {
  const char* set = std::getenv("QUORVANE_BENCH_ROUNDS");
  const int chosen = set != nullptr ? std::atoi(set) : 0;
  return chosen > 0 ? chosen : 3;
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// One side's wall and processor seconds.
struct Timed {
  double seconds = 0;
  double cpuSeconds = 0;
};

// The command line's re-encode of the clip; none when ffmpeg fails.
std::optional<Timed> reencodeOnCli(const std::filesystem::path& source) {
  const double cpuBefore = cpuSecondsOf(RUSAGE_CHILDREN);
  const auto seconds = bench::ffmpegReencodeSeconds(source, "veryfast", "-crf 18 -pix_fmt yuv420p -threads 2");
  if (!seconds) return std::nullopt;
  return Timed{*seconds, cpuSecondsOf(RUSAGE_CHILDREN) - cpuBefore};
}

// Rounds of one re-encode of `clip` beside one `exportOnce`, the order turned each round; the medians of both
// sides and of the rounds' ratios as counters, the iteration time the median export.
void alternateWithCli(benchmark::State& state, const bench::FfmpegTestClip& clip, const std::filesystem::path& source,
                      const std::function<void()>& exportOnce) {
  for (auto _ : state) {
    std::vector<double> cliSeconds, cliCpu, ourSeconds, ourCpu, ratios, cpuRatios;
    for (int round = 0; round < rounds(); ++round) {
      std::optional<Timed> cli;
      Timed ours;
      const auto runExport = [&] {
        const double cpuBefore = cpuSecondsOf(RUSAGE_SELF);
        const auto start = std::chrono::steady_clock::now();
        exportOnce();
        ours.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ours.cpuSeconds = cpuSecondsOf(RUSAGE_SELF) - cpuBefore;
      };
      try {
        if (round % 2 == 0) {
          cli = reencodeOnCli(source);
          runExport();
        } else {
          runExport();
          cli = reencodeOnCli(source);
        }
      } catch (const std::exception& error) {
        state.SkipWithError(error.what());
        return;
      }
      if (!cli) {
        state.SkipWithError("ffmpeg failed");
        return;
      }
      cliSeconds.push_back(cli->seconds);
      cliCpu.push_back(cli->cpuSeconds);
      ourSeconds.push_back(ours.seconds);
      ourCpu.push_back(ours.cpuSeconds);
      ratios.push_back(cli->seconds / ours.seconds);
      cpuRatios.push_back(cli->cpuSeconds / ours.cpuSeconds);
    }
    state.SetIterationTime(median(ourSeconds));
    state.counters["fps"] = clip.frames() / median(ourSeconds);
    state.counters["cliFps"] = clip.frames() / median(cliSeconds);
    state.counters["ratioToCli"] = median(ratios);
    state.counters["minRatioToCli"] = *std::min_element(ratios.begin(), ratios.end());
    state.counters["cpuSeconds"] = median(ourCpu);
    state.counters["cliCpuSeconds"] = median(cliCpu);
    state.counters["cpuRatioToCli"] = median(cpuRatios);
  }
}

// The compositor of each argument: the CPU (0), the application's own choice (1: the CPU on a software
// rasteriser, else GLES when EGL starts) or GLES forced (2).
CompositorPreference compositorOf(const benchmark::State& state) {
  switch (state.range(0)) {
    case 0: return CompositorPreference::cpu;
    case 2: return CompositorPreference::gles;
    default: return CompositorPreference::automatic;
  }
}

// A request exporting the bench clip into a file of the given name in the temporary folder, with nothing drawn.
TrackVideoExportRequest clipExportRequest(const std::filesystem::path& source, const std::string& outputName) {
  TrackVideoExportRequest request;
  request.sourceVideoPath = source.string();
  request.outputPath = (std::filesystem::temp_directory_path() / outputName).string();
  request.outputFileName = outputName;
  return request;
}

// The export on the compositor of the argument.
void BM_SinglePassOverlayExport(benchmark::State& state) {
  const auto source = bench::ffmpegTestClip(kClip);
  if (!source) {
    state.SkipWithError("ffmpeg could not make the clip");
    return;
  }
  TrackVideoExportRequest request = clipExportRequest(*source, "quorvane_bench_export_out.mp4");
  std::vector<TrackVideoOverlayFrame> frames;
  for (int i = 0; i < kClip.frames(); ++i) frames.push_back(testing::exportFrame(i * 1000 / kClip.rate, i));
  request.frames = request.framesByVideoMs = testing::exportFrames(std::move(frames));
  request.layout = testing::defaultExportLayout();
  request.revLightsMaxRpm = 7600;
  SinglePassOptions options;
  options.presetOverride = export_presets::kHighestQuality;
  options.compositor = compositorOf(state);
  options.logDiagnostics = std::getenv("QUORVANE_BENCH_PROFILE") != nullptr;
  alternateWithCli(state, kClip, *source, [&] { renderSinglePass(request, {}, options); });
  std::filesystem::remove(request.outputPath);
}
BENCHMARK(BM_SinglePassOverlayExport)->Arg(1)->Arg(0)->Arg(2)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The same clip exported in a single pass with no overlay (the footage as it is, re-encoded): the pipeline's
// own cost beside the command line's, the encoder's work being the same.
void BM_SinglePassFootageOnlyExport(benchmark::State& state) {
  const auto source = bench::ffmpegTestClip(kClip);
  if (!source) {
    state.SkipWithError("ffmpeg could not make the clip");
    return;
  }
  const TrackVideoExportRequest request = clipExportRequest(*source, "quorvane_bench_export_plain_out.mp4");
  SinglePassOptions options;
  options.presetOverride = export_presets::kHighestQuality;
  alternateWithCli(state, kClip, *source, [&] { renderSinglePass(request, {}, options); });
  std::filesystem::remove(request.outputPath);
}
BENCHMARK(BM_SinglePassFootageOnlyExport)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

const bench::FfmpegTestClip kChunkedClip{1920, 1080, 60, 25};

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
  alternateWithCli(state, kChunkedClip, *source, [&] { renderer.renderChunked(arguments, kExportChunkDurationMs, {}); });
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_ChunkedOverlayExport)->Arg(1)->Arg(0)->Arg(2)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorvane::exportkit

int main(int argc, char** argv) { return quorvane::bench::runExportBenchmarks(argc, argv); }
