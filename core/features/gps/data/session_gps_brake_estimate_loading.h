#pragma once

// Deriving a session's GPS brake estimate while it loads, off the event loop
// for long sessions.

#include <QCoro/QCoroTask>
#include <cstddef>

#include "core/features/gps/domain/session_gps_brake_estimate.h"

namespace quorvane::gps {

// Sessions of this many rows or more are derived on a worker.
inline constexpr std::size_t kGpsBrakeEstimateWorkerRows = 4096;

// Inline below kGpsBrakeEstimateWorkerRows rows, else on the worker.
QCoro::Task<SessionGpsBrakeEstimate> deriveSessionGpsBrakeEstimateAtLoad(CoastProfile coastProfile,
                                                                         samples::GpsSampleListPtr rows,
                                                                         VehicleType vehicleType);

// On a one-off worker "session_gps_brake_estimate" with copies of the inputs; an
// error there fails the task with it.
QCoro::Task<SessionGpsBrakeEstimate> deriveSessionGpsBrakeEstimateOnWorker(CoastProfile coastProfile,
                                                                           samples::GpsSampleListPtr rows,
                                                                           VehicleType vehicleType);

}  // namespace quorvane::gps
