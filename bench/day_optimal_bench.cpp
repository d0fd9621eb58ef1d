// The day optimal lap over six generated sessions of 20 laps at 10 Hz on the synthetic circuit:
// one session's trace step (target ≤ 15 ms), one lap's timing step (≤ 2 ms), the whole run
// (≤ 150 ms) and the longest slice the main loop runs between yields (≤ 10 ms), on the 2-core CI machine.

#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "core/features/lap_timing/data/day_optimal_lap_runner.h"
#include "core/features/lap_timing/domain/day_optimal_lap_analysis.h"
#include "core/features/lap_timing/domain/lap_timing_processor.h"
#include "tests/support/synthetic_track.cpp"

namespace {

using namespace quorvane;
using namespace quorvane::lap_timing;

struct Day {
  testing::SyntheticTrack track = testing::SyntheticTrack::circuit();
  std::vector<DayOptimalSessionInput> sessions;
};

const Day& sixSessions() {
  static const Day day = [] {
    Day d;
    for (int s = 0; s < 6; ++s) {
      testing::SyntheticSessionOptions options;
      options.rateHz = 10;
      options.seed = static_cast<std::uint64_t>(s + 1);
      options.laps.clear();
      for (int i = 0; i < 20; ++i) options.laps.push_back(1.0 - 0.003 * ((i + s) % 5));
      const auto session = testing::generateSyntheticSession(d.track, options);
      DayOptimalSessionInput input;
      input.sessionKey = "session-" + std::to_string(s);
      input.gpsSamples = session.rows();
      input.laps = recomputeRecordedLaps(session.rows(), d.track.startFinishLine(), Micros{0});
      d.sessions.push_back(std::move(input));
    }
    return d;
  }();
  return day;
}

DayOptimalLapAnalysisRun newRun() {
  const Day& day = sixSessions();
  return DayOptimalLapAnalyzer::shared().analysisRun("bench", day.track.sectorLines(), day.sessions);
}

double secondsOf(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

void BM_DayOptimalWholeRun(benchmark::State& state) {
  int steps = 0;
  for (auto _ : state) {
    auto run = newRun();
    steps = 1;
    while (run.step()) ++steps;
    benchmark::DoNotOptimize(run.result());
  }
  state.counters["steps"] = steps;
}
BENCHMARK(BM_DayOptimalWholeRun)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_DayOptimalSessionTraceStep(benchmark::State& state) {
  for (auto _ : state) {
    auto run = newRun();
    const auto start = std::chrono::steady_clock::now();
    run.step();
    state.SetIterationTime(secondsOf(std::chrono::steady_clock::now() - start));
  }
}
BENCHMARK(BM_DayOptimalSessionTraceStep)->UseManualTime()->Unit(benchmark::kMillisecond)->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_DayOptimalLapTimingStep(benchmark::State& state) {
  const std::size_t sessions = sixSessions().sessions.size();
  for (auto _ : state) {
    auto run = newRun();
    for (std::size_t s = 0; s <= sessions; ++s) run.step();  // the traces and the decision
    const auto start = std::chrono::steady_clock::now();
    run.step();
    state.SetIterationTime(secondsOf(std::chrono::steady_clock::now() - start));
  }
}
BENCHMARK(BM_DayOptimalLapTimingStep)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(3)
    ->ReportAggregatesOnly(true);

// The run stepped as the main loop steps it: slices that end once the budget is spent; the time of the
// longest slice of the run.
void BM_DayOptimalLongestSlice(benchmark::State& state) {
  std::int64_t slices = 0;
  for (auto _ : state) {
    auto run = newRun();
    std::chrono::steady_clock::duration longest{};
    slices = 0;
    bool more = true;
    while (more) {
      ++slices;
      const auto start = std::chrono::steady_clock::now();
      do {
        more = run.step();
      } while (more && std::chrono::steady_clock::now() - start < kDayOptimalSliceBudget);
      longest = std::max(longest, std::chrono::steady_clock::now() - start);
    }
    benchmark::DoNotOptimize(run.result());
    state.SetIterationTime(secondsOf(longest));
  }
  state.counters["slices"] = static_cast<double>(slices);
}
BENCHMARK(BM_DayOptimalLongestSlice)->UseManualTime()->Unit(benchmark::kMillisecond)->Repetitions(3)
    ->ReportAggregatesOnly(true);

}  // namespace
