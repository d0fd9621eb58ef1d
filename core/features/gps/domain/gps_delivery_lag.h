#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/features/gps/domain/gps_delivery_lag_figures.h"
#include "core/features/gps/domain/gps_row_columns.h"
#include "core/features/gps/domain/gps_time_calibration.h"
#include "core/features/samples/domain/gps_table_rows.h"
#include "core/platform/json/json_value.h"

namespace quorvane::gps {

// How many ms after the fix instant the fixes of a GPS stream reached the phone.
struct GpsDeliveryLagMeasurement {
  GpsDeliveryLagStatus status = GpsDeliveryLagStatus::noDeviceClock;
  std::optional<GpsTimeCalibration> calibration;  // none for noDeviceClock and noCalibration
  std::optional<std::int64_t> lagMs;              // median lag, from spreadTooWide on
  std::optional<std::int64_t> lagSpreadMs;
  std::optional<std::int64_t> lagDriftMs;
  int fixes = 0;

  // The lag to attach to the rows: the median when applied, else 0.
  std::int64_t appliedLagMs() const {
    return status == GpsDeliveryLagStatus::applied ? lagMs.value_or(0) : 0;
  }

  Json toLogFields() const;

  static const GpsDeliveryLagMeasurement& noDeviceClock();

  bool operator==(const GpsDeliveryLagMeasurement&) const = default;
};

// The calibration's log fields; the leap-second count is not logged.
Json gpsTimeCalibrationLogFields(const GpsTimeCalibration& calibration);

// Measures the delivery lag of the position fixes that carry a GNSS time of week.
// `sessionStartMs` is the phone's wall clock at elapsed 0 when known.
GpsDeliveryLagMeasurement measureGpsDeliveryLag(const samples::GpsSampleList& rows,
                                                const std::optional<GpsTimeCalibration>& calibration,
                                                std::optional<std::int64_t> sessionStartMs);
// The same, reading the channels through a load's memo.
GpsDeliveryLagMeasurement measureGpsDeliveryLag(const samples::GpsSampleList& rows,
                                                const std::optional<GpsTimeCalibration>& calibration,
                                                std::optional<std::int64_t> sessionStartMs, GpsColumnMemo& memo);

// Rows carrying the lag as their delivery lag; the same list when nothing changes.
// Times are not changed.
samples::GpsSampleListPtr withGpsDeliveryLag(const samples::GpsSampleListPtr& rows, std::int64_t lagMs);

// The delivery lag the rows carry: a table's own lag when it keeps one for all rows,
// else the first non-zero row lag; 0 when none.
std::int64_t phoneClockLagMsOf(const samples::GpsSampleList& rows);

// The measurement of a row list, remembered on this thread while the list lives;
// an empty list is never stored.
void rememberGpsDeliveryLag(const samples::GpsSampleListPtr& rows, const GpsDeliveryLagMeasurement& measurement);
std::optional<GpsDeliveryLagMeasurement> rememberedGpsDeliveryLag(const samples::GpsSampleListPtr& rows);

// The phone-clock lag of each session loaded on this thread during the run; 0 for
// a session never loaded.
void rememberSessionPhoneClockLag(const std::string& sessionId, std::int64_t lagMs);
std::int64_t sessionPhoneClockLagMs(const std::string& sessionId);

}  // namespace quorvane::gps
