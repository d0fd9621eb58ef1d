/*
 * Turns a session's GPS, OBD and heart-rate samples into one SessionChannels value that answers
 * per-sample questions without scanning again. There are two basic paths: resolve derives the
 * calibration from the OBD rows and the brake estimate from the GPS rows, while ofSessionWindow
 * copies figures worked out before. resolveWithBrakeSeries builds on the first,
 * resolveWithCalibration on the second, and both then replace what their base filled in
 * differently. The slip angle is put off: each path attaches a LazySlipAngle, which slipAngle()
 * dereferences unchecked and fills on first read.
 */
#include "core/features/session/domain/session_channels.h"

#include <cmath>
#include <mutex>

#include "core/features/live/domain/brake_estimator_tuning.h"
#include "core/features/obd/domain/obd_row_columns.h"
#include "core/features/session/domain/recorded_lap_channel.h"
#include "core/platform/logging/app_log.h"
#include "core/platform/text/number_text.h"

namespace quorvane {

// Held through a shared_ptr because a once_flag can be neither copied nor moved; copies of a
// SessionChannels therefore share one flag and one result.
struct SessionChannels::LazySlipAngle {
  // Set for a window: what its session measured, none included.
  std::optional<std::optional<gps::SessionSlipAngle>> precomputed;
  std::once_flag once;
  // Written only inside the call_once. None here can also be a finished measurement without a
  // result, so it must not be taken as "not measured yet".
  std::optional<gps::SessionSlipAngle> measured;
};

namespace session_channels {

// Replaces a null list by an empty one of the same sample type, taken from what the list's
// operator[] yields. resolve and slipAngle() dereference the lists without a check and rely on
// this.
template <typename List>
std::shared_ptr<List> orEmpty(std::shared_ptr<List> list) {
  if (list) return list;
  using Sample = std::remove_cvref_t<decltype(std::declval<List>()[0])>;
  return std::make_shared<samples::StoredSampleList<Sample>>();
}

// Every type other than kart gets the car tuning.
const live::BrakeEstimatorTuning& tuningFor(VehicleType vehicleType) {
  return vehicleType == VehicleType::kart ? live::BrakeEstimatorTuning::kart() : live::BrakeEstimatorTuning::car();
}

void logSlipAngle(const std::optional<gps::SessionSlipAngle>& slip, std::size_t gpsRows) {
  const auto& log = AppLog::of("session_channels");
  if (!slip) {
    log.debug("Slip angle unavailable: no gyro that tracks the course.", {{"gpsRows", gpsRows}});
    return;
  }
  const auto& calibration = slip->calibration();
  // The length of the vector (cx, cy, cz): 0.6, 0 and 0.8 give 1.000.
  const double yawScale =
      std::sqrt(calibration.cx * calibration.cx + calibration.cy * calibration.cy + calibration.cz * calibration.cz);
  log.debug("Slip angle measured from the gyro.", {{"gpsRows", gpsRows},
                                                   {"correlation", fixedDecimalText(calibration.correlation, 3)},
                                                   {"fittedRows", calibration.fittedRows},
                                                   {"yawScale", fixedDecimalText(yawScale, 3)}});
}

}  // namespace session_channels

// The order of steps matters: the lists are made non-null before they are read, and the throttle
// floor and ceiling are found before the demand that depends on them.
SessionChannels SessionChannels::resolve(const ElapsedTimeReader& elapsedTimeOf, const CoastProfile& coastProfile,
                                         samples::GpsSampleListPtr gpsSamples,
                                         samples::TelemetrySampleListPtr obdSamples, VehicleType vehicleType,
                                         std::vector<std::int64_t> heartRateSampleElapsedMs) {
  using samples::ObdDoubleChannel;
  SessionChannels channels;
  channels.gpsSamples_ = session_channels::orEmpty(std::move(gpsSamples));
  channels.obdSamples_ = session_channels::orEmpty(std::move(obdSamples));

  // Reads through a raw pointer; channels.obdSamples_ keeps the list alive meanwhile.
  const ObdRowColumns obd(channels.obdSamples_.get());
  const auto pedal = obd.doubles(ObdDoubleChannel::acceleratorPedalPositionPercent);
  const auto relative = obd.doubles(ObdDoubleChannel::relativeThrottlePositionPercent);
  const auto plate = obd.doubles(ObdDoubleChannel::throttlePositionPercent);
  const auto load = obd.doubles(ObdDoubleChannel::engineLoadPercent);
  std::vector<ThrottleCalibrationPair> pairs;
  pairs.reserve(obd.size());
  for (std::size_t i = 0; i < obd.size(); ++i) {
    // Per row the first reading present wins: pedal, then relative throttle, then plate. Without a
    // pedal value, a relative 12 and a plate 18 pair the load with 12. A row without any reading
    // still adds a pair.
    pairs.push_back({load[i], pedal[i] ? pedal[i] : relative[i] ? relative[i] : plate[i]});
  }
  channels.idleThrottleFloorPercent_ = idleThrottleFloorOverSamples(pairs);
  channels.wideOpenThrottleCeilingPercent_ = wideOpenThrottleCeilingOverSamples(pairs);

  // One row whose demand is not estimated settles it for the whole session. Without such a row, or
  // without rows at all, the default of true stays.
  for (std::size_t i = 0; i < obd.size(); ++i) {
    const auto demand = resolveDriverDemand(pedal[i], channels.idleThrottleFloorPercent_, relative[i], plate[i],
                                            channels.wideOpenThrottleCeilingPercent_);
    if (demand && !demand->estimated) {
      channels.throttleIsEstimated_ = false;
      break;
    }
  }
  // A single finite reading is enough, even 0; NaN and infinity do not count as a sensor.
  for (const auto& brake : obd.doubles(ObdDoubleChannel::brakePositionPercent)) {
    if (brake && std::isfinite(*brake)) {
      channels.brakeIsMeasured_ = true;
      break;
    }
  }
  channels.heartRate_ = resolveHeartRate(std::move(heartRateSampleElapsedMs));

  const auto& rows = *channels.gpsSamples_;
  channels.estimatedBrakeSeries_ = gps::SmoothedBrakeEstimateSeries::fromSamples(
      rows.size(), [&](std::size_t i) { return elapsedTimeOf(rows[i], i); },
      [&](std::size_t i) { return rows[i].accelerationXMetresPerSecondSquared(); },
      [&](std::size_t i) { return rows[i].speedKph(); },
      [&](std::optional<double> speed) { return coastProfile.deadbandGForSpeed(speed); },
      session_channels::tuningFor(vehicleType));
  // With precomputed left unset, the first slipAngle() call measures from gpsSamples_.
  channels.slipAngle_ = std::make_shared<LazySlipAngle>();
  return channels;
}

SessionChannels SessionChannels::resolveWithBrakeSeries(gps::SmoothedBrakeEstimateSeries brakeSeries,
                                                        const CoastProfile& coastProfile,
                                                        samples::GpsSampleListPtr gpsSamples,
                                                        std::vector<std::int64_t> heartRateSampleElapsedMs,
                                                        samples::TelemetrySampleListPtr obdSamples,
                                                        VehicleType vehicleType) {
  // No GPS rows, so no brake estimate is computed: the given one stands.
  auto channels = resolve([](const samples::SessionGpsSample& row, std::size_t) { return row.elapsedMs(); },
                          coastProfile, nullptr, std::move(obdSamples), vehicleType,
                          std::move(heartRateSampleElapsedMs));
  channels.estimatedBrakeSeries_ = std::move(brakeSeries);
  // Put in only after resolve has run on an empty list, yet before anyone can ask for the slip
  // angle, which is measured from these rows.
  channels.gpsSamples_ = session_channels::orEmpty(std::move(gpsSamples));
  return channels;
}

// Scans no OBD or GPS rows, so a window too short to calibrate itself still reads throttle and
// brake as its session does.
SessionChannels SessionChannels::ofSessionWindow(gps::SmoothedBrakeEstimateSeries brakeSeries,
                                                 samples::GpsSampleListPtr gpsSamples,
                                                 std::vector<std::int64_t> heartRateSampleElapsedMs,
                                                 const ResolvedChannelCalibration& calibration,
                                                 std::optional<gps::SessionSlipAngle> slipAngle,
                                                 samples::TelemetrySampleListPtr obdSamples) {
  SessionChannels channels;
  channels.throttleIsEstimated_ = calibration.throttleIsEstimated;
  channels.brakeIsMeasured_ = calibration.brakeIsMeasured;
  channels.idleThrottleFloorPercent_ = calibration.idleThrottleFloorPercent;
  channels.wideOpenThrottleCeilingPercent_ = calibration.wideOpenThrottleCeilingPercent;
  channels.gearIsSynthetic_ = false;
  channels.heartRate_ = resolveHeartRate(std::move(heartRateSampleElapsedMs));
  channels.estimatedBrakeSeries_ = std::move(brakeSeries);
  channels.gpsSamples_ = session_channels::orEmpty(std::move(gpsSamples));
  channels.obdSamples_ = session_channels::orEmpty(std::move(obdSamples));
  channels.slipAngle_ = std::make_shared<LazySlipAngle>();
  // The outer optional becomes set even when slipAngle is none, so slipAngle() then answers none
  // instead of measuring.
  channels.slipAngle_->precomputed = std::move(slipAngle);
  return channels;
}

SessionChannels SessionChannels::resolveWithCalibration(gps::SmoothedBrakeEstimateSeries brakeSeries,
                                                        const ResolvedChannelCalibration& calibration,
                                                        samples::GpsSampleListPtr gpsSamples,
                                                        samples::TelemetrySampleListPtr obdSamples,
                                                        std::vector<std::int64_t> heartRateSampleElapsedMs) {
  // The nullopt only fills the parameter. It would count as a finished "none", which is why the
  // slip-angle state is replaced below.
  auto channels = ofSessionWindow(std::move(brakeSeries), std::move(gpsSamples), std::move(heartRateSampleElapsedMs),
                                  calibration, std::nullopt, std::move(obdSamples));
  // ofSessionWindow sets this to false whatever the calibration holds, so it has to be carried
  // over here.
  channels.gearIsSynthetic_ = calibration.gearIsSynthetic;
  // Measured from the rows on first read, as for a resolved session.
  channels.slipAngle_ = std::make_shared<LazySlipAngle>();
  return channels;
}

// Filled by position in the struct's declaration order. Swapping two of the bools would still
// compile, so keep both lists in step.
ResolvedChannelCalibration SessionChannels::calibration() const {
  return {brakeIsMeasured_, gearIsSynthetic_, idleThrottleFloorPercent_, throttleIsEstimated_,
          wideOpenThrottleCeilingPercent_};
}

// Passes the same readings, floor and ceiling as the scan in resolve, so a sample's demand agrees
// with the session-wide throttleIsEstimated_.
std::optional<DriverDemand> SessionChannels::driverDemandFor(const samples::SessionTelemetrySample& sample) const {
  return resolveDriverDemand(sample.acceleratorPedalPositionPercent(), idleThrottleFloorPercent_,
                             sample.relativeThrottlePositionPercent(), sample.throttlePositionPercent(),
                             wideOpenThrottleCeilingPercent_);
}

std::optional<double> SessionChannels::manifoldRelativePressureKpaFor(const samples::SessionTelemetrySample& sample) {
  return read(RecordedLapChannel::manifoldRelativePressure, sample);
}

std::optional<HeartRateChannel> SessionChannels::resolveHeartRate(std::vector<std::int64_t> sampleElapsedMs) {
  if (sampleElapsedMs.empty()) return std::nullopt;
  return HeartRateChannel::fromSamples(std::move(sampleElapsedMs));
}

std::optional<std::chrono::milliseconds> SessionChannels::heartRateHoldWindow() const {
  if (!heartRate_) return std::nullopt;
  return heartRate_->holdWindow();
}

// Const, yet the first call writes to the shared state. The returned reference points into that
// state and lives as long as some copy of this object does.
const std::optional<gps::SessionSlipAngle>& SessionChannels::slipAngle() const {
  auto& state = *slipAngle_;
  if (state.precomputed) return *state.precomputed;
  // Concurrent first readers wait here until the measurement is done, and it is logged once.
  // Should it throw, the flag stays unset and the next call tries again.
  std::call_once(state.once, [&] {
    state.measured = gps::SessionSlipAngle::resolve(gpsSamples_);
    session_channels::logSlipAngle(state.measured, gpsSamples_->size());
  });
  return state.measured;
}

}  // namespace quorvane
