#pragma once

#include <cstdint>
#include <vector>

#include "core/features/gps/domain/coast_profile.h"
#include "core/features/gps/domain/smoothed_brake_estimate_series.h"
#include "core/features/samples/domain/gps_table_rows.h"
#include "core/features/samples/domain/heart_rate_sample_table.h"
#include "core/features/samples/domain/obd_sample_table.h"
#include "core/features/session/domain/session_can_bus_channel_data.h"
#include "core/features/session/domain/session_recording_summary.h"
#include "core/features/session/domain/telemetry_trace_series.h"

namespace quorvane {

// Every chart series of one session on its playback axis: GPS points at each row's playback time,
// OBD, heart-rate and CAN points moved onto that axis by the phone-clock delivery lag. A series is
// there only when it has a point.
class TelemetryTraceBundle {
 public:
  // The fixed tyre series: id, unit and OBD channel.
  static constexpr std::size_t kTyreSeriesCount = 8;

  // Series in this order: speed, throttle, brake, rpm, heart rate, the eight tyre series, then the
  // CAN channels in the order of their names.
  static TelemetryTraceBundle build(const session::SessionCanBusChannelData& canBusChannels,
                                    const CoastProfile& coastProfile,
                                    const gps::SmoothedBrakeEstimateSeries& brakeSeries,
                                    const samples::GpsSampleListPtr& gpsSamples,
                                    const samples::HeartRateSampleListPtr& heartRateSamples,
                                    const samples::TelemetrySampleListPtr& obdSamples, VehicleType vehicleType);

  const std::vector<TelemetryTraceSeries>& series() const { return series_; }
  // Every series cut to the window with one neighbour point on each side, same order.
  TelemetryTraceBundle cutForWindow(std::int64_t startMs, std::int64_t endMs) const;
  // These series followed by `more`.
  TelemetryTraceBundle withAppended(std::vector<TelemetryTraceSeries> more) const;

 private:
  explicit TelemetryTraceBundle(std::vector<TelemetryTraceSeries> series) : series_(std::move(series)) {}

  std::vector<TelemetryTraceSeries> series_;
};

}  // namespace quorvane
