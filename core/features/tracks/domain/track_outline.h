#pragma once

// The smoothed shape of a lap (closed) or of a whole drive (open) as a short list of latitude/longitude
// points: what the small track pictures draw. Input that cannot make a sensible shape (too few fixes, too
// small an area) gives the shared empty outline, which callers treat as nothing to draw.

#include <cstdint>
#include <memory>
#include <vector>

#include "core/features/samples/domain/gps_table_rows.h"

namespace quorvane {

struct TrackOutlinePoint {
  double latitude = 0;
  double longitude = 0;
};

// Outlines are immutable and shared; views tell a new outline from the one they drew by the pointer.
using TrackOutline = std::shared_ptr<const std::vector<TrackOutlinePoint>>;

// The one empty outline every unusable input gives.
const TrackOutline& emptyTrackOutline();

// Stateless; every caller shares the same tuning.
class TrackOutlineBuilder {
 public:
  static constexpr double kSimplificationToleranceMetres = 1.5;
  static constexpr int kSmoothingPasses = 3;
  static constexpr std::size_t kMinimumProjectedPoints = 12;
  static constexpr double kMinimumExtentMetres = 30.0;

  // The closed outline of the rows with start ≤ elapsedMs ≤ end; its last entry repeats its first.
  static TrackOutline build(const samples::GpsSampleList& rows, std::int64_t startMs, std::int64_t endMs);
  // The open outline of the rows with 0 ≤ elapsedMs ≤ end.
  static TrackOutline buildOpenRouteTrace(const samples::GpsSampleList& rows, std::int64_t endMs);
};

// A whole-session trace thinned for a small map: up to 600 points unchanged, else 601 evenly picked
// points ending with the last one.
TrackOutline decimateRouteTrace(const TrackOutline& outline);

}  // namespace quorvane
