/*
 * Derives brake percentages for short hand-written sessions and checks them. Recorded acceleration
 * is mapped to a percent and smoothed; rows without it take their deceleration from the speed
 * trend, and the times of those rows are kept as derived instants. The helpers turn plain rows
 * into a sample list, run the estimate and unpack its series into one optional per row. Lookup by
 * time and slicing are tested too, and the loading path must agree with the direct call.
 */
#include "core/features/gps/domain/session_gps_brake_estimate.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <stdexcept>
#include <vector>

#include "core/features/gps/data/session_gps_brake_estimate_loading.h"
#include "core/features/samples/domain/gps_sample_table_builder.h"
#include "tests/support/main_loop.h"

namespace quorvane::gps {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;

struct Row {
  std::int64_t ms;
  std::optional<double> speedKph;
  std::optional<double> accelerationX;
};

samples::GpsSampleListPtr rowsOf(const std::vector<Row>& rows) {
  samples::GpsSampleTableBuilder builder;
  for (const Row& r : rows) {
    samples::GpsSampleFields fields;
    fields.elapsedMs = r.ms;
    // Both terms are milliseconds, so the sum is scaled to microseconds as a whole.
    fields.timestamp = DateTime::fromEpochMicroseconds((1710331200000 + r.ms) * 1000, true);
    fields.speedKph = r.speedKph;
    fields.accelerationXMetresPerSecondSquared = r.accelerationX;
    builder.add(fields);
  }
  return builder.build()->rows();
}

SessionGpsBrakeEstimate derive(const std::vector<Row>& rows, VehicleType type = VehicleType::car) {
  return deriveSessionGpsBrakeEstimate(CoastProfile::empty(), rowsOf(rows), type);
}

std::vector<std::optional<double>> percentsOf(const SmoothedBrakeEstimateSeries& series) {
  std::vector<std::optional<double>> out;
  for (std::size_t i = 0; i < series.count(); ++i) {
    // A series may have no percent column at all; its rows then read as nullopt.
    out.push_back(series.percentColumn() ? (*series.percentColumn())[i] : std::nullopt);
  }
  return out;
}

TEST(SessionGpsBrakeEstimateTest, RecordedDecelerationMapsAndSmooths) {
  const auto estimate = derive({{0, 100.0, -5.0}, {100, 100.0, -8.0}, {200, 3.0, -8.0}});
  const auto percents = percentsOf(estimate.series());
  ASSERT_EQ(percents.size(), 3u);
  ASSERT_TRUE(percents[0] && percents[1] && percents[2]);
  EXPECT_NEAR(*percents[0], 38.74, 0.005);
  // The rise covers 21.70 of the 41.24 points up to the raw value, a share of about 0.53.
  EXPECT_NEAR(*percents[1], 60.44, 0.005);  // raw 79.98 %, rising over 100 ms
  // Below 5 km/h the raw percent is 0; the smoothed one falls toward it.
  EXPECT_LT(*percents[2], *percents[1]);
  // The fall takes 0.1 / 0.26, about 0.38 of the way to 0, and ends near 37.19, so the same 100 ms
  // moves the percent less on the way down than on the way up.
  EXPECT_NEAR(*percents[2], 60.44 - 60.44 * 0.1 / 0.26, 0.01);
  EXPECT_FALSE(estimate.usesGpsMotionFallback());
}

TEST(SessionGpsBrakeEstimateTest, KartTuningReadsLighterDecelerationAsBraking) {
  // With a single row there is no earlier value to smooth from, so the vehicle type alone makes
  // the difference.
  const auto car = percentsOf(derive({{0, 60.0, -2.0}}).series());
  const auto kart = percentsOf(derive({{0, 60.0, -2.0}}, VehicleType::kart).series());
  ASSERT_TRUE(car[0] && kart[0]);
  EXPECT_GT(*kart[0], *car[0]);
}

TEST(SessionGpsBrakeEstimateTest, RowsWithoutAccelerometerTakeTheSpeedTrend) {
  // 25 Hz, slowing from 100 km/h by 1 km/h every 40 ms (about 6.9 m/s²).
  std::vector<Row> rows;
  rows.push_back({0, 1.0, std::nullopt});  // standstill: 0.0 m/s², derived
  for (int i = 1; i <= 12; ++i) rows.push_back({1000 + 40 * i, 100.0 - i, std::nullopt});
  const auto estimate = derive(rows);
  // Row 0 at standstill, then the rows from 200 ms of moving history on.
  std::vector<std::int64_t> expected{0};
  // The first moving row is at 1040 ms, so 200 ms of history is reached at 1240 ms, which is i =
  // 6. The standstill row, over a second earlier, does not count towards it.
  for (int i = 6; i <= 12; ++i) expected.push_back(1000 + 40 * i);
  EXPECT_EQ(estimate.derivedInstants(), expected);
  EXPECT_EQ(estimate.derivedLongitudinalSampleCount(), expected.size());
  EXPECT_TRUE(estimate.usesGpsMotionFallback());
  const auto percents = percentsOf(estimate.series());
  // A derived deceleration of zero gives 0 percent, which is not the same as having no value. The
  // standstill row has index 0, so the other indexes equal i.
  EXPECT_EQ(percents[0], 0.0);
  EXPECT_EQ(percents[1], std::nullopt);  // no trend yet
  ASSERT_TRUE(percents[6]);
  EXPECT_GT(*percents[6], 0.0);
}

TEST(SessionGpsBrakeEstimateTest, NoRowsGiveAnEmptyEstimate) {
  const auto estimate = derive({});
  EXPECT_EQ(estimate.series().count(), 0u);
  // With no rows the column pointer is null, not an empty column, so it must be tested before use.
  EXPECT_EQ(estimate.series().percentColumn(), nullptr);
  EXPECT_FALSE(estimate.usesGpsMotionFallback());
  EXPECT_EQ(estimate.series().percentAt(milliseconds(0)), std::nullopt);
}

TEST(SmoothedBrakeEstimateSeriesTest, PercentAtHoldsTheSampleAtOrBefore) {
  const std::vector<std::int64_t> times{1, 10, 20};
  const std::vector<std::optional<double>> accelerations{-5.0, -8.0, std::nullopt};
  // Samples are read by index through callbacks, so no table is needed. The third has no
  // acceleration and ends up without a percent.
  const auto series = SmoothedBrakeEstimateSeries::fromSamples(
      times.size(), [&](std::size_t i) { return times[i]; }, [&](std::size_t i) { return accelerations[i]; },
      [](std::size_t) { return std::optional<double>(100.0); }, [](std::optional<double>) { return std::nullopt; },
      live::BrakeEstimatorTuning::car());
  const auto p = percentsOf(series);
  struct Case {
    microseconds at;
    std::optional<double> expected;
  };
  // Sample times are milliseconds, queries microseconds. A query before the first sample still
  // gets the first percent; from 20 ms on the last sample answers, and its missing value is not
  // filled from the one before.
  for (const Case& c : std::vector<Case>{{microseconds(0), p[0]},
                                         {microseconds(1999), p[0]},
                                         {microseconds(10000), p[1]},
                                         {microseconds(15000), p[1]},
                                         {microseconds(20000), std::nullopt},
                                         {microseconds(99000), std::nullopt}}) {
    EXPECT_EQ(series.percentAt(c.at), c.expected) << c.at.count();
  }
  // If these two were equal, the cases above could not tell which sample was held.
  EXPECT_NE(p[0], p[1]);
}

TEST(SmoothedBrakeEstimateSeriesTest, SliceBounds) {
  const auto estimate = derive({{0, 50.0, -3.0}, {40, 50.0, -3.0}, {80, 50.0, -3.0}});
  EXPECT_EQ(estimate.series().slice(0, 3).count(), 3u);
  // The end index is exclusive, so an empty range at the very end is valid, while a reversed range
  // or an end past the last row throws.
  EXPECT_EQ(estimate.series().slice(3, 3).count(), 0u);
  // This slice holds just the 40 ms row, so a query at 0 lies before its start and gets that row's
  // percent.
  EXPECT_EQ(estimate.series().slice(1, 2).percentAt(milliseconds(0)), percentsOf(estimate.series())[1]);
  EXPECT_THROW(estimate.series().slice(2, 1), std::out_of_range);
  EXPECT_THROW(estimate.series().slice(0, 4), std::out_of_range);
  EXPECT_THROW(estimate.slice(0, 4, 0, 80), std::out_of_range);
}

TEST(SessionGpsBrakeEstimateTest, SliceKeepsDerivedInstantsWithinInclusiveBounds) {
  std::vector<Row> rows;
  // At 0.5 km/h every row counts as standstill, so all 12 are derived, at 0, 40 and so on up to
  // 440 ms.
  for (int i = 0; i < 12; ++i) rows.push_back({40 * i, 0.5, std::nullopt});
  const auto estimate = derive(rows);
  ASSERT_EQ(estimate.derivedLongitudinalSampleCount(), 12u);
  struct Case {
    std::int64_t from, to;
    std::size_t kept;
  };
  // Both time bounds are inclusive: 40 to 120 keeps 40, 80 and 120, while 41 to 119 keeps only 80.
  for (const Case& c : std::vector<Case>{{40, 120, 3}, {41, 119, 1}, {0, -1, 0}, {0, 440, 12}}) {
    EXPECT_EQ(estimate.slice(0, 12, c.from, c.to).derivedLongitudinalSampleCount(), c.kept) << c.from << " " << c.to;
  }
  // Rows 2 to 4 lie at 80, 120 and 160 ms; the row end is exclusive although the time end is not.
  EXPECT_EQ(estimate.slice(2, 5, 80, 160).series().count(), 3u);
}

TEST(SessionGpsBrakeEstimateTest, WorkerAndInlinePathsAgree) {
  std::vector<Row> rows;
  for (int i = 0; i < 4096; ++i) {
    const double speed = 80 + 40 * std::sin(i / 60.0);
    // Every third row has a recorded acceleration and the others rely on the speed trend, so both
    // sources alternate within one list.
    rows.push_back({40 * i, speed, i % 3 == 0 ? std::optional<double>(-4 * std::cos(i / 60.0)) : std::nullopt});
  }
  const auto all = rowsOf(rows);
  const std::vector<Row> shorter(rows.begin(), rows.end() - 1);
  const auto fewer = rowsOf(shorter);
  // The lists of 4095 and 4096 rows must each match the direct call, whichever way the load runs
  // them.
  for (const auto& list : {fewer, all}) {
    const auto loaded =
        testing::await(deriveSessionGpsBrakeEstimateAtLoad(CoastProfile::empty(), list, VehicleType::car));
    const auto inline_ = deriveSessionGpsBrakeEstimate(CoastProfile::empty(), list, VehicleType::car);
    EXPECT_EQ(percentsOf(loaded.series()), percentsOf(inline_.series())) << list->size();
    EXPECT_EQ(loaded.derivedInstants(), inline_.derivedInstants());
    EXPECT_TRUE(loaded.usesGpsMotionFallback());
  }
}

}  // namespace
}  // namespace quorvane::gps
