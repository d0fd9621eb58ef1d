#pragma once

#include <QCoro/QCoroTask>
#include <chrono>
#include <functional>
#include <memory>
#include <variant>

#include "core/platform/async/completer.h"
#include "core/platform/durable_operations/coalescing_async_runner.h"
#include "core/platform/time/clock.h"

namespace quorvane::durable {

// Runs the recovery pass over dead letters that still need resolving: on request, and again every 900 s
// while a pass reports that work remains (or fails). Wakes during a pass fold into one further pass.
// Main loop only; the timer comes from the clock. Whoever creates it disposes of it before letting go.
class DurableOperationRecoveryCoordinator : public std::enable_shared_from_this<DurableOperationRecoveryCoordinator> {
 public:
  // Completes with true when some dead letter was left to try again later.
  using RecoveryFunction = std::function<QCoro::Task<bool>()>;

  static constexpr std::chrono::milliseconds kCycleInterval{900'000};

  // `clock` defaults to the installed clock.
  static std::shared_ptr<DurableOperationRecoveryCoordinator> create(RecoveryFunction recover,
                                                                     std::shared_ptr<Clock> clock = nullptr);

  // Cancels the cycle timer and requests a pass; completes when the cycle that serves it ends.
  QCoro::Task<void> wake();
  // Stops the timer for good and waits for a pass in flight.
  QCoro::Task<void> dispose();

 private:
  DurableOperationRecoveryCoordinator(RecoveryFunction recover, std::shared_ptr<Clock> clock);

  SharedFuture<void> requestWake();
  QCoro::Task<bool> recoveryStep();
  void settleCycle();

  RecoveryFunction recover_;
  std::shared_ptr<Clock> clock_;
  std::unique_ptr<CoalescingAsyncRunner<std::monostate>> runner_;
  std::unique_ptr<ClockTimer> cycleTimer_;
  bool anotherCycle_ = false;
};

}  // namespace quorvane::durable
