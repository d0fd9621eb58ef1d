/*
 * Turns timed heading, accelerometer, gyro and speed readings into longitudinal and lateral
 * acceleration while learning how the device sits in the vehicle. Samples first update short
 * histories that yield a heading rate and a speed trend; these GPS rates are the reference against
 * which gyro sign, axis direction and cornering leak are fitted. Standing samples teach the zero
 * offset, and until one is held no accelerometer value enters the driving steps. What is learned
 * carries over from call to call, so samples must come in time order.
 */
#include "core/features/gps/domain/vehicle_motion_estimator.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quorvane::gps {
namespace vehicle_motion_estimator {

std::optional<double> finite(std::optional<double> value) {
  if (value && std::isfinite(*value)) return value;
  return std::nullopt;
}

constexpr double kStandstillKph = 1.5;
constexpr double kStationaryRunTolerance = 0.6;
constexpr int kStationaryRunMinimum = 12;
constexpr double kYawSignMinimumKph = 20;
constexpr double kYawSignMinimumRate = 4;
constexpr int kYawSignSamples = 25;
constexpr double kLateralFromHeadingMinimumKph = 5;
constexpr double kAxisSignMinimumTrend = 1.5;
constexpr double kAxisSignMaximumLateral = 1.0;
constexpr int kAxisSignSamples = 50;
constexpr int kAxisSignGiveUpSamples = 200;
constexpr double kAxisSignMinimumSlope = 0.5;
constexpr double kLeakMinimumLateral = 2.0;
constexpr double kLeakMaximumTrend = 1.0;
constexpr int kLeakSamples = 250;
constexpr double kLeakMinimumLateralSquares = 3000;
// A leak within this bound keeps the cosine in correctedLongitudinal at 0.6 or more, since sqrt(1
// − 0.8²) = 0.6, so the scaling there enlarges a value by at most about 1.67.
constexpr double kLeakMaximum = 0.8;
constexpr int kLeakGiveUpSamples = 800;

}  // namespace vehicle_motion_estimator

namespace motion_steps = vehicle_motion_estimator;

// fmod keeps the sign of its input, so negative remainders are lifted by 360 before folding: a
// turn from 359° to 1° gives −358, then 2, not a jump of almost a full circle.
double VehicleMotionEstimator::wrapDegrees(double degrees) {
  double wrapped = std::fmod(degrees, 360.0);
  if (wrapped < 0) wrapped += 360.0;
  if (wrapped >= 360.0) wrapped -= 360.0;
  return wrapped > 180.0 ? wrapped - 360.0 : wrapped;
}

std::int64_t VehicleMotionEstimator::push(History& history, std::int64_t timestampMs, double value,
                                          std::int64_t windowMs) {
  if (!history.empty()) {
    const std::int64_t step = timestampMs - history.back().timestampMs;
    // A backward step or a gap above 1,000 ms restarts the history, so no rate or mean bridges a
    // break; the span is then 0 and the callers report nothing until 200 ms are covered again.
    if (step < 0 || step > kMaximumGapMs) history.clear();
  }
  history.push_back({timestampMs, value});
  while (timestampMs - history.front().timestampMs > windowMs) history.pop_front();
  return timestampMs - history.front().timestampMs;
}

std::optional<double> VehicleMotionEstimator::updateHeadingRate(std::optional<double> heading,
                                                                std::int64_t timestampMs) {
  if (!heading) {
    headingHistory_.clear();
    return std::nullopt;
  }
  const std::int64_t span = push(headingHistory_, timestampMs, *heading, kHeadingWindowMs);
  if (span < kHeadingMinimumSpanMs) return std::nullopt;
  return wrapDegrees(*heading - headingHistory_.front().value) / (static_cast<double>(span) / 1000.0);
}

std::optional<double> VehicleMotionEstimator::updateSpeedTrend(std::optional<double> speedKph,
                                                               std::int64_t timestampMs) {
  if (!speedKph) {
    speedHistory_.clear();
    return std::nullopt;
  }
  const double speed = *speedKph / 3.6;
  const std::int64_t span = push(speedHistory_, timestampMs, speed, kAccelerationWindowMs);
  if (span < kAccelerationMinimumSpanMs) return std::nullopt;
  return (speed - speedHistory_.front().value) / (static_cast<double>(span) / 1000.0);
}

std::optional<double> VehicleMotionEstimator::windowedMean(History& window, std::int64_t timestampMs,
                                                           std::optional<double> value) {
  if (!value) {
    window.clear();
    return std::nullopt;
  }
  const std::int64_t span = push(window, timestampMs, *value, kAccelerationWindowMs);
  if (span < kAccelerationMinimumSpanMs) return std::nullopt;
  double sum = 0;
  for (const Entry& entry : window) sum += entry.value;
  return sum / static_cast<double>(window.size());
}

