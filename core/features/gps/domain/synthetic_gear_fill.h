#pragma once

#include "core/features/session/domain/obd_sample_table.h"
#include "core/features/session/domain/session_recording_summary.h"

namespace quorvane::gps {

// Estimates the selected gear of OBD rows that carry none, from the car's learned rpm-per-km/h ladder: the
// learned gear nearest the row's rpm / speed, when within 15 %. The rows come back unchanged (the same list)
// when the ladder is empty, there are no rows, or the vehicle reported gears itself. Pure; any thread.
session::TelemetrySampleListPtr fillMissingSyntheticGears(const session::TelemetrySampleListPtr& rows,
                                                          const SessionRecordingSummary& summary);

}  // namespace quorvane::gps
