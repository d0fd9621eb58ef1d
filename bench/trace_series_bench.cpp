// The chart series of one hour on the synthetic circuit: 25 Hz GPS (90,000 rows), 20 Hz OBD without a
// brake sensor (so the brake comes from the GPS estimate) and eight CAN channels at 10 Hz; and the
// reduction a lap chart asks for every repaint.

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/features/gps/domain/session_gps_brake_estimate.h"
#include "core/features/samples/domain/heart_rate_sample_table_builder.h"
#include "core/features/samples/domain/obd_sample_table_builder.h"
#include "core/features/session/domain/telemetry_trace_bundle.h"
#include "tests/support/synthetic_motion.cpp"
#include "tests/support/synthetic_track.cpp"

namespace {

using namespace quorvane;

// Other work on a shared machine only ever slows a run down, so the fastest
// repetition is the fairest figure.
double fastestRun(const std::vector<double>& runs) { return *std::min_element(runs.begin(), runs.end()); }

// 3,600 s at 25 rows a second. It is an upper bound: a shorter generated drive yields fewer rows.
constexpr std::size_t kHourGpsRows = 90'000;
constexpr std::int64_t kHourMs = 3'600'000;

struct HourSession {
  samples::GpsSampleListPtr gps;
  samples::TelemetrySampleListPtr obd;
  samples::HeartRateSampleListPtr heartRate;
  session::SessionCanBusChannelData can;
  gps::SmoothedBrakeEstimateSeries brake;
};

// The static is filled by the first call and shared by later ones. Callers fetch it before their
// timing loop, so generating the drive stays out of the measured time.
const HourSession& hourSession() {
  static const HourSession session = [] {
    HourSession s;
    testing::SyntheticMotionOptions options;
    options.session.laps.assign(50, {});
    const auto motion = testing::generateSyntheticMotion(options);
    s.gps = motion.table->slice(0, std::min(kHourGpsRows, motion.table->rowCount()))->rows();

    // The argument comes to 72,001, one more than the 72,000 rows added, since t ends at
    // 3,599,950.
    samples::ObdSampleTableBuilder obd(static_cast<std::size_t>(kHourMs / 50 + 1));
    for (std::int64_t t = 0; t < kHourMs; t += 50) {
      const double phase = static_cast<double>(t) / 9000.0;
      // One phase drives speed, rpm, throttle and load, so they rise and fall together, about
      // every 56.5 s (2π × 9,000 ms). At t = 0 the sine is 0, giving 120, 5000, 50 and 50.
      obd.add({.elapsedMs = t,
               .speedKph = static_cast<std::int64_t>(120 + 60 * std::sin(phase)),
               .rpm = static_cast<std::int64_t>(5000 + 2000 * std::sin(phase)),
               .throttlePositionPercent = 50 + 45 * std::sin(phase),
               .coolantTemperatureCelsius = 92,
               .engineLoadPercent = 50 + 45 * std::sin(phase),
               .tyrePressureFlKpa = 210.0,
               .tyreTemperatureFlCelsius = 80.0});
    }
    s.obd = obd.build()->rows();

    samples::HeartRateSampleTableBuilder heartRate;
    for (std::int64_t t = 0; t < kHourMs; t += 1000) heartRate.add({.elapsedMs = t, .heartRateBpm = 150});
    s.heartRate = heartRate.build()->rows();

    // Each channel gets 36,000 points, 288,000 in all. Times and values are parallel lists under
    // the same key, so both must grow together.
    for (int c = 0; c < 8; ++c) {
      const std::string name = "can_channel_" + std::to_string(c);
      s.can.channelKeys.push_back(name);
      auto& times = s.can.elapsedMsByKey[name];
      auto& values = s.can.valuesByKey[name];
      for (std::int64_t t = 0; t < kHourMs; t += 100) {
        times.push_back(t);
        values.push_back(std::sin(static_cast<double>(t + c) / 1000.0));
      }
    }
    // Needs s.gps filled first. Estimating here keeps that cost out of the bundle timing.
    s.brake = gps::deriveSessionGpsBrakeEstimate(CoastProfile::empty(), s.gps, VehicleType::car).series();
    return s;
  }();
  return session;
}

void BM_TraceBundleOneHour(benchmark::State& state) {
  const auto& s = hourSession();
  std::size_t points = 0;
  for (auto _ : state) {
    auto bundle = TelemetryTraceBundle::build(s.can, CoastProfile::empty(), s.brake, s.gps, s.heartRate, s.obd,
                                              VehicleType::car);
    // Restarted for each bundle, so after the loop it holds the points of one bundle, not the sum
    // over iterations.
    points = 0;
    for (const auto& series : bundle.series()) points += series.points().size();
    benchmark::DoNotOptimize(bundle);
  }
  state.counters["points"] = static_cast<double>(points);
  // What a point costs: the heap the finished bundle keeps, over its points.
  const auto heapInUse = [] {
    // uordblks covers blocks in use within malloc's arenas and hblkhd those mapped separately, as
    // large arrays often are; leaving out either would undercount.
    const auto info = mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd);
  };
  // Read once the loop's bundles are destroyed. The next bundle must stay alive until the second
  // reading, so that the difference is what it holds: 32 MB more over 2 million points would
  // report 16.
  const double before = heapInUse();
  const auto kept = TelemetryTraceBundle::build(s.can, CoastProfile::empty(), s.brake, s.gps, s.heartRate, s.obd,
                                                VehicleType::car);
  state.counters["bytesPerPoint"] = (heapInUse() - before) / static_cast<double>(points);
}
BENCHMARK(BM_TraceBundleOneHour)->Unit(benchmark::kMillisecond)->Repetitions(5)->ComputeStatistics("min", fastestRun);

void BM_Downsample90kTo1024(benchmark::State& state) {
  TracePointsBuilder builder(90'000);
  // The last point lies at 89,999 × 40 = 3,599,960 ms, inside the window of 0 to 3,600,000
  // requested below, so the reduction covers the whole series.
  for (int i = 0; i < 90'000; ++i) builder.add(i * 40, std::sin(i / 200.0) * 100);
  const auto points = builder.build();
  const auto strategy = static_cast<TraceDownsampleStrategy>(state.range(0));
  for (auto _ : state) {
    auto reduced = downsampleTracePoints(points, 0, 90'000 * 40, strategy, 1024);
    benchmark::DoNotOptimize(reduced);
  }
}
// Arguments are plain integers, so each strategy is cast here and cast back from state.range(0).
BENCHMARK(BM_Downsample90kTo1024)
    ->Arg(static_cast<int>(TraceDownsampleStrategy::preserveExtrema))
    ->Arg(static_cast<int>(TraceDownsampleStrategy::average))
    ->Unit(benchmark::kMicrosecond);

}  // namespace
