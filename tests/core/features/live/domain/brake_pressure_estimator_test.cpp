#include "core/features/live/domain/brake_pressure_estimator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quorvane::live {
namespace {

const auto& car = BrakeEstimatorTuning::car();

TEST(BrakePressureEstimator, RawPercentFollowsTheDecelerationBeyondTheDeadband) {
  EXPECT_EQ(BrakePressureEstimator::rawPercent(-20, std::nullopt, 4.9, car), 0.0);
  // 0.95 g of deceleration is 0.85 g beyond the deadband: full scale (to the rounding of 9.3163).
  EXPECT_NEAR(*BrakePressureEstimator::rawPercent(-9.3163, std::nullopt, 100, car), 100, 1e-3);
  EXPECT_NEAR(*BrakePressureEstimator::rawPercent(-5.1485, std::nullopt, std::nullopt, car),
              100 * std::pow(0.5, 1.3), 1e-3);
  EXPECT_EQ(BrakePressureEstimator::rawPercent(-0.5, std::nullopt, 100, car), 0.0);  // inside the deadband
  EXPECT_EQ(BrakePressureEstimator::rawPercent(-30, 0.2, 100, car), 100.0);
  // The kart reaches full scale sooner.
  EXPECT_NEAR(*BrakePressureEstimator::rawPercent(-0.41 * 9.80665, std::nullopt, 60, BrakeEstimatorTuning::kart()),
              100, 1e-9);
  EXPECT_FALSE(BrakePressureEstimator::rawPercent(std::nullopt, std::nullopt, 100, car));
  EXPECT_FALSE(BrakePressureEstimator::rawPercent(std::numeric_limits<double>::quiet_NaN(), std::nullopt, 100, car));
  // A NaN speed is no speed: the deceleration still counts.
  EXPECT_NEAR(*BrakePressureEstimator::rawPercent(-9.3163, std::nullopt, std::numeric_limits<double>::quiet_NaN(), car),
              100, 1e-3);
}

TEST(BrakePressureEstimator, SmoothsRiseAndFallWithBoundedSteps) {
  const DateTime start = DateTime::utc(2024, 6, 1, 10);
  const double hard = -12;  // beyond full scale: raw 100
  BrakePressureEstimator estimator(car);
  EXPECT_EQ(estimator.estimate(0, start, std::nullopt, 100), 0.0);
  // Rising over 0.1 s: 0 + 100 × 0.1 / (0.09 + 0.1).
  const auto rising = estimator.estimate(hard, start.plusMilliseconds(100), std::nullopt, 100);
  EXPECT_NEAR(*rising, 100 * 0.1 / 0.19, 1e-9);
  // The identical sample again does not advance the smoothing.
  EXPECT_EQ(estimator.estimate(hard, start.plusMilliseconds(100), std::nullopt, 100), rising);
  // A gap of 2 s counts as 0.5 s; falling uses 0.16 s.
  const auto falling = estimator.estimate(0, start.plusMilliseconds(2100), std::nullopt, 100);
  EXPECT_NEAR(*falling, *rising - *rising * 0.5 / 0.66, 1e-9);
  // A step back in time counts as 0.05 s.
  const auto back = estimator.estimate(hard, start, std::nullopt, 100);
  EXPECT_NEAR(*back, *falling + (100 - *falling) * 0.05 / 0.14, 1e-9);
  // No acceleration resets: the next sample starts from its raw value.
  EXPECT_FALSE(estimator.estimate(std::nullopt, start.plusMilliseconds(2200), std::nullopt, 100));
  EXPECT_NEAR(*estimator.estimate(-5.1485, start.plusMilliseconds(2300), std::nullopt, 100),
              100 * std::pow(0.5, 1.3), 1e-3);
}

}  // namespace
}  // namespace quorvane::live
