/*
 * Drives a day analysis to its end as a coroutine: it works in slices and waits on a zero-length
 * timer between them, which returns control to the event loop. The flag overload wraps its flag as
 * a question and forwards to the other, which owns the run and counts the slices.
 */
#include "core/features/lap_timing/data/day_optimal_lap_runner.h"

#include <QCoro/QCoroTimer>

namespace quorvane::lap_timing {

MicrosecondClock steadyMicrosecondClock() {
  return [] {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch());
  };
}

QCoro::Task<DayOptimalRunOutcome> runDayOptimalAnalysis(DayOptimalLapAnalysisRun run, MicrosecondClock clock,
                                                        std::shared_ptr<const std::atomic<bool>> cancelled,
                                                        std::chrono::microseconds sliceBudget) {
  // A null flag counts as never cancelled.
  std::function<bool()> isCancelled = [cancelled] { return cancelled && cancelled->load(); };
  return runDayOptimalAnalysis(std::move(run), std::move(clock), std::move(isCancelled), sliceBudget);
}

QCoro::Task<DayOptimalRunOutcome> runDayOptimalAnalysis(DayOptimalLapAnalysisRun run, MicrosecondClock clock,
                                                        std::function<bool()> isCancelled,
                                                        std::chrono::microseconds sliceBudget) {
  DayOptimalRunOutcome outcome;
  while (true) {
    ++outcome.slices;
    if (!stepDayOptimalSlice(run, clock, sliceBudget)) break;
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    // Asked only after a wait, so the first slice always runs, and a run that ends within a slice
    // still delivers its result.
    if (isCancelled && isCancelled()) co_return outcome;
  }
  outcome.result = run.result();
  co_return outcome;
}

}  // namespace quorvane::lap_timing
