/*
 * Turns the outcome of a speed alignment into log fields and into the notice shown to the member.
 * Shifts and counts go into the log as numbers, while measured doubles pass through noDecimals and
 * become text or null.
 */
#include "core/features/gps/domain/gps_speed_alignment_report.h"

#include <cmath>
#include <cstdio>
#include <string>

namespace quorvane::gps {
namespace {

// std::round takes halves away from zero before printing: 12.5 gives "13", whereas "%.0f" alone
// would print "12" under the usual round-half-to-even mode.
Json noDecimals(const std::optional<double>& value) {
  if (!value) return nullptr;
  char text[64];
  std::snprintf(text, sizeof text, "%.0f", std::round(*value));
  return std::string(text);
}

}  // namespace

const char* gpsSpeedLagStatusName(GpsSpeedLagStatus status) {
  switch (status) {
    case GpsSpeedLagStatus::measured: return "measured";
    case GpsSpeedLagStatus::noDeviceClock: return "noDeviceClock";
    case GpsSpeedLagStatus::tooFewFixes: return "tooFewFixes";
    case GpsSpeedLagStatus::fixRateTooLow: return "fixRateTooLow";
    case GpsSpeedLagStatus::tooLittleDriving: return "tooLittleDriving";
  }
  // Reached only by a value outside the enum; the switch covers each named status.
  return "";
}

const char* gpsSpeedAlignmentOutcomeName(GpsSpeedAlignmentOutcome outcome) {
  switch (outcome) {
    case GpsSpeedAlignmentOutcome::applied: return "applied";
    case GpsSpeedAlignmentOutcome::lagTooSmall: return "lagTooSmall";
    case GpsSpeedAlignmentOutcome::notMeasured: return "notMeasured";
  }
  return "";
}

const GpsSpeedLagMeasurement& GpsSpeedLagMeasurement::tooFewFixes() {
  // Built on the first call and shared from then on; the language makes that first initialisation
  // thread-safe. Only the status differs from the defaults, so the lag is absent and the window
  // count is 0.
  static const GpsSpeedLagMeasurement value = [] {
    GpsSpeedLagMeasurement m;
    m.status = GpsSpeedLagStatus::tooFewFixes;
    return m;
  }();
  return value;
}

Json GpsSpeedAlignmentReport::toLogFields() const {
  Json fields = Json::object();
  fields["outcome"] = gpsSpeedAlignmentOutcomeName(outcome);
  fields["measurement"] = gpsSpeedLagStatusName(measurement.status);
  fields["lag_ms"] = noDecimals(measurement.lagMs);
  fields["applied_shift_ms"] = appliedShiftMs;
  fields["applied_shift_min_ms"] = appliedShiftMinMs;
  fields["applied_shift_max_ms"] = appliedShiftMaxMs;
  fields["windows"] = measurement.windows;
  fields["window_min_ms"] = noDecimals(measurement.windowMinMs);
  fields["window_max_ms"] = noDecimals(measurement.windowMaxMs);
  fields["window_spread_ms"] = noDecimals(measurement.windowSpreadMs);
  fields["fix_interval_ms"] = noDecimals(measurement.fixIntervalMs);
  fields["shifted_rows"] = shiftedRows;
  return fields;
}

// Reports the range of shifts instead of the single appliedShiftMs: an applied report with minimum
// 40 and maximum 60 gives {40, 60}. A lag that was measured but too small gives no notice.
std::optional<GpsSpeedMovedNotice> GpsSpeedAlignmentReport::memberNotice() const {
  if (outcome != GpsSpeedAlignmentOutcome::applied) return std::nullopt;
  return GpsSpeedMovedNotice{appliedShiftMinMs, appliedShiftMaxMs};
}

}  // namespace quorvane::gps
