#pragma once

#include <QCoro/QCoroTask>
#include <chrono>

#include "core/features/session/domain/synthetic_gear_fill.h"

namespace quorvane::session {

// fillMissingSyntheticGears on the screen thread without holding it: the rows are worked through in slices,
// and whenever a slice has used `sliceBudget` the work pauses until the event loop's current turn is over.
QCoro::Task<samples::TelemetrySampleListPtr> fillMissingSyntheticGearsInSlices(
    samples::TelemetrySampleListPtr rows, SessionRecordingSummary summary,
    std::chrono::milliseconds sliceBudget = std::chrono::milliseconds(8));

}  // namespace quorvane::session
