// Lap timing over one hour of 25 Hz GPS on the synthetic circuit: lap and
// sector detection, and the delta trace of every lap against the best lap.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "core/features/gps/domain/gps_fix_playback_timeline.h"
#include "core/features/lap_timing/domain/lap_delta_reference_lap.h"
#include "core/features/lap_timing/domain/lap_delta_trace.h"
#include "core/features/lap_timing/domain/lap_timing_processor.h"
#include "core/features/lap_timing/domain/sector_split_timing.h"
#include "tests/support/synthetic_track.cpp"

namespace {

using namespace quorvane;

// Other work on a shared machine only ever slows a run down, so the fastest
// repetition is the fairest figure.
double fastest(const std::vector<double>& runs) { return *std::min_element(runs.begin(), runs.end()); }
using namespace quorvane::lap_timing;

struct Hour {
  testing::SyntheticTrack track = testing::SyntheticTrack::circuit();
  testing::SyntheticSession session;
  std::vector<SessionLapSummary> laps;
};

const Hour& oneHourAt25Hz() {
  static const Hour hour = [] {
    Hour h;
    testing::SyntheticSessionOptions options;
    options.laps.clear();
    // About an hour of laps at slightly varying paces.
    for (int i = 0; i < 48; ++i) options.laps.push_back(1.0 - 0.002 * (i % 7));
    options.weekTimeAtStartMs = 345'600'000;
    h.session = testing::generateSyntheticSession(h.track, options);
    h.laps = recomputeRecordedLaps(h.session.rows(), h.track.startFinishLine(), Micros{0});
    return h;
  }();
  return hour;
}

// A new table over the same columns: a row list no cache has seen.
samples::GpsSampleListPtr freshRows(const Hour& hour) {
  return samples::GpsSampleTable::make(hour.session.table->parts())->rows();
}

void BM_LapsAndSectorsOneHour(benchmark::State& state) {
  const Hour& hour = oneHourAt25Hz();
  const auto lines = hour.track.sectorLines();
  std::size_t sections = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const auto rows = freshRows(hour);
    state.ResumeTiming();
    const auto laps = recomputeRecordedLaps(rows, hour.track.startFinishLine(), Micros{0});
    sections = 0;
    for (const SessionLapSummary& lap : laps) {
      if (lap.type != SessionLapType::timed) continue;
      const auto fixes = lapTimingFixes(rows, lap.number, laps);
      const auto times = sectionTimesFromSplitLines(fixes, recordedLapTimingSpan(lap), lines);
      sections += times.size();
    }
    benchmark::DoNotOptimize(sections);
  }
  state.counters["rows"] = static_cast<double>(hour.session.table->rowCount());
  state.counters["laps"] = static_cast<double>(hour.laps.size());
  state.counters["sections"] = static_cast<double>(sections);
}
BENCHMARK(BM_LapsAndSectorsOneHour)->Unit(benchmark::kMillisecond)->Repetitions(5)->ComputeStatistics("min", fastest);

void BM_LapDetectionOnlyOneHour(benchmark::State& state) {
  const Hour& hour = oneHourAt25Hz();
  for (auto _ : state) {
    auto laps = recomputeRecordedLaps(hour.session.rows(), hour.track.startFinishLine(), Micros{0});
    benchmark::DoNotOptimize(laps);
  }
}
BENCHMARK(BM_LapDetectionOnlyOneHour)->Unit(benchmark::kMillisecond)->Repetitions(5)->ComputeStatistics("min", fastest);

// The live path: every sample through a processor that also keeps the lap
// profile and the live delta to the best lap.
void BM_LiveProcessorOneHour(benchmark::State& state) {
  const Hour& hour = oneHourAt25Hz();
  const auto rows = hour.session.rows();
  std::vector<LapTimingSample> samples;
  const GpsRowReader reader(*rows);
  for (std::size_t i = 0; i < reader.size(); ++i) samples.push_back(lapTimingSampleAt(reader, i));
  for (auto _ : state) {
    LapTimingProcessor processor(hour.track.startFinishLine());
    for (const LapTimingSample& sample : samples) benchmark::DoNotOptimize(&processor.addSample(sample));
  }
}
BENCHMARK(BM_LiveProcessorOneHour)->Unit(benchmark::kMillisecond)->Repetitions(5)->ComputeStatistics("min", fastest);

// Profiles of every timed lap and each lap's trace against the best lap's
// profile. Cold: from a row list no cache has seen, so the fix timeline and the
// usable-fix selection are built inside the timing; warm: from the session's
// own list, as every pass after the first.
void deltaTraces(benchmark::State& state, bool smooth, bool cold) {
  const Hour& hour = oneHourAt25Hz();
  std::size_t points = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const auto rows = cold ? freshRows(hour) : hour.session.rows();
    state.ResumeTiming();
    const SessionLapSummary* best = nullptr;
    for (const SessionLapSummary& lap : hour.laps) {
      if (lap.isBest) best = &lap;
    }
    const auto reference = LapDeltaReferenceLap::fromGpsSamples(*best, rows);
    points = 0;
    for (const SessionLapSummary& lap : hour.laps) {
      if (lap.type != SessionLapType::timed) continue;
      const auto profile = LapDeltaReferenceLap::fromGpsSamples(lap, rows);
      auto trace = LapDeltaTrace::fromProfiles(*profile, lap, *reference);
      if (smooth) trace = trace->toDisplaySmoothed();
      points += trace->points().size();
    }
    benchmark::DoNotOptimize(points);
  }
  state.counters["tracePoints"] = static_cast<double>(points);
}

void BM_DeltaTracesAgainstBestOneHour(benchmark::State& state) { deltaTraces(state, false, true); }
BENCHMARK(BM_DeltaTracesAgainstBestOneHour)->Unit(benchmark::kMillisecond)->Repetitions(5)->ComputeStatistics("min", fastest);

void BM_SmoothedDeltaTracesAgainstBestOneHour(benchmark::State& state) { deltaTraces(state, true, true); }
BENCHMARK(BM_SmoothedDeltaTracesAgainstBestOneHour)->Unit(benchmark::kMillisecond)->Repetitions(5)->ComputeStatistics("min", fastest);

void BM_DeltaTracesAgainstBestOneHourWarm(benchmark::State& state) { deltaTraces(state, false, false); }
BENCHMARK(BM_DeltaTracesAgainstBestOneHourWarm)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ComputeStatistics("min", fastest);

void BM_FixTimelineOnlyOneHour(benchmark::State& state) {
  const Hour& hour = oneHourAt25Hz();
  for (auto _ : state) {
    state.PauseTiming();
    const auto rows = freshRows(hour);
    state.ResumeTiming();
    benchmark::DoNotOptimize(gps::gpsFixPlaybackTimeline(rows));
  }
}
BENCHMARK(BM_FixTimelineOnlyOneHour)->Unit(benchmark::kMillisecond)->Repetitions(5)->ComputeStatistics("min", fastest);

}  // namespace
