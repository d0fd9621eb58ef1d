// The GPS load chain over one hour of 25 Hz fixes, as every stream load runs it.

#include <benchmark/benchmark.h>

#include <future>

#include "core/features/gps/domain/gps_fix_playback_timeline.h"
#include "core/features/gps/domain/gps_load_chain.h"
#include "core/features/gps/domain/gps_rows_sharing_one_instant.h"
#include "core/features/gps/domain/signal_lag_estimator.h"
#include "tests/support/synthetic_gps_stream.h"

namespace {

using quorvane::gps::GpsTimePlacementInput;

// Built on the first call and kept in a function static, so the benchmarks share one hour of rows
// and pay for generating it once. Callers fetch it before their loops, which keeps that cost out
// of the timings.
const quorvane::samples::GpsSampleTable::Ptr& oneHourAt25Hz() {
  static const auto table = [] {
    quorvane::testing::SyntheticGpsStreamOptions options;
    options.durationSeconds = 3600;
    options.repeatEvery = 10;
    options.gpsAheadOfUtcMs = 18000;
    return quorvane::testing::syntheticGpsStream(options);
  }();
  return table;
}

// Sets the accelerometer lag and the calibration and leaves the other fields, sessionStartMs among
// them, at their defaults. The whole-chain benchmarks and the delivery lag step take this same
// input, so their times stay comparable.
GpsTimePlacementInput placement() {
  quorvane::GpsTimeCalibration calibration;
  calibration.source = quorvane::GpsTimeCalibrationSource::phoneGnss;
  calibration.uncertaintyMs = 20;
  GpsTimePlacementInput input;
  input.accelerometerLagMs = 50;
  input.calibration = calibration;
  return input;
}

void BM_GpsLoadChainOneHour(benchmark::State& state) {
  const auto& table = oneHourAt25Hz();
  const GpsTimePlacementInput input = placement();
  for (auto _ : state) {
    // No measurement is passed, so finding the speed lag is part of the timed call. The result is
    // also destroyed inside the loop, so freeing it counts.
    auto result = quorvane::gps::runGpsLoadChain(table->rows(), input);
    benchmark::DoNotOptimize(result);
  }
  state.counters["rows"] = static_cast<double>(table->rowCount());
}
BENCHMARK(BM_GpsLoadChainOneHour)->Unit(benchmark::kMillisecond);

// The same on a thread of its own, as sessions load on worker threads (each with
// its own allocator arena).
void BM_GpsLoadChainOneHourOnWorkerThread(benchmark::State& state) {
  const auto& table = oneHourAt25Hz();
  const GpsTimePlacementInput input = placement();
  for (auto _ : state) {
    // std::launch::async forces a new thread; the default policy may defer the work to get() on
    // the calling thread. Starting and joining the thread are part of each iteration.
    auto done = std::async(std::launch::async, [&] {
      auto result = quorvane::gps::runGpsLoadChain(table->rows(), input);
      benchmark::DoNotOptimize(result);
    });
    // Waits for the worker, so runs do not overlap and the variables captured by reference outlive
    // their use. An exception thrown in the chain is rethrown here.
    done.get();
  }
}
BENCHMARK(BM_GpsLoadChainOneHourOnWorkerThread)->Unit(benchmark::kMillisecond);

// The same chain when the file's speed lag was measured before and is passed in.
void BM_GpsLoadChainOneHourCachedSpeedLag(benchmark::State& state) {
  const auto& table = oneHourAt25Hz();
  const GpsTimePlacementInput input = placement();
  // One full run before the loop supplies the measurement, so its cost is not counted, and the
  // value comes from the same rows and input as the timed runs.
  const auto measured = quorvane::gps::runGpsLoadChain(table->rows(), input).speedAlignment.measurement;
  for (auto _ : state) {
    auto result = quorvane::gps::runGpsLoadChain(table->rows(), input, measured);
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_GpsLoadChainOneHourCachedSpeedLag)->Unit(benchmark::kMillisecond);

// The playback timeline every view asks for, built afresh each time.
void BM_GpsFixPlaybackTimelineOneHour(benchmark::State& state) {
  const auto& table = oneHourAt25Hz();
  for (auto _ : state) {
    auto timeline = quorvane::gps::GpsFixPlaybackTimeline::build(table->rows());
    benchmark::DoNotOptimize(timeline);
  }
}
BENCHMARK(BM_GpsFixPlaybackTimelineOneHour)->Unit(benchmark::kMillisecond);

// The steps one by one, to see where the chain spends its time.
void BM_StepRepeatedInstantRepair(benchmark::State& state) {
  // Each step benchmark reads the raw table, not the output of the step before it, so the step
  // times need not add up to that of the whole chain.
  const auto& table = oneHourAt25Hz();
  for (auto _ : state) benchmark::DoNotOptimize(quorvane::gps::repairGpsRowsSharingOneInstant(table->rows()));
}
BENCHMARK(BM_StepRepeatedInstantRepair)->Unit(benchmark::kMillisecond);

void BM_StepSpeedAlignment(benchmark::State& state) {
  const auto& table = oneHourAt25Hz();
  for (auto _ : state) benchmark::DoNotOptimize(quorvane::gps::alignGpsSpeedToPosition(table->rows()));
}
BENCHMARK(BM_StepSpeedAlignment)->Unit(benchmark::kMillisecond);

void BM_StepAccelerationAlignment(benchmark::State& state) {
  const auto& table = oneHourAt25Hz();
  // The 50 repeats accelerometerLagMs from placement(); change both together, or this step is
  // timed on another lag than the chain.
  for (auto _ : state) benchmark::DoNotOptimize(quorvane::gps::alignGpsAccelerationToEpoch(table->rows(), 50));
}
BENCHMARK(BM_StepAccelerationAlignment)->Unit(benchmark::kMillisecond);

void BM_StepDeliveryLag(benchmark::State& state) {
  const auto& table = oneHourAt25Hz();
  const GpsTimePlacementInput input = placement();
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        quorvane::gps::measureGpsDeliveryLag(*table->rows(), input.calibration, input.sessionStartMs));
  }
}
BENCHMARK(BM_StepDeliveryLag)->Unit(benchmark::kMillisecond);

}  // namespace
