/*
 * Finds where on a lap's samples a point lies, then when the lap passed it. The index found by the
 * first search can be passed to the second, which refines it to a time between two samples.
 */
#include "core/features/lap_analysis/domain/lap_track_positions.h"

#include <algorithm>
#include <cmath>

#include "core/features/gps/domain/geodesy.h"

namespace quorvane::lap_analysis {

namespace lap_track_positions {

std::optional<double> distanceToSample(const samples::GpsSampleList& samples, std::size_t index, double latitude,
                                       double longitude) {
  const auto sample = samples[index];
  const auto lat = sample.latitude();
  const auto lon = sample.longitude();
  if (!lat || !lon) return std::nullopt;
  return gps::haversineMetres(latitude, longitude, *lat, *lon);
}

}  // namespace lap_track_positions

using namespace lap_track_positions;

std::optional<std::size_t> nearestSampleIndexByPosition(const samples::GpsSampleList& samples, std::size_t centre,
                                                        double latitude, double longitude) {
  if (samples.size() == 0) return std::nullopt;
  const std::size_t last = samples.size() - 1;
  // A centre past the end is pulled back to the last sample, so the window still covers the tail
  // of the list.
  centre = std::min(centre, last);
  // The indexes are unsigned, so subtracting 120 from a smaller centre would wrap to a huge
  // number.
  const std::size_t from = centre > kNearestPositionHalfWindow ? centre - kNearestPositionHalfWindow : 0;
  const std::size_t to = std::min(last, centre + kNearestPositionHalfWindow);
  std::optional<std::size_t> best;
  double bestDistance = 0;
  for (std::size_t i = from; i <= to; ++i) {
    const auto distance = distanceToSample(samples, i, latitude, longitude);
    if (!distance) continue;
    if (!best || *distance < bestDistance) {
      best = i;
      bestDistance = *distance;
    }
  }
  return best;
}

// `index` must be within the list, as it is read without a check.
std::int64_t interpolatedElapsedNear(const samples::GpsSampleList& samples, std::size_t index, double latitude,
                                     double longitude) {
  const auto own = samples[index].elapsedMs();
  const std::optional<double> before =
      index > 0 ? distanceToSample(samples, index - 1, latitude, longitude) : std::nullopt;
  const std::optional<double> after =
      index + 1 < samples.size() ? distanceToSample(samples, index + 1, latitude, longitude) : std::nullopt;
  std::size_t neighbour = 0;
  double neighbourDistance = 0;
  // On equal distances the earlier neighbour is used.
  if (before && (!after || *before <= *after)) {
    neighbour = index - 1;
    neighbourDistance = *before;
  } else if (after) {
    neighbour = index + 1;
    neighbourDistance = *after;
  } else {
    return own;
  }
  const double toSample = distanceToSample(samples, index, latitude, longitude).value_or(0);
  const double sum = toSample + neighbourDistance;
  // Both distances are zero when the samples coincide with the point, and the division below would
  // then be 0/0.
  if (!(sum > 0)) return own;
  const auto other = samples[neighbour].elapsedMs();
  // The share of the gap follows the distances. With own 10000, other 10100, 3 m to the sample and
  // 1 m to the neighbour, 3 / 4 of 100 gives 10075; an earlier neighbour makes the difference
  // negative.
  return own + static_cast<std::int64_t>(std::llround(toSample / sum * static_cast<double>(other - own)));
}

}  // namespace quorvane::lap_analysis
