#pragma once

// The resolved view of a session's (or a session window's) vehicle channels that every analysis
// view reads: whether throttle and brake are measured or estimated, the throttle calibration that
// turns raw pedal or plate readings into driver demand, the GPS brake estimate for cars without a
// brake sensor, the heart-rate channel and the slip angle. Built once per loaded session, then
// only read; the sample lists are shared with whoever built it, never copied.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/features/gps/domain/coast_profile.h"
#include "core/features/gps/domain/session_slip_angle.h"
#include "core/features/gps/domain/smoothed_brake_estimate_series.h"
#include "core/features/heart_rate/domain/heart_rate_channel.h"
#include "core/features/obd/domain/driver_demand.h"
#include "core/features/samples/domain/gps_table_rows.h"
#include "core/features/samples/domain/obd_sample_table.h"
#include "core/features/session/domain/session_recording_summary.h"

namespace quorvane {

// What a session window takes over from its whole session, so that it keeps the session's
// calibration however little of it the window holds.
struct ResolvedChannelCalibration {
  bool brakeIsMeasured = false;
  bool gearIsSynthetic = false;
  std::optional<double> idleThrottleFloorPercent;
  bool throttleIsEstimated = true;
  std::optional<double> wideOpenThrottleCeilingPercent;

  bool operator==(const ResolvedChannelCalibration&) const = default;
};

class SessionChannels {
 public:
  // The time at which a GPS row sits on the brake estimate's axis: playback data passes each
  // row's playback time, lap traces the row's own elapsed time.
  using ElapsedTimeReader = std::function<std::int64_t(const samples::SessionGpsSample& row, std::size_t index)>;

  static SessionChannels resolve(const ElapsedTimeReader& elapsedTimeOf, const CoastProfile& coastProfile,
                                 samples::GpsSampleListPtr gpsSamples, samples::TelemetrySampleListPtr obdSamples,
                                 VehicleType vehicleType, std::vector<std::int64_t> heartRateSampleElapsedMs = {});
  // For a brake estimate computed already (on load).
  static SessionChannels resolveWithBrakeSeries(gps::SmoothedBrakeEstimateSeries brakeSeries,
                                                const CoastProfile& coastProfile, samples::GpsSampleListPtr gpsSamples,
                                                std::vector<std::int64_t> heartRateSampleElapsedMs,
                                                samples::TelemetrySampleListPtr obdSamples, VehicleType vehicleType);
  // A cut-out window of a session: the session's calibration and, already worked out, its slip
  // angle (none included), so that a window never measures the slip angle on its own.
  static SessionChannels ofSessionWindow(gps::SmoothedBrakeEstimateSeries brakeSeries,
                                         samples::GpsSampleListPtr gpsSamples,
                                         std::vector<std::int64_t> heartRateSampleElapsedMs,
                                         const ResolvedChannelCalibration& calibration,
                                         std::optional<gps::SessionSlipAngle> slipAngle,
                                         samples::TelemetrySampleListPtr obdSamples);

  // A whole session whose calibration and brake estimate were worked out before over the same rows (kept
  // from an earlier opening); the heart-rate channel and the slip angle are resolved as `resolve` does.
  static SessionChannels resolveWithCalibration(gps::SmoothedBrakeEstimateSeries brakeSeries,
                                                const ResolvedChannelCalibration& calibration,
                                                samples::GpsSampleListPtr gpsSamples,
                                                samples::TelemetrySampleListPtr obdSamples,
                                                std::vector<std::int64_t> heartRateSampleElapsedMs);

  bool throttleIsEstimated() const { return throttleIsEstimated_; }
  bool brakeIsMeasured() const { return brakeIsMeasured_; }
  bool gearIsSynthetic() const { return gearIsSynthetic_; }
  // Never null; an empty list for a session without them.
  const samples::TelemetrySampleListPtr& obdSamples() const { return obdSamples_; }
  const samples::GpsSampleListPtr& gpsSamples() const { return gpsSamples_; }
  const std::optional<HeartRateChannel>& heartRate() const { return heartRate_; }
  std::optional<double> idleThrottleFloorPercent() const { return idleThrottleFloorPercent_; }
  std::optional<double> wideOpenThrottleCeilingPercent() const { return wideOpenThrottleCeilingPercent_; }
  const gps::SmoothedBrakeEstimateSeries& estimatedBrakeSeries() const { return estimatedBrakeSeries_; }
  ResolvedChannelCalibration calibration() const;

  std::optional<DriverDemand> driverDemandFor(const samples::SessionTelemetrySample& sample) const;
  static std::optional<double> manifoldRelativePressureKpaFor(const samples::SessionTelemetrySample& sample);
  // None for an empty list.
  static std::optional<HeartRateChannel> resolveHeartRate(std::vector<std::int64_t> sampleElapsedMs);
  std::optional<std::chrono::milliseconds> heartRateHoldWindow() const;

  // Measured on first read and kept; copies and threads share the one measurement. A window
  // answers what its session measured and computes nothing.
  const std::optional<gps::SessionSlipAngle>& slipAngle() const;

 private:
  struct LazySlipAngle;

  SessionChannels() = default;

  bool throttleIsEstimated_ = true;
  bool brakeIsMeasured_ = false;
  samples::TelemetrySampleListPtr obdSamples_;
  bool gearIsSynthetic_ = false;
  std::optional<HeartRateChannel> heartRate_;
  std::optional<double> idleThrottleFloorPercent_;
  std::optional<double> wideOpenThrottleCeilingPercent_;
  gps::SmoothedBrakeEstimateSeries estimatedBrakeSeries_;
  samples::GpsSampleListPtr gpsSamples_;
  std::shared_ptr<LazySlipAngle> slipAngle_;
};

}  // namespace quorvane
