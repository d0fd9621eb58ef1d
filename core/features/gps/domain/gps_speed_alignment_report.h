#pragma once

#include <optional>
#include <vector>

#include "core/platform/json/json_value.h"

#include "core/features/gps/domain/signal_lag_estimator.h"

namespace quorvane::gps {

enum class GpsSpeedLagStatus {
  measured,
  noDeviceClock,     // no row carries a GNSS time of week
  tooFewFixes,       // fewer than 200 usable fixes
  fixRateTooLow,     // median fix interval above 110 ms
  tooLittleDriving,  // the signal lag estimator found no agreed lag
};

enum class GpsSpeedAlignmentOutcome {
  applied,
  lagTooSmall,  // the lag rounds to under 15 ms
  notMeasured,  // no lag
};

const char* gpsSpeedLagStatusName(GpsSpeedLagStatus status);
const char* gpsSpeedAlignmentOutcomeName(GpsSpeedAlignmentOutcome outcome);

// How late a stream's reported speed runs behind the speed derived from its positions.
struct GpsSpeedLagMeasurement {
  GpsSpeedLagStatus status = GpsSpeedLagStatus::noDeviceClock;
  std::optional<double> lagMs;
  int windows = 0;
  std::optional<double> windowMinMs;
  std::optional<double> windowMaxMs;
  std::optional<double> windowSpreadMs;
  std::optional<double> fixIntervalMs;
  std::vector<SignalLagWindow> lagWindows;  // on the working-time axis; empty unless measured

  // The result for 1 to 199 usable fixes.
  static const GpsSpeedLagMeasurement& tooFewFixes();
};

// What the session page tells the member about moved speed.
struct GpsSpeedMovedNotice {
  int minShiftMs = 0;
  int maxShiftMs = 0;

  friend bool operator==(const GpsSpeedMovedNotice&, const GpsSpeedMovedNotice&) = default;
};

struct GpsSpeedAlignmentReport {
  GpsSpeedLagMeasurement measurement;
  GpsSpeedAlignmentOutcome outcome = GpsSpeedAlignmentOutcome::notMeasured;
  int appliedShiftMs = 0;
  int appliedShiftMinMs = 0;
  int appliedShiftMaxMs = 0;
  int shiftedRows = 0;

  // Twelve keys in a fixed order; measured doubles as text without decimals or null.
  Json toLogFields() const;
  std::optional<GpsSpeedMovedNotice> memberNotice() const;
};

}  // namespace quorvane::gps
