/*
 * Turns a longitudinal acceleration into a raw brake percentage, then blends it with the previous
 * output through a first-order low-pass filter. The cleaned inputs and the output of the last call
 * are kept, so a repeated sample is not filtered twice. Calls should follow sample order, because
 * the time between them sets the filter's weight.
 */
#include "core/features/live/domain/brake_pressure_estimator.h"

#include <algorithm>
#include <cmath>

namespace quorvane::live {

namespace {

constexpr double kStandardGravity = 9.80665;
constexpr double kStandstillBelowKph = 5;
constexpr double kRiseTimeConstantSeconds = 0.09;
constexpr double kFallTimeConstantSeconds = 0.16;
constexpr double kShortestStepSeconds = 0.05;
constexpr double kLongestStepSeconds = 0.5;

std::optional<double> finiteOrNone(std::optional<double> value) {
  if (value && std::isfinite(*value)) return value;
  return std::nullopt;
}

}  // namespace

std::optional<double> BrakePressureEstimator::rawPercent(std::optional<double> accelerationMetresPerSecondSquared,
                                                         std::optional<double> deadbandG,
                                                         std::optional<double> speedKph,
                                                         const BrakeEstimatorTuning& tuning) {
  const auto acceleration = finiteOrNone(accelerationMetresPerSecondSquared);
  if (!acceleration) return std::nullopt;
  const auto speed = finiteOrNone(speedKph);
  // An unknown speed does not count as standstill; the estimate then rests on acceleration alone.
  if (speed && *speed < kStandstillBelowKph) return 0.0;
  const double deadband = finiteOrNone(deadbandG).value_or(tuning.defaultDeadbandG);
  // With the car tuning, −5 m/s² is about 0.51 g; less the 0.1 g deadband that leaves 0.41, which
  // is 0.48 of full scale and, raised to 1.3, about 39 %.
  const double excess = -*acceleration / kStandardGravity - deadband;
  if (excess <= 0) return 0.0;
  const double r = std::clamp(excess / tuning.fullScaleDecelerationG, 0.0, 1.0);
  if (r >= 1) return 100.0;
  return 100.0 * std::pow(r, tuning.responseExponent);
}

std::optional<double> BrakePressureEstimator::estimate(std::optional<double> accelerationMetresPerSecondSquared,
                                                       const DateTime& time, std::optional<double> deadbandG,
                                                       std::optional<double> speedKph) {
  // Cleaning comes before the comparison below: a NaN never equals itself, so a repeated sample
  // holding one would otherwise look new.
  const auto acceleration = finiteOrNone(accelerationMetresPerSecondSquared);
  const auto deadband = finiteOrNone(deadbandG);
  const auto speed = finiteOrNone(speedKph);
  const auto raw = rawPercent(acceleration, deadband, speed, tuning_);
  if (!raw) {
    reset();
    return std::nullopt;
  }
  if (lastTime_ && *lastTime_ == time && lastAcceleration_ == acceleration && lastSpeed_ == speed &&
      lastDeadband_ == deadband) {
    return lastOutput_ ? *lastOutput_ : *raw;
  }
  double output = *raw;
  if (lastOutput_) {
    double dt = kShortestStepSeconds;
    if (lastTime_) {
      const double seconds = static_cast<double>(time.microsecondsSince(*lastTime_)) / 1e6;
      // A time that stands still or runs backwards keeps the shortest step, so the weight stays
      // positive.
      if (seconds > 0) dt = std::clamp(seconds, kShortestStepSeconds, kLongestStepSeconds);
    }
    const double timeConstant = *raw > *lastOutput_ ? kRiseTimeConstantSeconds : kFallTimeConstantSeconds;
    // The weight dt / (timeConstant + dt) stays below 1, so the output cannot overshoot. From 0
    // towards 100 after 0.1 s it gives 0.1 / 0.19, about 53; from 100 towards 0 it falls by 0.1 /
    // 0.26, to about 62.
    output = *lastOutput_ + (*raw - *lastOutput_) * dt / (timeConstant + dt);
  }
  lastTime_ = time;
  lastAcceleration_ = acceleration;
  lastSpeed_ = speed;
  lastDeadband_ = deadband;
  lastOutput_ = output;
  return output;
}

void BrakePressureEstimator::reset() {
  lastTime_.reset();
  lastAcceleration_.reset();
  lastSpeed_.reset();
  lastDeadband_.reset();
  lastOutput_.reset();
}

}  // namespace quorvane::live
