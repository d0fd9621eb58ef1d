#pragma once

#include <cstdint>

namespace quorvane::gps {

// GNSS time of week runs from 0 to one week in ms; the week opens Sunday 00:00 UTC.
inline constexpr std::int64_t kGnssWeekMs = 604800000;
inline constexpr std::int64_t kHalfGnssWeekMs = kGnssWeekMs / 2;

// The step between two times of week, with a wrap past the week end counted forward.
inline std::int64_t gnssWeekStepMs(std::int64_t previousMs, std::int64_t nextMs) {
  std::int64_t step = nextMs - previousMs;
  if (step < -kHalfGnssWeekMs) step += kGnssWeekMs;
  return step;
}

}  // namespace quorvane::gps
