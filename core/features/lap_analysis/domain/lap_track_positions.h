#pragma once

// Position searches on a lap's GPS samples: the sample nearest a point within a bounded window around
// a centre, and the elapsed time at a point interpolated between that sample and its nearer neighbour.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "core/features/samples/domain/gps_table_rows.h"

namespace quorvane::lap_analysis {

// Samples looked at on each side of the centre.
inline constexpr std::size_t kNearestPositionHalfWindow = 120;

// The positioned sample nearest (great circle) to the point among centre ± 120; the earlier index on a
// tie; none when no sample in the window has a position.
std::optional<std::size_t> nearestSampleIndexByPosition(const samples::GpsSampleList& samples, std::size_t centre,
                                                        double latitude, double longitude);

// The elapsed time at the point, between sample `index` and its nearer positioned neighbour, rounded to
// the millisecond; the sample's own time without a neighbour.
std::int64_t interpolatedElapsedNear(const samples::GpsSampleList& samples, std::size_t index, double latitude,
                                     double longitude);

}  // namespace quorvane::lap_analysis
