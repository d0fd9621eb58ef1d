// Session-audio decoding as the mix renderer does it: ten minutes of 48 kHz stereo AAC read in 8 s windows,
// one after another on one thread. Goal: at least 50× real time ("realtime" counter).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "exportkit/audio/session_audio_pcm.h"

namespace {

using quorvane::exportkit::SessionAudioPcm;

constexpr std::int64_t kClipUs = 600'000'000;
constexpr std::int64_t kWindowUs = 8'000'000;

// The clip, made once per run with the ffmpeg command line.
const std::filesystem::path& tenMinutesOfAac() {
  static const std::filesystem::path path = [] {
    const auto file = std::filesystem::temp_directory_path() / "quorvane_session_audio_bench_10min.m4a";
    if (!std::filesystem::exists(file)) {
      const std::string command =
          "ffmpeg -y -nostdin -loglevel error -f lavfi -i 'sine=frequency=440:sample_rate=48000:duration=600' "
          "-f lavfi -i 'anoisesrc=r=48000:a=0.05:d=600' -filter_complex amix=inputs=2 -ac 2 -c:a aac -b:a 192k '" +
          file.string() + "'";
      if (std::system(command.c_str()) != 0) std::abort();
    }
    return file;
  }();
  return path;
}

void BM_DecodeTenMinutesInEightSecondWindows(benchmark::State& state) {
  const auto& clip = tenMinutesOfAac();
  for (auto _ : state) {
    for (std::int64_t start = 0; start < kClipUs; start += kWindowUs) {
      auto window = SessionAudioPcm::decode({clip, 0, start, kWindowUs, 48'000});
      benchmark::DoNotOptimize(window.data());
    }
  }
  // Seconds of audio per second of CPU: the real-time factor.
  state.counters["realtime"] =
      benchmark::Counter(double(kClipUs) / 1e6 * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DecodeTenMinutesInEightSecondWindows)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

}  // namespace
