/*
 * Checks how throttle readings become a driver demand in percent, and how the calibration behind
 * it is learned from samples. Low-load plate values give the floor and high-load ones the ceiling,
 * mainly as the most common histogram bin; the two then stretch a raw value onto 0 to 100. Until
 * enough samples exist, the floor falls back to the plain minimum and the ceiling stays empty.
 */
#include "core/features/obd/domain/driver_demand.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/features/obd/domain/wot_plate_histogram.h"

namespace quorvane {
namespace {

const std::optional<double> kNone;
const double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(DriverDemand, PicksTheFirstFiniteSource) {
  EXPECT_EQ(resolveDriverDemand(40, kNone, kNone, kNone, kNone), (DriverDemand{40, false}));
  EXPECT_EQ(resolveDriverDemand(kNone, kNone, kNone, 40, kNone), (DriverDemand{40, true}));
  // NaN and infinity count as absent, so the search moves on to the next source. The second and
  // fifth arguments are the floor and ceiling, and the flag is true when the fourth argument
  // supplied the value.
  EXPECT_EQ(resolveDriverDemand(kNaN, kNone, 30, 40, kNone), (DriverDemand{30, false}));
  EXPECT_EQ(resolveDriverDemand(kNaN, kNone, std::numeric_limits<double>::infinity(), 40, kNone),
            (DriverDemand{40, true}));
  EXPECT_FALSE(resolveDriverDemand(kNaN, 15, kNone, kNaN, 85));
  // The calibration applies to every source.
  EXPECT_EQ(resolveDriverDemand(50, 15, kNone, kNone, 85), (DriverDemand{50, false}));
}

TEST(DriverDemand, RescalesBetweenFloorAndCeiling) {
  // Floor 15 and ceiling 85 turn 50 into (50 - 15) / 70 = 50 percent. A ceiling of 18 lies too
  // close to 15, so 100 replaces it and the span becomes 85. The span from 99.5 to 100 is too
  // narrow to scale: 99.6 jumps to 100 and 99.5 stays at 0. A NaN or negative floor counts as 0.
  const struct {
    std::optional<double> floor;
    std::optional<double> ceiling;
    double value;
    double expected;
  } cases[] = {
      {15, 85, 50, 50},   {15, 85, 10, 0},  {15, 85, 90, 100}, {15, 18, 50, 35.0 / 85 * 100},
      {0, 3, 42, 42},     {kNone, kNone, 140, 100},            {99.5, kNone, 99.6, 100},
      {99.5, kNone, 99.5, 0}, {kNaN, 85, 42.5, 50},            {-5, kNone, 20, 20},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(estimateDriverDemandFromThrottlePlate(c.floor, c.ceiling, c.value), c.expected, 1e-9)
        << c.floor.value_or(-1) << " " << c.ceiling.value_or(-1) << " " << c.value;
  }
  EXPECT_FALSE(isUsableWideOpenCeiling(15, 19.9));
  EXPECT_TRUE(isUsableWideOpenCeiling(15, 20));
  EXPECT_FALSE(isUsableWideOpenCeiling(15, kNaN));
}

std::vector<ThrottleCalibrationPair> repeated(std::size_t count, double load, double plate) {
  return std::vector<ThrottleCalibrationPair>(count, ThrottleCalibrationPair{load, plate});
}

TEST(DriverDemand, IdleFloorNeedsTwoHundredLowLoadValuesForTheMode) {
  auto pairs = repeated(199, 20, 12.34);
  pairs.push_back({80, 3.0});           // the smallest value, at high load
  pairs.push_back({kNone, 1.0});        // no load: only the minimum sees it
  pairs.push_back({20, kNaN});          // no plate: ignored
  EXPECT_EQ(idleThrottleFloorOverSamples(pairs), 1.0);
  // The 200th low-load value switches the result from the minimum to the mode: 12.34 and 12.39
  // share the bin from 12.3 to 12.4, whose centre is 12.35.
  pairs.push_back({10, 12.39});
  EXPECT_NEAR(*idleThrottleFloorOverSamples(pairs), 12.35, 1e-9);
  EXPECT_FALSE(idleThrottleFloorOverSamples({{20, kNone}}));
}

TEST(DriverDemand, WideOpenCeilingFromHighLoadValues) {
  EXPECT_FALSE(wideOpenThrottleCeilingOverSamples(repeated(99, 95, 84.0)));
  EXPECT_NEAR(*wideOpenThrottleCeilingOverSamples(repeated(100, 95, 84.0)), 84.05, 1e-9);
  // Saturated readings at least as common as the mode: full scale.
  auto saturated = repeated(60, 95, 84.0);
  const auto top = repeated(60, 95, 99.7);
  saturated.insert(saturated.end(), top.begin(), top.end());
  EXPECT_EQ(wideOpenThrottleCeilingOverSamples(saturated), 100.0);
  // The median wins when it lies above the mode.
  auto spread = repeated(40, 95, 70.0);
  for (int i = 0; i < 70; ++i) spread.push_back({95, 80.05 + i * 0.2});
  // The 55th of the 110 values is the median: 40 at 70.0, then the 15th of the spread, 80.05 + 14
  // * 0.2 = 82.85.
  EXPECT_NEAR(*wideOpenThrottleCeilingOverSamples(spread), 82.85, 1e-9);
}

TEST(WotPlateHistogram, ModeTiesAndPercentiles) {
  WotPlateHistogram histogram;
  EXPECT_FALSE(histogram.modeValue());
  EXPECT_EQ(histogram.modeCount(), 0);
  EXPECT_FALSE(histogram.valueAt(0.5));
  // The values -3.0 and 150.0 land in the end bins, centred on 0.05 and 99.95, and still count
  // towards the percentiles.
  for (const double v : {50.01, 20.0, 50.05, 20.05, -3.0, 150.0}) histogram.add(v);
  EXPECT_NEAR(*histogram.modeValue(), 20.05, 1e-9);  // the lower of two full bins
  EXPECT_EQ(histogram.modeCount(), 2);
  EXPECT_NEAR(*histogram.valueAt(0), 0.05, 1e-9);
  EXPECT_NEAR(*histogram.valueAt(0.5), 20.05, 1e-9);
  EXPECT_NEAR(*histogram.valueAt(1), 99.95, 1e-9);
  histogram.add(50.0);
  EXPECT_NEAR(*histogram.modeValue(), 50.05, 1e-9);  // the cache is cleared by add
}

}  // namespace
}  // namespace quorvane
