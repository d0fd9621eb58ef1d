#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace quorvane::gps {

// A clock paced by the receiver's time of week that never runs backwards: any step
// backwards or longer than 10 s counts as a 10 s break.
class GpsDeviceClock {
 public:
  double advance(std::int64_t weekTimeMs);

 private:
  std::optional<std::int64_t> lastWeekTimeMs_;
  double clockMs_ = 0;
};

// One working time per row on the device clock; NaN for a row without time of week.
std::vector<double> gpsWorkingTimesMs(std::span<const std::optional<std::int64_t>> weekTimeMs);

}  // namespace quorvane::gps
