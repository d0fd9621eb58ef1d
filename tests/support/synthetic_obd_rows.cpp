/*
 * Samples a session's exact speed at a fixed rate and derives pedal, brake, gear and rpm from that
 * speed and its change over the next 100 ms, so every channel agrees with the same motion.
 */
#include "tests/support/synthetic_obd_rows.h"

#include <algorithm>
#include <cmath>

#include "core/features/samples/domain/obd_sample_table_builder.h"
#include "core/platform/time/date_time.h"

namespace quorvane::testing {

samples::TelemetrySampleListPtr syntheticObdRows(const SyntheticSession& session, const SyntheticObdOptions& options) {
  const double stepMs = 1000.0 / options.rateHz;
  const auto end = session.durationMs();
  samples::ObdSampleTableBuilder builder(static_cast<std::size_t>(static_cast<double>(end) / stepMs) + 1);
  constexpr double kGearTopKph[] = {60, 95, 130, 165, 200, 1e9};
  constexpr double kRpmPerKph[] = {110, 72, 54, 43, 36, 31};
  for (std::int64_t k = 0;; ++k) {
    // Computed from the row index rather than by adding steps, so rounding to whole milliseconds
    // never builds up.
    const std::int64_t t = options.offsetMs + std::llround(static_cast<double>(k) * stepMs);
    if (t > end) break;
    const double now = session.speedAtMs(static_cast<double>(t));
    const double later = session.speedAtMs(static_cast<double>(t) + 100);
    const double accel = (later - now) / 0.1;  // m/s²
    const double kph = now * 3.6;
    // The first band whose top is not exceeded: 100 km/h passes 60 and 95, stops at 130, and gives
    // gear 3 at 100 × 54 = 5,400 rpm.
    int gear = 0;
    while (gear < 5 && kph > kGearTopKph[gear]) ++gear;
    // Between −0.5 and 0.2 m/s² the car counts as cruising at 35 % pedal. Braking at 5 m/s² gives
    // 50 % brake, full from 10 m/s².
    const double pedal = accel > 0.2 ? 100.0 : (accel < -0.5 ? 0.0 : 35.0);
    const double brake = accel < -0.5 ? std::min(100.0, -accel * 10.0) : 0.0;
    builder.add({.elapsedMs = t,
                 .timestamp = DateTime::fromEpochMicroseconds(1'700'000'000'000'000 + t * 1000, true),
                 .speedKph = std::llround(kph),
                 .rpm = std::llround(std::max(900.0, kph * kRpmPerKph[gear])),
                 .acceleratorPedalPositionPercent = pedal,
                 .brakePositionPercent = brake,
                 .selectedGear = gear + 1});
  }
  return builder.build()->rows();
}

}  // namespace quorvane::testing
