#pragma once

// Turns the timed laps of a recorded session into coaching lap traces, in one pass over the
// GPS rows with a forward-only cursor over the OBD rows.

#include <vector>

#include "core/features/corners/domain/coaching_lap_trace.h"
#include "core/features/gps/domain/coast_profile.h"
#include "core/features/samples/domain/gps_table_rows.h"
#include "core/features/samples/domain/obd_sample_table.h"
#include "core/features/session/domain/session_lap_summary.h"
#include "core/features/session/domain/session_recording_summary.h"

namespace quorvane::corners {

struct CoachingLapTraceBuildOptions {
  VehicleType vehicleType = VehicleType::car;
  // Gears are only trusted once the car's gear profile was calibrated.
  bool gearProfileCalibrated = false;
  int minimumTimedLaps = 2;
  // Rows without accelerometer readings get their longitudinal and lateral acceleration worked out from the
  // GPS speed and direction of travel, and the brake estimate is made over that longitudinal acceleration.
  bool estimateMissingMotion = false;
};

class RecordedCoachingLapTraceBuilder {
 public:
  // GPS and OBD rows in time order (either may be null); laps in any order.
  RecordedCoachingLapTraces build(const CoastProfile& coastProfile, const samples::GpsSampleListPtr& gpsRows,
                                  const std::vector<SessionLapSummary>& laps,
                                  const samples::TelemetrySampleListPtr& obdRows,
                                  const CoachingLapTraceBuildOptions& options = {}) const;
};

}  // namespace quorvane::corners
