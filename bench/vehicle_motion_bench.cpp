// The GPS-only brake estimate and the gyro slip angle over one hour of 25 Hz rows
// (90,000) of a car with a mis-mounted phone on the synthetic circuit, read from a
// table. Each row list is new to the caches, as after loading a session.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "core/features/gps/domain/session_gps_brake_estimate.h"
#include "core/features/gps/domain/session_slip_angle.h"
#include "tests/support/synthetic_motion.cpp"
#include "tests/support/synthetic_track.cpp"

namespace {

using namespace quorvane;

// Other work on a shared machine only ever slows a run down, so the fastest
// repetition is the fairest figure.
double fastest(const std::vector<double>& runs) { return *std::min_element(runs.begin(), runs.end()); }

constexpr std::size_t kHourRows = 90'000;

const samples::GpsSampleTable& oneHourAt25Hz() {
  static const samples::GpsSampleTable::Ptr table = [] {
    testing::SyntheticMotionOptions options;
    options.session.laps.assign(50, {});
    const testing::SyntheticMotion motion = testing::generateSyntheticMotion(options);
    return motion.table->slice(0, std::min(kHourRows, motion.table->rowCount()));
  }();
  return *table;
}

samples::GpsSampleListPtr freshRows() { return samples::GpsSampleTable::make(oneHourAt25Hz().parts())->rows(); }

void BM_GpsBrakeEstimateOneHour(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    const auto rows = freshRows();
    state.ResumeTiming();
    auto estimate = gps::deriveSessionGpsBrakeEstimate(CoastProfile::empty(), rows, VehicleType::car);
    benchmark::DoNotOptimize(estimate);
  }
  state.counters["rows"] = static_cast<double>(oneHourAt25Hz().rowCount());
}
BENCHMARK(BM_GpsBrakeEstimateOneHour)->Unit(benchmark::kMillisecond)->Repetitions(5)->ComputeStatistics("min", fastest);

void BM_SlipAngleOneHour(benchmark::State& state) {
  bool resolved = false;
  for (auto _ : state) {
    state.PauseTiming();
    const auto rows = freshRows();
    state.ResumeTiming();
    auto slip = gps::SessionSlipAngle::resolve(rows);
    resolved = slip.has_value();
    benchmark::DoNotOptimize(slip);
  }
  state.counters["rows"] = static_cast<double>(oneHourAt25Hz().rowCount());
  state.counters["resolved"] = resolved ? 1 : 0;
}
BENCHMARK(BM_SlipAngleOneHour)->Unit(benchmark::kMillisecond)->Repetitions(5)->ComputeStatistics("min", fastest);

}  // namespace
