// The mix renderer on ten minutes of three stereo sources, each with the rumble cut on both channels, read from a
// decoder that answers from memory: filtering, mixing, conversion and the file write on one thread.
// Goal: at least 200× real time ("realtime" counter).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <filesystem>

#include "core/features/session_audio/data/session_audio_renderer.h"
#include "tests/support/fake_session_audio_decoder.h"

namespace {

using namespace quorvane::session_audio;

constexpr std::int64_t kMixUs = 600'000'000;

void BM_RenderTenMinutesOfThreeSourcesWithRumbleCut(benchmark::State& state) {
  int argc = 1;
  char name[] = "session_audio_render_bench";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  auto decoder = std::make_shared<quorvane::testing::FakeSessionAudioDecoder>();
  AudioRenderInterval interval{0, kMixUs, {}};
  for (int i = 0; i < 3; ++i) {
    const std::string path = "/source" + std::to_string(i);
    decoder->play(path, quorvane::testing::FakeSessionAudioDecoder::sine(110.0 * (i + 1), 0.3f));
    interval.sources.push_back({SessionAudioTrack::checked({.id = path, .label = "", .fingerprint = "f",
                                                            .durationUs = kMixUs, .enabled = true, .gainDb = -3,
                                                            .leftRumbleCut = true, .rightRumbleCut = true}),
                                path});
  }
  const auto output = std::filesystem::temp_directory_path() / "quorvane_session_audio_render_bench.wav";
  SessionAudioRenderer renderer(decoder);
  for (auto _ : state) {
    decoder->requests.clear();
    QCoro::waitFor(renderer.render({interval}, {}, output));
  }
  std::filesystem::remove(output);
  // Seconds of mix per second of CPU: the real-time factor.
  state.counters["realtime"] =
      benchmark::Counter(double(kMixUs) / 1e6 * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RenderTenMinutesOfThreeSourcesWithRumbleCut)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

}  // namespace
