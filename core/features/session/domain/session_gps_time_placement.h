#pragma once

#include <cstdint>
#include <optional>

#include "core/features/gps/domain/gps_time_calibration.h"
#include "core/features/gps/domain/gps_time_placement.h"
#include "core/features/session/domain/session_recording_summary.h"

namespace quorvane::session {

// The calibration stored with the session's "gps" stream; for one of this
// product's own recordings from an iPhone without one, the inferred default.
std::optional<GpsTimeCalibration> effectiveGpsTimeCalibration(const SessionRecordingSummary& summary);

// How late the device's accelerometer runs behind its GPS epoch: 50 ms for a
// recorded session from a RaceBox device, else 0.
std::int64_t gpsAccelerometerLagMsOf(const SessionRecordingSummary& summary);

// What the GPS stream decoder needs of this session to place its fixes in time.
gps::GpsTimePlacementInput gpsTimePlacementInputFor(const SessionRecordingSummary& summary);

}  // namespace quorvane::session
