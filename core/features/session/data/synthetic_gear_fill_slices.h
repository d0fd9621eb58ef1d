#pragma once

#include <QCoro/QCoroTask>
#include <chrono>

#include "core/features/session/domain/synthetic_gear_fill.h"

namespace quorvane::session {

// fillMissingSyntheticGears on the screen thread without holding it: once a slice has used `sliceBudget`
// (checked every 512 rows) the work waits for the event loop's current turn to end, then goes on.
QCoro::Task<samples::TelemetrySampleListPtr> fillMissingSyntheticGearsInSlices(
    samples::TelemetrySampleListPtr rows, SessionRecordingSummary summary,
    std::chrono::microseconds sliceBudget = std::chrono::microseconds(6000));

}  // namespace quorvane::session
