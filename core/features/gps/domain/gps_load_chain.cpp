#include "core/features/gps/domain/gps_load_chain.h"

#include "core/features/gps/domain/gps_rows_sharing_one_instant.h"

namespace quorvane::gps {

GpsLoadChainResult runGpsLoadChain(const samples::GpsSampleListPtr& rows, const GpsTimePlacementInput& placement,
                                   const std::optional<GpsSpeedLagMeasurement>& speedLag) {
  GpsLoadChainResult result;
  RepairedGpsRows repaired = repairGpsRowsSharingOneInstant(rows);
  result.repairedRowCount = repaired.repairedRowCount;
  GpsSpeedAlignment aligned = alignGpsSpeedToPosition(repaired.rows, speedLag);
  result.speedAlignment = std::move(aligned.report);
  const samples::GpsSampleListPtr accelerated = alignGpsAccelerationToEpoch(aligned.rows, placement.accelerometerLagMs);
  result.deliveryLag = measureGpsDeliveryLag(*accelerated, placement.calibration, placement.sessionStartMs);
  result.rows = withGpsDeliveryLag(accelerated, result.deliveryLag.appliedLagMs());
  return result;
}

}  // namespace quorvane::gps
