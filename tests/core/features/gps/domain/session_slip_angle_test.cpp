/*
 * Checks slip angle derived from GPS course and gyro rates, first on whole sessions and then one
 * calculation step at a time. The steps follow the data: headings become a continuous course, the
 * course becomes a rate, the gyro axes are calibrated and scaled against it, and integrated gyro
 * yaw minus course gives slip. In the step vectors NaN marks a row without a value, while the
 * finished column holds empty optionals instead.
 */
#include "core/features/gps/domain/session_slip_angle.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

#include "core/features/samples/domain/gps_sample_table_builder.h"
#include "core/features/samples/domain/sample_double_column_builder.h"
#include "tests/support/synthetic_motion.h"

namespace quorvane::gps {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

samples::SampleDoubleColumn::Ptr columnOf(const std::vector<std::optional<double>>& values) {
  samples::SampleDoubleColumnBuilder builder(values.size());
  for (const auto& v : values) builder.add(v);
  return builder.build();
}

TEST(SessionSlipAngleTest, ResolvesTheInjectedSlipOfAMisMountedGyro) {
  const testing::SyntheticMotion motion = testing::generateSyntheticMotion();
  const auto slip = SessionSlipAngle::resolve(motion.table->rows());
  ASSERT_TRUE(slip);
  EXPECT_GE(slip->calibration().correlation, 0.95);
  EXPECT_EQ(slip->rowCount(), motion.table->rowCount());
  ASSERT_TRUE(slip->slipColumn());
  double sumSquares = 0;
  std::size_t measured = 0;
  // Rows without slip stay out of the error sum. The count check after the loop stops a mostly
  // empty column from passing on a few good rows and keeps the divisor above zero.
  for (std::size_t i = 0; i < slip->rowCount(); ++i) {
    const auto value = (*slip->slipColumn())[i];
    if (!value) continue;
    sumSquares += std::pow(*value - motion.slipDegrees[i], 2);
    ++measured;
  }
  ASSERT_GT(measured, slip->rowCount() / 2);
  EXPECT_LT(std::sqrt(sumSquares / static_cast<double>(measured)), 0.5);
}

TEST(SessionSlipAngleTest, SessionsWithoutAUsableGyroAreAbsent) {
  testing::SyntheticMotionOptions noGyro;
  noGyro.withGyro = false;
  EXPECT_FALSE(SessionSlipAngle::resolve(testing::generateSyntheticMotion(noGyro).table->rows()));

  // 249 rows, and rows that never reach 40 km/h.
  samples::GpsSampleTableBuilder shortBuilder, slowBuilder;
  for (int i = 0; i < 400; ++i) {
    samples::GpsSampleFields row;
    row.elapsedMs = 40 * i;
    row.timestamp = DateTime::fromEpochMilliseconds(1710331200000 + 40 * i, true);
    row.speedKph = 39.9;
    // Heading grows 0.8° per 40 ms row, which is 20 °/s, so it agrees with the gyro reading below.
    row.headingDegrees = std::fmod(i * 0.8, 360.0);
    row.rotationRateZDegreesPerSecond = 20.0;
    slowBuilder.add(row);
    if (i < 249) shortBuilder.add(row);
  }
  EXPECT_FALSE(SessionSlipAngle::resolve(shortBuilder.build()->rows()));
  EXPECT_FALSE(SessionSlipAngle::resolve(slowBuilder.build()->rows()));
}

TEST(SlipAngleStepsTest, CourseUnwrapsAcrossNorthAndSkipsSlowRows) {
  // Unwrapping takes the shortest turn from the last usable row. 359 to 1 is +2 and gives 361; the
  // 10 km/h row is no reference, so 3 continues from 361 to 363; after the NaN heading, 2 lies one
  // degree back, at 362.
  const std::vector<double> heading{359, 1, 200, 3, kNaN, 2};
  const std::vector<double> speed{50, 50, 10, 50, 50, 50};
  const auto course = slip_angle::unwrappedCourse(heading, speed);
  EXPECT_DOUBLE_EQ(course[0], 359);
  EXPECT_DOUBLE_EQ(course[1], 361);
  EXPECT_TRUE(std::isnan(course[2]));
  EXPECT_DOUBLE_EQ(course[3], 363);
  EXPECT_TRUE(std::isnan(course[4]));
  EXPECT_DOUBLE_EQ(course[5], 362);
}

TEST(SlipAngleStepsTest, CourseRateIsACentralDifferenceWithinOneSecond) {
  const std::vector<double> course{0, 1, 2, 3, 4, 5, 6};
  // A rate needs the rows two before and two after, so two rows at each end have none. Row 3 spans
  // 100 to 1500 ms and row 4 spans 200 to 1600 ms.
  const std::vector<std::int64_t> ms{0, 100, 200, 300, 400, 1500, 1600};
  const auto rate = slip_angle::courseRate(course, ms);
  EXPECT_TRUE(std::isnan(rate[0]) && std::isnan(rate[1]) && std::isnan(rate[5]) && std::isnan(rate[6]));
  EXPECT_DOUBLE_EQ(rate[2], 10.0);                    // 4° over 400 ms
  EXPECT_TRUE(std::isnan(rate[3]) && std::isnan(rate[4]));  // spans over 1 s
}

TEST(SlipAngleStepsTest, SolveFindsTheExactSolutionOrReportsSingular) {
  const std::array<std::array<double, 4>, 4> normal{{{0, 2, 0, 1}, {2, 0, 1, 0}, {0, 1, 4, 0}, {1, 0, 0, 3}}};
  const std::array<double, 4> x{1, -2, 0.5, 3};
  std::array<double, 4> b{};
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) b[r] += normal[r][c] * x[c];
  }
  const auto solved = slip_angle::solve(normal, b);  // zero first pivot: needs the row swap
  ASSERT_TRUE(solved);
  for (int k = 0; k < 4; ++k) EXPECT_NEAR((*solved)[k], x[k], 1e-12);
  // The second row is twice the first, so elimination leaves it no pivot and the result must be
  // empty.
  EXPECT_FALSE(slip_angle::solve({{{1, 2, 0, 0}, {2, 4, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}}, {1, 2, 3, 4}));
}

