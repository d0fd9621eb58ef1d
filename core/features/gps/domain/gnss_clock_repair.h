#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/features/samples/domain/gps_axis_repair_status.h"

namespace quorvane::gps {

// Fix times rebuilt from the receiver's clock, or the reason they could not be.
struct GnssClockRepair {
  samples::GpsAxisRepairStatus status = samples::GpsAxisRepairStatus::tooFewFixes;
  std::vector<std::int64_t> times;  // one per fix when repaired, else empty

  bool hasTimes() const { return !times.empty(); }
};

// Rebuilds the playback times of position fixes whose arrival times came in a
// backlog: from the first fix with a time of week on, the GNSS steps replace the
// arrival steps, stretched so the last fix still lands on its arrival time.
GnssClockRepair repairFixTimesFromGnssClock(std::span<const std::int64_t> fixElapsedMs,
                                            std::span<const std::optional<std::int64_t>> fixWeekTimeMs);

}  // namespace quorvane::gps
