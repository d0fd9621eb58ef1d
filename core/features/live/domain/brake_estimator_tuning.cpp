/*
 * Gives one shared, immutable tuning for each vehicle kind, built on the first call and returned
 * by reference afterwards.
 */
#include "core/features/live/domain/brake_estimator_tuning.h"

namespace quorvane::live {

const BrakeEstimatorTuning& BrakeEstimatorTuning::car() {
  static const BrakeEstimatorTuning tuning{"car", 0.1, 0.85, 1.3};
  return tuning;
}

const BrakeEstimatorTuning& BrakeEstimatorTuning::kart() {
  static const BrakeEstimatorTuning tuning{"kart", 0.06, 0.35, 1.3};
  return tuning;
}

}  // namespace quorvane::live
