#pragma once

// Steps a day optimal lap run on the main loop in short slices, handing the loop back with a
// zero-delay timer between them so input and painting go on while a day is analysed.

#include <QCoro/QCoroTask>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "core/features/lap_timing/domain/day_optimal_lap_analysis.h"

namespace quorvane::lap_timing {

inline constexpr std::chrono::microseconds kDayOptimalSliceBudget{6000};

struct DayOptimalRunOutcome {
  std::optional<DayOptimalLapAnalysis> result;  // none when cancelled
  int slices = 0;
};

using MicrosecondClock = std::function<std::chrono::microseconds()>;

// The steady clock of the process.
MicrosecondClock steadyMicrosecondClock();

// The cancel flag is read between slices; once set, the run is dropped without a result.
QCoro::Task<DayOptimalRunOutcome> runDayOptimalAnalysis(DayOptimalLapAnalysisRun run, MicrosecondClock clock,
                                                        std::shared_ptr<const std::atomic<bool>> cancelled,
                                                        std::chrono::microseconds sliceBudget = kDayOptimalSliceBudget);
// The same with a question asked between slices.
QCoro::Task<DayOptimalRunOutcome> runDayOptimalAnalysis(DayOptimalLapAnalysisRun run, MicrosecondClock clock,
                                                        std::function<bool()> isCancelled,
                                                        std::chrono::microseconds sliceBudget = kDayOptimalSliceBudget);

}  // namespace quorvane::lap_timing
