/*
 * Finds how far the reported GPS speed trails the speed worked out from positions, then gives each
 * row the speed and heading recorded that much later. Rows are first reduced to usable fixes with
 * strictly rising times, and the speeds between their positions are compared with the reported
 * ones to get a lag. The shift runs only when that lag is known and large enough; otherwise the
 * result carries a report and empty columns. Acceleration is moved by a fixed lag through the same
 * forward interpolation. Row indexes travel beside the compacted values so that results land in
 * their own rows.
 */
#include "core/features/gps/domain/gps_velocity_shift.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/features/gps/domain/geodesy.h"
#include "core/features/gps/domain/gps_device_clock.h"
#include "core/features/gps/domain/gps_lag_over_time.h"

namespace quorvane::gps {
namespace {

constexpr int kMinUsableFixes = 200;
// Compared with the median interval, so a few long gaps do not rule a recording out: fixes 100 ms
// apart pass, fixes 200 ms apart do not.
constexpr double kMaxFixIntervalMs = 110.0;
constexpr double kHalfWidthMs = 80.0;
// Checked against the rounded lag, so 14.5 becomes 15 and is applied while 14.4 becomes 14 and is
// not.
constexpr double kMinAppliedLagMs = 15.0;
constexpr double kMaxBridgedGapMs = 1000.0;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Parallel arrays with one index per kept fix. hasDeviceClock can be true while they are empty,
// when rows had times but no usable fix.
struct DeviceClockedFixes {
  std::vector<double> time;
  std::vector<double> latitude;
  std::vector<double> longitude;
  std::vector<double> speed;
  bool hasDeviceClock = false;

  std::size_t count() const { return time.size(); }

  // Needs at least two fixes, or there is no interval to pick; the caller checks the fix count
  // first. With an even number of intervals this is the upper of the two middle ones.
  double medianIntervalMs() const {
    std::vector<double> intervals;
    intervals.reserve(count());
    for (std::size_t i = 1; i < count(); ++i) intervals.push_back(time[i] - time[i - 1]);
    const std::size_t middle = intervals.size() / 2;
    std::nth_element(intervals.begin(), intervals.begin() + static_cast<std::ptrdiff_t>(middle),
                     intervals.end());
    return intervals[middle];
  }
};

DeviceClockedFixes usableFixes(const GpsVelocityColumns& rows, std::span<const double> times) {
  DeviceClockedFixes fixes;
  const std::size_t n = times.size();
  // Sized for every row and cut to the fixes kept: one write per value, no growth checks.
  fixes.time.resize(n);
  fixes.latitude.resize(n);
  fixes.longitude.resize(n);
  fixes.speed.resize(n);
  std::size_t kept = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (std::isnan(times[i])) continue;
    // Set before the other checks, so a recording with times but no usable positions is reported
    // as having too few fixes, not as lacking a clock.
    fixes.hasDeviceClock = true;
    if (!rows.latitude[i] || !rows.longitude[i] || !rows.speedKph[i] || !rows.positionFix[i]) continue;
    // Compares with the last kept fix, not the previous row, so repeated and backward times are
    // dropped and every interval is positive.
    if (kept > 0 && !(times[i] > fixes.time[kept - 1])) continue;
    fixes.time[kept] = times[i];
    fixes.latitude[kept] = *rows.latitude[i];
    fixes.longitude[kept] = *rows.longitude[i];
    fixes.speed[kept] = *rows.speedKph[i];
    ++kept;
  }
  fixes.time.resize(kept);
  fixes.latitude.resize(kept);
  fixes.longitude.resize(kept);
  fixes.speed.resize(kept);
  return fixes;
}

// Linear interpolation along a sorted time array with a forward cursor; a target
// inside a gap of more than a second takes the value before the gap.
struct ForwardInterpolator {
  std::span<const double> time;
  std::size_t cursor = 0;

  // Position f and fraction towards f + 1, or no fraction when f's value stands.
  std::pair<std::size_t, std::optional<double>> locate(std::size_t from, double target) {
    // The cursor does not move back, which makes a whole pass linear. Starting no earlier than the
    // row's own index keeps a later row from reading values before itself.
    cursor = std::max(cursor, from);
    // The time array must not be empty, or the subtraction wraps round. Both users call this only
    // from a loop over that array.
    const std::size_t last = time.size() - 1;
    while (cursor < last && time[cursor + 1] <= target) ++cursor;
    if (cursor == last) return {cursor, std::nullopt};
    const double dt = time[cursor + 1] - time[cursor];
    // The second test keeps a zero interval out of the division below.
    if (dt > kMaxBridgedGapMs || !(dt > 0)) return {cursor, std::nullopt};
    // With times 1000 and 1100, a target of 1040 gives 0.4.
    return {cursor, (target - time[cursor]) / dt};
  }
};

// Turns the short way round: from 350 to 10 the raw difference of -340 becomes 20, so a fraction
// of 0.25 gives 355 and 0.5 gives 0. A missing heading at either end makes the result NaN.
double interpolateHeading(double from, double to, double fraction) {
  if (std::isnan(from) || std::isnan(to)) return kNaN;
  double difference = std::fmod(to - from, 360.0);
  if (difference < 0) difference += 360.0;
  if (difference > 180.0) difference -= 360.0;
  double heading = std::fmod(from + difference * fraction, 360.0);
  if (heading < 0) heading += 360.0;
  return heading;
}

}  // namespace

