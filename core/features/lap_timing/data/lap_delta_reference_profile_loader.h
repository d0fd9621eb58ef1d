#pragma once

// Loads the profile of a reference lap from another session, for deltas
// against a lap carried over from an earlier session.

#include <QCoro/QCoroTask>
#include <cstdint>

#include "core/features/lap_timing/domain/lap_delta_reference_lap.h"
#include "core/features/session/data/session_stream_store.h"

namespace quorvane::lap_timing {

struct LapDeltaReferenceProfileLoad {
  std::int64_t gpsRowCount = 0;
  LapDeltaReferenceLap::Ptr profile;
};

// Loads the session's GPS rows (OBD and heart rate left out) and builds the
// lap's profile, on a worker for long sessions. Load failures reach the caller.
QCoro::Task<LapDeltaReferenceProfileLoad> loadLapDeltaReferenceProfile(session::SessionStreamSource& source,
                                                                       SessionRecordingSummary session,
                                                                       SessionLapSummary lap);

}  // namespace quorvane::lap_timing