// Rows at 25 Hz turning at 10 °/s, with gyro X carrying a share of the yaw.
struct FitRows {
  slip_angle::GyroRates rates;
  std::vector<double> speed, course, rate;
  std::vector<std::int64_t> ms;
};

FitRows fitRows(std::size_t n) {
  FitRows f;
  for (std::size_t i = 0; i < n; ++i) {
    const double yaw = 10 * std::sin(static_cast<double>(i) / 40.0);
    f.ms.push_back(static_cast<std::int64_t>(i) * 40);
    f.speed.push_back(80);
    f.rate.push_back(yaw);
    f.course.push_back(0);
    f.rates.x.push_back(yaw * 0.5);
    f.rates.y.push_back(kNaN);
    // The cosine term keeps X and Z from being identical. Without it, many mixes of the two axes
    // would fit the yaw equally well and the fit would have no single solution.
    f.rates.z.push_back(yaw * 0.5 + 0.3 * std::cos(static_cast<double>(i) / 7.0));
  }
  return f;
}

TEST(SlipAngleStepsTest, AnAxisTakesPartFromNinetyPercentOfTheZRows) {
  const FitRows f = fitRows(400);
  struct Case {
    std::size_t xRows;
    bool xTakesPart;
  };
  // The counts passed for X, Y and Z are set apart from the 400 rows in the vectors: 89 of 100
  // leaves cx at zero, 90 of 100 lets X in. Y has a count of zero and holds only NaN.
  for (const Case& c : std::vector<Case>{{89, false}, {90, true}}) {
    const auto calibration =
        slip_angle::calibrate({c.xRows, 0, 100}, f.rates, f.speed, f.ms, f.course, f.rate);
    ASSERT_TRUE(calibration) << c.xRows;
    EXPECT_EQ(calibration->cx != 0, c.xTakesPart) << c.xRows;
    EXPECT_EQ(calibration->cy, 0);
  }
}

// Ten laps of a 3 s straight and a 2 s, 90° turn at 25 Hz, the course integrated
// from the true yaw rate; the gyro reads that rate divided by `gyroGain`.
FitRows straightsAndTurns(double gyroGain) {
  FitRows f;
  double course = 0;
  double previousRate = 0;
  for (int i = 0; i < 10 * 125; ++i) {
    const double trueRate = i % 125 < 75 ? 0.0 : 45.0;
    // Trapezoidal step: a full turn is 49 steps of 1.8° plus a half step of 0.9° on entry and on
    // exit, together 90°.
    if (i > 0) course += (previousRate + trueRate) / 2 * 0.04;
    previousRate = trueRate;
    f.ms.push_back(40 * i);
    f.speed.push_back(100);
    f.course.push_back(course);
    f.rates.x.push_back(kNaN);
    f.rates.y.push_back(kNaN);
    f.rates.z.push_back(trueRate / gyroGain);
  }
  f.rate = slip_angle::courseRate(f.course, f.ms);
  return f;
}

TEST(SlipAngleStepsTest, StraightToStraightScaleIsKeptOnlyWhenPlausible) {
  const GyroYawCalibration identity{0, 0, 1, 0, 1, 0};
  struct Case {
    double gyroGain;
    std::optional<double> scale;
  };
  // The gyro reads the true rate divided by the gain, so the scale that restores it is the gain
  // itself: 45 / 1.1 is about 40.9 °/s and needs 1.1. A scale of 1.3 is refused.
  for (const Case& c : std::vector<Case>{{1.1, 1.1}, {0.9, 0.9}, {1.3, std::nullopt}}) {
    const FitRows f = straightsAndTurns(c.gyroGain);
    const auto fitted = slip_angle::straightToStraightScale(f.rates, f.speed, f.ms, f.course, f.rate, identity);
    ASSERT_EQ(fitted.has_value(), c.scale.has_value()) << c.gyroGain;
    if (!fitted) continue;
    EXPECT_NEAR(fitted->first, *c.scale, 1e-9);
    EXPECT_NEAR(fitted->second, 0.0, 1e-9);
  }
  // Too few pairs: two laps only.
  FitRows twoLaps = straightsAndTurns(1.1);
  for (auto* column : {&twoLaps.course, &twoLaps.speed, &twoLaps.rates.x, &twoLaps.rates.y, &twoLaps.rates.z}) {
    column->resize(250);
  }
  twoLaps.ms.resize(250);
  // The rate must be computed again after the cut, since the old one is longer than the other
  // columns and its rows near the cut used neighbours that are now gone.
  twoLaps.rate = slip_angle::courseRate(twoLaps.course, twoLaps.ms);
  EXPECT_FALSE(slip_angle::straightToStraightScale(twoLaps.rates, twoLaps.speed, twoLaps.ms, twoLaps.course,
                                                   twoLaps.rate, identity));
}

