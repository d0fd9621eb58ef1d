// Corner analysis over one hour of the synthetic circuit at 25 Hz (about 90,000 GPS rows) with
// OBD rows at 10 Hz: the coaching traces of every lap, the corners of one lap, and the corner
// speed markers of the whole session. Targets: traces ≤ 50 ms, one lap ≤ 2 ms, markers ≤ 60 ms,
// on one core. And the whole sector analysis of a 1 h, 40-lap session (traces, learned corner
// model, opportunities, split lines, optimal lap) ≤ 250 ms on one core.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "core/features/corners/domain/coaching_lap_trace_builder.h"
#include "core/features/corners/domain/corner_detector.h"
#include "core/features/corners/domain/corner_speed_markers.h"
#include "core/features/lap_timing/domain/lap_timing_processor.h"
#include "core/features/lap_timing/domain/sector_split_lines.h"
#include "core/features/obd/domain/obd_row_columns.h"
#include "tests/support/synthetic_obd_rows.cpp"
#include "tests/support/synthetic_track.cpp"

namespace {

using namespace quorvane;

// One bundle holds every input the benchmarks here read, so generating the data stays outside the
// timed loops. hourOf fills all of it except the traces, which oneHour adds.
// BM_CoachingTracesOneHour, BM_DetectOneLap and BM_CornerSpeedMarkersWholeSession share the
// instance from oneHour, while BM_SessionSectorAnalysisOneHour reads a separate one from
// fortyLaps.
struct Hour {
  testing::SyntheticTrack track = testing::SyntheticTrack::circuit();
  testing::SyntheticSession session;
  samples::TelemetrySampleListPtr obd;
  std::vector<SessionLapSummary> laps;
  // Filled by oneHour; it stays default-constructed in the fortyLaps data, so a benchmark on that
  // data must not read it.
  corners::RecordedCoachingLapTraces traces;
};

// The order matters: the OBD rows are derived from the generated session, and the laps are cut
// from its GPS rows at the start/finish line of the same track.
Hour hourOf(const std::vector<testing::SyntheticLapPlan>& plans) {
  Hour h;
  testing::SyntheticSessionOptions options;
  options.laps = plans;
  h.session = testing::generateSyntheticSession(h.track, options);
  h.obd = testing::syntheticObdRows(h.session);
  h.laps = lap_timing::recomputeRecordedLaps(h.session.rows(), h.track.startFinishLine(), lap_timing::Micros{0});
  return h;
}

// Laps whose pace varies a little around `pace`.
std::vector<testing::SyntheticLapPlan> lapsAround(int count, double pace) {
  std::vector<testing::SyntheticLapPlan> plans;
  // The pace steps down seven values and starts again: from 1.0 it gives 1.0, 0.998 and so on to
  // 0.988, then 1.0 again at i = 7.
  for (int i = 0; i < count; ++i) plans.emplace_back(pace - 0.002 * (i % 7));
  return plans;
}

const Hour& oneHour() {
  // Built on the first call and then kept, so callers must fetch it before their timed loop or the
  // first pass would include generating the session.
  static const Hour hour = [] {
    Hour h = hourOf(lapsAround(48, 1.0));
    h.traces = corners::RecordedCoachingLapTraceBuilder{}.build(CoastProfile(), h.session.rows(), h.laps, h.obd);
    return h;
  }();
  return hour;
}

void BM_CoachingTracesOneHour(benchmark::State& state) {
  const Hour& hour = oneHour();
  const corners::RecordedCoachingLapTraceBuilder builder;
  for (auto _ : state) {
    auto traces = builder.build(CoastProfile(), hour.session.rows(), hour.laps, hour.obd);
    benchmark::DoNotOptimize(traces);
  }
  state.counters["rows"] = static_cast<double>(hour.session.rows()->size());
  // Counts the traces that were built, not the entries in hour.laps.
  state.counters["laps"] = static_cast<double>(hour.traces.traces.size());
}
BENCHMARK(BM_CoachingTracesOneHour)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_DetectOneLap(benchmark::State& state) {
  const Hour& hour = oneHour();
  // A lap from the middle of the session: 48 traces would give index 24.
  const auto& trace = hour.traces.traces.at(hour.traces.traces.size() / 2);
  const auto detector = corners::CoachingTuningProfile::car().detector;
  std::size_t found = 0;
  for (auto _ : state) {
    const auto corners = detector.detect(trace);
    found = corners.size();
    benchmark::DoNotOptimize(found);
  }
  state.counters["corners"] = static_cast<double>(found);
}
BENCHMARK(BM_DetectOneLap)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_CornerSpeedMarkersWholeSession(benchmark::State& state) {
  const Hour& hour = oneHour();
  const ObdRowColumns columns(hour.obd.get());
  const auto times = columns.elapsedMs();
  const auto brake = columns.doubles(samples::ObdDoubleChannel::brakePositionPercent);
  const auto pedal = columns.doubles(samples::ObdDoubleChannel::acceleratorPedalPositionPercent);
  // Finds the last OBD row at or before t. With times 0, 100 and 200, t = 150 and t = 100 both
  // give row 1, and a t before the first row gives nullopt. Times must be in ascending order. A t
  // past the end keeps returning the last row, however old it is.
  const auto rowAt = [&](std::int64_t t) -> std::optional<std::size_t> {
    const auto at = std::upper_bound(times.begin(), times.end(), t);
    if (at == times.begin()) return std::nullopt;
    return static_cast<std::size_t>(at - times.begin()) - 1;
  };
  const corners::PercentAtTime brakeAt = [&](std::int64_t t) {
    const auto row = rowAt(t);
    // Empty in two cases: no row exists yet at t, or the row found has no brake reading.
    return row ? brake[*row] : std::nullopt;
  };
  const corners::PercentAtTime throttleAt = [&](std::int64_t t) {
    const auto row = rowAt(t);
    return row ? pedal[*row] : std::nullopt;
  };
  // The input here is the rows of the whole session, not one lap as in BM_DetectOneLap, so the
  // detector runs with its closed-loop wrap off.
  const auto detector = corners::CoachingTuningProfile::car().detector.withClosedLoopWrapDisabled();
  std::size_t markers = 0;
  for (auto _ : state) {
    const auto found = corners::detectCornerSpeedMarkers(*hour.session.rows(), brakeAt, detector, nullptr, throttleAt);
    markers = found.size();
    benchmark::DoNotOptimize(markers);
  }
  state.counters["markers"] = static_cast<double>(markers);
}
BENCHMARK(BM_CornerSpeedMarkersWholeSession)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// Forty laps at about 90 s each: one hour of driving.
const Hour& fortyLaps() {
  static const Hour hour = hourOf(lapsAround(40, 0.74));
  return hour;
}

void BM_SessionSectorAnalysisOneHour(benchmark::State& state) {
  const Hour& hour = fortyLaps();
  std::size_t lines = 0;
  for (auto _ : state) {
    // The prepared traces are not passed in, so the time covers the analysis from rows and laps
    // onwards.
    auto analysis = lap_timing::analyzeSessionSectors(CoastProfile(), nullptr, std::nullopt, hour.session.rows(),
                                                      hour.laps, hour.obd, VehicleType::car);
    lines = analysis.splitLines.size();
    benchmark::DoNotOptimize(analysis);
  }
  state.counters["rows"] = static_cast<double>(hour.session.rows()->size());
  state.counters["minutes"] = static_cast<double>(hour.session.durationMs()) / 60'000.0;
  state.counters["lines"] = static_cast<double>(lines);
}
BENCHMARK(BM_SessionSectorAnalysisOneHour)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
