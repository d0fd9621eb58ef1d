/*
 * Runs a SyntheticGearFill to its end in time slices, giving the event loop a turn between one
 * slice and the next.
 */
#include "core/features/session/data/synthetic_gear_fill_slices.h"

#include "core/platform/async/next_turn.h"

namespace quorvane::session {

QCoro::Task<samples::TelemetrySampleListPtr> fillMissingSyntheticGearsInSlices(samples::TelemetrySampleListPtr rows,
                                                                               SessionRecordingSummary summary,
                                                                               std::chrono::microseconds sliceBudget) {
  SyntheticGearFill fill(std::move(rows), summary);
  auto sliceStart = std::chrono::steady_clock::now();
  const auto sliceOver = [&] { return std::chrono::steady_clock::now() - sliceStart >= sliceBudget; };
  // The first slice runs before any wait, so a fill that ends within its budget never yields.
  fill.advance(sliceOver);
  while (!fill.done()) {
    co_await nextTurn();
    // The clock restarts after the wait; otherwise the time spent in the event loop would be
    // charged to the new slice.
    sliceStart = std::chrono::steady_clock::now();
    fill.advance(sliceOver);
  }
  co_return fill.result();
}

}  // namespace quorvane::session
