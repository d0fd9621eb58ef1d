#pragma once

#include <cstdint>

#include "core/features/session/data/db/session_database_connection.h"

namespace quorvane::session {

// Sessions started from this instant on may carry a second camera an older store dropped.
inline constexpr std::int64_t kMultiCameraEraStartMs = 1784073600000;  // 2026-07-15T00:00:00Z
// Sessions started from this instant on may carry a GPS time calibration an older store dropped.
inline constexpr std::int64_t kGpsTimeCalibrationEraStartMs = 1791936000000;  // 2026-10-14T00:00:00Z

// Brings a sessions.db of schema version `from` (1 or more) to `to` in place, step by step, on
// the database worker. Each statement commits by itself (only table rebuilds are one
// transaction each), and every step can run again after an interrupted attempt. Give it to
// SessionDatabase::Options::upgrade.
void upgradeSessionSchema(SessionDatabaseConnection& connection, int from, int to);

// Forgets the stored cloud hash of camera sessions whose identity names one camera and carries
// no camera list; yields the number of rows changed.
std::int64_t forgetCloudHashesOfRowsMissingCameras(SessionDatabaseConnection& connection);
// Forgets the stored cloud hash of recent sessions whose gps stream has no time calibration
// (phone-internal GPS excepted); yields the number of rows changed.
std::int64_t forgetCloudHashesOfRowsMissingGpsTimeCalibration(SessionDatabaseConnection& connection);

}  // namespace quorvane::session
