/*
 * Judges whether GPS fixes are dense enough to draw laps, by relating their median interval to a
 * typical timed lap, or by the interval alone when there is none.
 */
#include "core/features/session/domain/gps_sparsity.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace quorvane::session {
namespace {
constexpr double kMinFixesPerLap = 20.0;
constexpr double kMaxIntervalWithoutLapsMs = 2000.0;
}  // namespace

const GpsSparsity& GpsSparsity::notSparse() {
  static const GpsSparsity value{};
  return value;
}

GpsSparsity GpsSparsity::assess(std::span<const SessionLapSummary> laps, std::optional<double> medianFixIntervalMs) {
  // A missing or non-positive interval cannot serve as a divisor and counts as not sparse.
  if (!medianFixIntervalMs || *medianFixIntervalMs <= 0) return notSparse();
  std::vector<std::int64_t> durations;
  for (const SessionLapSummary& lap : laps) {
    if (lap.type == SessionLapType::timed && lap.durationMs > 0) durations.push_back(lap.durationMs);
  }
  if (durations.empty()) return {std::nullopt, *medianFixIntervalMs > kMaxIntervalWithoutLapsMs};
  std::sort(durations.begin(), durations.end());
  // An even count takes the upper middle: 60, 90, 95 and 100 s pick 95 s, and at 5000 ms per fix
  // that is 19 fixes, so sparse.
  const double fixesPerLap = static_cast<double>(durations[durations.size() / 2]) / *medianFixIntervalMs;
  return {fixesPerLap, fixesPerLap < kMinFixesPerLap};
}

}  // namespace quorvane::session
