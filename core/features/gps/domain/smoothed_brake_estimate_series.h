#pragma once

// A brake percent over time for sessions without a brake sensor, estimated from
// each sample's longitudinal deceleration beyond the car's coasting deceleration.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "core/features/live/domain/brake_estimator_tuning.h"
#include "core/features/live/domain/brake_pressure_estimator.h"
#include "core/features/samples/domain/sample_double_column.h"
#include "core/features/samples/domain/sample_double_column_builder.h"
#include "core/features/samples/domain/sample_int_column.h"
#include "core/features/samples/domain/sample_int_column_builder.h"
#include "core/platform/time/date_time.h"

namespace quorvane::gps {

class SmoothedBrakeEstimateSeries {
 public:
  // No samples.
  SmoothedBrakeEstimateSeries();
  // timeColumn null counts as empty; percentColumn null when no sample has a percent.
  SmoothedBrakeEstimateSeries(samples::SampleIntColumn::Ptr timeColumn, samples::SampleDoubleColumn::Ptr percentColumn);

  // Runs one brake estimator over `count` samples in order. Sample i has time
  // timeMs(i), longitudinal acceleration accelerationOf(i) (m/s²), speed speedOf(i)
  // (km/h) and the coasting deadband deadbandFor(speed) (g).
  template <typename TimeFn, typename AccelerationFn, typename SpeedFn, typename DeadbandFn>
  static SmoothedBrakeEstimateSeries fromSamples(std::size_t count, TimeFn timeMs, AccelerationFn accelerationOf,
                                                 SpeedFn speedOf, DeadbandFn deadbandFor,
                                                 const live::BrakeEstimatorTuning& tuning) {
    live::BrakePressureEstimator estimator(tuning);
    const std::size_t capacity = count < 16 ? 16 : count;
    samples::SampleIntColumnBuilder times(capacity);
    samples::SampleDoubleColumnBuilder percents(capacity);
    for (std::size_t i = 0; i < count; ++i) {
      const std::int64_t t = timeMs(i);
      const std::optional<double> speed = speedOf(i);
      times.add(t);
      const std::optional<double> percent = estimator.estimate(
          accelerationOf(i), DateTime::fromEpochMilliseconds(t, true), deadbandFor(speed), speed);
      percents.add(percent);
    }
    return SmoothedBrakeEstimateSeries(times.build(), percents.build());
  }

  std::size_t count() const { return timeColumn_->rowCount(); }
  const samples::SampleIntColumn::Ptr& timeColumn() const { return timeColumn_; }
  const samples::SampleDoubleColumn::Ptr& percentColumn() const { return percentColumn_; }

  // The percent of the last sample at or before `time` (whole ms, fraction
  // dropped); the first sample's before the series starts; none without samples.
  std::optional<double> percentAt(std::chrono::microseconds time) const;

  // Samples start … end − 1; std::out_of_range unless 0 ≤ start ≤ end ≤ count.
  SmoothedBrakeEstimateSeries slice(std::size_t start, std::size_t end) const;

 private:
  samples::SampleIntColumn::Ptr timeColumn_;
  samples::SampleDoubleColumn::Ptr percentColumn_;
};

}  // namespace quorvane::gps
