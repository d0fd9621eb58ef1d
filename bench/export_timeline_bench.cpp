// The render spec of a 2-minute single-session export (3,637 overlay frames, the clip resolution, the camera
// tile, the texts and the pre-rolls) against a plain ffmpeg re-encode of a 2-minute 1080p testsrc2 clip with
// libx264 at the export's preset, both measured in one run. The goal: building the render description takes at
// most a tenth of the re-encode ("fractionOfReencode" ≤ 0.1 on its line; the re-encode runs first).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/support/qt_benchmark_main.h"
#include "bench/support/run_to_end.h"
#include "core/features/lap_timing/domain/lap_timing_processor.h"
#include "core/features/video_overlay/presentation/session_video_overlay_timeline_builder.h"
#include "tests/support/export_footage.h"
#include "tests/support/sample_tables.h"
#include "tests/support/synthetic_track.cpp"

namespace {

using namespace quorvane;
using namespace quorvane::session;
using namespace quorvane::playback;
using namespace quorvane::video_overlay;

// x264's own default, which the export's encoder keeps.
constexpr const char* kExportX264Preset = "medium";

double reencodeSeconds = 0;

std::filesystem::path twoMinuteSource() {
  const auto file = std::filesystem::temp_directory_path() / "quorvane_export_timeline_bench_src.mp4";
  if (!std::filesystem::exists(file)) {
    const std::string command =
        "ffmpeg -y -nostdin -loglevel error -f lavfi -i testsrc2=size=1920x1080:rate=30:duration=120 "
        "-c:v libx264 -preset ultrafast -pix_fmt yuv420p '" + file.string() + "'";
    if (std::system(command.c_str()) != 0) std::abort();
  }
  return file;
}

void BM_FfmpegReencodeTwoMinutes1080p(benchmark::State& state) {
  const auto source = twoMinuteSource();
  const auto out = std::filesystem::temp_directory_path() / "quorvane_export_timeline_bench_out.mp4";
  const std::string command = "ffmpeg -y -nostdin -loglevel error -i '" + source.string() +
                              "' -an -c:v libx264 -preset " + kExportX264Preset + " '" + out.string() + "'";
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) state.SkipWithError("ffmpeg failed");
    reencodeSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  std::filesystem::remove(out);
}

struct Session {
  testing::SyntheticTrack track = testing::SyntheticTrack::circuit();
  testing::SyntheticSession gps;
  SessionVideoExportBuildRequest request;
};

// Two laps of the synthetic circuit with OBD rows at 10 Hz and two cameras in 100-second chapters; the export is a
// lap window whose run-up and run-out make 119,988 ms, one frame per 33 ms.
Session& benchSession() {
  static Session s = [] {
    Session s;
    testing::SyntheticSessionOptions options;
    options.laps = {1.0, 0.99};
    s.gps = testing::generateSyntheticSession(s.track, options);
    std::vector<samples::TelemetrySampleFields> obd;
    for (std::int64_t t = 0; t <= s.gps.durationMs(); t += 100) {
      obd.push_back({.elapsedMs = t, .rpm = 5'000 + (t / 10) % 2'000, .throttlePositionPercent = (t / 100) % 100 * 1.0});
    }
    auto segments = testing::recordingOf("G1", 0, 100'000, 3);
    const auto second = testing::recordingOf("D1", 0, 100'000, 3, "dji");
    segments.insert(segments.end(), second.begin(), second.end());
    SessionPlaybackData::Inputs inputs;
    inputs.gpsSamples = s.gps.rows();
    inputs.obdSamples = testing::obdTableOf(obd);
    inputs.videoSegments = segments;
    inputs.speedUnit = SpeedUnit::kph;

    SessionRecordingSummary summary;
    summary.id = "bench-session";
    summary.laps = lap_timing::recomputeRecordedLaps(s.gps.rows(), s.track.startFinishLine(), lap_timing::Micros{0});
    overlay_layouts::SessionVideoLayoutWidget camera;
    camera.type = overlay_layouts::OverlayWidgetType::camera;
    camera.cameraConfig.sourceId = "dji";
    overlay_layouts::SessionVideoLayoutDocument layout;
    layout.widgets = {camera};
    SessionVideoOverlayLabels labels;
    labels.speed = "SPEED";
    labels.lap = "LAP";
    labels.lapTime = "LAP TIME";
    labels.dateLocaleName = "en_US";
    s.request = {.labels = labels,
                 .layout = layout,
                 .data = SessionPlaybackData::make(std::move(inputs)),
                 .summary = summary,
                 .target = {.type = session_video::SessionVideoExportTargetType::lap,
                            .lapNumber = 1,
                            .lapStartedAtMs = 10'000,
                            .lapEndedAtMs = 121'988}};
    return s;
  }();
  return s;
}

void BM_ExportSpecOfTwoMinuteClip(benchmark::State& state) {
  const SessionVideoOverlayTimelineBuilder builder;
  std::size_t frames = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    auto spec = bench::runToEnd(builder.buildAsync(benchSession().request));
    frames = spec.frameList().size();
    benchmark::DoNotOptimize(spec);
  }
  const double perSpec =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / static_cast<double>(state.iterations());
  state.counters["frames"] = static_cast<double>(frames);
  if (reencodeSeconds > 0) state.counters["fractionOfReencode"] = perSpec / reencodeSeconds;
}

BENCHMARK(BM_FfmpegReencodeTwoMinutes1080p)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_ExportSpecOfTwoMinuteClip)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return quorvane::bench::runBenchmarksInQtApplication(argc, argv, [] { benchSession(); });
}
