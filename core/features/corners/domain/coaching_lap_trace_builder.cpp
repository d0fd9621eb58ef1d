/*
 * Assigns GPS rows to the timed lap whose time window holds them and turns each positioned row
 * into a trace sample. The build first sorts the laps, lays a plane around the first positioned
 * row and prepares the session-wide series, then walks the rows once. Two cursors, one over laps
 * and one over OBD rows, only move forward in that walk, which is why both inputs must be in time
 * order. An accumulator gathers one lap at a time and is flushed into a trace when a row reaches
 * the lap's end or the rows run out.
 */
#include "core/features/corners/domain/coaching_lap_trace_builder.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/features/gps/domain/gps_delivery_lag.h"
#include "core/features/gps/domain/gps_fix_playback_timeline.h"
#include "core/features/gps/domain/gps_row_columns.h"
#include "core/features/gps/domain/session_gps_brake_estimate.h"
#include "core/features/gps/domain/vehicle_motion_estimator.h"
#include "core/features/lap_timing/domain/gps_row_reader.h"
#include "core/features/lap_timing/domain/split_line_geometry.h"
#include "core/features/obd/domain/driver_demand.h"
#include "core/features/obd/domain/obd_row_columns.h"
#include "core/features/session/domain/session_channels.h"

namespace quorvane::corners {

namespace coaching_lap_trace_builder {

using samples::ObdDoubleChannel;
using samples::ObdIntChannel;

constexpr double kAccurateMetres = 8;
// An OBD row exactly this old still matches; an older one is ignored.
constexpr std::int64_t kObdMatchWindowMs = 1000;

// The per-lap accumulators of the pass; cleared whenever a lap is finalised.
struct LapAccumulator {
  // The quality figures are derived from these running values, so a row must update all of them or
  // none.
  std::vector<CoachingTraceSample> samples;
  std::int64_t accurateCount = 0;
  double largestStep = 0;
  std::vector<std::int64_t> fixIntervalsMs;
  std::optional<std::int64_t> lastFixMs;
  // Length of the driven path since the last fix, including the rows in between that are not
  // fixes.
  double pathSinceFix = 0;
  std::optional<double> peakFixSpeed;
  // Empty at the start of a lap, so the first sample adds no distance and the stretch between two
  // laps is not counted.
  std::optional<std::pair<double, double>> previous;
  double distance = 0;

