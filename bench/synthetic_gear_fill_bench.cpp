// The synthetic gear fill of one hour of 20 Hz OBD rows (72,000) whose stored ladder lacks first gear: the
// learning pass moves the ladder, a second pass estimates again, and the table gets a new gear column.
// Goal: under 15 ms.
#include <benchmark/benchmark.h>

#include "core/features/session/domain/synthetic_gear_fill.h"
#include "tests/support/obd_gear_drive.cpp"

namespace {

using namespace quorvane;

void BM_FillOfAnHourWhoseLadderMoves(benchmark::State& state) {
  const auto rows = testing::obdRowsOf(testing::generateObdGearDrive());
  SessionRecordingSummary summary;
  summary.forwardGearCount = 6;
  summary.carMaxRpm = 7500;
  summary.syntheticGearProfile = SyntheticGearProfile({{1, 85}, {2, 62}, {3, 49}, {4, 40}, {5, 33}},
                                                      {{1, 10}, {2, 10}, {3, 10}, {4, 10}, {5, 10}},
                                                      {{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}});
  for (auto _ : state) {
    auto filled = session::fillMissingSyntheticGears(rows, summary);
    benchmark::DoNotOptimize(filled);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(rows->size()));
}
BENCHMARK(BM_FillOfAnHourWhoseLadderMoves)->Unit(benchmark::kMillisecond);

}  // namespace
