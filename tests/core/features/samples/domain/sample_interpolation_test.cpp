/*
 * Checks how a sample is worked out between two recorded ones, field by field, for GPS and
 * telemetry data. The lookup by elapsed time is tested first, then the blends of two samples, then
 * the blends that work directly on table rows, which must equal the sample blends. Fields follow
 * different rules: some are interpolated, some are taken from one neighbour, and some are reset
 * because they describe a real reading. The small rounding and search helpers are tested last.
 */
#include "core/features/samples/domain/sample_interpolation.h"

#include <gtest/gtest.h>

#include "core/features/samples/domain/gps_sample_table_builder.h"
#include "core/features/samples/domain/obd_sample_table_builder.h"

namespace quorvane::samples {
namespace {

constexpr int64_t kStartUs = 1'700'000'000'000'000;

// Sets both times from elapsedMs after taking the other fields, so any time passed in f is
// overwritten. The factor 1000 turns milliseconds into the microseconds of kStartUs, which keeps
// the two times in step.
SessionGpsSample gps(int64_t elapsedMs, GpsSampleFields f = {}) {
  f.elapsedMs = elapsedMs;
  f.timestamp = DateTime::fromEpochMicroseconds(kStartUs + elapsedMs * 1000, true);
  return SessionGpsSample(std::move(f));
}

TEST(SampleInterpolationTest, GpsSampleAtElapsed) {
  const auto samples = StoredSampleList<SessionGpsSample>::of(
      {gps(100, {.speedKph = 10}), gps(200, {.speedKph = 20}), gps(200, {.speedKph = 99}), gps(300, {.speedKph = 30})});
  // An exact hit must return the stored sample itself and not an equal blend, hence the identity
  // check.
  EXPECT_TRUE(gpsSampleAtElapsed(*samples, 100)->isSameObject((*samples)[0]));
  // Times before the first or after the last sample give nothing; the lookup does not extrapolate.
  EXPECT_EQ(gpsSampleAtElapsed(*samples, 99), std::nullopt);
  EXPECT_EQ(gpsSampleAtElapsed(*samples, 301), std::nullopt);
  EXPECT_EQ(gpsSampleAtElapsed(*samples, 200)->speedKph(), 20);  // the first of equal times
  // 150 lies halfway between 100 and 200, so the speed is 10 + 0.5 * (20 - 10) = 15, and both
  // times are blended too.
  const auto between = gpsSampleAtElapsed(*samples, 150);
  EXPECT_EQ(between->elapsedMs(), 150);
  EXPECT_EQ(between->speedKph(), 15);
  EXPECT_EQ(between->timestamp(), DateTime::fromEpochMicroseconds(kStartUs + 150'000, true));
  EXPECT_EQ(gpsSampleAtElapsed(*StoredSampleList<SessionGpsSample>::of({}), 0), std::nullopt);
}

TEST(SampleInterpolationTest, InterpolateGpsSampleRules) {
  const auto a = gps(0, {.satelliteCount = 8,
                         .latitude = 50,
                         .speedKph = std::nullopt,
                         .headingDegrees = 350,
                         .isFreshPositionFix = true,
                         .customFields = {{"k", int64_t{1}}},
                         .deliveryLagMs = 40});
  const auto b = gps(100, {.satelliteCount = 12,
                           .latitude = 51,
                           .speedKph = 80,
                           .headingDegrees = 10,
                           .isFreshPositionFix = true,
                           .customFields = {{"k", int64_t{2}}},
                           .deliveryLagMs = 40});
  // A fraction above 1 is treated as 1, so the result lands on b and does not run past it.
  const auto clamped = interpolateGpsSample(a, b, 1.7);
  EXPECT_EQ(clamped.latitude(), 51);
  EXPECT_EQ(clamped.elapsedMs(), 100);
  const auto half = interpolateGpsSample(a, b, 0.5);
  // The satellite count and custom fields are not averaged: from 0.5 on they come from b, below
  // that from a, as the 0.49 case shows.
  EXPECT_EQ(half.satelliteCount(), 12);
  EXPECT_EQ(std::get<int64_t>(half.customFields().at("k")), 2);
  EXPECT_EQ(half.headingDegrees(), 180);  // plain numbers, no wrap-around
  // Both neighbours are fresh fixes with a lag of 40, yet the blend carries neither, since it was
  // not received from a device.
  EXPECT_EQ(half.isFreshPositionFix(), std::nullopt);
  EXPECT_EQ(half.deliveryLagMs(), 0);
  // With no speed in a there is nothing to blend, so b's speed is used at every fraction, even at
  // 0.
  for (double f : {0.0, 0.3, 0.9}) EXPECT_EQ(interpolateGpsSample(a, b, f).speedKph(), 80) << f;
  // The fourth argument replaces the blended elapsed time, which would otherwise be 49.
  const auto early = interpolateGpsSample(a, b, 0.49, 7);
  EXPECT_EQ(early.satelliteCount(), 8);
  EXPECT_EQ(early.elapsedMs(), 7);
  // The later sample has no satellite count, so a's count is kept although 0.9 is nearer to b.
  const auto noLaterCount = interpolateGpsSample(a, gps(100), 0.9);
  EXPECT_EQ(noLaterCount.satelliteCount(), 8);
}

TEST(SampleInterpolationTest, InterpolateTelemetrySample) {
  const auto sample = [](int64_t t, TelemetrySampleFields f) {
    f.elapsedMs = t;
    f.timestamp = DateTime::fromEpochMicroseconds(kStartUs + t * 1000, true);
    return SessionTelemetrySample(std::move(f));
  };
  const auto a = sample(0, {.rpm = 3001,
                            .throttlePositionPercent = std::nullopt,
                            .selectedGear = 2,
                            .gearReported = true,
                            .deviceCapturedAtIsDeviceClock = true,
                            .deviceCapturedAt = DateTime::fromEpochMicroseconds(kStartUs, true)});
  const auto b = sample(101, {.speedKph = 50, .rpm = 3002, .throttlePositionPercent = 40, .selectedGear = 3});
  const auto half = interpolateTelemetrySample(a, b, 0.5);
  EXPECT_EQ(half.rpm(), 3002);  // 3001.5 rounds up
  // 0.5 * 101 is 50.5, which rounds up to 51.
  EXPECT_EQ(half.elapsedMs(), 51);
  EXPECT_EQ(half.speedKph(), 50);
  EXPECT_EQ(half.throttlePositionPercent(), 40);
  // The telemetry timestamp is copied from a, unlike the GPS one, which is interpolated.
  EXPECT_EQ(half.timestamp(), a.timestamp());
  // A gear is a step and not a quantity, so it stays at a's value even at 0.9.
  EXPECT_EQ(interpolateTelemetrySample(a, b, 0.9).selectedGear(), 2);
  // The gear report flag and the device capture details are dropped although a has them, because
  // they belong to one actual reading.
  EXPECT_EQ(half.gearReported(), false);
  EXPECT_EQ(half.deviceCapturedAt(), std::nullopt);
  EXPECT_EQ(half.deviceCapturedAtIsDeviceClock(), std::nullopt);
  EXPECT_EQ(interpolateTelemetrySample(a, b, 2.0).rpm(), 3003);  // not clamped
}

// The column-wise blends of two table rows give exactly what blending the two materialised samples
// gives, whichever columns the table has.
TEST(SampleInterpolationTest, TableRowBlendsMatchSampleBlends) {
  // Several fields are set in only one of the two rows and others in neither, so the column-wise
  // blend meets full, half-filled and absent values.
  GpsSampleTableBuilder gpsRows;
  gpsRows.add({.elapsedMs = 100,
               .timestamp = DateTime::fromEpochMicroseconds(kStartUs + 100'000, true),
               .gpsWeekTimeMs = 5,
               .satelliteCount = 9,
               .latitude = 47.1,
               .longitude = 8.5,
               .speedKph = 80,
               .headingDegrees = 350,
               .rotationRateZDegreesPerSecond = 3,
               .isFreshPositionFix = true,
               .customFields = {{"lean", 1.5}},
               .deliveryLagMs = 40});
  gpsRows.add({.elapsedMs = 141,
               .timestamp = DateTime::fromEpochMicroseconds(kStartUs + 141'500, true),
               .satelliteCount = 11,
               .latitude = 47.2,
               .speedKph = 90,
               .headingDegrees = 10,
               .accelerationXMetresPerSecondSquared = -2,
               .isFreshPositionFix = false,
               .deliveryLagMs = 60});
  const auto gpsTable = gpsRows.build();
  ObdSampleTableBuilder obdRows;
  obdRows.add({.elapsedMs = 0,
               .timestamp = DateTime::fromEpochMicroseconds(kStartUs, true),
               .speedKph = 101,
               .throttlePositionPercent = 20,
               .coolantTemperatureCelsius = 90,
               .tyrePressureFlKpa = 210,
               .selectedGear = 3,
               .gearReported = true});
  obdRows.add({.elapsedMs = 101,
               .timestamp = DateTime::fromEpochMicroseconds(kStartUs + 101'000, true),
               .speedKph = 110,
               .rpm = 6000,
               .throttlePositionPercent = 60,
               .selectedGear = 4});
  const auto obdTable = obdRows.build();
  // The fractions stay within 0 and 1, so the clamping that only the GPS blend does plays no part.
  // At 0.5 the elapsed times fall on halves, 120.5 and 50.5, so rounding must agree as well.
  for (const double f : {0.0, 0.25, 0.5, 0.75, 1.0}) {
    SCOPED_TRACE(f);
    const auto gpsList = gpsTable->rows();
    EXPECT_EQ(interpolateGpsTableRows(*gpsTable, 0, 1, f), interpolateGpsSample((*gpsList)[0], (*gpsList)[1], f).fields());
    const auto obdList = obdTable->rows();
    EXPECT_EQ(interpolateObdTableRows(*obdTable, 0, 1, f),
              interpolateTelemetrySample((*obdList)[0], (*obdList)[1], f).fields());
  }
}

TEST(SampleInterpolationTest, SmallHelpers) {
  EXPECT_EQ(lerpNullableInt(std::nullopt, 5, 0.1), 5);
  EXPECT_EQ(lerpNullableInt(4, std::nullopt, 0.9), 4);
  EXPECT_EQ(lerpNullableInt(-3, -2, 0.5), -3);  // −2.5 rounds away from zero
  EXPECT_EQ(lerpNullableInt(std::nullopt, std::nullopt, 0.5), std::nullopt);
  const std::vector<int> values{1, 3, 3, 7};
  const auto firstAtLeast = [&](int x) {
    // The predicate must hold for a leading run and then fail for the rest, which sorted values
    // guarantee. The result is the first index where it fails, or the count if it never does, as
    // for 8.
    return lowerBoundIndex(values.size(), [&](size_t i) { return values[i] < x; });
  };
  EXPECT_EQ(firstAtLeast(0), 0u);
  EXPECT_EQ(firstAtLeast(3), 1u);
  EXPECT_EQ(firstAtLeast(8), 4u);
  // The last argument is the index to start from: the first 3 is at index 1, but a search from 2
  // answers 2.
  EXPECT_EQ(lowerBoundIndex(
                values.size(), [&](size_t i) { return values[i] < 3; }, 2),
            2u);
}

}  // namespace
}  // namespace quorvane::samples
