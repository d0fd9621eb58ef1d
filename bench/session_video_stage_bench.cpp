// The footage stage on fake players and a virtual clock, one core: a burst of 100 demands that a stage
// serves with one player, and one follow pass of three playing companions after a playhead tick.

#include <benchmark/benchmark.h>

#include <memory>

#include "bench/support/qt_benchmark_main.h"
#include "bench/support/run_to_end.h"
#include "core/features/playback/presentation/session_video_companion_decoders.h"
#include "core/features/playback/presentation/session_video_playback_coordinator.h"
#include "tests/support/fake_player_adapter.h"
#include "tests/support/fake_stage_host.h"
#include "tests/support/session_video_stage_fixtures.h"
#include "tests/support/virtual_clock.h"

namespace {

using namespace quorvane;
using namespace std::chrono_literals;

// 100 activations in a row on one file: one player is opened once and then reused. Goal: ≤ 5 ms.
void BM_StageActivationBurst(benchmark::State& state) {
  const auto plan = testing::footagePlan("cam", {{0, 600'000}});
  for (auto _ : state) {
    FifoVideoMediaResourceArbiter arbiter;
    testing::FakePlayerFactory players;
    playback::SessionVideoPlaybackCoordinator::Hooks hooks;
    hooks.clock = std::make_shared<testing::VirtualClock>();
    hooks.diagnosticSink = [](const std::string&, const LogFields&) {};
    playback::SessionVideoPlaybackCoordinator stage(nullptr, players.forFiles(), players.forCompositions(), arbiter, hooks);
    SharedFuture<session_video::SessionVideoActivationResult> last = stage.activate(testing::stageDemand(plan, 0));
    for (int i = 1; i < 100; ++i) last = stage.activate(testing::stageDemand(plan, i * 1'000, i % 2 == 0));
    if (!last.isReady() || players.made.size() != 1 ||
        std::count(players.made[0]->calls.begin(), players.made[0]->calls.end(), "initialize") != 1) {
      state.SkipWithError("the burst did not end on one player opened once");
      break;
    }
    auto closing = stage.close();
    if (!closing.isReady()) state.SkipWithError("close did not finish");
    stage.dispose();
  }
}
BENCHMARK(BM_StageActivationBurst)->Unit(benchmark::kMicrosecond);

// One 20 ms playhead tick of a playing stage followed by three companions in step. Goal: ≤ 20 µs.
void BM_CompanionFollowPass(benchmark::State& state) {
  auto clock = std::make_shared<testing::VirtualClock>();
  testing::FakePlayerFactory players;
  players.duration = 3'600s;
  testing::HandStage host;
  playback::SessionVideoCompanionDecoders companions(
      []() -> QCoro::Task<session_video::SessionVideoDecoderFacts> { co_return session_video::SessionVideoDecoderFacts{16}; },
      players.forFiles(), playback::SessionVideoCompanionDecoders::kDefaultSeekInterval, clock);
  companions.attach(host);
  host.at(10s);
  host.ready(true);
  std::vector<playback::SessionVideoCompanionDemand> demands;
  for (const auto* key : {"a", "b", "c"}) {
    demands.push_back({key, {key, testing::footagePlan(key, {{0, 3'600'000}})}, {key, std::nullopt, std::nullopt, 1'920, 1'080, true}});
  }
  companions.setDesired(demands);
  QCoreApplication::processEvents();
  if (companions.openKeys().size() != 3) {
    state.SkipWithError("the companions did not open");
    return;
  }
  auto telemetry = host.playhead().value().telemetry;
  for (auto _ : state) {
    clock->advance(20ms);
    telemetry += 20ms;
    for (const auto& player : players.made) {
      if (!player->disposed) player->setPosition(player->position() + 20ms);
    }
    host.at(telemetry);
  }
  if (telemetry > 3'000s) state.SkipWithError("ran past the footage");
  bench::runToEnd(companions.close());
  companions.dispose();
}
BENCHMARK(BM_CompanionFollowPass)->Iterations(20'000);

}  // namespace

int main(int argc, char** argv) { return quorvane::bench::runBenchmarksInQtApplication(argc, argv); }