void VehicleMotionEstimator::updateYawSignCalibration(std::optional<double> headingRate, std::optional<double> gyroZ,
                                                      std::optional<double> speedKph) {
  if (yawSign_ != 0 || !headingRate || !gyroZ || !speedKph) return;
  if (std::abs(*speedKph) < motion_steps::kYawSignMinimumKph ||
      std::abs(*headingRate) < motion_steps::kYawSignMinimumRate ||
      std::abs(*gyroZ) < motion_steps::kYawSignMinimumRate) {
    return;
  }
  // Equal signs add to the sum and opposite signs subtract, so strong turns weigh more than faint
  // ones: 25 samples of 10 and −10 °/s sum to −2,500 and fix the sign at −1. Once set, it is not
  // revisited.
  yawSignSum_ += *headingRate * *gyroZ;
  ++yawSignSamples_;
  if (yawSignSamples_ >= motion_steps::kYawSignSamples && yawSignSum_ != 0) yawSign_ = yawSignSum_ > 0 ? 1 : -1;
}

void VehicleMotionEstimator::accumulateCalibration(double reading) {
  // A reading more than 0.6 from the running mean starts a new run with itself, as 0.9 does
  // against a mean of 0.2. The offset already learned stays in force until the new run reaches 12
  // readings, then follows its mean.
  if (stationaryRunCount_ > 0 &&
      std::abs(reading - stationaryRunSum_ / stationaryRunCount_) > motion_steps::kStationaryRunTolerance) {
    stationaryRunSum_ = 0;
    stationaryRunCount_ = 0;
  }
  stationaryRunSum_ += reading;
  ++stationaryRunCount_;
  if (stationaryRunCount_ >= motion_steps::kStationaryRunMinimum) {
    stationaryOffset_ = stationaryRunSum_ / stationaryRunCount_;
  }
}

std::optional<double> VehicleMotionEstimator::lateralMetresPerSecondSquared(std::optional<double> headingRate,
                                                                            std::optional<double> gyroZ,
                                                                            std::optional<double> speedKph) const {
  if (!speedKph) return std::nullopt;
  // The speed is taken without its sign, so the direction comes from the yaw rate alone. At 72
  // km/h and 10 °/s the result is 20 × 0.1745, about 3.5 m/s².
  const double speed = std::abs(*speedKph) / 3.6;
  constexpr double kRadiansPerDegree = std::numbers::pi / 180.0;
  if (yawSign_ != 0 && gyroZ) return speed * *gyroZ * yawSign_ * kRadiansPerDegree;
  if (headingRate && std::abs(*speedKph) >= motion_steps::kLateralFromHeadingMinimumKph) {
    return speed * *headingRate * kRadiansPerDegree;
  }
  return std::nullopt;
}

void VehicleMotionEstimator::updateAxisLeakCalibration(std::optional<double> lateralMean,
                                                       std::optional<double> speedTrend,
                                                       std::optional<double> longitudinalMean) {
  if (!longitudinalMean || distrusted_) return;
  if (axisSign_ == 0 && speedTrend && std::abs(*speedTrend) >= motion_steps::kAxisSignMinimumTrend &&
      (!lateralMean || std::abs(*lateralMean) <= motion_steps::kAxisSignMaximumLateral)) {
    axisSignProductSum_ += *longitudinalMean * *speedTrend;
    axisSignTrendSquareSum_ += *speedTrend * *speedTrend;
    ++axisSignSamples_;
    if (axisSignSamples_ >= motion_steps::kAxisSignSamples && axisSignTrendSquareSum_ > 0) {
      // Least-squares slope through the origin of accelerometer mean against speed trend: a steady
      // mean of −1.8 at a trend of 2 gives −0.9, so the sign becomes −1. A slope below 0.5 in size
      // shows too little agreement; if that still holds at 200 samples, the accelerometer is given
      // up for good.
      const double slope = axisSignProductSum_ / axisSignTrendSquareSum_;
      if (std::abs(slope) >= motion_steps::kAxisSignMinimumSlope) {
        axisSign_ = slope > 0 ? 1 : -1;
      } else if (axisSignSamples_ >= motion_steps::kAxisSignGiveUpSamples) {
        distrusted_ = true;
      }
    }
  }
  // Cornering at nearly steady speed isolates the leak, because little of the reading can then
  // come from speeding up or braking.
  if (!lateralMean || std::abs(*lateralMean) < motion_steps::kLeakMinimumLateral || !speedTrend ||
      std::abs(*speedTrend) > motion_steps::kLeakMaximumTrend) {
    return;
  }
  leakProductSum_ += *longitudinalMean * *lateralMean;
  leakLateralSquareSum_ += *lateralMean * *lateralMean;
  ++leakSamples_;
  // Both limits must be met: 250 samples at 2 m/s² give a square sum of only 1,000, while 250 at 4
  // m/s² give 4,000 and pass.
  if (leakSamples_ < motion_steps::kLeakSamples ||
      leakLateralSquareSum_ < motion_steps::kLeakMinimumLateralSquares) {
    return;
  }
  const double leak = leakProductSum_ / leakLateralSquareSum_;
  // Further qualifying samples keep refining an accepted leak. A fit beyond 0.8 leaves a held
  // coefficient alone, and leads to distrust only from 800 samples on and if none was accepted
  // before.
  if (std::abs(leak) <= motion_steps::kLeakMaximum) {
    leakCoefficient_ = leak;
  } else if (leakSamples_ >= motion_steps::kLeakGiveUpSamples && !leakCoefficient_) {
    distrusted_ = true;
  }
}

