/*
 * Passes GPS rows through four corrections in a fixed order, each working on the rows the previous
 * one returned, and gathers the reports beside the final rows.
 */
#include "core/features/gps/domain/gps_load_chain.h"

#include "core/features/gps/domain/gps_rows_sharing_one_instant.h"

namespace quorvane::gps {

GpsLoadChainResult runGpsLoadChain(const samples::GpsSampleListPtr& rows, const GpsTimePlacementInput& placement,
                                   const std::optional<GpsSpeedLagMeasurement>& speedLag) {
  GpsLoadChainResult result;
  // Each step shares most columns with the one before; the memo reads each of them once.
  GpsColumnMemo memo;
  RepairedGpsRows repaired = repairGpsRowsSharingOneInstant(rows, memo);
  result.repairedRowCount = repaired.repairedRowCount;
  GpsSpeedAlignment aligned = alignGpsSpeedToPosition(repaired.rows, speedLag, memo);
  result.speedAlignment = std::move(aligned.report);
  const samples::GpsSampleListPtr accelerated =
      alignGpsAccelerationToEpoch(aligned.rows, placement.accelerometerLagMs, memo);
  // Measured on rows already repaired and aligned, then applied to those same rows, so the
  // reported lag describes the list it shifts.
  result.deliveryLag = measureGpsDeliveryLag(*accelerated, placement.calibration, placement.sessionStartMs, memo);
  result.rows = withGpsDeliveryLag(accelerated, result.deliveryLag.appliedLagMs());
  return result;
}

}  // namespace quorvane::gps
