#pragma once

// The brake trace of a whole session from its GPS rows: rows with an
// accelerometer reading use it, rows without one take the vehicle motion
// estimator's GPS speed trend. The playback times of those derived rows are kept
// so callers can say how much of the trace rests on GPS alone.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/features/gps/domain/coast_profile.h"
#include "core/features/gps/domain/smoothed_brake_estimate_series.h"
#include "core/features/samples/domain/gps_table_rows.h"
#include "core/features/session/domain/session_recording_summary.h"

namespace quorvane::gps {

class SessionGpsBrakeEstimate {
 public:
  SessionGpsBrakeEstimate() : derivedInstants_(std::make_shared<const std::vector<std::int64_t>>()) {}
  SessionGpsBrakeEstimate(SmoothedBrakeEstimateSeries series, std::vector<std::int64_t> derivedInstants)
      : series_(std::move(series)),
        derivedInstants_(std::make_shared<const std::vector<std::int64_t>>(std::move(derivedInstants))) {}

  const SmoothedBrakeEstimateSeries& series() const { return series_; }
  // Playback ms of every row whose acceleration came from GPS, in row order.
  const std::vector<std::int64_t>& derivedInstants() const { return *derivedInstants_; }
  std::size_t derivedLongitudinalSampleCount() const { return derivedInstants_->size(); }
  bool usesGpsMotionFallback() const { return !derivedInstants_->empty(); }

  // Rows firstRow … endRow − 1 of the series, and the derived instants within
  // fromMs … toMs, both ends included. std::out_of_range for rows outside the series.
  SessionGpsBrakeEstimate slice(std::size_t firstRow, std::size_t endRow, std::int64_t fromMs,
                                std::int64_t toMs) const;

 private:
  SmoothedBrakeEstimateSeries series_;
  std::shared_ptr<const std::vector<std::int64_t>> derivedInstants_;
};

// The tuning for a vehicle: the kart's for karts, the car's for everything else.
const live::BrakeEstimatorTuning& brakeTuningFor(VehicleType vehicleType);

// Synchronous and pure; absent inputs give absent entries, never an error.
SessionGpsBrakeEstimate deriveSessionGpsBrakeEstimate(const CoastProfile& coastProfile,
                                                      const samples::GpsSampleListPtr& rows, VehicleType vehicleType);

}  // namespace quorvane::gps
