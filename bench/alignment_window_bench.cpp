// One sound window of the sync tab's alignment ribbon: 120 s of a camera clip's sound decoded to mono at 8 kHz
// and traced into levels and engine pitch every 25 ms, as the section asks for it around the playhead.
// Goal: extraction and analysis of one window under 300 ms.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/features/video_sync/data/engine_pitch_tracker.h"
#include "exportkit/media/video_audio_window.h"

namespace {

// A 5-minute clip with a small picture and an engine-like tone that rises and falls, made once per run.
const std::filesystem::path& fiveMinuteClip() {
  static const std::filesystem::path path = [] {
    const auto file = std::filesystem::temp_directory_path() / "quorvane_alignment_window_bench_5min.mp4";
    if (!std::filesystem::exists(file)) {
      const std::string command =
          "ffmpeg -y -nostdin -loglevel error -f lavfi -i 'testsrc2=size=160x90:rate=30:duration=300' "
          "-f lavfi -i \"aevalsrc='0.4*sin(2*PI*(150+60*sin(2*PI*t/7))*t)':s=48000:d=300\" "
          "-c:v libx264 -preset ultrafast -c:a aac -shortest '" + file.string() + "'";
      if (std::system(command.c_str()) != 0) std::abort();
    }
    return file;
  }();
  return path;
}

void BM_ExtractAndAnalyseOneRibbonWindow(benchmark::State& state) {
  const auto& clip = fiveMinuteClip();
  for (auto _ : state) {
    auto window = quorvane::exportkit::extractVideoAudioWindow(clip, 90'000, 120'000, 8'000);
    if (!window) {
      state.SkipWithError("no window");
      return;
    }
    auto analysis = quorvane::video_sync::analyzeClipAudio({std::move(window->samples), window->sampleRate, 25});
    benchmark::DoNotOptimize(analysis.levels.data());
  }
}
BENCHMARK(BM_ExtractAndAnalyseOneRibbonWindow)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
