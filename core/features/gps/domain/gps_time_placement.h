#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/features/gps/domain/gps_time_calibration.h"
#include "core/features/session/domain/session_recording_summary.h"

namespace quorvane::gps {

// What the GPS stream decoder needs of a session to place its fixes in time.
struct GpsTimePlacementInput {
  std::int64_t accelerometerLagMs = 0;
  std::optional<GpsTimeCalibration> calibration;
  std::optional<std::int64_t> sessionStartMs;  // ms since the epoch

  bool operator==(const GpsTimePlacementInput&) const = default;
};

// The calibration stored with the session's "gps" stream; for one of this
// product's own recordings from an iPhone without one, the inferred default.
std::optional<GpsTimeCalibration> effectiveGpsTimeCalibration(const SessionRecordingSummary& summary);

// How late the device's accelerometer runs behind its GPS epoch: 50 ms for a
// recorded session from a RaceBox device, else 0.
std::int64_t gpsAccelerometerLagMsOf(const SessionRecordingSummary& summary);

GpsTimePlacementInput gpsTimePlacementInputFor(const SessionRecordingSummary& summary);

// Whether a GPS device id is one an iPhone recording carries.
bool looksLikeIosDeviceId(const std::optional<std::string>& id);

}  // namespace quorvane::gps
