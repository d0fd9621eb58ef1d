#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace quorvane::gps {

enum class GpsDeliveryLagStatus {
  noDeviceClock,  // no position fix carries a time of week
  noCalibration,  // such fixes exist but no calibration applies
  tooFewFixes,    // fewer than 100 such fixes
  spreadTooWide,  // P90 - P10 of the per-fix lags exceeds 60 ms
  implausible,    // median below minus the calibration's uncertainty, or above 1,500 ms
  applied,        // plausible and positive
  noDelay,        // plausible and zero or negative
};

const char* gpsDeliveryLagStatusName(GpsDeliveryLagStatus status);

// One position fix with a GNSS time of week: its arrival on the session axis, its
// time of week and the phone's wall clock at arrival (ms since the epoch).
struct DeliveryLagFix {
  std::int64_t elapsedMs = 0;
  std::int64_t gpsWeekTimeMs = 0;
  std::int64_t timestampMs = 0;
};

// What the measurement needs of the phone clock's calibration against UTC.
struct DeliveryLagClockTerms {
  std::int64_t startedAtAheadOfUtcMs = 0;
  std::int64_t uncertaintyMs = 0;
  std::optional<std::int64_t> gpsMinusUtcSeconds;
};

// The measured figures; lagMs, lagSpreadMs and lagDriftMs are present from
// spreadTooWide on.
struct GpsDeliveryLagFigures {
  GpsDeliveryLagStatus status = GpsDeliveryLagStatus::noDeviceClock;
  std::optional<std::int64_t> lagMs;
  std::optional<std::int64_t> lagSpreadMs;
  std::optional<std::int64_t> lagDriftMs;
  int fixes = 0;
};

// How long after the fix instant each fix reached the phone, as the median over
// the fixes, with the clock's calibration placing GNSS time on the phone's axis.
GpsDeliveryLagFigures measureDeliveryLagOfFixes(std::span<const DeliveryLagFix> fixes,
                                                const std::optional<DeliveryLagClockTerms>& clock,
                                                std::optional<std::int64_t> sessionStartMs);

// Sunday 00:00 UTC that opens the GNSS week containing the instant (ms since the epoch).
std::int64_t utcWeekStartMs(std::int64_t instantMs);

}  // namespace quorvane::gps
