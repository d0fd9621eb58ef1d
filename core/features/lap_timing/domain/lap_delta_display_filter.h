#pragma once

#include <optional>

#include "core/features/lap_timing/domain/lap_delta_reference_lap.h"

namespace quorvane::lap_timing {

// Exponential smoothing of a delta for display, shared by the live delta and
// recorded traces so both show the same number. One owner at a time.
class LapDeltaDisplayFilter {
 public:
  explicit LapDeltaDisplayFilter(Micros timeConstant = std::chrono::milliseconds(500)) : timeConstant_(timeConstant) {}

  // Smooths `value` (seconds) at time `at`; a gap of 2 s or more, time running
  // backwards or a lap elapsed that went back restarts from the raw value. A
  // value that is not finite clears the filter and passes through.
  double updateValue(Micros lapElapsed, Micros at, double value);
  // The comparison with its reference elapsed moved to the smoothed delta,
  // kept within the reference lap's span. No delta clears the filter.
  std::optional<LapDelta> update(const std::optional<LapDelta>& delta, Micros at);
  void clear();

  Micros timeConstant() const { return timeConstant_; }

 private:
  Micros timeConstant_;
  std::optional<Micros> lastAt_;
  std::optional<Micros> lastElapsed_;
  std::optional<double> lastValue_;
};

// Feeds the comparison at the line (distance 0, elapsed 0) into the filter, so
// a new lap's smoothed delta starts from the reference's value there.
std::optional<LapDelta> seedLapStartDelta(LapDeltaDisplayFilter& filter, Micros at,
                                          const LapDeltaReferenceLap* referenceLap);

}  // namespace quorvane::lap_timing
