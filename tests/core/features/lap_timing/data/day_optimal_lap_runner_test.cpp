/*
 * Runs the day's optimal lap analysis in slices on a scripted clock and checks how many slices it
 * takes, both to the end and when cancelled. The clock makes the count depend on the steps of work
 * alone, not on the speed of the machine.
 */
#include "core/features/lap_timing/data/day_optimal_lap_runner.h"

#include <gtest/gtest.h>

#include "core/features/lap_timing/domain/lap_timing_processor.h"
#include "tests/support/main_loop.h"
#include "tests/support/synthetic_track.h"

namespace quorvane::lap_timing {
namespace {

using namespace std::chrono_literals;

DayOptimalLapAnalysisRun twoLapRun() {
  const auto track = testing::SyntheticTrack::circuit();
  testing::SyntheticSessionOptions options;
  options.rateHz = 10;
  options.laps = {1.0, 0.99};
  const auto session = testing::generateSyntheticSession(track, options);
  DayOptimalSessionInput input;
  input.sessionKey = "a";
  input.gpsSamples = session.rows();
  input.laps = recomputeRecordedLaps(session.rows(), track.startFinishLine(), 0us);
  return DayOptimalLapAnalyzer::shared().analysisRun("print", track.sectorLines(), {input});
}

// Each reading moves the clock past a whole slice, so every slice takes one step.
MicrosecondClock slowClock() {
  // The time is held by shared pointer, so copies of this clock go on advancing one common time.
  auto now = std::make_shared<std::chrono::microseconds>(0);
  return [now] { return *now += 7000us; };
}

TEST(DayOptimalLapRunner, StepsInSlicesUntilTheResult) {
  auto flag = std::make_shared<std::atomic<bool>>(false);
  const auto outcome = testing::await(runDayOptimalAnalysis(twoLapRun(), slowClock(), flag));
  ASSERT_TRUE(outcome.result);
  EXPECT_TRUE(outcome.result->analysis.available);
  EXPECT_EQ(outcome.slices, 1 + 2 + 1);  // one session, two laps, the assembly
}

TEST(DayOptimalLapRunner, ACancelBetweenSlicesDropsTheRun) {
  auto flag = std::make_shared<std::atomic<bool>>(true);
  const auto outcome = testing::await(runDayOptimalAnalysis(twoLapRun(), slowClock(), flag));
  EXPECT_FALSE(outcome.result);
  // The flag is set before the run starts, yet one slice is counted: cancelling takes effect after
  // a slice, not before the first.
  EXPECT_EQ(outcome.slices, 1);
}

}  // namespace
}  // namespace quorvane::lap_timing
