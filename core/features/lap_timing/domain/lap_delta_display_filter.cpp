/*
 * Smooths a lap delta over time before it is shown. An update takes the delta in seconds, filters
 * it and moves the reference's elapsed time so that the result carries the smoothed delta. The
 * filter keeps the last time, lap elapsed and output between calls, so updates should come in time
 * order; seeding at the line gives a new lap its first value.
 */
#include "core/features/lap_timing/domain/lap_delta_display_filter.h"

#include <algorithm>
#include <cmath>

namespace quorvane::lap_timing {

namespace {
constexpr Micros kRestartGap = std::chrono::seconds(2);
}

double LapDeltaDisplayFilter::updateValue(Micros lapElapsed, Micros at, double value) {
  if (!std::isfinite(value)) {
    clear();
    return value;
  }
  if (lastValue_ && lastAt_) {
    const Micros dt = at - *lastAt_;
    const bool elapsedForward = !lastElapsed_ || lapElapsed >= *lastElapsed_;
    if (dt >= Micros{0} && dt < kRestartGap && elapsedForward) {
      const double ratio = static_cast<double>(dt.count()) / static_cast<double>(timeConstant_.count());
      // With the default 500 ms constant, a jump from 0 to 1 s seen 100 ms later yields 1 -
      // exp(-0.2), about 0.18 s.
      value = *lastValue_ + (value - *lastValue_) * (1 - std::exp(-ratio));
    }
  }
  lastAt_ = at;
  lastElapsed_ = lapElapsed;
  lastValue_ = value;
  return value;
}

std::optional<LapDelta> LapDeltaDisplayFilter::update(const std::optional<LapDelta>& delta, Micros at) {
  if (!delta) {
    clear();
    return std::nullopt;
  }
  const double smoothed = updateValue(delta->elapsed, at, delta->deltaSeconds());
  // A non-finite delta cannot arise from integer times; the filter passes it through regardless.
  const Micros shift{std::isfinite(smoothed) ? std::llround(smoothed * 1e6) : 0};
  const Micros upper = std::max(Micros{0}, delta->referenceDuration);
  // At 30 s elapsed, a smoothed delta of 0.5 s puts the reference at 29.5 s.
  const Micros referenceElapsed = std::clamp(delta->elapsed - shift, Micros{0}, upper);
  return LapDelta{delta->elapsed, referenceElapsed, delta->referenceDuration, delta->distanceMetres};
}

void LapDeltaDisplayFilter::clear() {
  lastAt_.reset();
  lastElapsed_.reset();
  lastValue_.reset();
}

std::optional<LapDelta> seedLapStartDelta(LapDeltaDisplayFilter& filter, Micros at,
                                          const LapDeltaReferenceLap* referenceLap) {
  return filter.update(LapDeltaCalculator::compareAtDistance(Micros{0}, referenceLap, 0), at);
}

}  // namespace quorvane::lap_timing
