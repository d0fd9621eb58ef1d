/*
 * Runs a supplied drain function when stored operations fall due. A wake-up goes through the
 * coalescing runner into the drain step; once a drain has succeeded and no request is pending, the
 * runner's settle step asks the outbox for the next due time and arms a timer, which leads to the
 * next wake-up. A failed drain skips that step and arms a separate retry timer. A generation
 * counter, raised by drains, deadline reads and disposal, marks answers from older reads as stale.
 */
#include "core/platform/durable_operations/durable_operation_coordinator.h"

#include "core/platform/async/settled.h"
#include "core/platform/database/error_text.h"
#include "core/platform/durable_operations/durable_operation_report.h"
#include "core/platform/logging/app_log.h"

namespace quorvane::durable {

namespace {

const AppLogger& coordinatorLog() { return AppLog::of(kDurableOperationsLogScope); }

// Stand in for the real steps once the coordinator is gone: false with nothing pending ends the
// cycle and releases its waiters.
QCoro::Task<bool> nothingServed() { co_return false; }
QCoro::Task<void> nothingToSettle() { co_return; }

}  // namespace

DurableOperationKinds sessionDurableOperationKinds() { return {kSessionDeleteKind, kSessionVideoOffsetReconcileKind}; }

std::shared_ptr<DurableOperationCoordinator> DurableOperationCoordinator::create(
    std::shared_ptr<DurableOperationOutbox> outbox, DrainFunction drain, DurableOperationKinds kinds,
    std::shared_ptr<Clock> clock) {
  std::shared_ptr<DurableOperationCoordinator> coordinator(
      new DurableOperationCoordinator(std::move(outbox), std::move(drain), std::move(kinds), std::move(clock)));
  // The callbacks hold the coordinator weakly because it owns the runner that stores them; a
  // strong reference would form a cycle and neither would be freed.
  std::weak_ptr<DurableOperationCoordinator> weak = coordinator;
  coordinator->runner_ =
      std::make_unique<CoalescingAsyncRunner<bool>>([](bool older, bool newer) { return older || newer; },
                                                    [weak](bool includeDeferred) {
                                                      if (auto self = weak.lock())
                                                        return self->drainStep(includeDeferred);
                                                      return nothingServed();
                                                    },
                                                    [weak] {
                                                      if (auto self = weak.lock()) return self->refreshDeadline(true);
                                                      return nothingToSettle();
                                                    });
  return coordinator;
}

DurableOperationCoordinator::DurableOperationCoordinator(std::shared_ptr<DurableOperationOutbox> outbox,
                                                         DrainFunction drain, DurableOperationKinds kinds,
                                                         std::shared_ptr<Clock> clock)
    : outbox_(std::move(outbox)),
      drain_(std::move(drain)),
      kinds_(std::move(kinds)),
      clock_(clock ? std::move(clock) : Clock::currentShared()) {}

QCoro::Task<void> DurableOperationCoordinator::wake(bool includeDeferred) {
  return requestWake(includeDeferred).wait();
}

QCoro::Task<void> DurableOperationCoordinator::refresh() { return refreshDeadline(false); }

SharedFuture<void> DurableOperationCoordinator::requestWake(bool includeDeferred) {
  if (runner_->isDisposed()) return SharedFuture<void>::completed();
  // A wake-up before the retry's time takes the retry over, with what it would have asked for.
  if (drainRetryScheduled_) {
    // With a retry waiting to drain with true, a wake-up for false drains with true, and dropping
    // the timer keeps that retry from draining again.
    includeDeferred = includeDeferred || drainRetryIncludeDeferred_;
    clearDrainRetry();
  }
  return runner_->request(includeDeferred);
}

QCoro::Task<bool> DurableOperationCoordinator::drainStep(bool includeDeferred) {
  auto self = shared_from_this();
  // The settle step arms a new timer after a successful drain; the raised generation discards a
  // due-time read that began before this drain.
  wakeTimer_.reset();
  ++generation_;
  auto draining = settleAction([drain = drain_, includeDeferred] { return drain(includeDeferred); });
  auto outcome = co_await std::move(draining);
  if (!outcome.failed()) co_return true;
  coordinatorLog().error("Durable operation coordinator drain failed.",
                         {{"errorType", db::errorTypeName(outcome.error)}});
  // Requests that were waiting for this drain are served by the retry instead.
  runner_->consumePendingRequest([&includeDeferred](bool pending) { includeDeferred = includeDeferred || pending; });
  // The pending request is already taken, so the false below ends the cycle; left in place, it
  // would start another drain at once instead of after the retry delay. Waiters are released now,
  // not when the retry has run.
  scheduleDrainRetry(includeDeferred);
  co_return false;
}

void DurableOperationCoordinator::scheduleDrainRetry(bool includeDeferred) {
  // A drain in flight can still fail after dispose, and must not arm a timer then.
  if (runner_->isDisposed()) return;
  drainRetryScheduled_ = true;
  drainRetryIncludeDeferred_ = drainRetryIncludeDeferred_ || includeDeferred;
  std::weak_ptr<DurableOperationCoordinator> weak = weak_from_this();
  drainRetryTimer_ = clock_->startTimer(kRetryDelay, [weak] {
    if (auto self = weak.lock()) self->fireDrainRetry();
  });
}

void DurableOperationCoordinator::fireDrainRetry() {
  // Read before clearDrainRetry, which resets the flag.
  const bool includeDeferred = drainRetryIncludeDeferred_;
  clearDrainRetry();
  requestWake(includeDeferred);
}

void DurableOperationCoordinator::clearDrainRetry() {
  drainRetryScheduled_ = false;
  drainRetryIncludeDeferred_ = false;
  drainRetryTimer_.reset();
}

QCoro::Task<void> DurableOperationCoordinator::refreshDeadline(bool afterDrain) {
  auto self = shared_from_this();
  if (runner_->isDisposed()) co_return;
  const std::uint64_t generation = ++generation_;
  auto reading = settle(outbox_->nextDueAt(kinds_));
  auto outcome = co_await std::move(reading);
  // An answer that a newer refresh or a drain overtook is stale.
  const bool stale = runner_->isDisposed() || generation != generation_;
  std::weak_ptr<DurableOperationCoordinator> weak = weak_from_this();
  if (outcome.failed()) {
    // Only the newest read may touch the timer, so a stale failure arms no retry.
    if (stale) co_return;
    coordinatorLog().error("Durable operation deadline query failed.",
                           {{"errorType", db::errorTypeName(outcome.error)}});
    wakeTimer_.reset();
    wakeTimer_ = clock_->startTimer(kRetryDelay, [weak] {
      if (auto self = weak.lock()) self->refresh();
    });
    co_return;
  }
  if (stale) co_return;
  wakeTimer_.reset();
  const std::optional<std::int64_t> due = *outcome.value;
  if (!due) co_return;
  // With due 5000 and now 4200 the timer runs 800 ms; the minimum wake delay applies only to work
  // already due. With due 4000 the delay is -200: after a drain the timer runs 1000 ms, otherwise
  // a drain is requested at once.
  const std::int64_t delay = *due - clock_->nowMs();
  if (delay > 0 || afterDrain) {
    // After a drain, work still due (a full batch, operations running elsewhere) waits a second so that
    // a drain that cannot make progress does not spin.
    const std::chrono::milliseconds timerDelay = delay > 0 ? std::chrono::milliseconds(delay) : kMinimumWakeDelay;
    wakeTimer_ = clock_->startTimer(timerDelay, [weak] {
      if (auto self = weak.lock()) self->requestWake(false);
    });
    // The delay is logged in whole seconds, rounded down, so 800 ms shows as 0.
    coordinatorLog().debug("Durable operation wake-up scheduled.",
                           {{"delaySeconds", static_cast<std::int64_t>(timerDelay.count() / 1000)},
                            {"kinds", static_cast<std::int64_t>(kinds_.size())}});
    co_return;
  }
  requestWake(false);
}

QCoro::Task<void> DurableOperationCoordinator::dispose() {
  auto self = shared_from_this();
  if (runner_->isDisposed()) co_return;
  // The runner is closed first, so that no new request can undo the steps below; a drain in flight
  // is awaited, not cancelled. A later call returns at once without waiting for it.
  SharedFuture<void> inFlight = runner_->dispose();
  ++generation_;
  wakeTimer_.reset();
  clearDrainRetry();
  co_await inFlight.wait();
}

}  // namespace quorvane::durable
