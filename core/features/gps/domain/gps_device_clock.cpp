/*
 * Builds a steadily advancing clock out of time-of-week readings, adding each step to a running
 * total that starts at zero with the first reading.
 */
#include "core/features/gps/domain/gps_device_clock.h"

#include <limits>

#include "core/features/gps/domain/gnss_time.h"

namespace quorvane::gps {
namespace {
constexpr std::int64_t kBreakStepMs = 10000;
}

double GpsDeviceClock::advance(std::int64_t weekTimeMs) {
  if (lastWeekTimeMs_) {
    std::int64_t step = gnssWeekStepMs(*lastWeekTimeMs_, weekTimeMs);
    // Steps of 200, 12,000 and -300 give the times 0, 200, 10,200 and 20,200.
    if (step < 0 || step > kBreakStepMs) step = kBreakStepMs;
    clockMs_ += static_cast<double>(step);
  }
  lastWeekTimeMs_ = weekTimeMs;
  return clockMs_;
}

std::vector<double> gpsWorkingTimesMs(std::span<const std::optional<std::int64_t>> weekTimeMs) {
  std::vector<double> times(weekTimeMs.size(), std::numeric_limits<double>::quiet_NaN());
  GpsDeviceClock clock;
  for (std::size_t i = 0; i < weekTimeMs.size(); ++i) {
    // Rows without a reading leave the clock untouched, so the next step spans them.
    if (weekTimeMs[i]) times[i] = clock.advance(*weekTimeMs[i]);
  }
  return times;
}

}  // namespace quorvane::gps
