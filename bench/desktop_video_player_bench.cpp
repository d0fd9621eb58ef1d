// Real libmpv players on clips made with the ffmpeg command line at start: how long a clip takes from open to
// ready (goal ≤ 1 s), how long a player takes to stand settled after a seek (goal ≤ 300 ms), and how evenly
// the stage publishes its playhead while playing (goal: every 100 ± 20 ms). Players decode without showing
// (null video output) and play their sound into a file output, as on a machine without a screen.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <numeric>
#include <stdexcept>
#include <vector>

#include "bench/support/qt_benchmark_main.h"
#include "bench/support/run_to_end.h"
#include "core/features/playback/presentation/session_video_playback_coordinator.h"
#include "core/platform/media/video_media_resource_arbiter.h"
#include "desktop/features/video/desktop_session_video_player_adapter.h"
#include "desktop/features/video/mpv_player.h"
#include "tests/support/session_video_stage_fixtures.h"

namespace {

using namespace quorvane;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

QTemporaryDir* clipFolder = nullptr;
std::filesystem::path clip;  // 20 s, 320x180 at 60 frames a second, keyframes every half second, stereo tone

void makeClip() {
  clipFolder = new QTemporaryDir();
  clip = std::filesystem::path(clipFolder->path().toStdString()) / "lap.mp4";
  QProcess ffmpeg;
  ffmpeg.start("ffmpeg", {"-y", "-loglevel", "error", "-f", "lavfi", "-i", "testsrc2=size=320x180:rate=60:duration=20",
                          "-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=48000:duration=20", "-ac", "2",
                          "-c:v", "libx264", "-preset", "ultrafast", "-g", "30", "-pix_fmt", "yuv420p", "-c:a", "aac",
                          "-shortest", QString::fromStdString(clip.string())});
  if (!ffmpeg.waitForFinished(120'000) || ffmpeg.exitCode() != 0) throw std::runtime_error("ffmpeg could not make the clip");
}

std::unique_ptr<desktop::MpvPlayer> headlessPlayer() {
  desktop::MpvPlayerOptions options;
  options.videoOutput = "null";
  options.audioOutput = "pcm";  // the null output reports a paused start as an error
  options.extraOptions = {{"ao-pcm-file", "/dev/null"}};
  return std::make_unique<desktop::MpvPlayer>(options);
}

// Runs the main loop until `done` holds; false when `limit` passed first.
bool loopUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > limit.count()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

double msSince(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

// From the open call to the player's readiness (duration known). Goal: ≤ 1 s.
void BM_OpenToReady(benchmark::State& state) {
  double worst = 0;
  for (auto _ : state) {
    auto player = headlessPlayer();
    const auto start = Clock::now();
    bench::runToEnd(player->open(clip));
    const double ms = msSince(start);
    if (!player->state().isReady) {
      state.SkipWithError("the clip did not open");
      break;
    }
    worst = std::max(worst, ms);
    state.SetIterationTime(ms / 1000.0);
    bench::runToEnd(player->dispose());
  }
  state.counters["worstMs"] = worst;
}
BENCHMARK(BM_OpenToReady)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// From a seek call to the player standing settled at the target, alternating far targets in the clip.
// Goal: ≤ 300 ms.
void BM_SeekToSettled(benchmark::State& state) {
  auto player = headlessPlayer();
  bench::runToEnd(player->open(clip));
  const std::vector<std::chrono::microseconds> targets = {3'250ms, 15'500ms, 7'750ms, 18'000ms, 1'000ms, 11'333ms};
  std::size_t next = 0;
  double worst = 0;
  for (auto _ : state) {
    const auto target = targets[next++ % targets.size()];
    const auto start = Clock::now();
    auto seeking = player->seek(target);
    bool settled = false;
    const bool ended = loopUntil(
        [&] {
          if (settled) return true;
          settled = bench::runToEnd(player->isSettledAt(target));
          return settled;
        },
        5s);
    const double ms = msSince(start);
    if (!ended) {
      state.SkipWithError("the player did not settle");
      break;
    }
    worst = std::max(worst, ms);
    state.SetIterationTime(ms / 1000.0);
  }
  state.counters["worstMs"] = worst;
  bench::runToEnd(player->dispose());
}
BENCHMARK(BM_SeekToSettled)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

// The stage coordinator over a real player plays the clip for 3 s; the gaps between its playhead
// publications are measured. Goal: every 100 ± 20 ms.
void BM_PlayheadInterval(benchmark::State& state) {
  std::vector<double> gaps;
  for (auto _ : state) {
    FifoVideoMediaResourceArbiter arbiter;
    auto factory = desktop::desktopSessionVideoPlayerFactory(headlessPlayer);
    playback::SessionVideoPlaybackCoordinator stage(nullptr, factory, desktop::desktopSessionVideoCompositionPlayerFactory(headlessPlayer),
                                                   arbiter, {});
    auto entry = testing::footageChapter("lap", 1, 0, 20'000);
    entry.identity = {clip.string(), static_cast<std::int64_t>(std::filesystem::file_size(clip)), 0};
    auto plan = std::make_shared<session_video::SessionVideoTimelineMappingPlan>(
        std::vector<session_video::SessionVideoTimelineEntry>{entry}, 0, 0, 0);
    std::vector<Clock::time_point> ticks;
    bool playing = false;
    const auto listener = stage.playhead().addListener([&] {
      if (playing) ticks.push_back(Clock::now());
    });
    auto ready = stage.activate(testing::stageDemand(plan, 1'000, true));
    if (!loopUntil([&] { return ready.isReady() && stage.lifecycle().value().isPlaying; }, 10s)) {
      state.SkipWithError("the stage did not start playing");
      break;
    }
    loopUntil([] { return false; }, 300ms);  // past the first frames
    playing = true;
    loopUntil([] { return false; }, 3s);
    playing = false;
    stage.playhead().removeListener(listener);
    for (std::size_t i = 1; i < ticks.size(); ++i) {
      gaps.push_back(std::chrono::duration<double, std::milli>(ticks[i] - ticks[i - 1]).count());
    }
    bench::runToEnd(stage.close().wait());
    stage.dispose();
  }
  if (gaps.empty()) return;
  std::sort(gaps.begin(), gaps.end());
  state.counters["ticks"] = static_cast<double>(gaps.size() + 1);
  state.counters["meanMs"] = std::accumulate(gaps.begin(), gaps.end(), 0.0) / static_cast<double>(gaps.size());
  state.counters["minMs"] = gaps.front();
  state.counters["p95Ms"] = gaps[gaps.size() * 95 / 100];
  state.counters["maxMs"] = gaps.back();
  state.counters["outside100pm20"] = static_cast<double>(
      std::count_if(gaps.begin(), gaps.end(), [](double gap) { return gap < 80.0 || gap > 120.0; }));
}
BENCHMARK(BM_PlayheadInterval)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  return quorvane::bench::runBenchmarksInQtApplication(argc, argv, makeClip);
}
