#pragma once

#include <QCoro/QCoroTask>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "core/platform/async/awaited_result.h"
#include "core/platform/async/completer.h"
#include "core/platform/async/next_turn.h"

namespace quorvane {

// An action was queued on a serial queue that was destroyed before the action's turn came: it never ran.
class SerialQueueClosed : public std::runtime_error {
 public:
  SerialQueueClosed() : std::runtime_error("serial_queue_closed") {}
};

// Runs actions strictly one after another, in the order of their run() calls.
// An action never starts inside the run() that queued it, only on a later turn
// of the event loop, and only after the previous action finished, whether it
// succeeded or failed. A failure reaches only its own caller. Main loop only;
// a store that must have one writer per file owns one queue per file.
//
// Queued work never outlives the queue: an action that has not started when
// the queue is destroyed never starts (its caller's task fails with
// SerialQueueClosed), so an owner may queue actions that use `this` and be
// deleted with work still queued. An action already running is not stopped;
// an owner whose actions use `this` across a suspension goes through
// deleteWhenIdle instead of being deleted outright.
class SerialQueue {
 public:
  SerialQueue() : tail_(SharedFuture<void>::completed()), closed_(std::make_shared<bool>(false)) {}
  ~SerialQueue() { *closed_ = true; }
  SerialQueue(const SerialQueue&) = delete;
  SerialQueue& operator=(const SerialQueue&) = delete;

  // `action` takes nothing and returns a value, nothing, or a QCoro::Task.
  template <typename Action>
  QCoro::Task<detail::ActionResult<Action>> run(Action action) {
    Completer<void> finished;
    SharedFuture<void> previous = std::exchange(tail_, finished.future());
    return runAfter(closed_, std::move(previous), std::move(finished), std::move(action));
  }

  // Completes once every action queued so far has finished.
  QCoro::Task<void> whenIdle() const { return tail_.wait(); }
  // True when no action is queued or running.
  bool isIdle() const { return tail_.isReady(); }

 private:
  template <typename Action>
  static QCoro::Task<detail::ActionResult<Action>> runAfter(std::shared_ptr<bool> closed, SharedFuture<void> previous,
                                                            Completer<void> finished, Action action) {
    using R = detail::ActionResult<Action>;
    co_await previous.wait();
    co_await nextTurn();
    if (*closed) {
      // The owner is gone: the action (and whatever it captured) is dropped unrun, and so is every later one.
      finished.complete();
      throw SerialQueueClosed();
    }
    Settled<R> outcome = co_await settleAction(std::move(action));
    finished.complete();
    if constexpr (std::is_void_v<R>) {
      std::move(outcome).get();
    } else {
      co_return std::move(outcome).get();
    }
  }

  SharedFuture<void> tail_;
  std::shared_ptr<bool> closed_;
};

namespace detail {
QCoro::Task<void> awaitQueuesSettled(std::vector<const SerialQueue*> queues);

template <typename T>
QCoro::Task<void> deleteAfterQueues(std::unique_ptr<T> owner, std::vector<const SerialQueue*> queues) {
  co_await awaitQueuesSettled(std::move(queues));
  owner.reset();
}
}  // namespace detail

// Deletes `owner` once each of `queues` (its own) has finished every action it holds, checked again on a
// later turn of the event loop so that the callers resumed by the last action have run on: how an owner whose
// running actions use it across a suspension goes. The owner should refuse new work first (its dispose()).
template <typename T>
void deleteWhenIdle(std::unique_ptr<T> owner, std::vector<const SerialQueue*> queues) {
  if (!owner) return;
  (void)detail::deleteAfterQueues(std::move(owner), std::move(queues));
}

}  // namespace quorvane
