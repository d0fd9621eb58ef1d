#pragma once

// The car's acceleration along and across its path at every GPS row, worked out from the GPS track alone
// (speed trend and heading rate, through VehicleMotionEstimator; the course between fixes where a row has
// no heading), for sessions whose device has no
// accelerometer. Rows sit at their playback times (GpsFixPlaybackTimeline). Built once, then only read.

#include <cstdint>
#include <optional>
#include <vector>

#include "core/features/samples/domain/gps_table_rows.h"

namespace quorvane::gps {

struct GpsDerivedAccelerationAt {
  std::optional<double> lateralMetresPerSecondSquared;       // positive in right-hand bends
  std::optional<double> longitudinalMetresPerSecondSquared;  // positive while speeding up
};

class GpsDerivedAcceleration {
 public:
  // Neighbouring rows further apart than this are not interpolated across.
  static constexpr std::int64_t kMaximumGapMs = 1000;
  // A row without a heading of its own takes the course between its neighbours once they lie this far apart.
  static constexpr double kMinimumCourseMetres = 0.5;

  static GpsDerivedAcceleration fromRows(const samples::GpsSampleListPtr& rows);

  // Interpolated between the rows around `playbackMs`, each value on its own; none outside the rows, across
  // a gap, or where a neighbour has no value.
  GpsDerivedAccelerationAt at(std::int64_t playbackMs) const;
  std::size_t rowCount() const { return playbackMs_.size(); }

 private:
  std::vector<std::int64_t> playbackMs_;
  std::vector<std::optional<double>> lateral_;
  std::vector<std::optional<double>> longitudinal_;
};

}  // namespace quorvane::gps
