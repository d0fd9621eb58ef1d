#pragma once

#include <QCoro/QCoroTask>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "core/platform/async/completer.h"
#include "core/platform/durable_operations/coalescing_async_runner.h"
#include "core/platform/durable_operations/durable_operation_outbox.h"
#include "core/platform/time/clock.h"

namespace quorvane::durable {

// The kinds of durable work the session repository registers handlers for.
inline constexpr const char* kSessionDeleteKind = "session.delete";
inline constexpr const char* kSessionVideoOffsetReconcileKind = "session.video.offset.reconcile";
DurableOperationKinds sessionDurableOperationKinds();

// Decides when durable operations run: keeps one timer for the moment the next operation falls due, turns
// each wake-up into a run of the drain function (which runs the operations), folds wake-ups that arrive
// during a drain into one further drain, and retries a failed drain after a minute. Main loop only; timers
// come from the clock. Whoever creates it disposes of it before letting go.
class DurableOperationCoordinator : public std::enable_shared_from_this<DurableOperationCoordinator> {
 public:
  using DrainFunction = std::function<QCoro::Task<void>(bool includeDeferred)>;

  static constexpr std::chrono::milliseconds kMinimumWakeDelay{1'000};
  static constexpr std::chrono::milliseconds kRetryDelay{60'000};

  // `clock` defaults to the installed clock.
  static std::shared_ptr<DurableOperationCoordinator> create(
      std::shared_ptr<DurableOperationOutbox> outbox, DrainFunction drain,
      DurableOperationKinds kinds = sessionDurableOperationKinds(), std::shared_ptr<Clock> clock = nullptr);

  // Requests a drain; completes when the cycle that serves the request ends (at once once disposed).
  QCoro::Task<void> wake(bool includeDeferred = false);
  // Reads the next due time again and re-arms the wake-up timer.
  QCoro::Task<void> refresh();
  // Stops everything (no timer is armed again) and waits for a drain in flight.
  QCoro::Task<void> dispose();

 private:
  DurableOperationCoordinator(std::shared_ptr<DurableOperationOutbox> outbox, DrainFunction drain,
                              DurableOperationKinds kinds, std::shared_ptr<Clock> clock);

  SharedFuture<void> requestWake(bool includeDeferred);
  QCoro::Task<bool> drainStep(bool includeDeferred);
  QCoro::Task<void> refreshDeadline(bool afterDrain);
  void scheduleDrainRetry(bool includeDeferred);
  void fireDrainRetry();
  void clearDrainRetry();

  std::shared_ptr<DurableOperationOutbox> outbox_;
  DrainFunction drain_;
  DurableOperationKinds kinds_;
  std::shared_ptr<Clock> clock_;
  std::unique_ptr<CoalescingAsyncRunner<bool>> runner_;  // requests carry includeDeferred
  std::unique_ptr<ClockTimer> wakeTimer_;                // also carries the retry of a failed due-time query
  std::unique_ptr<ClockTimer> drainRetryTimer_;
  bool drainRetryScheduled_ = false;
  bool drainRetryIncludeDeferred_ = false;
  std::uint64_t generation_ = 0;
};

}  // namespace quorvane::durable
