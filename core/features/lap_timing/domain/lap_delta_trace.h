#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "core/features/lap_timing/domain/lap_delta_reference_lap.h"
#include "core/features/session/domain/session_lap_summary.h"
#include "core/features/session/domain/telemetry_trace_series.h"

namespace quorvane::lap_timing {

struct LapDeltaTracePoint {
  std::int64_t sessionMs = 0;
  double deltaSeconds = 0;  // positive: slower than the reference

  bool operator==(const LapDeltaTracePoint&) const = default;
};

// A lap's delta against a reference lap along session time. Immutable; shared
// through Ptr. Smoothing for display makes a new trace.
class LapDeltaTrace {
 public:
  using Ptr = std::shared_ptr<const LapDeltaTrace>;

  LapDeltaTrace(std::vector<LapDeltaTracePoint> points, std::int64_t lapStartMs, std::optional<Micros> referenceDuration,
                bool reachesLapEnd, bool displaySmoothed);

  // The delta at each point of the lap's profile; none for a lap without a
  // positive duration, profiles of fewer than 2 points, or fewer than 2
  // comparable points.
  static Ptr fromProfiles(const LapDeltaReferenceLap& lapProfile, const SessionLapSummary& lap,
                          const LapDeltaReferenceLap& referenceProfile);

  const std::vector<LapDeltaTracePoint>& points() const { return points_; }
  std::int64_t lapStartMs() const { return lapStartMs_; }
  const std::optional<Micros>& referenceDuration() const { return referenceDuration_; }
  bool reachesLapEnd() const { return reachesLapEnd_; }
  bool displaySmoothed() const { return displaySmoothed_; }

  // The value of the last point at or before t.
  std::optional<double> deltaAt(std::int64_t sessionMs) const;
  // Linear between the points around t; the last value after the last point.
  std::optional<double> interpolatedDeltaAt(std::int64_t sessionMs) const;
  // deltaAt on the display-smoothed trace (smooths the whole trace when this
  // one is not smoothed: callers that ask often keep the smoothed trace).
  std::optional<double> displayDeltaAt(std::int64_t sessionMs) const;
  Ptr toDisplaySmoothed() const;
  // The display value of every point: stored when smoothed, filtered otherwise.
  std::vector<double> displaySeconds() const;
  // The display values as a delta chart series, its range symmetric around 0 and at least ±0.1 s.
  TelemetryTraceSeries toTraceSeries() const;

 private:
  std::vector<LapDeltaTracePoint> points_;
  std::int64_t lapStartMs_;
  std::optional<Micros> referenceDuration_;
  bool reachesLapEnd_;
  bool displaySmoothed_;
};

// Time gained or lost over one segment of a lap.
struct LapSegmentDelta {
  std::int64_t segmentIndex = 0;
  std::int64_t turnMs = 0;  // where the segment's gain or loss starts
  double deltaSeconds = 0;  // positive: time lost

  bool operator==(const LapSegmentDelta&) const = default;
};

// Segment boundaries around corner apexes: the lap start, the midpoints
// between neighbouring apexes inside the lap, the lap end.
std::vector<std::int64_t> cornerSegmentBoundariesMs(std::vector<std::int64_t> apexMs, std::int64_t lapEndMs,
                                                    std::int64_t lapStartMs);

std::vector<LapSegmentDelta> lapDeltaBySegment(const LapDeltaTrace& trace, const std::vector<std::int64_t>& boundaries);

// The stretch holding t; an inner boundary belongs to the later stretch and
// the last boundary to the last stretch.
std::optional<std::int64_t> stretchIndexAt(const std::vector<std::int64_t>& boundaries, std::int64_t sessionMs);

}  // namespace quorvane::lap_timing
