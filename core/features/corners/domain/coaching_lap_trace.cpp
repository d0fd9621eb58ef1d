/*
 * Looks up the lap time at a distance by binary search and linear interpolation.
 */
#include "core/features/corners/domain/coaching_lap_trace.h"

#include <algorithm>
#include <cmath>

namespace quorvane::corners {

std::optional<std::chrono::microseconds> elapsedAtDistanceInTrace(const std::vector<CoachingTraceSample>& samples,
                                                                  double distanceMetres) {
  if (samples.empty()) return std::nullopt;
  // Written as a negated range test so that a NaN distance also gives none.
  if (!(distanceMetres >= samples.front().distanceMetres && distanceMetres <= samples.back().distanceMetres)) {
    return std::nullopt;
  }
  // Relies on non-decreasing distances. Where a standing car repeats a distance, this finds the
  // earliest of those samples.
  const auto at = std::lower_bound(samples.begin(), samples.end(), distanceMetres,
                                   [](const CoachingTraceSample& s, double d) { return s.distanceMetres < d; });
  if (at == samples.begin() || at->distanceMetres == distanceMetres) return at->elapsed;
  const auto& before = *(at - 1);
  const double span = at->distanceMetres - before.distanceMetres;
  if (!(span > 0)) return before.elapsed;
  const double fraction = (distanceMetres - before.distanceMetres) / span;
  // With 100 m at 4.0 s and 110 m at 4.5 s, 104 m has fraction 0.4 and gives 4.2 s.
  const double micros = static_cast<double>(before.elapsed.count()) +
                        static_cast<double>((at->elapsed - before.elapsed).count()) * fraction;
  return std::chrono::microseconds(std::llround(micros));
}

}  // namespace quorvane::corners
