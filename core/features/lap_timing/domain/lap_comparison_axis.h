#pragma once

// Puts two laps on one distance axis. Each profile measures distance along its
// own GPS path, so the same corner sits at slightly different distances;
// re-measuring the reference along the analysed lap's path removes that.

#include <optional>

#include "core/features/lap_timing/domain/lap_delta_reference_lap.h"

namespace quorvane::lap_timing {

enum class LapComparisonAlignment { position, time };

// The profile re-measured along the path profile's positions; none unless both
// have at least two points, all with positions. Distances never decrease.
LapDeltaReferenceLap::Ptr projectProfileOntoPath(const LapDeltaReferenceLap& path, const LapDeltaReferenceLap& profile);

class LapComparisonAxis {
 public:
  // None when the analysed profile has no positive total distance.
  static std::optional<LapComparisonAxis> build(LapDeltaReferenceLap::Ptr analyzed, LapDeltaReferenceLap::Ptr reference);

  const LapDeltaReferenceLap::Ptr& analyzed() const { return analyzed_; }
  const LapDeltaReferenceLap::Ptr& reference() const { return reference_; }
  const LapDeltaReferenceLap::Ptr& reprojectedReference() const { return reprojectedReference_; }
  double analyzedTotalDistanceMetres() const { return analyzedTotalDistanceMetres_; }
  std::optional<Micros> referenceDuration() const { return referenceDuration_; }

  std::optional<double> analyzedFraction(Micros elapsed) const;
  std::optional<double> analyzedDistanceAt(Micros elapsed) const;
  std::optional<Micros> analyzedElapsedAtDistance(double metres) const;
  // The reference lap's elapsed time at the place on track the analysed lap reached at `elapsed`.
  std::optional<Micros> referenceElapsedFor(Micros elapsed) const;

 private:
  LapComparisonAxis() = default;

  LapDeltaReferenceLap::Ptr analyzed_;
  LapDeltaReferenceLap::Ptr reference_;
  double analyzedTotalDistanceMetres_ = 0;
  std::optional<Micros> referenceDuration_;
  LapDeltaReferenceLap::Ptr reprojectedReference_;
};

}  // namespace quorvane::lap_timing
