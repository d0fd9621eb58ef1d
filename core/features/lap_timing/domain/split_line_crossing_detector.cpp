/*
 * Projects each fix onto the line's plane and reports a crossing when the side changes from -1 to
 * 1 within half the line's width of its centre; fixes must arrive in driving order.
 */
#include "core/features/lap_timing/domain/split_line_crossing_detector.h"

#include <cmath>

namespace quorvane::lap_timing {

SplitLineFixOutcome SplitLineCrossingDetector::addFix(double latitude, double longitude) {
  const SplitLinePlaneOffset offset = plane_.offsetOf(latitude, longitude);
  const SplitLineProjection p = plane_.project(offset.x, offset.y);
  const int side = splitLineSideOf(p.offsetMetres);
  if (side == 0) return SplitLineFixOutcome{std::nullopt, false};

  SplitLineFixOutcome outcome{std::nullopt, true};
  if (previous_ && previousSide_ == -1 && side == 1) {
    const double along =
        interpolatedCrossingAlongLine(p.alongMetres, p.offsetMetres, previous_->alongMetres, previous_->offsetMetres);
    if (std::abs(along) <= line_.widthMetres / 2) {
      outcome.crossingFraction = splitLineCrossingFraction(p.offsetMetres, previous_->offsetMetres);
    }
  }
  // Stored even without a crossing, so a backward pass or one beside the gate still updates the
  // starting side.
  previous_ = p;
  previousSide_ = side;
  return outcome;
}

}  // namespace quorvane::lap_timing
