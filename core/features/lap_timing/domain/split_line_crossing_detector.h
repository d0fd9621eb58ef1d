#pragma once

#include <optional>

#include "core/features/lap_timing/domain/split_line_geometry.h"
#include "core/features/tracks/domain/track_sector_split_line.h"

namespace quorvane::lap_timing {

// What one fix told a crossing detector.
struct SplitLineFixOutcome {
  // Where between the previous outside-band fix and this one the line was
  // crossed forwards, when it was.
  std::optional<double> crossingFraction;
  // The fix lay more than the band's half-width from the line.
  bool isOutsideBand = false;

  bool operator==(const SplitLineFixOutcome&) const = default;
};

// Watches one split line fix by fix and reports each forward pass through its
// gate. Fixes inside the band around the line are ignored, so a pass is
// measured between the last fixes clearly on either side.
class SplitLineCrossingDetector {
 public:
  explicit SplitLineCrossingDetector(TrackSectorSplitLine line)
      : line_(std::move(line)), plane_(line_.latitude, line_.longitude, line_.bearingDegrees) {}

  SplitLineFixOutcome addFix(double latitude, double longitude);

  const TrackSectorSplitLine& line() const { return line_; }

 private:
  TrackSectorSplitLine line_;
  SplitLinePlane plane_;
  std::optional<SplitLineProjection> previous_;
  int previousSide_ = 0;
};

}  // namespace quorvane::lap_timing
