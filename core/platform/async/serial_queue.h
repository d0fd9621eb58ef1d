#pragma once

#include <QCoro/QCoroTask>
#include <exception>
#include <optional>
#include <utility>

#include "core/platform/async/awaited_result.h"
#include "core/platform/async/completer.h"
#include "core/platform/async/next_turn.h"

namespace quorvane {

// Runs actions strictly one after another, in the order of their run() calls.
// An action never starts inside the run() that queued it, only on a later turn
// of the event loop, and only after the previous action finished, whether it
// succeeded or failed. A failure reaches only its own caller. Main loop only;
// a store that must have one writer per file owns one queue per file.
class SerialQueue {
 public:
  SerialQueue() : tail_(SharedFuture<void>::completed()) {}
  SerialQueue(const SerialQueue&) = delete;
  SerialQueue& operator=(const SerialQueue&) = delete;

  // `action` takes nothing and returns a value, nothing, or a QCoro::Task.
  template <typename Action>
  QCoro::Task<detail::ActionResult<Action>> run(Action action) {
    Completer<void> finished;
    SharedFuture<void> previous = std::exchange(tail_, finished.future());
    return runAfter(std::move(previous), std::move(finished), std::move(action));
  }

  // Completes once every action queued so far has finished.
  QCoro::Task<void> whenIdle() const { return tail_.wait(); }

 private:
  template <typename Action>
  static QCoro::Task<detail::ActionResult<Action>> runAfter(SharedFuture<void> previous, Completer<void> finished,
                                                            Action action) {
    using R = detail::ActionResult<Action>;
    co_await previous.wait();
    co_await nextTurn();
    Settled<R> outcome = co_await settleAction(std::move(action));
    finished.complete();
    if constexpr (std::is_void_v<R>) {
      std::move(outcome).get();
    } else {
      co_return std::move(outcome).get();
    }
  }

  SharedFuture<void> tail_;
};

}  // namespace quorvane