TEST(SlipAngleStepsTest, GapsStartSegmentsAndASingleAnchorIsTheBaseline) {
  // Eight valid rows; a 501 ms gap after the fourth. Gyro says 10 °/s, course stays put.
  const std::vector<std::int64_t> ms{0, 100, 200, 300, 801, 901, 1001, 1101};
  const std::vector<double> course(8, 5.0);
  const std::vector<double> speed{80, 80, 80, 80, 80, 80, 30, 80};
  std::vector<double> rate(8, 0.0);
  rate[0] = rate[1] = rate[2] = rate[3] = 5.0;  // first segment: no straight
  slip_angle::GyroRates rates{std::vector<double>(8, kNaN), std::vector<double>(8, kNaN),
                              std::vector<double>(8, 10.0)};
  const GyroYawCalibration identity{0, 0, 1, 0, 1, 8};
  // Gyro yaw gains 1° per 100 ms while the course stands still, so rows 4 to 7 drift by 0, 1, 2
  // and 3°. Slip is drift minus baseline: row 6 lies halfway between the anchors at 1° and 3°, so
  // its baseline is 2° and its slip zero. The first segment has no anchor and therefore no slip.
  const auto trace = slip_angle::slip(rates, speed, ms, course, rate, identity);
  EXPECT_EQ(trace.segment, (std::vector<std::int32_t>{0, 0, 0, 0, 1, 1, 1, 1}));
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(std::isnan(trace.slip[i])) << i;
  // Anchors at rows 4, 5 and 7 (row 6 is too slow): slip interpolates between them.
  EXPECT_NEAR(trace.slip[4], 0.0, 1e-12);
  EXPECT_NEAR(trace.slip[5], 0.0, 1e-12);
  EXPECT_NEAR(trace.slip[6], 1.0 - 1.0, 1e-12);

  // One anchor: its drift is the baseline of every row.
  std::vector<double> oneAnchorSpeed(8, 30.0);
  oneAnchorSpeed[5] = 80;
  // Row 5 has drifted 1°, so the other rows are measured from there: 0 - 1 = -1 at row 4 and 3 - 1
  // = 2 at row 7.
  const auto single = slip_angle::slip(rates, oneAnchorSpeed, ms, course, rate, identity);
  EXPECT_NEAR(single.slip[4], -1.0, 1e-12);
  EXPECT_NEAR(single.slip[5], 0.0, 1e-12);
  EXPECT_NEAR(single.slip[7], 2.0, 1e-12);
}

TEST(SessionSlipAngleTest, AtInterpolatesWithinTheRowsOnly) {
  // The first and last row times still count as inside. One millisecond beyond either end gives
  // nothing instead of holding the nearest value.
  const SessionSlipAngle slip(GyroYawCalibration{}, columnOf({1.0, 3.0, std::nullopt, 7.0}), 4, {100, 200, 300, 400});
  struct Case {
    std::int64_t ms;
    std::optional<double> expected;
  };
  for (const Case& c : std::vector<Case>{{99, std::nullopt},
                                         {100, 1.0},
                                         {150, 2.0},
                                         {250, 3.0},  // the neighbour without slip gives way
                                         {400, 7.0},
                                         {401, std::nullopt}}) {
    EXPECT_EQ(slip.at(milliseconds(c.ms)), c.expected) << c.ms;
  }
}

TEST(SessionSlipAngleTest, SliceChecksItsBounds) {
  const SessionSlipAngle slip(GyroYawCalibration{}, columnOf({1.0, 3.0, 5.0}), 3, {100, 200, 300});
  // The end index is exclusive, so rows 1 and 2 remain. They keep their playback times, so a clock
  // time finds the same row in the slice as in the whole.
  const SessionSlipAngle middle = slip.slice(1, 3);
  EXPECT_EQ(middle.rowCount(), 2u);
  EXPECT_EQ(middle.playbackMs(), (std::vector<std::int64_t>{200, 300}));
  EXPECT_EQ(middle.at(milliseconds(300)), 5.0);
  // An empty slice at the very end is allowed and simply has no value to return.
  EXPECT_EQ(slip.slice(3, 3).at(milliseconds(300)), std::nullopt);
  EXPECT_THROW(slip.slice(2, 1), std::out_of_range);
  EXPECT_THROW(slip.slice(0, 4), std::out_of_range);
}

}  // namespace
}  // namespace quorvane::gps
