// The slate search's hot paths on one core: one anchored detection window, a whole-clip scan without an anchor
// and the timeline alignment of uncoded hits. Run under `taskset -c <one core>`.
#include <benchmark/benchmark.h>

#include <memory>

#include "bench/support/qt_benchmark_main.h"
#include "bench/support/run_to_end.h"
#include "core/features/video_sync/data/slate_detection_jobs.h"
#include "core/features/video_sync/data/slate_sync_detector.h"
#include "core/features/video_sync/data/slate_timeline_alignment.h"
#include "tests/support/sync_slate_audio.h"

namespace quorvane::session {
namespace {

// Every clip here is generated at this rate, and slate positions are given in samples: 20 * kRate
// = 320,000 is 20 s into the audio.
constexpr int kRate = 16'000;
const DateTime kSessionStart = DateTime::fromEpochMilliseconds(1'760'000'000'000, true);

// Serves windows of one clip held in memory.
class HeldClipExtractor final : public video_sync::VideoAudioExtractor {
 public:
  explicit HeldClipExtractor(std::vector<float> audio) : audio_(std::move(audio)) {}
  // Both bounds are clamped to the clip's length, so a window that runs past the end comes back
  // shorter. In the ten-minute clip, 5,000 ms from 599,000 ms covers samples 9,584,000 to
  // 9,600,000, which is one second of audio.
  QCoro::Task<std::optional<session_audio::VideoAudioWindow>> extract(AsyncContext, std::string, std::int64_t startMs,
                                                       std::int64_t durationMs, std::int64_t rate) override {
    const auto size = static_cast<std::int64_t>(audio_.size());
    const auto from = std::min(startMs * kRate / 1000, size);
    const auto to = std::min(from + durationMs * kRate / 1000, size);
    // A start at or past the end clamps both bounds to the same sample, and a zero duration makes
    // them equal too: there is no audio to give.
    if (to <= from) co_return std::nullopt;
    // The window is a copy, so audio_ stays whole for the next request.
    co_return session_audio::VideoAudioWindow{std::vector<float>(audio_.begin() + from, audio_.begin() + to), rate, startMs};
  }

 private:
  std::vector<float> audio_;
};

// One anchored window (D + 2 × 20 s) with its slate, searched as the single-kind job does.
void BM_DetectSlatesInAnAnchoredWindow(benchmark::State& state) {
  // The two 20 s margins leave 1.6 s of the 41.6 s for D; the slate begins where the first margin
  // ends.
  auto audio = testing::whiteNoise(kRate, 41.6, 0.05f);
  testing::addSyncSlate(audio, kRate, 20 * kRate, "start");
  channels::ChannelMap message;
  message.set("audio", std::move(audio));
  message.set("sampleRate", std::int64_t{kRate});
  message.set("minPslr", 8.0);
  message.set("slateKind", "start");
  // The job is built once ahead of the loop, so the timing covers the search and not the making of
  // the noise.
  const channels::ChannelValue job(std::move(message));
  for (auto _ : state) benchmark::DoNotOptimize(video_sync::detectSlateEntry(job));
}
BENCHMARK(BM_DetectSlatesInAnAnchoredWindow)->Unit(benchmark::kMillisecond);

// Ten minutes of clip scanned without an anchor or budget, with one detection worker.
void BM_WholeClipScanOfTenMinutes(benchmark::State& state) {
  auto audio = testing::whiteNoise(kRate, 600.0, 0.05f);
  testing::addSyncSlate(audio, kRate, 200 * kRate, "start");
  testing::addSyncSlate(audio, kRate, 260 * kRate, "stop");
  // The detector is given the pool's address, so the pool has to be declared before it and
  // destroyed after it.
  WorkerPool pool("slate_detection", 1);
  const video_sync::SlateSyncDetector detector(std::make_shared<HeldClipExtractor>(std::move(audio)), {}, &pool);
  // Both slates lie 5,000 ms later in the clip than in the session (200,000 against 195,000 and
  // 260,000 against 255,000); the loop checks for exactly this offset.
  const video_sync::SlateSyncRequest request{.clipPath = "/bench/clip.MP4",
                                 .clipDurationMs = 600'000,
                                 .sessionStart = kSessionStart,
                                 .slates = {{"start", kSessionStart.plusMilliseconds(195'000)},
                                            {"stop", kSessionStart.plusMilliseconds(255'000)}}};
  for (auto _ : state) {
    const auto result = bench::runToEnd(detector.detect({}, request));
    if (result.offsetMs != 5'000) state.SkipWithError("the scan missed the slates");
  }
}
BENCHMARK(BM_WholeClipScanOfTenMinutes)->Unit(benchmark::kSecond)->Iterations(1);

// 24 uncoded hits (12 slates heard, 12 transients) aligned against 12 session slates.
void BM_AlignTwentyFourUncodedHits(benchmark::State& state) {
  std::vector<SessionAudioSlate> slates;
  std::vector<video_sync::UnanchoredHit> hits;
  for (int k = 0; k < 12; ++k) {
    // Slates come about 47 s apart with an uneven shift below 9 s, so the gaps differ: k = 1 gives
    // 78,300 and k = 3 gives 173,700.
    const std::int64_t sessionMs = 30'000 + k * 47'000 + (k * k * 1'300) % 9'000;
    slates.push_back({"start", kSessionStart.plusMilliseconds(sessionMs)});
    hits.push_back({sessionMs + 5'000, 10.0 + k, std::nullopt});
    // The transient follows its slate's hit by 3,100 to 23,099 ms and so lands before the next
    // slate's hit; k = 1 puts it at 94,319. Its 8.5 stays below the 10.0 to 21.0 of the real hits.
    hits.push_back({sessionMs + 5'000 + 3'100 + (k * 7'919) % 20'000, 8.5, std::nullopt});
  }
  std::sort(hits.begin(), hits.end(), [](const auto& a, const auto& b) { return a.positionMs < b.positionMs; });
  const auto& log = AppLog::of("audio_slate");
  for (auto _ : state) {
    const auto aligned = alignUnanchoredHits("/bench/clip.MP4", hits, kSessionStart, slates, {}, log);
    benchmark::DoNotOptimize(aligned);
  }
}
BENCHMARK(BM_AlignTwentyFourUncodedHits)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorvane::session

int main(int argc, char** argv) { return quorvane::bench::runBenchmarksInQtApplication(argc, argv); }
