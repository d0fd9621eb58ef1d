#pragma once

#include <cstddef>
#include <optional>

#include "core/features/gps/domain/gps_delivery_lag.h"
#include "core/features/gps/domain/gps_speed_alignment.h"
#include "core/features/gps/domain/gps_time_placement.h"
#include "core/features/samples/domain/gps_table_rows.h"

namespace quorvane::gps {

// What every GPS stream load makes of the decoded rows.
struct GpsLoadChainResult {
  samples::GpsSampleListPtr rows;  // repaired, aligned and carrying the applied delivery lag
  std::size_t repairedRowCount = 0;
  GpsSpeedAlignmentReport speedAlignment;
  GpsDeliveryLagMeasurement deliveryLag;
};

// Runs, in order: repeated-instant repair, speed alignment to position (with a
// speed lag measured earlier for the same file, when given), acceleration
// alignment by the device's accelerometer lag, the delivery-lag measurement, and
// attaches the applied lag (0 unless applied) to the rows. Pure; any thread.
GpsLoadChainResult runGpsLoadChain(const samples::GpsSampleListPtr& rows, const GpsTimePlacementInput& placement,
                                   const std::optional<GpsSpeedLagMeasurement>& speedLag = std::nullopt);

}  // namespace quorvane::gps
