#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/features/gps/domain/gps_speed_alignment_report.h"

namespace quorvane::gps {

// What the speed alignment reads of a row list, one entry per row.
struct GpsVelocityColumns {
  std::span<const std::optional<std::int64_t>> gpsWeekTimeMs;
  std::span<const std::optional<double>> latitude;
  std::span<const std::optional<double>> longitude;
  std::span<const std::optional<double>> speedKph;
  std::span<const std::optional<double>> headingDegrees;
  std::span<const std::uint8_t> positionFix;  // non-zero for a position-fix row
};

// Measures how late the reported speed runs behind the speed derived from the
// positions, on the device clock's working times (one per row, NaN when absent).
GpsSpeedLagMeasurement measureGpsSpeedLag(const GpsVelocityColumns& rows,
                                          std::span<const double> workingTimesMs);

// Speed and heading moved earlier by the measured lag. The columns are filled
// (one entry per row, unshifted rows keeping their recorded values) only when the
// report's outcome is applied.
struct GpsVelocityShift {
  GpsSpeedAlignmentReport report;
  std::vector<std::optional<double>> speedKph;
  std::vector<std::optional<double>> headingDegrees;
  std::vector<std::size_t> shiftedRows;  // ascending
};

GpsVelocityShift shiftGpsVelocityToPosition(const GpsVelocityColumns& rows,
                                            const std::optional<GpsSpeedLagMeasurement>& speedLag);
// The same with the working times of the rows' time of week already worked out.
GpsVelocityShift shiftGpsVelocityToPosition(const GpsVelocityColumns& rows, std::span<const double> workingTimesMs,
                                            const std::optional<GpsSpeedLagMeasurement>& speedLag);

struct AccelerationShift {
  std::vector<std::optional<double>> accelerationX;  // one entry per row
  std::vector<std::size_t> shiftedRows;              // ascending
};

// Acceleration X moved earlier by a fixed lag; nothing when the lag is not positive
// or no row has both a working time and an acceleration.
std::optional<AccelerationShift> shiftAccelerationEarlier(
    std::span<const double> workingTimesMs, std::span<const std::optional<double>> accelerationX,
    std::int64_t lagMs);

}  // namespace quorvane::gps
