// One hour on the synthetic circuit at 25 Hz GPS (90,000 rows) and 10 Hz OBD (36,000 rows): building the
// playback data with its playback times and channel readings, the two lookups every cursor move makes,
// one recording window with the whole-session work, a lap's corner rotations against another lap and a
// stitched optimal lap. One core.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/features/lap_analysis/presentation/lap_corner_rotation.h"
#include "core/features/lap_timing/domain/lap_timing_processor.h"
#include "core/features/playback/presentation/optimal_reference_playback.h"
#include "core/features/playback/presentation/session_recording_window.h"
#include "core/features/samples/domain/obd_sample_table_builder.h"
#include "tests/support/coaching_traces.h"
#include "tests/support/synthetic_motion.cpp"
#include "tests/support/synthetic_track.cpp"

namespace {

using namespace quorvane;
using namespace std::chrono_literals;

// This is 3,600 s at 25 rows a second. It serves as a cap on the generated rows, so a shorter
// motion would simply give fewer.
constexpr std::size_t kHourGpsRows = 90'000;
constexpr std::int64_t kHourMs = 3'600'000;

struct HourSession {
  samples::GpsSampleListPtr gps;
  samples::TelemetrySampleListPtr obd;
  std::vector<SessionLapSummary> laps;
  SessionRecordingSummary summary;
};

// Built on the first call and shared read-only by the benchmarks after that. Each of them calls it
// ahead of its timed loop, so generating the hour is not measured.
const HourSession& hourSession() {
  static const HourSession session = [] {
    HourSession s;
    testing::SyntheticMotionOptions options;
    options.session.laps.assign(50, {});
    const auto motion = testing::generateSyntheticMotion(options);
    s.gps = motion.table->slice(0, std::min(kHourGpsRows, motion.table->rowCount()))->rows();
    // Room for 36,001 rows; the loop below adds 36,000, from 0 to 3,599,900 ms.
    samples::ObdSampleTableBuilder obd(static_cast<std::size_t>(kHourMs / 100 + 1));
    for (std::int64_t t = 0; t < kHourMs; t += 100) {
      // The phase is in radians, so the readings repeat about every 56.5 s (2π × 9 s). Speed
      // swings between 60 and 180 km/h, and the integer casts cut off the fraction: at 14,100 ms
      // the speed is stored as 179, not 180.
      const double phase = static_cast<double>(t) / 9000.0;
      obd.add({.elapsedMs = t,
               .speedKph = static_cast<std::int64_t>(120 + 60 * std::sin(phase)),
               .rpm = static_cast<std::int64_t>(5000 + 2000 * std::sin(phase)),
               .throttlePositionPercent = 50 + 45 * std::sin(phase),
               .engineLoadPercent = 50 + 45 * std::sin(phase)});
    }
    s.obd = obd.build()->rows();
    // The laps are worked out from the cut rows, not taken from the fifty asked of the generator,
    // so their times and number fit the rows the benchmarks read.
    s.laps = lap_timing::recomputeRecordedLaps(s.gps, testing::SyntheticTrack::circuit().startFinishLine(), 0us);
    s.summary.id = "hour";
    s.summary.laps = s.laps;
    return s;
  }();
  return session;
}

// Playback data with its playback times and channel readings, as the first cursor read asks for them.
void BM_PlaybackDataWithTimesAndReadings(benchmark::State& state) {
  const auto& s = hourSession();
  for (auto _ : state) {
    // Made inside the loop so that building it is timed, and so that no iteration asks an object
    // whose times and readings were already asked for.
    const auto data = playback::SessionPlaybackData::make({.gpsSamples = s.gps, .obdSamples = s.obd});
    benchmark::DoNotOptimize(data->gpsPlaybackMs().size());
    benchmark::DoNotOptimize(
        data->resolvedChannelReadings(playback::PlaybackResolvedChannel::throttlePositionPercent).values.size());
  }
}
BENCHMARK(BM_PlaybackDataWithTimesAndReadings)->Unit(benchmark::kMillisecond);

// One cursor position: the GPS fix and the OBD sample at a playback time.
void BM_CursorLookups(benchmark::State& state) {
  const auto& s = hourSession();
  const auto data = playback::SessionPlaybackData::make({.gpsSamples = s.gps, .obdSamples = s.obd});
  // One lookup ahead of the loop keeps anything that only the first OBD read has to prepare out of
  // the time for a cursor move.
  data->obdAtPlaybackInterpolated(0ms);
  double t = 0;
  for (auto _ : state) {
    // The step is no multiple of the 100 ms OBD spacing, so nearly every position falls between
    // two rows: the first, 977.3 ms, lies between 900 and 1,000. The cursor returns to 0 after
    // passing 3,500,000 ms, which keeps it inside the hour.
    t = t > 3'500'000 ? 0 : t + 977.3;
    benchmark::DoNotOptimize(data->gpsAtInterpolated(std::chrono::duration<double, std::milli>(t)));
    benchmark::DoNotOptimize(data->obdAtPlaybackInterpolated(std::chrono::duration<double, std::milli>(t)));
  }
}
BENCHMARK(BM_CursorLookups)->Unit(benchmark::kMicrosecond);

void BM_OneRecordingWindow(benchmark::State& state) {
  const auto& s = hourSession();
  const auto& lap = s.laps[s.laps.size() / 2];
  for (auto _ : state) {
    // The rows of the whole hour go in although the middle lap is the only window, so work over
    // the full session is part of the time.
    benchmark::DoNotOptimize(playback::buildSessionRecordingWindows({}, std::nullopt, s.gps, std::nullopt, nullptr,
                                                                   s.obd, s.summary,
                                                                   {{lap.startedAtMs, lap.endedAtMs}}));
  }
}
BENCHMARK(BM_OneRecordingWindow)->Unit(benchmark::kMillisecond);

void BM_StitchedOptimalLap(benchmark::State& state) {
  const auto& s = hourSession();
  const auto data = playback::SessionPlaybackData::make({.gpsSamples = s.gps, .obdSamples = s.obd});
  lap_timing::SessionOptimalLapAnalysis analysis;
  std::vector<std::int64_t> timed;
  for (const auto& lap : s.laps) {
    if (lap.type == SessionLapType::timed) timed.push_back(lap.number);
  }
  // The second recorded lap stands as the best one, so the session needs at least two laps.
  const auto& first = s.laps[1];
  analysis.bestLapNumber = first.number;
  for (int i = 0; i < 8; ++i) {
    // Taking every third timed lap makes neighbouring sections come from different laps, so there
    // are joins to stitch. The remainder wraps the index when laps run short: ten timed laps give
    // the indexes 0, 3, 6, 9, 2, 5, 8 and 1. At least one timed lap is needed, since the remainder
    // divides by their number.
    const auto lapNumber = timed[static_cast<std::size_t>(i * 3) % timed.size()];
    analysis.sections.push_back({.sectionNumber = i + 1,
                                 .bestLapTime = std::chrono::microseconds(first.durationMs * 1000 / 8),
                                 .fastestTime = std::chrono::microseconds(first.durationMs * 1000 / 8),
                                 .fastestLapNumber = lapNumber});
  }
  for (const auto& lap : s.laps) {
    std::vector<lap_timing::OptionalDuration> boundaries;
    // Eight sections need nine boundaries, from 0 to the lap's full duration. Multiplying before
    // dividing keeps them exact: a lap of 80,001 ms has boundary 1 at 10,000,125 µs.
    for (int i = 0; i <= 8; ++i) boundaries.push_back(std::chrono::microseconds(lap.durationMs * 1000 * i / 8));
    analysis.sectionBoundariesByLap[lap.number] = boundaries;
  }
  // Equals the sum of the eight section times above, as an eighth of a whole millisecond is
  // exactly 125 µs.
  analysis.optimalDuration = std::chrono::microseconds(first.durationMs * 1000);
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        playback::buildOptimalReferencePlayback(analysis, data, first, s.laps, "hour", DateTime()));
  }
}
BENCHMARK(BM_StitchedOptimalLap)->Unit(benchmark::kMillisecond);

