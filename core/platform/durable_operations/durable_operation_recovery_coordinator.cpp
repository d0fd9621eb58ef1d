/*
 * Runs a recovery pass on request and repeats it by timer while work remains. wake() and the timer
 * both go through requestWake to the runner, which calls recoveryStep for a pass and settleCycle
 * at the end of a cycle. anotherCycle_ links the two: the pass sets it and settleCycle reads it to
 * decide whether to arm the timer.
 */
#include "core/platform/durable_operations/durable_operation_recovery_coordinator.h"

#include "core/platform/async/settled.h"
#include "core/platform/database/error_text.h"
#include "core/platform/durable_operations/durable_operation_report.h"
#include "core/platform/logging/app_log.h"

namespace quorvane::durable {

namespace {

const AppLogger& recoveryLog() { return AppLog::of(kDurableOperationsLogScope); }

// These two give the runner a task to await when its callbacks find the coordinator gone, or have
// nothing asynchronous to do.
QCoro::Task<bool> noRecoveryPass() { co_return false; }
QCoro::Task<void> recoverySettled() { co_return; }

}  // namespace

std::shared_ptr<DurableOperationRecoveryCoordinator> DurableOperationRecoveryCoordinator::create(
    RecoveryFunction recover, std::shared_ptr<Clock> clock) {
  std::shared_ptr<DurableOperationRecoveryCoordinator> coordinator(
      new DurableOperationRecoveryCoordinator(std::move(recover), std::move(clock)));
  // The coordinator owns the runner and the runner owns these callbacks, so a strong pointer in
  // them would form a cycle that is never freed. The runner is set up here because a weak pointer
  // needs the finished shared_ptr.
  std::weak_ptr<DurableOperationRecoveryCoordinator> weak = coordinator;
  coordinator->runner_ = std::make_unique<CoalescingAsyncRunner<std::monostate>>(
      [](std::monostate, std::monostate) { return std::monostate{}; },
      [weak](std::monostate) {
        if (auto self = weak.lock()) return self->recoveryStep();
        return noRecoveryPass();
      },
      [weak] {
        if (auto self = weak.lock()) self->settleCycle();
        return recoverySettled();
      });
  return coordinator;
}

DurableOperationRecoveryCoordinator::DurableOperationRecoveryCoordinator(RecoveryFunction recover,
                                                                         std::shared_ptr<Clock> clock)
    : recover_(std::move(recover)), clock_(clock ? std::move(clock) : Clock::currentShared()) {}

QCoro::Task<void> DurableOperationRecoveryCoordinator::wake() { return requestWake().wait(); }

SharedFuture<void> DurableOperationRecoveryCoordinator::requestWake() {
  // After disposal a wake completes at once and starts no pass.
  if (runner_->isDisposed()) return SharedFuture<void>::completed();
  // The requested pass replaces the scheduled one; settleCycle arms a new timer if work is left.
  cycleTimer_.reset();
  return runner_->request(std::monostate{});
}

QCoro::Task<bool> DurableOperationRecoveryCoordinator::recoveryStep() {
  auto self = shared_from_this();
  // The error is captured here, so a failing pass is logged and does not leave this step as an
  // exception.
  auto passing = settleAction(recover_);
  auto outcome = co_await std::move(passing);
  if (outcome.failed()) {
    // A failed pass is tried again on the next cycle, like one that left work behind.
    anotherCycle_ = true;
    recoveryLog().error("Durable operation recovery pass failed.", {{"errorType", db::errorTypeName(outcome.error)}});
  } else {
    anotherCycle_ = *outcome.value;
  }
  co_return true;
}

void DurableOperationRecoveryCoordinator::settleCycle() {
  // The disposal check keeps a pass that ends while dispose() is waiting from arming a new timer.
  if (runner_->isDisposed() || !anotherCycle_) return;
  std::weak_ptr<DurableOperationRecoveryCoordinator> weak = weak_from_this();
  cycleTimer_ = clock_->startTimer(kCycleInterval, [weak] {
    if (auto self = weak.lock()) self->requestWake();
  });
  recoveryLog().debug("Durable operation recovery wake-up scheduled.",
                      {{"delaySeconds", static_cast<std::int64_t>(kCycleInterval.count() / 1000)}});
}

QCoro::Task<void> DurableOperationRecoveryCoordinator::dispose() {
  auto self = shared_from_this();
  if (runner_->isDisposed()) co_return;
  // The runner is disposed before the wait, so that requestWake and settleCycle already see it as
  // disposed when the pass in flight finishes.
  SharedFuture<void> inFlight = runner_->dispose();
  cycleTimer_.reset();
  co_await inFlight.wait();
}

}  // namespace quorvane::durable
