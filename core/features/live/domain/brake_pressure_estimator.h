#pragma once

// A brake percentage for cars without a brake sensor: the longitudinal
// deceleration beyond the car's coasting deceleration, shaped by a power curve
// and smoothed with a faster rise than fall. One estimator serves one pass over
// one sample sequence; it keeps only its smoothing state.

#include <optional>

#include "core/features/live/domain/brake_estimator_tuning.h"
#include "core/platform/time/date_time.h"

namespace quorvane::live {

class BrakePressureEstimator {
 public:
  explicit BrakePressureEstimator(BrakeEstimatorTuning tuning) : tuning_(std::move(tuning)) {}

  // The smoothed brake percent at `time`; none (and a reset) without a usable
  // acceleration. Acceleration in m/s² (negative when slowing), deadband in g,
  // speed in km/h; non-finite values count as absent.
  std::optional<double> estimate(std::optional<double> accelerationMetresPerSecondSquared, const DateTime& time,
                                 std::optional<double> deadbandG, std::optional<double> speedKph);
  void reset();

  // The unsmoothed percent: 0 below 5 km/h, none without acceleration.
  static std::optional<double> rawPercent(std::optional<double> accelerationMetresPerSecondSquared,
                                          std::optional<double> deadbandG, std::optional<double> speedKph,
                                          const BrakeEstimatorTuning& tuning);

  const BrakeEstimatorTuning& tuning() const { return tuning_; }

 private:
  BrakeEstimatorTuning tuning_;
  std::optional<DateTime> lastTime_;
  std::optional<double> lastAcceleration_;
  std::optional<double> lastSpeed_;
  std::optional<double> lastDeadband_;
  std::optional<double> lastOutput_;
};

}  // namespace quorvane::live
