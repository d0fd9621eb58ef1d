/*
 * Builds one sample record, asks it for changed copies and reads the getters of the result. What
 * an absent argument means depends on the method: in copyWith it keeps the stored elapsed time or
 * timestamp, while in withVelocity, withDerivedAcceleration and withResolvedChannels it erases the
 * stored reading. The telemetry tests also pin down which fields stop a record from being a gap.
 */
#include <gtest/gtest.h>

#include "core/features/samples/domain/session_gps_sample.h"
#include "core/features/samples/domain/session_telemetry_sample.h"

namespace quorvane::samples {
namespace {

const DateTime kAt = DateTime::utc(2024, 6, 1, 10, 0, 0);

TEST(SessionGpsSample, ClearingTheWeekTimeResetsTheLag) {
  const SessionGpsSample sample(
      GpsSampleFields{.elapsedMs = 100, .timestamp = kAt, .gpsWeekTimeMs = 381'600'000, .deliveryLagMs = 35});
  // The flag clears the week time and wins over the lag given in the same call: the 120 is dropped
  // and the lag ends at 0.
  const auto moved = sample.copyWith(250, kAt.plusMilliseconds(150), true, 120);
  EXPECT_EQ(moved.elapsedMs(), 250);
  EXPECT_EQ(moved.timestamp(), kAt.plusMilliseconds(150));
  EXPECT_EQ(moved.gpsWeekTimeMs(), std::nullopt);
  EXPECT_EQ(moved.deliveryLagMs(), 0);

  // Without the flag the same 120 replaces the stored 35, and the absent elapsed time leaves 100
  // in place.
  const auto kept = sample.copyWith(std::nullopt, std::nullopt, false, 120);
  EXPECT_EQ(kept.elapsedMs(), 100);
  EXPECT_EQ(kept.gpsWeekTimeMs(), 381'600'000);
  EXPECT_EQ(kept.deliveryLagMs(), 120);
}

TEST(SessionGpsSample, CopiesChangeOnlyTheirFields) {
  const SessionGpsSample sample(GpsSampleFields{.elapsedMs = 100,
                                                .timestamp = kAt,
                                                .speedKph = 120.5,
                                                .headingDegrees = 90.0,
                                                .accelerationXMetresPerSecondSquared = 1.0,
                                                .deliveryLagMs = 40});
  // Setting the lag it already has, 40, must give back the same object, not merely an equal one.
  EXPECT_TRUE(sample.withDeliveryLag(40).isSameObject(sample));
  EXPECT_EQ(sample.withDeliveryLag(55).deliveryLagMs(), 55);

  // The heading comes before the speed. Passing none erases the stored 90.0.
  const auto turned = sample.withVelocity(std::nullopt, 80.0);
  EXPECT_EQ(turned.headingDegrees(), std::nullopt);
  EXPECT_EQ(turned.speedKph(), 80.0);
  EXPECT_EQ(turned.deliveryLagMs(), 40);

  // The Y value comes first and X second, so swapped arguments would still compile.
  const auto derived = sample.withDerivedAcceleration(-4.5, std::nullopt);
  EXPECT_EQ(derived.accelerationYMetresPerSecondSquared(), -4.5);
  EXPECT_EQ(derived.accelerationXMetresPerSecondSquared(), std::nullopt);
  EXPECT_EQ(derived.speedKph(), 120.5);
}

TEST(SessionTelemetrySample, GapIgnoresTheFlags) {
  const TelemetrySampleFields bare{.elapsedMs = 0, .timestamp = kAt, .gearReported = true};
  EXPECT_TRUE(SessionTelemetrySample(bare).isGap());

  auto withGear = bare;
  withGear.selectedGear = 3;
  EXPECT_FALSE(SessionTelemetrySample(withGear).isGap());

  // A capture time alone counts as content, even with no channel reading beside it.
  auto captured = bare;
  captured.deviceCapturedAt = kAt;
  EXPECT_FALSE(SessionTelemetrySample(captured).isGap());

  auto clockOnly = bare;
  clockOnly.deviceCapturedAtIsDeviceClock = true;
  EXPECT_TRUE(SessionTelemetrySample(clockOnly).isGap());
}

TEST(SessionTelemetrySample, ResolvedChannelsReplaceExactlySix) {
  const SessionTelemetrySample sample(TelemetrySampleFields{.elapsedMs = 50,
                                                            .timestamp = kAt,
                                                            .speedKph = 100,
                                                            .rpm = 6000,
                                                            .throttlePositionPercent = 80.0,
                                                            .brakePositionPercent = 5.0,
                                                            .coolantTemperatureCelsius = 92,
                                                            .selectedGear = 4});
  // Speed, throttle and brake are not named here, so their 100, 80.0 and 5.0 are erased rather
  // than kept. Coolant temperature and gear lie outside the replaced group and survive.
  const auto resolved = sample.withResolvedChannels({.acceleratorPedalPositionPercent = 77.5, .rpm = 6100});
  EXPECT_EQ(resolved.acceleratorPedalPositionPercent(), 77.5);
  EXPECT_EQ(resolved.rpm(), 6100);
  EXPECT_EQ(resolved.speedKph(), std::nullopt);
  EXPECT_EQ(resolved.throttlePositionPercent(), std::nullopt);
  EXPECT_EQ(resolved.brakePositionPercent(), std::nullopt);
  EXPECT_EQ(resolved.coolantTemperatureCelsius(), 92);
  EXPECT_EQ(resolved.selectedGear(), 4);

  // Moving the elapsed time does not move the timestamp. A caller who wants both in step passes
  // both, as below: 50 to 75 ms goes with 25 ms on the clock.
  const auto later = sample.copyWith(75);
  EXPECT_EQ(later.elapsedMs(), 75);
  EXPECT_EQ(later.timestamp(), kAt);
  EXPECT_EQ(sample.copyWith(75, kAt.plusMilliseconds(25)).timestamp(), kAt.plusMilliseconds(25));
}

}  // namespace
}  // namespace quorvane::samples
