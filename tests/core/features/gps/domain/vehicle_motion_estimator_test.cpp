#include "core/features/gps/domain/vehicle_motion_estimator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "tests/support/synthetic_motion.h"

namespace quorvane::gps {
namespace {

using Result = std::optional<double>;

struct Call {
  std::optional<double> heading;
  std::optional<double> accelerationX;
  std::optional<double> gyroZ;
  std::optional<double> speedKph;
  std::int64_t ms;
};

Result run(VehicleMotionEstimator& estimator, const Call& call) {
  return estimator.estimate(call.heading, call.accelerationX, call.gyroZ, call.speedKph, call.ms)
      .longitudinalMetresPerSecondSquared;
}

// Standstill readings every 40 ms from `fromMs`.
void standStill(VehicleMotionEstimator& estimator, double reading, int count, std::int64_t fromMs) {
  for (int i = 0; i < count; ++i) run(estimator, {std::nullopt, reading, std::nullopt, 0.0, fromMs + 40 * i});
}

TEST(VehicleMotionEstimatorTest, FirstMovingOrUnknownSpeedCallIsAbsent) {
  for (const std::optional<double> speed : {std::optional<double>(60.0), std::optional<double>()}) {
    VehicleMotionEstimator estimator;
    EXPECT_EQ(run(estimator, {90.0, 0.4, 3.0, speed, 1000}), std::nullopt);
  }
}

TEST(VehicleMotionEstimatorTest, RepeatedTimestampReturnsFirstResultAndLearnsNothing) {
  VehicleMotionEstimator estimator;
  standStill(estimator, 0.3, 11, 0);
  // Same instant as the eleventh sample, now apparently moving hard: ignored.
  EXPECT_EQ(run(estimator, {std::nullopt, 9.0, std::nullopt, 80.0, 400}), 0.0);
  EXPECT_EQ(estimator.stationaryOffset(), std::nullopt);
  run(estimator, {std::nullopt, 0.3, std::nullopt, 0.0, 440});
  ASSERT_TRUE(estimator.stationaryOffset());
  EXPECT_NEAR(*estimator.stationaryOffset(), 0.3, 1e-12);
}

TEST(VehicleMotionEstimatorTest, StandstillThreshold) {
  VehicleMotionEstimator slow;
  EXPECT_EQ(run(slow, {std::nullopt, 4.0, std::nullopt, 1.0, 0}), 0.0);
  EXPECT_EQ(run(slow, {std::nullopt, 4.0, std::nullopt, -1.49, 40}), 0.0);
  VehicleMotionEstimator moving;
  EXPECT_EQ(run(moving, {std::nullopt, 4.0, std::nullopt, 1.5, 0}), std::nullopt);
}

TEST(VehicleMotionEstimatorTest, StationaryOffsetNeedsTwelveConsistentReadings) {
  VehicleMotionEstimator estimator;
  standStill(estimator, 0.2, 11, 0);
  EXPECT_EQ(estimator.stationaryOffset(), std::nullopt);
  run(estimator, {std::nullopt, 0.32, std::nullopt, 0.0, 440});
  ASSERT_TRUE(estimator.stationaryOffset());
  EXPECT_NEAR(*estimator.stationaryOffset(), (11 * 0.2 + 0.32) / 12, 1e-12);

  // 0.7 m/s² away from the run's mean starts a new run with that reading alone.
  VehicleMotionEstimator restarted;
  standStill(restarted, 0.2, 11, 0);
  standStill(restarted, 0.9, 11, 440);
  EXPECT_EQ(restarted.stationaryOffset(), std::nullopt);
  run(restarted, {std::nullopt, 0.9, std::nullopt, 0.0, 880});
  ASSERT_TRUE(restarted.stationaryOffset());
  EXPECT_NEAR(*restarted.stationaryOffset(), 0.9, 1e-12);
}

TEST(VehicleMotionEstimatorTest, WithoutStandstillTheSpeedTrendIsReturned) {
  VehicleMotionEstimator estimator;
  EXPECT_EQ(run(estimator, {std::nullopt, 5.0, std::nullopt, 36.0, 0}), std::nullopt);
  EXPECT_EQ(run(estimator, {std::nullopt, 5.0, std::nullopt, 39.6, 100}), std::nullopt);
  const Result trend = run(estimator, {std::nullopt, 5.0, std::nullopt, 43.2, 200});
  ASSERT_TRUE(trend);
  EXPECT_NEAR(*trend, 10.0, 1e-9);  // 10 → 12 m/s in 0.2 s
}

TEST(VehicleMotionEstimatorTest, LongGapOrStepBackRestartsEveryHistory) {
  for (const std::int64_t resumeMs : {1201, 150}) {
    VehicleMotionEstimator estimator;
    run(estimator, {10.0, std::nullopt, std::nullopt, 36.0, 0});
    ASSERT_TRUE(run(estimator, {12.0, std::nullopt, std::nullopt, 40.0, 200}));
    ASSERT_TRUE(estimator.headingRate());
    // 1,001 ms after the last sample (or behind it): nothing until 200 ms of new history.
    EXPECT_EQ(run(estimator, {14.0, std::nullopt, std::nullopt, 44.0, resumeMs}), std::nullopt) << resumeMs;
    EXPECT_EQ(estimator.headingRate(), std::nullopt);
    EXPECT_EQ(run(estimator, {15.0, std::nullopt, std::nullopt, 45.0, resumeMs + 199}), std::nullopt);
    EXPECT_TRUE(run(estimator, {16.0, std::nullopt, std::nullopt, 46.0, resumeMs + 200}));
  }
}

TEST(VehicleMotionEstimatorTest, HeadingRateWrapsAcrossNorth) {
  VehicleMotionEstimator estimator;
  run(estimator, {350.0, std::nullopt, std::nullopt, 50.0, 0});
  run(estimator, {10.0, std::nullopt, std::nullopt, 50.0, 250});
  ASSERT_TRUE(estimator.headingRate());
  EXPECT_NEAR(*estimator.headingRate(), 80.0, 1e-9);
}

TEST(VehicleMotionEstimatorTest, WrapDegrees) {
  struct Case {
    double in;
    double out;
  };
  for (const Case& c : std::vector<Case>{{180, 180}, {-180, 180}, {181, -179}, {-20, -20}, {720, 0}, {540, 180}}) {
    EXPECT_DOUBLE_EQ(VehicleMotionEstimator::wrapDegrees(c.in), c.out) << c.in;
  }
}

TEST(VehicleMotionEstimatorTest, CorrectionRemovesLeakThenTurnsAndScalesTheAxis) {
  struct Case {
    std::optional<double> lateral;
    std::optional<double> longitudinal;
    std::optional<double> leak;
    int axisSign;
    bool distrusted;
    std::optional<double> expected;
  };
  const std::vector<Case> cases{
      {1.0, 2.0, 0.6, -1, false, -1.75},
      {std::nullopt, 2.0, 0.6, -1, false, -2.5},  // no lateral: only the scale
      {1.0, 2.0, std::nullopt, -1, false, -2.0},
      {1.0, 2.0, 0.6, 0, false, 1.4},  // axis unknown: taken as forward, unscaled
      {1.0, std::nullopt, 0.6, 1, false, std::nullopt},
      {1.0, 2.0, 0.6, 1, true, std::nullopt},
  };
  for (const Case& c : cases) {
    const Result got =
        VehicleMotionEstimator::correctedLongitudinal(c.lateral, c.longitudinal, c.leak, c.axisSign, c.distrusted);
    ASSERT_EQ(got.has_value(), c.expected.has_value());
    if (got) EXPECT_NEAR(*got, *c.expected, 1e-12);
  }
}

// A straight-line run at a constant 2 m/s², 25 Hz, after a standstill that sets an
// offset of 0.5 m/s²; the accelerometer reads `reading(trueAcceleration)` + offset.
template <typename Reading>
std::vector<Result> accelerate(VehicleMotionEstimator& estimator, Reading reading, int samples) {
  standStill(estimator, 0.5, 12, 0);
  std::vector<Result> results;
  for (int i = 1; i <= samples; ++i) {
    const std::int64_t ms = 480 + 40 * i;
    const double speedKph = 2.0 * (40 * i / 1000.0) * 3.6 + 10;
    results.push_back(run(estimator, {std::nullopt, reading(2.0) + 0.5, std::nullopt, speedKph, ms}));
  }
  return results;
}

TEST(VehicleMotionEstimatorTest, ReversedAxisIsLearnedAndTurnedAround) {
  VehicleMotionEstimator estimator;
  const auto results = accelerate(estimator, [](double a) { return -a; }, 80);
  EXPECT_EQ(estimator.axisSign(), -1);
  ASSERT_TRUE(results.back());
  EXPECT_NEAR(*results.back(), 2.0, 1e-9);
}

TEST(VehicleMotionEstimatorTest, DistrustIsForGood) {
  VehicleMotionEstimator estimator;
  // An accelerometer that does not follow the car at all.
  accelerate(estimator, [](double) { return 0.0; }, 220);
  ASSERT_TRUE(estimator.accelerometerDistrusted());
  // Later readings that would fit perfectly are still not used: the trend is.
  Result last;
  for (int i = 221; i <= 240; ++i) {
    last = run(estimator, {std::nullopt, 5.0 + 0.5, std::nullopt, 2.0 * (40 * i / 1000.0) * 3.6 + 10, 480 + 40 * i});
  }
  ASSERT_TRUE(last);
  EXPECT_NEAR(*last, 2.0, 1e-9);
  EXPECT_TRUE(estimator.accelerometerDistrusted());
}

TEST(VehicleMotionEstimatorTest, NonFiniteInputsCountAsAbsent) {
  VehicleMotionEstimator estimator;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // A NaN speed is not a standstill, and a NaN reading never enters the offset.
  EXPECT_EQ(run(estimator, {nan, 1.0, nan, nan, 0}), std::nullopt);
  standStill(estimator, std::numeric_limits<double>::infinity(), 12, 40);
  EXPECT_EQ(estimator.stationaryOffset(), std::nullopt);
}

// A mount with an offset, a backwards axis and a yaw leak of 0.3 on the circuit:
// once calibrated, the corrected accelerometer follows the car. The car does not
// slide here: the estimator reads lateral load from the gyro's yaw rate, which a
// sliding car's rotation would disturb.
TEST(VehicleMotionEstimatorTest, LearnsAMisMountedAccelerometerOnTheCircuit) {
  testing::SyntheticMotionOptions options;
  options.slipDegreesPerLateral = 0;
  const testing::SyntheticMotion motion = testing::generateSyntheticMotion(options);
  const samples::GpsSampleTable& table = *motion.table;
  VehicleMotionEstimator estimator;
  double sumSquares = 0;
  std::size_t compared = 0;
  for (std::size_t i = 0; i < table.rowCount(); ++i) {
    const Result result = run(estimator, {table.headingDegreesAt(i), table.accelerationXAt(i),
                                          table.rotationRateZDegreesPerSecondAt(i), table.speedKphAt(i),
                                          motion.elapsedMs[i]});
    if (estimator.axisSign() == 0 || !estimator.leakCoefficient() || !result) continue;
    sumSquares += std::pow(*result - motion.longitudinal[i], 2);
    ++compared;
  }
  EXPECT_EQ(estimator.axisSign(), -1);
  EXPECT_EQ(estimator.yawSign(), -1);
  EXPECT_FALSE(estimator.accelerometerDistrusted());
  ASSERT_TRUE(estimator.leakCoefficient());
  EXPECT_NEAR(*estimator.leakCoefficient(), 0.3, 0.02);
  ASSERT_GT(compared, table.rowCount() / 2);
  EXPECT_LT(std::sqrt(sumSquares / static_cast<double>(compared)), 0.2);
}

}  // namespace
}  // namespace quorvane::gps
