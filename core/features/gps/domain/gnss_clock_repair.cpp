/*
 * Rebuilds fix times by adding up receiver clock steps from an anchor fix, then scales them to the
 * arrival span. The public function picks the first fix with a time of week as anchor and tries
 * once more from the next fix if that fails. Each attempt either returns a full list of times or a
 * status with no times, so partly rebuilt times never reach the caller.
 */
#include "core/features/gps/domain/gnss_clock_repair.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/features/gps/domain/gnss_time.h"

namespace quorvane::gps {
namespace {

constexpr std::int64_t kBacklogStepMs = 250;
// The allowed gap at the last fix is 0.02 % of the arrival span plus 50 ms: over 600,000 ms that
// is 120 + 50 = 170 ms.
constexpr double kToleranceFraction = 0.0002;
constexpr double kToleranceFloorMs = 50.0;

GnssClockRepair failed(samples::GpsAxisRepairStatus status) { return {status, {}}; }

GnssClockRepair repairFrom(std::span<const std::int64_t> e,
                           std::span<const std::optional<std::int64_t>> g, std::size_t anchor) {
  const std::size_t n = e.size();
  // The retry can pass an anchor equal to n, so the bound is tested before the unsigned
  // subtraction and before any element is read.
  if (anchor >= n || n - anchor < 3) return failed(samples::GpsAxisRepairStatus::tooFewFixes);
  if (!g[anchor]) return failed(samples::GpsAxisRepairStatus::noDeviceClock);

  // Fixes before the anchor keep these arrival times.
  std::vector<std::int64_t> times(e.begin(), e.end());
  std::int64_t clock = e[anchor];
  bool backlog = false;
  for (std::size_t j = anchor + 1; j < n; ++j) {
    if (!g[j]) return failed(samples::GpsAxisRepairStatus::noDeviceClock);
    // A step across the week end stays positive: 604,799,500 to 500 gives 1000 ms.
    const std::int64_t step = gnssWeekStepMs(*g[j - 1], *g[j]);
    if (step < 1) return failed(samples::GpsAxisRepairStatus::sourceClockNotAdvancing);
    // One arrival step that differs from the receiver's step by 250 ms or more, either way, is
    // enough to count as a backlog.
    if (std::llabs(e[j] - e[j - 1] - step) >= kBacklogStepMs) backlog = true;
    clock += step;
    times[j] = clock;
  }
  if (!backlog) return failed(samples::GpsAxisRepairStatus::noBacklog);

  const std::int64_t span = e[n - 1] - e[anchor];
  const std::int64_t gnssSpan = times[n - 1] - e[anchor];
  const double tolerance = std::fabs(static_cast<double>(span)) * kToleranceFraction + kToleranceFloorMs;
  if (static_cast<double>(std::llabs(times[n - 1] - e[n - 1])) > tolerance) {
    return failed(samples::GpsAxisRepairStatus::toleranceExceeded);
  }
  if (gnssSpan > 0 && span > 0 && times[n - 1] != e[n - 1]) {
    // Example: 10,000 ms by the receiver against 9,990 ms of arrivals gives 0.999, so a fix 5,000
    // ms after the anchor moves to 4,995 ms.
    const double scale = static_cast<double>(span) / static_cast<double>(gnssSpan);
    for (std::size_t i = anchor + 1; i < n; ++i) {
      const auto scaled = static_cast<std::int64_t>(
          std::round(scale * static_cast<double>(times[i] - e[anchor])));
      // Taking the maximum keeps the times from running backwards after rounding.
      times[i] = std::max(times[i - 1], e[anchor] + scaled);
    }
  }
  // Checks the seam between the untouched times and the anchor, which the loops above do not
  // compare.
  if (anchor > 0 && times[anchor] < times[anchor - 1]) {
    return failed(samples::GpsAxisRepairStatus::sourceClockNotAdvancing);
  }
  return {samples::GpsAxisRepairStatus::repaired, std::move(times)};
}

}  // namespace

// Both spans are read by the same index, so they must have one entry per fix.
GnssClockRepair repairFixTimesFromGnssClock(std::span<const std::int64_t> fixElapsedMs,
                                            std::span<const std::optional<std::int64_t>> fixWeekTimeMs) {
  const auto anchorIt = std::find_if(fixWeekTimeMs.begin(), fixWeekTimeMs.end(),
                                     [](const auto& g) { return g.has_value(); });
  if (anchorIt == fixWeekTimeMs.end()) return failed(samples::GpsAxisRepairStatus::noDeviceClock);
  const auto anchor = static_cast<std::size_t>(anchorIt - fixWeekTimeMs.begin());
  GnssClockRepair first = repairFrom(fixElapsedMs, fixWeekTimeMs, anchor);
  if (first.hasTimes()) return first;
  // A bad first step (a repeated time of week, say) may only concern the anchor.
  GnssClockRepair second = repairFrom(fixElapsedMs, fixWeekTimeMs, anchor + 1);
  // If the retry merely ran out of fixes, the first attempt's status says more about the cause and
  // is returned instead.
  if (second.hasTimes() || second.status != samples::GpsAxisRepairStatus::tooFewFixes) return second;
  return first;
}

}  // namespace quorvane::gps