// The rotations of a mid-session lap's six bends against the next lap, slip angles included.
void BM_LapCornerRotations(benchmark::State& state) {
  const auto& s = hourSession();
  const auto data = playback::SessionPlaybackData::make({.gpsSamples = s.gps, .obdSamples = s.obd});
  // Asked for ahead of the loop, so that slip angles kept from a first request are not worked out
  // on the clock.
  data->channels().slipAngle();
  const auto& lap = s.laps[s.laps.size() / 2];
  // The lap after the middle one must exist, which takes at least three laps.
  const auto& reference = s.laps[s.laps.size() / 2 + 1];
  const auto profile = lap_timing::LapDeltaReferenceLap::fromGpsSamples(lap, s.gps);
  const auto axis =
      *lap_timing::LapComparisonAxis::build(profile, lap_timing::LapDeltaReferenceLap::fromGpsSamples(reference, s.gps));
  const auto track = testing::SyntheticTrack::circuit();
  std::vector<std::int64_t> apexes;
  for (const auto& bend : testing::bendsOf(track)) {
    // Moves the bend's position from the track's origin to the start/finish line. The added length
    // keeps the value from going negative, because fmod keeps the sign: on a 3,000 m track with
    // the line at 500 m, a bend at 200 m becomes 2,700 m and one at 800 m becomes 300 m.
    const double distance = std::fmod(bend.middle - testing::SyntheticTrack::kStartFinishDistance + track.lengthMetres(),
                                      track.lengthMetres());
    // Turns time into the lap into session time in milliseconds. A bend whose distance has no time
    // in the profile is left out, and the count check below then stops the benchmark.
    if (const auto elapsed = profile->elapsedAtDistance(distance)) apexes.push_back(lap.startedAtMs + elapsed->count() / 1000);
  }
  // An untimed trial run: with fewer than six bends measured, the loop would do less work and
  // report a time that looks too good.
  if (lap_analysis::buildLapCornerRotations(apexes, axis, {}, {}, *data, lap, *data, reference).size() != 6) {
    state.SkipWithError("the circuit's six bends were not all measured");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(lap_analysis::buildLapCornerRotations(apexes, axis, {}, {}, *data, lap, *data, reference));
  }
}
BENCHMARK(BM_LapCornerRotations)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
