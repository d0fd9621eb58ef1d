#pragma once

#include <cstdint>
#include <optional>

#include "core/features/gps/domain/gps_row_columns.h"
#include "core/features/gps/domain/gps_speed_alignment_report.h"
#include "core/features/samples/domain/gps_table_rows.h"

namespace quorvane::gps {

struct GpsSpeedAlignment {
  samples::GpsSampleListPtr rows;
  GpsSpeedAlignmentReport report;
};

// Moves reported speed and heading earlier by how late they run behind the
// positions. `speedLag` is a measurement taken earlier for the same stream; without
// one the rows are measured. A table's rows come back as a new table's rows.
GpsSpeedAlignment alignGpsSpeedToPosition(const samples::GpsSampleListPtr& rows,
                                          const std::optional<GpsSpeedLagMeasurement>& speedLag = std::nullopt);
// The same, reading the channels through a load's memo.
GpsSpeedAlignment alignGpsSpeedToPosition(const samples::GpsSampleListPtr& rows,
                                          const std::optional<GpsSpeedLagMeasurement>& speedLag,
                                          GpsColumnMemo& memo);

// Moves acceleration X earlier by the device's accelerometer lag; the very same
// rows when the lag is not positive or no row has an acceleration on the clock.
samples::GpsSampleListPtr alignGpsAccelerationToEpoch(const samples::GpsSampleListPtr& rows, std::int64_t lagMs);
samples::GpsSampleListPtr alignGpsAccelerationToEpoch(const samples::GpsSampleListPtr& rows, std::int64_t lagMs,
                                                      GpsColumnMemo& memo);

// The report of a row list, remembered on this thread while the list lives; an
// empty list is never stored.
void rememberGpsSpeedAlignment(const samples::GpsSampleListPtr& rows, const GpsSpeedAlignmentReport& report);
std::optional<GpsSpeedAlignmentReport> gpsSpeedAlignmentOf(const samples::GpsSampleListPtr& rows);

}  // namespace quorvane::gps
