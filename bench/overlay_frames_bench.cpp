// Overlay frames on one core: every frame of a generated 20-minute clip at 30.3 frames a second (36,364
// frames) with four recorded channels and three sectors, to stay under 2 s; and the route and traces of a
// 60-minute session, to stay under 200 ms.

#include <benchmark/benchmark.h>

#include <cmath>
#include <map>
#include <vector>

#include "core/features/lap_timing/domain/lap_timing_processor.h"
#include "core/features/video_overlay/presentation/session_video_overlay_frame_source.h"
#include "tests/support/sample_tables.h"
#include "tests/support/synthetic_track.cpp"

namespace {

using namespace quorvane;
using namespace quorvane::session;
using namespace quorvane::playback;
using namespace quorvane::video_overlay;

constexpr std::int64_t kClipMs = 20 * 60 * 1000;
// 36,364 frames over 1,200 s make about 30.3 a second, a frame every 33 ms or so.
constexpr std::int64_t kFrameCount = 36'364;

struct Recorded {
  testing::SyntheticTrack track = testing::SyntheticTrack::circuit();
  testing::SyntheticSession gps;
  SessionRecordingSummary summary;
  SessionPlaybackData::Ptr data;
  // Empty until the last step of recordedSession fills it in.
  std::optional<session_video::SessionVideoSectorTimingSnapshot> sectors;
};

// `lapCount` laps of the synthetic circuit (about 75 s each), OBD rows at 10 Hz with the four channels the overlay
// shows, and each timed lap cut into three equal sectors.
Recorded recordedSession(int lapCount) {
  Recorded r;
  testing::SyntheticSessionOptions options;
  options.laps.clear();
  // Paces cycle through 1.0, 0.998, 0.996, 0.994 and 0.992, so lap times differ and one pace group
  // is the quickest.
  for (int i = 0; i < lapCount; ++i) options.laps.push_back(1.0 - 0.002 * (i % 5));
  r.gps = testing::generateSyntheticSession(r.track, options);
  r.summary.laps = lap_timing::recomputeRecordedLaps(r.gps.rows(), r.track.startFinishLine(), lap_timing::Micros{0});
  std::vector<samples::TelemetrySampleFields> obd;
  // The end is inclusive, so a duration that is a multiple of 100 ms gets a row at its very last
  // instant.
  for (std::int64_t t = 0; t <= r.gps.durationMs(); t += 100) {
    // One swing takes 2π × 7 s, about 44 s, so values keep changing within a lap. The integer
    // channels are cut to whole steps, while the tyre temperature keeps its fraction.
    const auto wave = std::sin(static_cast<double>(t) / 7'000.0);
    obd.push_back({.elapsedMs = t,
                   .rpm = static_cast<std::int64_t>(5'000 + 2'000 * wave),
                   .coolantTemperatureCelsius = 90 + static_cast<std::int64_t>(3 * wave),
                   .intakeAirTemperatureCelsius = 30,
                   .oilTemperatureCelsius = 105 + static_cast<std::int64_t>(2 * wave),
                   .tyreTemperatureFlCelsius = 80 + 5 * wave});
  }
  SessionPlaybackData::Inputs inputs;
  inputs.gpsSamples = r.gps.rows();
  inputs.obdSamples = testing::obdTableOf(obd);
  inputs.speedUnit = SpeedUnit::kph;
  r.data = SessionPlaybackData::make(std::move(inputs));

  std::map<std::int64_t, session_video::SectorMicrosList> laps;
  // Three empty slots: the first timed lap fills them, and without a timed lap they stay empty.
  session_video::SectorMicrosList best(3);
  for (const auto& lap : r.summary.laps) {
    if (lap.type != SessionLapType::timed) continue;
    // Milliseconds become microseconds before the division. The last sector takes the remainder,
    // so the three add up to the lap exactly: 75,001 ms gives 25,000,333 + 25,000,333 + 25,000,334
    // µs.
    const std::int64_t third = lap.durationMs * 1000 / 3;
    laps[lap.number] = {third, third, lap.durationMs * 1000 - 2 * third};
    for (std::size_t i = 0; i < 3; ++i) {
      // Each sector keeps its own minimum; a tie leaves the earlier lap's time in place.
      if (!best[i] || *laps[lap.number][i] < *best[i]) best[i] = laps[lap.number][i];
    }
  }
  r.sectors.emplace(3, std::move(laps), best, best);
  return r;
}

SessionVideoOverlayLabels englishLabels() {
  SessionVideoOverlayLabels labels;
  labels.speed = "SPEED";
  labels.lap = "LAP";
  labels.lapTime = "LAP TIME";
  labels.delta = "DELTA";
  labels.sessionBest = "BEST";
  labels.sectorLabelPattern = "S{section}";
  labels.sectorVsSessionBest = "vs best";
  labels.dateLocaleName = "en_US";
  return labels;
}

void BM_AllFramesOfATwentyMinuteClip(benchmark::State& state) {
  // Built once and before the timed loop, so generating the session is not measured. The laps have
  // to outlast the 20-minute clip: 17 × 75 s is about 1,275 s against 1,200 s.
  static const Recorded recorded = recordedSession(17);  // a little over 20 minutes
  SessionVideoOverlayFrameSourceOptions options;
  options.sectorTimingSnapshot = recorded.sectors;
  options.overlayChannelIds = {"recorded.coolantTemperature", "recorded.oilTemperature",
                               "recorded.intakeAirTemperature", "recorded.tyreTemperatureFl"};
  for (auto _ : state) {
    // A new source for each iteration, so its construction counts towards the time and no pass
    // starts with state left by the one before.
    SessionVideoOverlayFrameSource source(englishLabels(), recorded.data, recorded.summary, {}, options);
    for (std::int64_t i = 0; i < kFrameCount; ++i) {
      // Multiplying before dividing keeps the spacing even: frames 0, 1, 2 and 3 ask for 0, 32, 65
      // and 98 ms, and the last for 1,199,967 ms. The product passes 32 bits, hence the 64-bit
      // counter and constants.
      benchmark::DoNotOptimize(source.frameAt(i * kClipMs / kFrameCount));
    }
  }
  state.SetItemsProcessed(state.iterations() * kFrameCount);
}
BENCHMARK(BM_AllFramesOfATwentyMinuteClip)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_GeometryOfAnHourLongSession(benchmark::State& state) {
  static const Recorded recorded = recordedSession(48);  // about an hour
  for (auto _ : state) {
    // Built inside the loop, so the geometry is timed whether the constructor or the accessors
    // below work it out. Default options leave out the sector timing and the chosen channels.
    SessionVideoOverlayFrameSource source(englishLabels(), recorded.data, recorded.summary, {});
    benchmark::DoNotOptimize(source.route().size());
    benchmark::DoNotOptimize(source.outline().size());
    benchmark::DoNotOptimize(source.heartRateTrace().size());
    benchmark::DoNotOptimize(source.inputTrace().size());
  }
}
BENCHMARK(BM_GeometryOfAnHourLongSession)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
