#pragma once

#include <QCoro/QCoroTask>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "core/platform/async/completer.h"
#include "core/platform/async/settled.h"

namespace quorvane::durable {

// Runs requests one cycle at a time and folds requests that arrive while a cycle runs into one further
// run. A cycle repeats: run the pending request (false from `run` ends the cycle unless another request
// came meanwhile); when none is pending, `settle` once and end unless a request arrived meanwhile. So a
// successful run is followed by exactly one settle after the last folded request. Every caller gets the
// signal of the cycle that serves its request; waiters never see an error (`run` and `settle` handle their
// own, and one that escapes still ends the cycle). Main loop only.
template <typename Request>
class CoalescingAsyncRunner {
 public:
  using Merge = std::function<Request(Request older, Request newer)>;
  using Run = std::function<QCoro::Task<bool>(Request)>;
  using Settle = std::function<QCoro::Task<void>()>;

  CoalescingAsyncRunner(Merge merge, Run run, Settle settle) : state_(std::make_shared<State>()) {
    state_->merge = std::move(merge);
    state_->run = std::move(run);
    state_->settle = std::move(settle);
  }
  CoalescingAsyncRunner(const CoalescingAsyncRunner&) = delete;
  CoalescingAsyncRunner& operator=(const CoalescingAsyncRunner&) = delete;

  SharedFuture<void> request(Request request) {
    State& state = *state_;
    if (state.disposed) return SharedFuture<void>::completed();
    if (state.pending) request = state.merge(std::move(*state.pending), std::move(request));
    state.pending = std::move(request);
    if (state.current) return state.current->future();
    Completer<void> cycleDone;
    state.current = cycleDone;
    // Starts at once and runs until its first wait; the returned signal stays valid either way.
    runCycle(state_, cycleDone);
    return cycleDone.future();
  }

  // Takes the pending request, if any, and hands it to `take`.
  void consumePendingRequest(const std::function<void(Request)>& take) {
    if (!state_->pending) return;
    Request request = std::move(*state_->pending);
    state_->pending.reset();
    take(std::move(request));
  }

  // No further request is served; the signal of the cycle in flight (or a completed one) is returned.
  SharedFuture<void> dispose() {
    state_->disposed = true;
    if (state_->current) return state_->current->future();
    return SharedFuture<void>::completed();
  }

  bool isDisposed() const { return state_->disposed; }
  bool isRunning() const { return state_->current.has_value(); }

 private:
  struct State {
    Merge merge;
    Run run;
    Settle settle;
    std::optional<Request> pending;
    std::optional<Completer<void>> current;
    bool disposed = false;
  };

  static QCoro::Task<void> runCycle(std::shared_ptr<State> state, Completer<void> cycleDone) {
    while (!state->disposed) {
      if (state->pending) {
        Request request = std::move(*state->pending);
        state->pending.reset();
        auto running = settleAction(
            [run = state->run, request = std::move(request)]() mutable { return run(std::move(request)); });
        auto served = co_await std::move(running);
        if (served.failed()) break;
        if (!*served.value && !state->pending) break;
      } else {
        auto settling = settleAction(state->settle);
        auto settled = co_await std::move(settling);
        if (settled.failed() || !state->pending) break;
      }
    }
    if (state->current && state->current->future() == cycleDone.future()) state->current.reset();
    cycleDone.complete();
  }

  std::shared_ptr<State> state_;
};

}  // namespace quorvane::durable
