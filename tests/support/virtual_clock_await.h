#pragma once

#include <QCoro/QCoroTask>
#include <chrono>
#include <exception>
#include <optional>
#include <stdexcept>

#include "tests/support/main_loop.h"
#include "tests/support/virtual_clock.h"

namespace quorvane::testing {

// Runs the main loop until the task finishes, moving the virtual clock on by `step` whenever the loop has
// had nothing to do for a moment: waits on the clock (retry pauses, grace periods) pass at once while real
// I/O (a loopback server) keeps its own pace. A time limit far above the waits a test sets up (seconds)
// needs the loop to stay idle for hundreds of turns before it fires.
template <typename T>
T awaitAdvancing(VirtualClock& clock, QCoro::Task<T>&& task,
                 std::chrono::milliseconds step = std::chrono::milliseconds(20)) {
  std::optional<T> result;
  std::exception_ptr error;
  bool done = false;
  auto collector = detail::collect<T>(std::move(task), &result, &error, &done);
  for (int turn = 0; !done; ++turn) {
    if (turn > 200'000) throw std::runtime_error("task did not finish");
    runLoopUntil([&] { return done; }, std::chrono::milliseconds(5));
    if (!done) clock.advance(step);
  }
  if (error) std::rethrow_exception(error);
  return std::move(*result);
}

}  // namespace quorvane::testing
