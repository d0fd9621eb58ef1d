#include "core/features/gps/domain/gps_fix_playback_timeline.h"

#include <algorithm>

#include "core/features/gps/domain/gnss_clock_repair.h"

namespace quorvane::gps {

GpsFixPlaybackTimeline::GpsFixPlaybackTimeline(std::vector<std::int32_t> fixRowIndexes,
                                               std::vector<std::int64_t> fixPlaybackMs,
                                               GpsAxisRepairStatus repairStatus)
    : fixRowIndexes_(std::move(fixRowIndexes)),
      fixPlaybackMs_(std::move(fixPlaybackMs)),
      repairStatus_(repairStatus) {}

GpsFixPlaybackTimeline GpsFixPlaybackTimeline::fromFixes(
    std::vector<std::int32_t> fixRowIndexes, std::span<const std::int64_t> fixElapsedMs,
    std::span<const std::optional<std::int64_t>> fixWeekTimeMs) {
  if (fixRowIndexes.empty()) return {};
  GnssClockRepair repair = repairFixTimesFromGnssClock(fixElapsedMs, fixWeekTimeMs);
  std::vector<std::int64_t> playback =
      repair.hasTimes() ? std::move(repair.times)
                        : std::vector<std::int64_t>(fixElapsedMs.begin(), fixElapsedMs.end());
  return {std::move(fixRowIndexes), std::move(playback), repair.status};
}

std::int64_t GpsFixPlaybackTimeline::playbackMsAt(std::size_t rowIndex, std::int64_t elapsedMs) const {
  if (repairStatus_ != GpsAxisRepairStatus::repaired) return elapsedMs;
  const auto found = std::lower_bound(fixRowIndexes_.begin(), fixRowIndexes_.end(),
                                      static_cast<std::int64_t>(rowIndex),
                                      [](std::int32_t entry, std::int64_t index) { return entry < index; });
  const auto p = static_cast<std::size_t>(found - fixRowIndexes_.begin());
  if (p < fixRowIndexes_.size() && static_cast<std::size_t>(fixRowIndexes_[p]) == rowIndex) {
    return fixPlaybackMs_[p];
  }
  if (p == 0) return elapsedMs;
  if (p >= fixRowIndexes_.size()) return std::max(elapsedMs, fixPlaybackMs_.back());
  // Fix times run forward from the repair's anchor on; arrival times before it may
  // not, so the bounds are ordered before the row is held between them.
  const std::int64_t a = fixPlaybackMs_[p - 1];
  const std::int64_t b = fixPlaybackMs_[p];
  return std::clamp(elapsedMs, std::min(a, b), std::max(a, b));
}

}  // namespace quorvane::gps
