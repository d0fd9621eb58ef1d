/*
 * Turns a GPS track into lateral and longitudinal acceleration, then answers for moments between
 * rows. Building walks the rows once in order, feeding heading, rotation rate, speed and playback
 * time to a single estimator. The results go into three vectors that share the row index, and
 * lookups search the times and blend the two neighbouring values.
 */
#include "core/features/gps/domain/gps_derived_acceleration.h"

#include <algorithm>

#include "core/features/gps/domain/geodesy.h"
#include "core/features/gps/domain/gps_fix_playback_timeline.h"
#include "core/features/gps/domain/vehicle_motion_estimator.h"

namespace quorvane::gps {

GpsDerivedAcceleration GpsDerivedAcceleration::fromRows(const samples::GpsSampleListPtr& rows) {
  GpsDerivedAcceleration out;
  if (!rows || rows->empty()) return out;
  const std::size_t n = rows->size();
  const auto timeline = gpsFixPlaybackTimeline(rows);
  out.playbackMs_.resize(n);
  out.lateral_.resize(n);
  out.longitudinal_.resize(n);
  // A row without a heading takes the course between its neighbours' fixes.
  const auto courseAt = [&](std::size_t i) -> std::optional<double> {
    // The first and last rows lack a neighbour on one side, so they get no substitute course.
    if (i == 0 || i + 1 >= n) return std::nullopt;
    const auto before = (*rows)[i - 1];
    const auto after = (*rows)[i + 1];
    if (!before.latitude() || !before.longitude() || !after.latitude() || !after.longitude()) return std::nullopt;
    if (haversineMetres(*before.latitude(), *before.longitude(), *after.latitude(), *after.longitude()) <
        kMinimumCourseMetres) {
      return std::nullopt;
    }
    return bearingDegrees(*before.latitude(), *before.longitude(), *after.latitude(), *after.longitude());
  };
  // One estimator serves the whole track and is fed in row order; a new one per row would have no
  // earlier rows to work from.
  VehicleMotionEstimator estimator;
  for (std::size_t i = 0; i < n; ++i) {
    const auto row = (*rows)[i];
    out.playbackMs_[i] = timeline->playbackMsForRow(*rows, i);
    const auto heading = row.headingDegrees() ? row.headingDegrees() : courseAt(i);
    // The track alone: no accelerometer reading goes in.
    const auto result = estimator.estimate(heading, std::nullopt, row.rotationRateZDegreesPerSecond(), row.speedKph(),
                                           out.playbackMs_[i]);
    out.lateral_[i] = result.lateralMetresPerSecondSquared;
    out.longitudinal_[i] = result.longitudinalMetresPerSecondSquared;
  }
  return out;
}

GpsDerivedAccelerationAt GpsDerivedAcceleration::at(std::int64_t playbackMs) const {
  if (playbackMs_.empty() || playbackMs < playbackMs_.front() || playbackMs > playbackMs_.back()) return {};
  // The binary search relies on playback times that do not decrease along the rows.
  const auto after = std::lower_bound(playbackMs_.begin(), playbackMs_.end(), playbackMs);
  const auto j = static_cast<std::size_t>(after - playbackMs_.begin());
  // An exact hit returns the row's own values, even beside a long gap. Past this point j is at
  // least 1, because a time equal to the first row's has already returned.
  if (playbackMs_[j] == playbackMs) return {lateral_[j], longitudinal_[j]};
  const std::size_t i = j - 1;
  const auto span = playbackMs_[j] - playbackMs_[i];
  if (span > kMaximumGapMs || span <= 0) return {};
  // Between rows at 1,000 and 1,200, a request for 1,050 gives f = 0.25, so values 1.0 and 2.0
  // blend to 1.25.
  const double f = static_cast<double>(playbackMs - playbackMs_[i]) / static_cast<double>(span);
  const auto blend = [&](const std::vector<std::optional<double>>& values) -> std::optional<double> {
    if (!values[i] || !values[j]) return std::nullopt;
    return *values[i] + (*values[j] - *values[i]) * f;
  };
  return {blend(lateral_), blend(longitudinal_)};
}

}  // namespace quorvane::gps
