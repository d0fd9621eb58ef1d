// The lap analysis over an hour of 40 laps on the synthetic circuit (25 Hz GPS, 10 Hz OBD), from loaded
// streams, on one core:
//  - the derivations of a telemetry load (playback data, chart series, plottable channels, lap report);
//  - one sector resolution (coaching traces, corner model, estimated split lines, subject bands);
//  - the first derivations of six drawn laps (profiles, axis, series, deltas, rotations), as the page asks
//    for them on its first paint after a load.
// Its own main: the view model runs its loads on a Qt event loop.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <chrono>

#include "core/features/lap_analysis/presentation/desktop_lap_analysis_view_model.h"
#include "core/features/lap_analysis/presentation/lap_sector_resolution.h"
#include "core/features/lap_timing/domain/lap_timing_processor.h"
#include "core/features/session/domain/session_analysis_report.h"
#include "tests/support/lap_analysis_sources.h"
#include "tests/support/main_loop.cpp"
#include "tests/support/main_loop.h"
#include "tests/support/synthetic_obd_rows.cpp"
#include "tests/support/synthetic_track.cpp"

namespace {

using namespace quorvane;
using namespace std::chrono_literals;

// One generated session feeds the benchmarks below: its GPS and OBD rows go straight into playback
// data or into the stream source, and its summary supplies the lap list. The benchmarks only read
// it, so each measures the same input whichever of them runs first.
struct HourOfLaps {
  samples::GpsSampleListPtr gps;
  samples::TelemetrySampleListPtr obd;
  SessionRecordingSummary summary;
};

const HourOfLaps& hourOfLaps() {
  // Built on the first call and kept for the life of the process. Callers fetch it ahead of their
  // measuring loop, so generating the session never counts as measured time.
  static const HourOfLaps session = [] {
    HourOfLaps s;
    const auto track = testing::SyntheticTrack::circuit();
    testing::SyntheticSessionOptions options;
    // An hour is 3,600 s, so this rate gives about 90,000 GPS rows.
    options.rateHz = 25;
    options.standingStartSeconds = 2;
    // Drops whatever laps the options start with, so the session holds only those pushed below,
    // whose values cycle from 0.80 to 0.84.
    options.laps.clear();
    // About 90 s a lap: 40 laps make the hour.
    for (int i = 0; i < 41; ++i) options.laps.push_back({0.8 + 0.01 * (i % 5)});
    const auto generated = testing::generateSyntheticSession(track, options);
    s.gps = generated.rows();
    s.obd = testing::syntheticObdRows(generated);
    s.summary.id = "hour";
    s.summary.trackId = "circuit";
    s.summary.startedAt = DateTime::fromEpochMilliseconds(1'700'000'000'000, true);
    s.summary.stoppedAt = DateTime::fromEpochMilliseconds(1'700'000'000'000 + generated.durationMs() + 1000, true);
    // Laps come from the GPS rows crossing the start/finish line, not from the list above, so
    // their count and types are the timing processor's result.
    s.summary.laps = lap_timing::recomputeRecordedLaps(s.gps, track.startFinishLine(), 0us);
    return s;
  }();
  return session;
}

// The inputs are filled anew on each call because they are moved into the playback data. No heart
// rate is given, yet BM_LoadDerivations dereferences that list, so it has to exist even then.
playback::SessionPlaybackData::Ptr playbackOf(const HourOfLaps& s) {
  playback::SessionPlaybackData::Inputs inputs;
  inputs.gpsSamples = s.gps;
  inputs.obdSamples = s.obd;
  inputs.speedUnit = SpeedUnit::kph;
  inputs.displayUnits = DisplayUnitPreferences{};
  return playback::SessionPlaybackData::fromRecording(std::move(inputs), s.summary);
}

// Keeps the session's order but skips other lap types, so an index into the result counts timed
// laps only and can differ from the position in session.laps.
std::vector<SessionLapSummary> timedLaps(const SessionRecordingSummary& session) {
  std::vector<SessionLapSummary> timed;
  for (const auto& lap : session.laps) {
    if (lap.type == SessionLapType::timed) timed.push_back(lap);
  }
  return timed;
}

void BM_LoadDerivations(benchmark::State& state) {
  const auto& s = hourOfLaps();
  for (auto _ : state) {
    // Made inside the loop because building the playback data is part of the load being measured.
    const auto playback = playbackOf(s);
    const auto bundle = lap_analysis::chartBundleOf(*playback);
    std::vector<TelemetryTraceSeries> plottable;
    for (const auto& series : *bundle) {
      if (series.kind() != TelemetryTraceKind::delta) plottable.push_back(series);
    }
    const auto report = session::SessionAnalysisReport::build(*playback->gpsSamples(), *playback->heartRateSamples(),
                                                              s.summary.laps, *playback->obdSamples());
    benchmark::DoNotOptimize(plottable.size());
    benchmark::DoNotOptimize(report.rows().size());
  }
  state.counters["laps"] = static_cast<double>(s.summary.laps.size());
  state.counters["gps_rows"] = static_cast<double>(s.gps->size());
}
BENCHMARK(BM_LoadDerivations)->Unit(benchmark::kMillisecond);

void BM_SectorResolution(benchmark::State& state) {
  const auto& s = hourOfLaps();
  const auto playback = playbackOf(s);
  // The fourth timed lap; at() throws if the session has fewer.
  const auto subject = timedLaps(s.summary).at(3);
  std::size_t lines = 0;
  for (auto _ : state) {
    // Refilled on every pass since the resolution consumes it; copying the lap list is therefore
    // part of the measured time.
    lap_analysis::LapSectorResolutionInputs inputs;
    inputs.playback = playback;
    inputs.laps = s.summary.laps;
    inputs.subjectLap = subject;
    const auto resolved = lap_analysis::resolveLapSectors(std::move(inputs));
    lines = resolved.lines.size();
    benchmark::DoNotOptimize(resolved.bands.size());
  }
  state.counters["split_lines"] = static_cast<double>(lines);
}
BENCHMARK(BM_SectorResolution)->Unit(benchmark::kMillisecond);

void BM_SixDrawnLapsFirstDerivations(benchmark::State& state) {
  const auto& s = hourOfLaps();
  const auto timed = timedLaps(s.summary);
  auto source = std::make_shared<testing::GatedStreamSource>();
  source->gps = s.gps;
  source->obd = s.obd;
  lap_analysis::DesktopLapAnalysisViewModelOptions options;
  options.loadTrackCatalog = []() -> QCoro::Task<std::vector<TestTrackPtr>> { co_return std::vector<TestTrackPtr>{}; };
  std::size_t rotations = 0;
  for (auto _ : state) {
    // A new view model on every pass keeps results derived earlier from being reused. Its
    // construction, load and lap selection stay off the clock.
    state.PauseTiming();
    lap_analysis::DesktopLapAnalysisViewModel vm(source, s.summary, std::make_shared<testing::FixedUnitPreferences>(),
                                                 options);
    vm.openLap(timed.at(10));
    testing::await(vm.load());
    // Tries timed laps 0, 5, 10 and so on until six are drawn; at() throws if the laps run out
    // first.
    for (std::size_t i = 0; vm.drawnLaps().size() < 6; i += 5) {
      vm.toggleShownLap(lap_analysis::ComparisonLap::thisSession(vm.session(), timed.at(i)));
    }
    const auto drawn = vm.drawnLaps();
    state.ResumeTiming();

    benchmark::DoNotOptimize(vm.distanceAxis());
    benchmark::DoNotOptimize(vm.deltaSeries());
    for (const auto& lap : drawn) {
      benchmark::DoNotOptimize(vm.placedProfileFor(lap));
      benchmark::DoNotOptimize(vm.seriesForLap(lap));
      benchmark::DoNotOptimize(vm.deltaSeriesForLap(lap));
      benchmark::DoNotOptimize(vm.displayDeltaTraceForLap(lap));
    }
    rotations = lap_analysis::lapCornerRotationCount(vm.cornerRotations());

    state.PauseTiming();
    // Disposal comes before draining, so events still queued run while the view model exists and
    // do not spill into the next pass.
    vm.dispose();
    testing::drainEvents();
    state.ResumeTiming();
  }
  state.counters["rotations"] = static_cast<double>(rotations);
}
// The fixed count stops the library from choosing its own, which could repeat the costly untimed
// load many times.
BENCHMARK(BM_SixDrawnLapsFirstDerivations)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // Removes the flags it recognises from argv, so whatever remains is reported as an error below.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
