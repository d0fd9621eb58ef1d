#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/features/gps/domain/gps_axis_repair_status.h"

namespace quorvane::gps {

// The playback time of every row of a GPS row list: the rows' arrival times, except
// that when fixes arrived in a backlog their times are rebuilt from the GNSS clock
// and the rows between fixes are held between their neighbouring fixes.
class GpsFixPlaybackTimeline {
 public:
  GpsFixPlaybackTimeline() = default;
  GpsFixPlaybackTimeline(std::vector<std::int32_t> fixRowIndexes, std::vector<std::int64_t> fixPlaybackMs,
                         GpsAxisRepairStatus repairStatus);

  // Runs the GNSS-clock repair over the given fixes (their row indexes, arrival
  // times and times of week, in row order).
  static GpsFixPlaybackTimeline fromFixes(std::vector<std::int32_t> fixRowIndexes,
                                          std::span<const std::int64_t> fixElapsedMs,
                                          std::span<const std::optional<std::int64_t>> fixWeekTimeMs);

  const std::vector<std::int32_t>& fixRowIndexes() const { return fixRowIndexes_; }
  const std::vector<std::int64_t>& fixPlaybackMs() const { return fixPlaybackMs_; }
  GpsAxisRepairStatus repairStatus() const { return repairStatus_; }

  // Playback ms of row `rowIndex` whose arrival time is `elapsedMs`.
  std::int64_t playbackMsAt(std::size_t rowIndex, std::int64_t elapsedMs) const;

 private:
  std::vector<std::int32_t> fixRowIndexes_;
  std::vector<std::int64_t> fixPlaybackMs_;
  GpsAxisRepairStatus repairStatus_ = GpsAxisRepairStatus::tooFewFixes;
};

}  // namespace quorvane::gps