std::optional<double> VehicleMotionEstimator::correctedLongitudinal(std::optional<double> lateral,
                                                                    std::optional<double> longitudinal,
                                                                    std::optional<double> leakCoefficient,
                                                                    int axisSign, bool distrusted) {
  if (!longitudinal || distrusted) return std::nullopt;
  double value = *longitudinal;
  // The leak is removed first, then direction and scale are corrected: with leak 0.6, lateral 2,
  // longitudinal 2.8 and axis sign 1, 2.8 − 1.2 = 1.6, and 1.6 / 0.8 = 2.0 m/s².
  if (leakCoefficient && lateral) value -= *leakCoefficient * *lateral;
  if (axisSign == 0) return value;
  const double leak = leakCoefficient.value_or(0.0);
  const double cosine = std::sqrt(std::clamp(1.0 - leak * leak, 0.0, 1.0));
  // A leak of ±1 leaves no longitudinal share to scale back; the reading then says nothing.
  if (cosine <= 0) return std::nullopt;
  return value / (axisSign * cosine);
}

VehicleMotionAcceleration VehicleMotionEstimator::estimate(std::optional<double> headingDegrees,
                                                           std::optional<double> accelerationX,
                                                           std::optional<double> rotationRateZ,
                                                           std::optional<double> speedKph, std::int64_t timestampMs) {
  // A repeated timestamp returns the earlier answer, whatever the other inputs, so one sample is
  // not counted twice in the learning sums.
  if (lastTimestampMs_ == timestampMs && lastResult_) return *lastResult_;
  headingDegrees = motion_steps::finite(headingDegrees);
  accelerationX = motion_steps::finite(accelerationX);
  rotationRateZ = motion_steps::finite(rotationRateZ);
  speedKph = motion_steps::finite(speedKph);
  lastTimestampMs_ = timestampMs;

  const std::optional<double> headingRate = updateHeadingRate(headingDegrees, timestampMs);
  headingRate_ = headingRate;
  const std::optional<double> speedTrend = updateSpeedTrend(speedKph, timestampMs);
  updateYawSignCalibration(headingRate, rotationRateZ, speedKph);

  if (speedKph && std::abs(*speedKph) < motion_steps::kStandstillKph) {
    if (accelerationX) accumulateCalibration(*accelerationX);
    lastResult_ = VehicleMotionAcceleration{0.0, 0.0};
    return *lastResult_;
  }
  // Movement ends the run, so readings from separate stops are not averaged together; the learned
  // offset stays.
  stationaryRunSum_ = 0;
  stationaryRunCount_ = 0;

  const std::optional<double> lateral = lateralMetresPerSecondSquared(headingRate, rotationRateZ, speedKph);
  std::optional<double> longitudinal;
  if (accelerationX && stationaryOffset_) longitudinal = *accelerationX - *stationaryOffset_;
  const std::optional<double> longitudinalMean = windowedMean(longitudinalWindow_, timestampMs, longitudinal);
  const std::optional<double> lateralMean = windowedMean(lateralWindow_, timestampMs, lateral);
  // Runs before the correction, so what this sample teaches applies to it at once. The fit uses
  // window means, the correction below the momentary values.
  updateAxisLeakCalibration(lateralMean, speedTrend, longitudinalMean);

  const std::optional<double> corrected =
      correctedLongitudinal(lateral, longitudinal, leakCoefficient_, axisSign_, distrusted_);
  lastResult_ = VehicleMotionAcceleration{corrected ? corrected : speedTrend, lateral};
  return *lastResult_;
}

}  // namespace quorvane::gps
