#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/features/gps/domain/gps_time_calibration.h"

namespace quorvane::gps {

// What the GPS stream decoder needs of a session to place its fixes in time.
struct GpsTimePlacementInput {
  std::int64_t accelerometerLagMs = 0;
  std::optional<GpsTimeCalibration> calibration;
  std::optional<std::int64_t> sessionStartMs;  // ms since the epoch

  bool operator==(const GpsTimePlacementInput&) const = default;
};

// Whether a GPS device id is one an iPhone recording carries.
bool looksLikeIosDeviceId(const std::optional<std::string>& id);

}  // namespace quorvane::gps
