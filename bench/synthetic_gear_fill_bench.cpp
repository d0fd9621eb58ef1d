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
  const auto summary = testing::summaryWithYoungLadder({85, 62, 49, 40, 33}, 6);
  for (auto _ : state) {
    auto filled = session::fillMissingSyntheticGears(rows, summary);
    benchmark::DoNotOptimize(filled);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(rows->size()));
}
BENCHMARK(BM_FillOfAnHourWhoseLadderMoves)->Unit(benchmark::kMillisecond);

}  // namespace
