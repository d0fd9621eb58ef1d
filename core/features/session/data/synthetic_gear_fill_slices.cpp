#include "core/features/session/data/synthetic_gear_fill_slices.h"

#include "core/platform/async/next_turn.h"

namespace quorvane::session {

QCoro::Task<samples::TelemetrySampleListPtr> fillMissingSyntheticGearsInSlices(samples::TelemetrySampleListPtr rows,
                                                                               SessionRecordingSummary summary,
                                                                               std::chrono::milliseconds sliceBudget) {
  constexpr std::size_t kStep = 512;
  SyntheticGearFill fill(std::move(rows), summary);
  auto sliceStart = std::chrono::steady_clock::now();
  while (!fill.done()) {
    fill.advance(kStep);
    if (!fill.done() && std::chrono::steady_clock::now() - sliceStart >= sliceBudget) {
      co_await nextTurn();
      sliceStart = std::chrono::steady_clock::now();
    }
  }
  co_return fill.result();
}

}  // namespace quorvane::session
