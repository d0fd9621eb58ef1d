/*
 * Runs the brake estimate derivation either inside the calling coroutine or on a one-off worker,
 * depending on the row count. Both paths end in the same deriveSessionGpsBrakeEstimate call, so
 * the threshold changes where the work runs, not which computation is done. On the worker path the
 * rows first pass through a step that makes sure the job reads a list nobody else is changing.
 */
#include "core/features/gps/data/session_gps_brake_estimate_loading.h"

#include <vector>

#include "core/features/gps/domain/gps_row_columns.h"
#include "core/platform/async/worker_pool.h"

namespace quorvane::gps {
namespace session_gps_brake_estimate_loading {

// A table's own rows read an immutable table and can be shared with the worker;
// any other list is copied, as its owner may still change it.
samples::GpsSampleListPtr rowsForWorker(const samples::GpsSampleListPtr& rows) {
  // A null list passes through unchanged; the test also guards the dereference that follows it.
  if (!rows || tableBehindRows(*rows)) return rows;
  std::vector<samples::SessionGpsSample> copy;
  copy.reserve(rows->size());
  for (std::size_t i = 0; i < rows->size(); ++i) copy.push_back((*rows)[i]);
  return samples::StoredSampleList<samples::SessionGpsSample>::of(std::move(copy));
}

SessionGpsBrakeEstimate deriveJob(const CoastProfile& coastProfile, const samples::GpsSampleListPtr& rows,
                                  VehicleType vehicleType) {
  return deriveSessionGpsBrakeEstimate(coastProfile, rows, vehicleType);
}

}  // namespace session_gps_brake_estimate_loading

QCoro::Task<SessionGpsBrakeEstimate> deriveSessionGpsBrakeEstimateOnWorker(CoastProfile coastProfile,
                                                                           samples::GpsSampleListPtr rows,
                                                                           VehicleType vehicleType) {
  WorkerPool worker("session_gps_brake_estimate", 1);
  // rowsForWorker runs here, before the job is handed over, so any copy is finished while the
  // caller's thread still holds the list. The pool is a local of the coroutine and so outlives the
  // awaited job.
  co_return co_await worker.run(&session_gps_brake_estimate_loading::deriveJob, std::move(coastProfile),
                                session_gps_brake_estimate_loading::rowsForWorker(rows), vehicleType);
}

QCoro::Task<SessionGpsBrakeEstimate> deriveSessionGpsBrakeEstimateAtLoad(CoastProfile coastProfile,
                                                                         samples::GpsSampleListPtr rows,
                                                                         VehicleType vehicleType) {
  // A null list takes the inline path; 4095 rows stay inline and 4096 go to the worker.
  if (rows && rows->size() >= kGpsBrakeEstimateWorkerRows) {
    co_return co_await deriveSessionGpsBrakeEstimateOnWorker(std::move(coastProfile), std::move(rows), vehicleType);
  }
  co_return deriveSessionGpsBrakeEstimate(coastProfile, rows, vehicleType);
}

}  // namespace quorvane::gps