GpsSpeedLagMeasurement measureGpsSpeedLag(const GpsVelocityColumns& rows,
                                          std::span<const double> workingTimesMs) {
  const DeviceClockedFixes fixes = usableFixes(rows, workingTimesMs);
  if (fixes.count() == 0) {
    if (fixes.hasDeviceClock) return GpsSpeedLagMeasurement::tooFewFixes();
    GpsSpeedLagMeasurement none;
    none.status = GpsSpeedLagStatus::noDeviceClock;
    return none;
  }
  if (fixes.count() < kMinUsableFixes) return GpsSpeedLagMeasurement::tooFewFixes();
  const double interval = fixes.medianIntervalMs();
  if (interval > kMaxFixIntervalMs) {
    GpsSpeedLagMeasurement slow;
    slow.status = GpsSpeedLagStatus::fixRateTooLow;
    slow.fixIntervalMs = interval;
    return slow;
  }

  // Half the span in fixes, at least one: an interval of 100 ms gives round(0.8) = 1, an interval
  // of 40 ms gives 2.
  const std::size_t c = static_cast<std::size_t>(std::max(1.0, std::round(kHalfWidthMs / interval)));
  const std::size_t count = fixes.count();
  std::vector<double> referenceTimes;
  std::vector<double> referenceSpeeds;
  referenceTimes.reserve(count);
  referenceSpeeds.reserve(count);
  // One and a half times the nominal span. With fixes 100 ms apart and c at 1 the limit is 300 ms,
  // so a span with one lost fix passes and one with two, at 400 ms, is skipped.
  const double maxSpanMs = 2.0 * static_cast<double>(c) * interval * 1.5;
  // Each fix is an end of two spans: its latitude's cosine is worked out once.
  std::vector<double> cosines(count);
  for (std::size_t j = 0; j < count; ++j) cosines[j] = latitudeCosine(fixes.latitude[j]);
  // Both bounds keep j - c and j + c inside the arrays; the index is unsigned, so starting below c
  // would wrap.
  for (std::size_t j = c; j + c < count; ++j) {
    const double dt = fixes.time[j + c] - fixes.time[j - c];
    if (dt <= 0 || dt > maxSpanMs) continue;
    const double metres =
        haversineMetresWithCosines(fixes.latitude[j - c], fixes.longitude[j - c], cosines[j - c],
                                   fixes.latitude[j + c], fixes.longitude[j + c], cosines[j + c]);
    // The speed over the span is stamped with the middle fix, so that the reference does not
    // itself run late against the reported speed.
    referenceTimes.push_back(fixes.time[j]);
    // Metres per second to km/h: 2 m in 200 ms is 10 m/s, or 36 km/h.
    referenceSpeeds.push_back(metres / (dt / 1000.0) * 3.6);
  }

  SignalLagEstimate estimate = estimateSignalLag(referenceTimes, referenceSpeeds, fixes.time, fixes.speed);
  GpsSpeedLagMeasurement measurement;
  measurement.windows = estimate.windows;
  measurement.fixIntervalMs = interval;
  // Any failure of the estimate is reported as too little driving; the windows and the fix
  // interval are already filled in for the report.
  if (estimate.status != SignalLagStatus::measured) {
    measurement.status = GpsSpeedLagStatus::tooLittleDriving;
    return measurement;
  }
  measurement.status = GpsSpeedLagStatus::measured;
  measurement.lagMs = estimate.lagMs;
  measurement.windowMinMs = estimate.windowMinMs;
  measurement.windowMaxMs = estimate.windowMaxMs;
  measurement.windowSpreadMs = estimate.windowSpreadMs;
  measurement.lagWindows = std::move(estimate.lagWindows);
  return measurement;
}

GpsVelocityShift shiftGpsVelocityToPosition(const GpsVelocityColumns& rows,
                                            const std::optional<GpsSpeedLagMeasurement>& speedLag) {
  return shiftGpsVelocityToPosition(rows, gpsWorkingTimesMs(rows.gpsWeekTimeMs), speedLag);
}