  // A lap with fewer than two samples leaves no trace, so traces can be fewer than the timed laps
  // and must be matched by lap number, not by index. The reset at the end happens in both cases.
  void finalizeInto(const SessionLapSummary& lap, std::vector<CoachingLapTrace>& traces) {
    if (samples.size() >= 2) {
      CoachingLapTraceQuality quality;
      quality.sampleCount = static_cast<std::int64_t>(samples.size());
      quality.accurateSampleShare = static_cast<double>(accurateCount) / static_cast<double>(samples.size());
      quality.largestStepMetres = largestStep;
      if (!fixIntervalsMs.empty()) {
        std::sort(fixIntervalsMs.begin(), fixIntervalsMs.end());
        quality.longestFixInterval = std::chrono::milliseconds(fixIntervalsMs.back());
        // For an even count this takes the upper of the two middle values: 90, 100, 110 and 400 ms
        // give 110, with 400 as the longest.
        quality.medianFixInterval = std::chrono::milliseconds(fixIntervalsMs[fixIntervalsMs.size() / 2]);
      }
      quality.peakFixSpeedMetresPerSecond = peakFixSpeed;
      CoachingLapTrace trace;
      trace.lapNumber = lap.number;
      trace.lapDuration = std::chrono::duration_cast<std::chrono::microseconds>(lap.duration());
      samples.shrink_to_fit();
      // Must stay after the quality figures, which still read the size of the vector.
      trace.samples = std::move(samples);
      trace.quality = quality;
      traces.push_back(std::move(trace));
    }
    *this = LapAccumulator{};
  }
};

// Keeps an absent reading absent instead of turning it into 0.
template <typename T>
std::optional<int> asInt(const std::optional<T>& value) {
  if (!value) return std::nullopt;
  return static_cast<int>(*value);
}

// Below this speed a GPS direction of travel says too little to turn into a lateral acceleration.
constexpr double kLateralFromHeadingMinimumKph = 10;
// Positions closer than this give no direction of travel of their own.
constexpr double kHeadingStepMetres = 0.5;

// Per GPS row: the acceleration worked out from the GPS speed and direction of travel (the row's heading, else
// the bearing from the previous position), for rows that carry no accelerometer reading of their own.
struct EstimatedMotion {
  // Both vectors hold one entry per GPS row, or are empty when the estimation is switched off.
  std::vector<std::optional<double>> longitudinal;
  std::vector<std::optional<double>> lateral;
};

// Feeds one estimator with the rows in order, including those without a position, so the results
// line up with the row indices.
EstimatedMotion estimateMotion(const samples::GpsSampleListPtr& gpsRows, const lap_timing::GpsRowReader& gps,
                               const lap_timing::SplitLinePlane& plane) {
  const std::size_t n = gps.size();
  EstimatedMotion motion{std::vector<std::optional<double>>(n), std::vector<std::optional<double>>(n)};
  const auto headings = gps::GpsRowColumns(*gpsRows).doubles(samples::GpsDoubleChannel::headingDegrees);
  gps::VehicleMotionEstimator estimator;
  std::optional<std::pair<double, double>> previous;
  std::optional<double> travelled;
  for (std::size_t k = 0; k < n; ++k) {
    const auto latitude = gps.latitude(k);
    const auto longitude = gps.longitude(k);
    if (latitude && longitude) {
      const auto offset = plane.offsetOf(*latitude, *longitude);
      if (previous) {
        const double dx = offset.x - previous->first;
        const double dy = offset.y - previous->second;
        // The anchor moves only once the step is long enough, so a crawl still yields a direction:
        // with 0.2 m per row on a straight line, the third row is 0.6 m from the anchor and sets
        // it.
        if (std::hypot(dx, dy) >= kHeadingStepMetres) {
          // East comes first in the call, which makes this a compass bearing: due east gives 90,
          // due north 0 and due west -90.
          travelled = std::atan2(dx, dy) * 180.0 / std::numbers::pi;
          previous = std::pair{offset.x, offset.y};
        }
      } else {
        previous = std::pair{offset.x, offset.y};
      }
    }
    // The direction travelled is carried over from earlier rows, so it also covers rows without a
    // position; before the first long enough step it is absent.
    const auto heading = headings[k] && std::isfinite(*headings[k]) ? headings[k] : travelled;
    const auto speed = gps.speedKph(k);
    const auto result = estimator.estimate(heading, std::nullopt, std::nullopt, speed, gps.elapsedMs(k));
    motion.longitudinal[k] = result.longitudinalMetresPerSecondSquared;
    // Lateral acceleration is speed times turn rate: 72 km/h is 20 m/s, and 10 degrees per second
    // then give about 3.5 m/s². A NaN speed fails the comparison and leaves the entry absent.
    if (const auto rate = estimator.headingRate(); rate && speed && std::abs(*speed) >= kLateralFromHeadingMinimumKph) {
      motion.lateral[k] = std::abs(*speed) / 3.6 * *rate * std::numbers::pi / 180.0;
    }
  }
  return motion;
}

}  // namespace coaching_lap_trace_builder

// The early returns still report the timed lap count but leave the traces empty and the origin
// unset.
RecordedCoachingLapTraces RecordedCoachingLapTraceBuilder::build(const CoastProfile& coastProfile,
                                                                 const samples::GpsSampleListPtr& gpsRows,
                                                                 const std::vector<SessionLapSummary>& laps,
                                                                 const samples::TelemetrySampleListPtr& obdRows,
                                                                 const CoachingLapTraceBuildOptions& options) const {
  using namespace coaching_lap_trace_builder;
  std::vector<SessionLapSummary> timed;
  for (const auto& lap : laps) {
    if (lap.type == SessionLapType::timed && lap.durationMs > 0) timed.push_back(lap);
  }
  // The lap cursor below never goes back, so the laps must be in start order.
  std::stable_sort(timed.begin(), timed.end(),
                   [](const SessionLapSummary& a, const SessionLapSummary& b) { return a.startedAtMs < b.startedAtMs; });

  RecordedCoachingLapTraces result;
  result.timedLapCount = static_cast<std::int64_t>(timed.size());
  if (result.timedLapCount < options.minimumTimedLaps || !gpsRows || gpsRows->size() == 0) return result;

  const lap_timing::GpsRowReader gps(*gpsRows);
  // The origin may lie outside all laps; what matters is that one plane serves the whole session,
  // so positions of different laps can be compared.
  std::optional<std::size_t> originRow;
  for (std::size_t k = 0; k < gps.size(); ++k) {
    if (gps.latitude(k) && gps.longitude(k)) {
      originRow = k;
      break;
    }
  }
  if (!originRow) return result;
  const double originLatitude = *gps.latitude(*originRow);
  const double originLongitude = *gps.longitude(*originRow);
  const lap_timing::SplitLinePlane plane(originLatitude, originLongitude, 0);

  const auto channels = SessionChannels::resolve(
      [](const samples::SessionGpsSample& row, std::size_t) { return row.elapsedMs(); }, coastProfile, gpsRows,
      obdRows, options.vehicleType);
  const auto floor = channels.idleThrottleFloorPercent();
  const auto ceiling = channels.wideOpenThrottleCeilingPercent();
  const std::int64_t lagMs = gps::phoneClockLagMsOf(*gpsRows);

  EstimatedMotion motion;
  std::optional<gps::SmoothedBrakeEstimateSeries> motionBrake;
  if (options.estimateMissingMotion) {
    motion = estimateMotion(gpsRows, gps, plane);
    // A finite accelerometer reading wins row by row and the worked-out value fills the gaps, so
    // partly covered sessions still get one series.
    motionBrake = gps::SmoothedBrakeEstimateSeries::fromSamples(
        gps.size(), [&](std::size_t i) { return gps.elapsedMs(i); },
        [&](std::size_t i) {
          const auto measured = gps.accelerationXMetresPerSecondSquared(i);
          return measured && std::isfinite(*measured) ? measured : motion.longitudinal[i];
        },
        [&](std::size_t i) { return gps.speedKph(i); },
        [&](std::optional<double> speed) { return coastProfile.deadbandGForSpeed(speed); },
        gps::brakeTuningFor(options.vehicleType));
  }
  const auto& brakeEstimate = motionBrake ? *motionBrake : channels.estimatedBrakeSeries();
  const auto estimated = [&](const std::vector<std::optional<double>>& values, std::size_t k,
                             std::optional<double> measured) -> std::optional<double> {
    // The empty check must come before the index, as the vectors have no entries without
    // estimation.
    if (measured || values.empty()) return measured;
    return values[k];
  };

  const ObdRowColumns obd(obdRows.get());
  const auto obdElapsed = obd.elapsedMs();
  const auto obdBrake = obd.doubles(ObdDoubleChannel::brakePositionPercent);
  const auto obdPedal = obd.doubles(ObdDoubleChannel::acceleratorPedalPositionPercent);
  const auto obdRelative = obd.doubles(ObdDoubleChannel::relativeThrottlePositionPercent);
  const auto obdPlate = obd.doubles(ObdDoubleChannel::throttlePositionPercent);
  const auto obdGear = obd.ints(ObdIntChannel::selectedGear);
  const auto obdRpm = obd.ints(ObdIntChannel::rpm);

  std::size_t lapIndex = 0;
  std::size_t obdIndex = 0;
  LapAccumulator lap;
  for (std::size_t k = 0; k < gps.size(); ++k) {
    const std::int64_t t = gps.elapsedMs(k);
    const auto estimate = brakeEstimate.percentAt(std::chrono::milliseconds(t));
    // The end is exclusive: with laps meeting at 60000 ms, a row at 60000 belongs to the second. A
    // loop is needed because a gap in the rows can span whole laps, which then finish without
    // samples.
    while (lapIndex < timed.size() && t >= timed[lapIndex].endedAtMs) {
      lap.finalizeInto(timed[lapIndex], result.traces);
      ++lapIndex;
    }
    if (lapIndex >= timed.size()) break;
    const SessionLapSummary& current = timed[lapIndex];
    if (t < current.startedAtMs) continue;
    const auto latitude = gps.latitude(k);
    const auto longitude = gps.longitude(k);
    // Skipped rows count neither as samples nor in the accuracy share; the next positioned row
    // spans the gap in a single step.
    if (!latitude || !longitude) continue;

    // Shifts the row back by the GPS lag before matching: at 5000 ms with a lag of 200, the OBD
    // row at 4700 is taken and not the one at 4950.
    const std::int64_t u = t - lagMs;
    while (obdIndex + 1 < obdElapsed.size() && obdElapsed[obdIndex + 1] <= u) ++obdIndex;
    std::optional<std::size_t> match;
    // The cursor starts at row 0 even if that row lies later than this moment, hence the second
    // test. A match is therefore never newer than the shifted time.
    if (obdIndex < obdElapsed.size() && obdElapsed[obdIndex] <= u && u - obdElapsed[obdIndex] <= kObdMatchWindowMs) {
      match = obdIndex;
    }

    const auto offset = plane.offsetOf(*latitude, *longitude);
    if (lap.previous) {
      const double step = std::hypot(offset.x - lap.previous->first, offset.y - lap.previous->second);
      lap.distance += step;
      lap.pathSinceFix += step;
      if (step > lap.largestStep) lap.largestStep = step;
    }
    lap.previous = std::pair{offset.x, offset.y};

    if (gps::isPositionFixRow(*gpsRows, k)) {
      if (lap.lastFixMs) {
        const std::int64_t interval = t - *lap.lastFixMs;
        lap.fixIntervalsMs.push_back(interval);
        // Two fixes with the same time still record an interval of 0 but give no speed, which
        // avoids a division by zero. Otherwise 6 m in 200 ms count as 30 m/s.
        if (interval > 0) {
          const double speed = lap.pathSinceFix * 1000.0 / static_cast<double>(interval);
          if (!lap.peakFixSpeed || speed > *lap.peakFixSpeed) lap.peakFixSpeed = speed;
        }
      }
      lap.lastFixMs = t;
      lap.pathSinceFix = 0;
    }

    const auto accuracy = gps.horizontalAccuracyMetres(k);
    if (!accuracy || *accuracy <= kAccurateMetres) ++lap.accurateCount;

    CoachingTraceSample sample;
    sample.elapsed = std::chrono::milliseconds(t - current.startedAtMs);
    sample.distanceMetres = lap.distance;
    sample.xMetres = offset.x;
    sample.yMetres = offset.y;
    sample.speedKph = gps.speedKph(k);
    sample.longitudinalAccelerationMetresPerSecondSquared =
        estimated(motion.longitudinal, k, gps.accelerationXMetresPerSecondSquared(k));
    sample.lateralAccelerationMetresPerSecondSquared =
        estimated(motion.lateral, k, gps.accelerationYMetresPerSecondSquared(k));
    sample.horizontalAccuracyMetres = accuracy;
    // Presence decides, not size: a measured 0 percent still beats the estimate.
    const std::optional<double> measuredBrake = match ? obdBrake[*match] : std::nullopt;
    sample.brakePercent = measuredBrake ? measuredBrake : estimate;
    sample.brakeEstimated = !measuredBrake && estimate.has_value();
    // Without a match, throttle, gear and rpm stay absent; older values are not carried forward.
    if (match) {
      const std::size_t m = *match;
      if (const auto demand = resolveDriverDemand(obdPedal[m], floor, obdRelative[m], obdPlate[m], ceiling)) {
        sample.throttlePercent = demand->percent;
      }
      if (options.gearProfileCalibrated) sample.gear = asInt(obdGear[m]);
      sample.rpm = asInt(obdRpm[m]);
    }
    lap.samples.push_back(sample);
  }
  // A recording that stops inside a lap has no later row to trigger the flush above, so the lap in
  // progress is finished here.
  if (lapIndex < timed.size()) lap.finalizeInto(timed[lapIndex], result.traces);

  result.originLatitude = originLatitude;
  result.originLongitude = originLongitude;
  return result;
}

}  // namespace quorvane::corners
