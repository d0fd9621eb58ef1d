/*
 * Builds a session's brake trace by choosing one longitudinal acceleration per GPS row and passing
 * it, with speed and playback time, to the smoothed series. A recorded acceleration wins over the
 * motion estimator's value, and the playback times of rows that needed the estimator are kept
 * beside the series. A slice cuts the series and those times separately.
 */
#include "core/features/gps/domain/session_gps_brake_estimate.h"

#include <cmath>
#include <optional>

#include "core/features/gps/domain/gps_fix_playback_timeline.h"
#include "core/features/gps/domain/gps_row_columns.h"
#include "core/features/gps/domain/vehicle_motion_estimator.h"

namespace quorvane::gps {
namespace session_gps_brake_estimate {

// A NaN or infinite reading says nothing; it counts as missing.
std::vector<std::optional<double>> finiteValues(std::vector<std::optional<double>> values) {
  for (auto& value : values) {
    if (value && !std::isfinite(*value)) value.reset();
  }
  return values;
}

}  // namespace session_gps_brake_estimate

using session_gps_brake_estimate::finiteValues;

// Rows are cut by index and instants by time, so the caller must pass two ranges that describe the
// same stretch. Nothing is derived again; the smoothed values are taken from the existing series.
SessionGpsBrakeEstimate SessionGpsBrakeEstimate::slice(std::size_t firstRow, std::size_t endRow, std::int64_t fromMs,
                                                       std::int64_t toMs) const {
  SmoothedBrakeEstimateSeries sliced = series_.slice(firstRow, endRow);
  std::vector<std::int64_t> kept;
  for (const std::int64_t instant : *derivedInstants_) {
    if (instant >= fromMs && instant <= toMs) kept.push_back(instant);
  }
  kept.shrink_to_fit();
  return SessionGpsBrakeEstimate(std::move(sliced), std::move(kept));
}

const live::BrakeEstimatorTuning& brakeTuningFor(VehicleType vehicleType) {
  return vehicleType == VehicleType::kart ? live::BrakeEstimatorTuning::kart() : live::BrakeEstimatorTuning::car();
}

SessionGpsBrakeEstimate deriveSessionGpsBrakeEstimate(const CoastProfile& coastProfile,
                                                      const samples::GpsSampleListPtr& rows, VehicleType vehicleType) {
  // No rows give a default estimate, whose list of derived instants is empty but not null.
  if (!rows || rows->empty()) return {};
  const std::size_t n = rows->size();
  const GpsFixPlaybackTimeline::Ptr timeline = gpsFixPlaybackTimeline(rows);
  std::vector<std::int64_t> playbackMs(n);
  for (std::size_t i = 0; i < n; ++i) playbackMs[i] = timeline->playbackMsForRow(*rows, i);

  const GpsRowColumns columns(*rows);
  const auto heading = finiteValues(columns.doubles(samples::GpsDoubleChannel::headingDegrees));
  const auto accelerationX =
      finiteValues(columns.doubles(samples::GpsDoubleChannel::accelerationXMetresPerSecondSquared));
  const auto rotationZ = finiteValues(columns.doubles(samples::GpsDoubleChannel::rotationRateZDegreesPerSecond));
  const auto speed = finiteValues(columns.doubles(samples::GpsDoubleChannel::speedKph));

  VehicleMotionEstimator estimator;
  std::vector<std::optional<double>> longitudinal(n);
  std::vector<std::int64_t> derived;
  for (std::size_t i = 0; i < n; ++i) {
    // One estimator is called for every row in order, including rows whose own reading is used, so
    // its input has no holes where the accelerometer was present.
    const VehicleMotionAcceleration result =
        estimator.estimate(heading[i], accelerationX[i], rotationZ[i], speed[i], playbackMs[i]);
    // The reading was already cleared if it was not finite, so a NaN falls through to the
    // estimator.
    if (accelerationX[i]) {
      longitudinal[i] = accelerationX[i];
    } else {
      longitudinal[i] = result.longitudinalMetresPerSecondSquared;
      // Counted only when the estimator gave a value; a row with neither source stays empty and is
      // not listed as derived.
      if (longitudinal[i]) derived.push_back(playbackMs[i]);
    }
  }

  SmoothedBrakeEstimateSeries series = SmoothedBrakeEstimateSeries::fromSamples(
      n, [&](std::size_t i) { return playbackMs[i]; }, [&](std::size_t i) { return longitudinal[i]; },
      [&](std::size_t i) { return speed[i]; },
      [&](std::optional<double> kph) { return coastProfile.deadbandGForSpeed(kph); }, brakeTuningFor(vehicleType));
  derived.shrink_to_fit();
  return SessionGpsBrakeEstimate(std::move(series), std::move(derived));
}

}  // namespace quorvane::gps
