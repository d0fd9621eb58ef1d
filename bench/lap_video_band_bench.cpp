// The lap video band on its hot paths: one 100 ms clock tick through the engine with six playing tiles on
// scripted players (the players' own work is not part of it), one tile's target lookup (target time,
// covering clip among a day's 60 chapters, file position), the telemetry of a 20-section optimal lap's video
// plan over 10 Hz laps, and one frame of six tiles' headers and frames. Goals: a tick 0.2 ms, a lookup 2 µs,
// the plan's telemetry 5 ms, a frame of six tiles 4 ms.
//
// Its own main: the engine is a Qt object and the tiles are widgets (an offscreen application).

#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <QWidget>
#include <chrono>
#include <cmath>

#include "core/features/lap_analysis/presentation/lap_video_targets.h"
#include "core/features/playback/presentation/session_playback_controller.h"
#include "bench/support/widget_benchmark_main.h"
#include "core/features/samples/domain/gps_sample_table_builder.h"
#include "core/features/samples/domain/obd_sample_table_builder.h"
#include "core/features/playback/presentation/optimal_video_plan_playback.h"
#include "desktop/features/lap_analysis/video/lap_tile_grid.h"
#include "desktop/features/lap_analysis/video/lap_video_band_engine.h"
#include "desktop/features/lap_analysis/video/lap_video_tile.h"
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
  playback::SessionPlaybackController clock(time);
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

// Twenty 60 s laps at 10 Hz (GPS and OBD); the plan cuts a 3 s section from each, in turn.
void BM_OptimalVideoPlanTwentySections(benchmark::State& state) {
  samples::GpsSampleTableBuilder gps;
  samples::ObdSampleTableBuilder obd;
  for (std::int64_t t = 0; t <= 20 * 60'000; t += 100) {
    gps.add({.elapsedMs = t, .latitude = 51.0 + t * 1e-7, .longitude = -1.0, .speedKph = 120.0, .deliveryLagMs = 150});
    obd.add({.elapsedMs = t, .throttlePositionPercent = 50.0});
  }
  playback::OptimalVideoPlanPlaybackInputs in;
  in.defaultSessionKey = "S";
  in.speedUnit = SpeedUnit::kph;
  in.playbackByKey["S"] = playback::SessionPlaybackData::make(
      {.gpsSamples = gps.build()->rows(), .obdSamples = obd.build()->rows(), .speedUnit = SpeedUnit::kph});
  std::vector<session_video::OptimalLapVideoSection> sections;
  for (std::int64_t i = 0; i < 20; ++i) {
    const std::int64_t start = i * 60'000 + i * 3'000 + 37;
    sections.push_back({i, i + 1, std::nullopt, start, start + 3'000});
  }
  in.plan = session_video::OptimalLapVideoPlan::fromSections(std::move(sections));
  in.startTime = DateTime::fromEpochMilliseconds(1'700'000'000'000, true);
  for (auto _ : state) benchmark::DoNotOptimize(playback::buildOptimalVideoPlanPlayback(in));
}
BENCHMARK(BM_OptimalVideoPlanTwentySections)->Unit(benchmark::kMillisecond);

// Six tiles without footage in a 1200 × 320 band (3 columns): the headers, frames and texts of one frame.
void BM_SixTileChromeFrame(benchmark::State& state) {
  QWidget band;
  band.resize(1200, 320);
  const auto layout = desktop::layoutLapTiles(6, 1200, 320, 1.0, false);
  for (int i = 0; i < 6; ++i) {
    desktop::LapVideoTileInputs in;
    in.id = std::to_string(i);
    in.title = QStringLiteral("Lap %1").arg(i + 1);
    in.lapTime = QStringLiteral("1:3%1.456").arg(i);
    in.color = QColor::fromHsv(i * 60, 200, 230);
    in.noFootageText = QStringLiteral("No footage on this computer covers this lap.");
    in.primary = i == 0;
    if (i % 2 == 1) in.notMatchedText = QStringLiteral("Not track-matched");
    auto* tile = new desktop::LapVideoTile(std::move(in), &band);
    tile->setGeometry(layout.grid.slotRect(i).toAlignedRect());
  }
  band.setAttribute(Qt::WA_DontShowOnScreen);
  band.show();
  QImage frame(band.size(), QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    QPainter painter(&frame);
    band.render(&painter);
  }
}
BENCHMARK(BM_SixTileChromeFrame)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return quorvane::bench::runBenchmarksInWidgetApplication(argc, argv); }