GpsVelocityShift shiftGpsVelocityToPosition(const GpsVelocityColumns& rows, std::span<const double> times,
                                            const std::optional<GpsSpeedLagMeasurement>& speedLag) {
  GpsVelocityShift shift;
  // A lag handed in by the caller is used as it is, and the rows are not measured again.
  shift.report.measurement = speedLag ? *speedLag : measureGpsSpeedLag(rows, times);
  const GpsSpeedLagMeasurement& measurement = shift.report.measurement;
  if (!measurement.lagMs) {
    shift.report.outcome = GpsSpeedAlignmentOutcome::notMeasured;
    return shift;
  }
  const double rounded = std::round(*measurement.lagMs);
  // A negative lag ends here too, so speed is not moved later on the strength of the overall lag.
  if (rounded < kMinAppliedLagMs) {
    shift.report.outcome = GpsSpeedAlignmentOutcome::lagTooSmall;
    return shift;
  }
  const int appliedLag = static_cast<int>(rounded);

  std::vector<std::size_t> rowOf;
  std::vector<double> time;
  std::vector<double> speed;
  std::vector<double> heading;
  const std::size_t n = times.size();
  rowOf.reserve(n);
  time.reserve(n);
  speed.reserve(n);
  heading.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    // Rows without a time or a speed keep their recorded values. A missing heading does not
    // exclude a row; it is carried as NaN.
    if (std::isnan(times[i]) || !rows.speedKph[i]) continue;
    rowOf.push_back(i);
    time.push_back(times[i]);
    speed.push_back(*rows.speedKph[i]);
    heading.push_back(rows.headingDegrees[i].value_or(kNaN));
  }

  shift.shiftedRows.reserve(time.size());
  shift.speedKph.assign(rows.speedKph.begin(), rows.speedKph.end());
  shift.headingDegrees.assign(rows.headingDegrees.begin(), rows.headingDegrees.end());
  GpsLagOverTime lagOverTime(measurement.lagWindows, *measurement.lagMs);
  ForwardInterpolator cursor{time};
  double smallest = std::numeric_limits<double>::infinity();
  double largest = -std::numeric_limits<double>::infinity();
  for (std::size_t k = 0; k < time.size(); ++k) {
    const double lag = lagOverTime.at(time[k]);
    smallest = std::min(smallest, lag);
    largest = std::max(largest, lag);
    // A speed recorded at time + lag belongs to this row: with a lag of 100 ms, the row at 1000
    // takes the value at 1100. The lag is looked up per row, so it may differ from the overall
    // one.
    const auto [f, fraction] = cursor.locate(k, time[k] + lag);
    double newSpeed = speed[f];
    double newHeading = heading[f];
    // A fraction is given only when f + 1 exists, which makes the reads at f + 1 valid.
    if (fraction) {
      newSpeed = speed[f] + (speed[f + 1] - speed[f]) * *fraction;
      newHeading = interpolateHeading(heading[f], heading[f + 1], *fraction);
    }
    const std::size_t row = rowOf[k];
    // Reads come from the compacted copies and writes go to the output, so no row is interpolated
    // from values already shifted.
    shift.speedKph[row] = newSpeed;
    shift.shiftedRows.push_back(row);
    // A row that recorded no heading does not gain one, and a row whose new heading is unknown
    // keeps the recorded one although its speed has moved.
    if (!std::isnan(newHeading) && rows.headingDegrees[row]) shift.headingDegrees[row] = newHeading;
  }

  shift.report.outcome = GpsSpeedAlignmentOutcome::applied;
  shift.report.appliedShiftMs = appliedLag;
  shift.report.shiftedRows = static_cast<int>(time.size());
  // Without any row the extremes are still infinite and cannot be converted to int, so the overall
  // lag stands in.
  shift.report.appliedShiftMinMs = time.empty() ? appliedLag : static_cast<int>(std::round(smallest));
  shift.report.appliedShiftMaxMs = time.empty() ? appliedLag : static_cast<int>(std::round(largest));
  return shift;
}

std::optional<AccelerationShift> shiftAccelerationEarlier(
    std::span<const double> workingTimesMs, std::span<const std::optional<double>> accelerationX,
    std::int64_t lagMs) {
  if (lagMs <= 0) return std::nullopt;
  std::vector<std::size_t> rowOf;
  std::vector<double> time;
  std::vector<double> value;
  rowOf.reserve(workingTimesMs.size());
  time.reserve(workingTimesMs.size());
  value.reserve(workingTimesMs.size());
  for (std::size_t i = 0; i < workingTimesMs.size(); ++i) {
    if (std::isnan(workingTimesMs[i]) || !accelerationX[i]) continue;
    rowOf.push_back(i);
    time.push_back(workingTimesMs[i]);
    value.push_back(*accelerationX[i]);
  }
  if (time.empty()) return std::nullopt;
  AccelerationShift shift;
  shift.accelerationX.assign(accelerationX.begin(), accelerationX.end());
  ForwardInterpolator cursor{time};
  const auto lag = static_cast<double>(lagMs);
  for (std::size_t k = 0; k < time.size(); ++k) {
    const auto [f, fraction] = cursor.locate(k, time[k] + lag);
    // Where no fraction exists, at the last sample or before a long gap, the earlier sample is
    // held instead of interpolated.
    shift.accelerationX[rowOf[k]] = fraction ? value[f] + (value[f + 1] - value[f]) * *fraction : value[f];
  }
  shift.shiftedRows = std::move(rowOf);
  return shift;
}

}  // namespace quorvane::gps
