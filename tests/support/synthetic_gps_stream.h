#pragma once

// A generated GPS stream for tests and benchmarks: a car lapping with a varying
// speed, its receiver reporting speed late and fixes reaching the phone late.

#include <cmath>
#include <cstdint>
#include <numbers>

#include "core/features/gps/domain/geodesy.h"
#include "core/features/gps/domain/gnss_time.h"
#include "core/features/gps/domain/gps_delivery_lag_figures.h"
#include "core/features/samples/domain/gps_sample_table_builder.h"

namespace quorvane::testing {

struct SyntheticGpsStreamOptions {
  double rateHz = 25;
  double durationSeconds = 600;
  double speedLagMs = 120;             // reported speed runs this late
  std::int64_t deliveryLagMs = 90;     // each fix reaches the phone this late
  double accelerationLagMs = 0;        // the accelerometer runs this late
  std::int64_t sessionStartUtcMs = 1710331200000;  // 2024-03-13 12:00:00 UTC
  std::int64_t gpsAheadOfUtcMs = 0;    // 18,000 when the time of week is GPS time
  int repeatEvery = 0;                 // a repeated row after every n-th fix (0: none)
  double repeatAccelerationGain = 1.3;
  bool withRotationRates = false;
};

inline double syntheticSpeedKph(double tMs) {
  const double t = tMs / 1000.0;
  const double twoPi = 2 * std::numbers::pi;
  return 110 + 35 * std::sin(twoPi * t / 45.0) + 9 * std::sin(twoPi * t / 2.9) +
         6 * std::sin(twoPi * t / 4.3 + 1.0) + 4 * std::sin(twoPi * t / 5.7 + 2.0);
}

// The true longitudinal acceleration in m/s² at a time, from the speed's slope.
inline double syntheticLongitudinal(double tMs) {
  return (syntheticSpeedKph(tMs + 20) - syntheticSpeedKph(tMs - 20)) / 3.6 / 0.04;
}

inline samples::GpsSampleTable::Ptr syntheticGpsStream(const SyntheticGpsStreamOptions& o = {}) {
  const double stepMs = 1000.0 / o.rateHz;
  const auto fixes = static_cast<int>(o.durationSeconds * o.rateHz);
  samples::GpsSampleTableBuilder builder(static_cast<std::size_t>(fixes));
  gps::GeoPoint here{47.2, 8.6};
  for (int k = 0; k < fixes; ++k) {
    const double t = k * stepMs;
    const double course = std::fmod(30 + t / 1000.0 * 6.0, 360.0);
    if (k > 0) {
      // Each step covers the distance at the speed of its midpoint.
      const double metres = syntheticSpeedKph(t - stepMs / 2) / 3.6 * stepMs / 1000.0;
      here = gps::destinationPoint(here.latitude, here.longitude, course, metres);
    }
    const auto fixMs = static_cast<std::int64_t>(std::llround(t));
    const std::int64_t utcMs = o.sessionStartUtcMs + fixMs;
    const std::int64_t elapsedMs = fixMs + o.deliveryLagMs;
    const double speed = syntheticSpeedKph(t - o.speedLagMs);
    const double longitudinal = syntheticLongitudinal(t - o.accelerationLagMs);
    const double lateral = speed / 3.6 * (6.0 * std::numbers::pi / 180.0);

    samples::GpsSampleFields row;
    row.elapsedMs = elapsedMs;
    row.timestamp = DateTime::fromEpochMicroseconds((o.sessionStartUtcMs + elapsedMs) * 1000, true);
    row.gpsWeekTimeMs = (utcMs - gps::utcWeekStartMs(utcMs) + o.gpsAheadOfUtcMs) % gps::kGnssWeekMs;
    row.latitude = here.latitude;
    row.longitude = here.longitude;
    row.speedKph = speed;
    row.headingDegrees = course;
    row.accelerationXMetresPerSecondSquared = longitudinal;
    row.accelerationYMetresPerSecondSquared = lateral;
    if (o.withRotationRates) row.rotationRateZDegreesPerSecond = 6.0;
    row.isFreshPositionFix = true;
    builder.add(row);
    if (o.repeatEvery > 0 && k % o.repeatEvery == 0) {
      samples::GpsSampleFields repeat = row;
      repeat.elapsedMs += 1;
      repeat.timestamp = repeat.timestamp.plusMicroseconds(1000);
      repeat.speedKph = speed + 0.4;
      repeat.accelerationXMetresPerSecondSquared = longitudinal * o.repeatAccelerationGain;
      repeat.accelerationYMetresPerSecondSquared = lateral * o.repeatAccelerationGain;
      repeat.isFreshPositionFix = false;
      builder.add(repeat);
    }
  }
  return builder.build();
}

}  // namespace quorvane::testing
