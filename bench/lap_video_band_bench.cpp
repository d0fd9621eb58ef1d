// The lap video band on its hot paths: one 100 ms clock tick through the engine with six playing tiles on
// scripted players (the players' own work is not part of it), and one tile's target lookup (target time,
// covering clip among a day's 60 chapters, file position). Goals: a tick 0.2 ms, a lookup 2 µs.
//
// Its own main: the engine is a Qt object.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <chrono>
#include <cmath>

#include "core/features/lap_analysis/presentation/lap_video_targets.h"
#include "core/features/session/presentation/session_playback_controller.h"
#include "desktop/features/lap_analysis/video/lap_video_band_engine.h"
#include "tests/support/fake_player_adapter.h"
#include "tests/support/scripted_clip_resolver.h"
#include "tests/support/virtual_clock.h"

namespace {

using namespace quorvane;
using namespace std::chrono_literals;

SessionLapSummary benchLap(std::int64_t number, std::int64_t start) {
  SessionLapSummary lap;
  lap.number = number;
  lap.startedAtMs = start;
  lap.durationMs = 90'000;
  lap.endedAtMs = start + lap.durationMs;
  return lap;
}

void BM_BandClockTickSixTiles(benchmark::State& state) {
  auto time = std::make_shared<testing::VirtualClock>();
  session::SessionPlaybackController clock(time);
  clock.configureSession(std::chrono::hours(2));
  const auto analysed = benchLap(1, 100'000);
  clock.selectLap(analysed);
  auto resolver = std::make_shared<testing::ScriptedResolver>();
  desktop::SessionVideoClip clip;
  clip.file = "day.mp4";
  clip.groupId = "G";
  clip.sessionEndMs = 7'200'000;
  resolver->answers = {desktop::SessionVideoResolution{{clip}}};
  std::vector<std::shared_ptr<testing::FakePlayerAdapter>> players;

  desktop::LapVideoBandInputs in;
  in.session.id = "S";
  in.analyzedLap = analysed;
  for (int i = 0; i < 6; ++i) {
    lap_analysis::LapVideoEntry entry;
    entry.lap = benchLap(1 + i, 100'000 + i * 90'000);
    in.entries.push_back(entry);
  }
  in.clock = &clock;
  in.clipResolver = resolver;
  in.alignTelemetryMs = [&](const lap_analysis::LapVideoEntry& entry, std::int64_t t) {
    return std::optional<std::int64_t>(entry.lap.startedAtMs + (t - analysed.startedAtMs));
  };
  desktop::LapVideoBandServices services;
  services.playerFactory = [&](const lap_analysis::LapVideoClip& c) {
    auto player = std::make_shared<testing::FakePlayerAdapter>(c.file, std::chrono::hours(2));
    players.push_back(player);
    return player;
  };
  services.companionPlayerFactory = [](const session_video::SessionVideoFileIdentity&) { return nullptr; };
  services.phoneClockLagMs = [](const SessionRecordingSummary&) { return std::int64_t{0}; };
  services.clock = time;
  desktop::LapVideoBandEngine band(in, services);
  clock.play();
  time->advance(50ms);

  for (auto _ : state) {
    state.PauseTiming();
    for (const auto& player : players) {
      if (player->isPlaying()) player->advance(std::chrono::microseconds(std::llround(100'000 * player->speed)));
    }
    state.ResumeTiming();
    time->advance(100ms);
  }
  clock.pause();
}
BENCHMARK(BM_BandClockTickSixTiles)->Unit(benchmark::kMicrosecond)->Iterations(3'000);

void BM_BandTargetLookup(benchmark::State& state) {
  lap_analysis::LapVideoClips clips;
  for (int i = 0; i < 60; ++i) {
    lap_analysis::LapVideoClip c;
    c.file = "chapter" + std::to_string(i) + ".mp4";
    c.groupId = i % 2 == 0 ? "G" : "H";
    c.chapterIndex = i / 2;
    c.sessionStartMs = (i / 2) * 240'000;
    c.sessionEndMs = c.sessionStartMs + 240'000;
    clips.push_back(c);
  }
  lap_analysis::LapVideoEntry entry;
  entry.lap = benchLap(12, 6'000'000);
  const lap_analysis::LapVideoComposition composition{std::string("H"), false};
  const lap_analysis::LapVideoAlign align = [](std::int64_t t) { return std::optional<std::int64_t>(t + 3'000'000); };
  std::int64_t cursor = 0;
  for (auto _ : state) {
    cursor = (cursor + 137) % 90'000;
    const auto target = lap_analysis::lapVideoTargetFor(entry, false, 3'000'000, cursor, align);
    const auto* clip = lap_analysis::lapVideoStageClipCovering(clips, *target.telemetryMs, composition, 120);
    benchmark::DoNotOptimize(lap_analysis::lapVideoFilePositionMs(*clip, 120, *target.telemetryMs));
  }
}
BENCHMARK(BM_BandTargetLookup);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
