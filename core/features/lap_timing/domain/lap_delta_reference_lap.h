#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "core/features/samples/domain/gps_table_rows.h"
#include "core/features/session/domain/session_lap_summary.h"

namespace quorvane::lap_timing {

using Micros = std::chrono::microseconds;

// One point of a lap's distance/time profile.
struct LapDeltaReferencePoint {
  double distanceMetres = 0;  // from the profile's first point
  Micros elapsed{0};          // since the lap's start
  std::optional<double> latitude;
  std::optional<double> longitude;

  bool operator==(const LapDeltaReferencePoint&) const = default;
};

// The distance/elapsed profile of one lap, on which every lap comparison
// works. Immutable and shared freely (through Ptr).
class LapDeltaReferenceLap {
 public:
  using Ptr = std::shared_ptr<const LapDeltaReferenceLap>;

  LapDeltaReferenceLap(std::vector<LapDeltaReferencePoint> points, std::optional<Micros> storedDuration,
                       bool startsAtLapStart, bool reachesLapEnd);

  // The profile of a recorded lap from a session's GPS rows; empty (with the
  // lap's duration) when no start can be placed.
  static Ptr fromGpsSamples(const SessionLapSummary& lap, const samples::GpsSampleListPtr& rows);

  const std::vector<LapDeltaReferencePoint>& points() const { return points_; }
  const std::optional<Micros>& storedDuration() const { return storedDuration_; }
  bool startsAtLapStart() const { return startsAtLapStart_; }
  bool reachesLapEnd() const { return reachesLapEnd_; }

  // The stored duration, else the last point's elapsed time.
  std::optional<Micros> duration() const;
  std::optional<double> totalDistanceMetres() const;
  bool hasPositions() const;

  std::optional<Micros> elapsedAtDistance(double distanceMetres) const;
  std::optional<double> distanceAtElapsed(Micros elapsed) const;

 private:
  std::vector<LapDeltaReferencePoint> points_;
  std::optional<Micros> storedDuration_;
  bool startsAtLapStart_;
  bool reachesLapEnd_;
};

// One comparison: the lap's elapsed time against the reference's at the same
// distance. Positive deltas are slower than the reference.
struct LapDelta {
  Micros elapsed{0};
  Micros referenceElapsed{0};
  Micros referenceDuration{0};
  double distanceMetres = 0;

  double deltaSeconds() const { return static_cast<double>((elapsed - referenceElapsed).count()) / 1e6; }
  bool operator==(const LapDelta&) const = default;
};

// The comparison step; stateless.
class LapDeltaCalculator {
 public:
  static std::optional<LapDelta> compareAtDistance(Micros elapsed, const LapDeltaReferenceLap* reference,
                                                   double distanceMetres);
};

// Whether a newly completed lap replaces the reference lap. A tie replaces it
// only when `bestEndedAtMs` is given and the lap ended earlier.
bool isBetterDeltaReferenceLap(std::optional<Micros> bestLapTime, Micros lapTime, std::int64_t lapEndedAtMs,
                               bool isTimed, std::optional<std::int64_t> bestEndedAtMs = std::nullopt);

// Usable fixes of a whole session for an accuracy limit: how many, and the
// median gap between them.
struct LapDeltaSessionFixes {
  std::int64_t count = 0;
  std::optional<std::int64_t> medianGapMs;

  bool operator==(const LapDeltaSessionFixes&) const = default;
};

LapDeltaSessionFixes lapDeltaSessionFixes(const samples::GpsSampleListPtr& rows, double accuracyLimitMetres);

}  // namespace quorvane::lap_timing
