#pragma once

// The smoothed shape of a lap (closed) or of a whole drive (open) as a short list of latitude/longitude
// points: what the small track pictures draw. Input that cannot make a sensible shape (too few fixes, too
// small an area) gives the shared empty outline, which callers treat as nothing to draw.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>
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

// The outlines of the last few windows of rows built through it, kept for the rest of the run so that a
// session opened again does not build its outline again. An entry is found by a fingerprint of all an
// outline is made from: the positioned rows of the window, in order, and whether it is closed. Other rows
// (a new import, a pulled change) or another window (edited laps, another lap chosen) meet no entry and
// build afresh. The outlines are the builder's, value for value. Any thread.
class KeptTrackOutlines {
 public:
  static constexpr std::size_t kCapacity = 8;

  // The one of the process.
  static KeptTrackOutlines& shared();

  // As TrackOutlineBuilder::build and buildOpenRouteTrace.
  TrackOutline closed(const samples::GpsSampleList& rows, std::int64_t startMs, std::int64_t endMs);
  TrackOutline openRouteTrace(const samples::GpsSampleList& rows, std::int64_t endMs);
  void clear();
  std::size_t size() const;

 private:
  TrackOutline outlineOfWindow(const samples::GpsSampleList& rows, std::int64_t startMs, std::int64_t endMs,
                               bool closed);

  mutable std::mutex mutex_;
  std::deque<std::pair<std::uint64_t, TrackOutline>> entries_;
};

// A whole-session trace thinned for a small map: up to 600 points unchanged, else 601 evenly picked
// points ending with the last one.
TrackOutline decimateRouteTrace(const TrackOutline& outline);

}  // namespace quorvane
