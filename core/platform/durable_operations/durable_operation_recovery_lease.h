#pragma once

#include <QCoro/QCoroTask>
#include <chrono>
#include <memory>
#include <string>

#include "core/platform/async/completer.h"
#include "core/platform/durable_operations/durable_operation.h"
#include "core/platform/durable_operations/durable_operation_outbox.h"
#include "core/platform/time/clock.h"

namespace quorvane::durable {

// A time-limited claim on one dead letter for one recovery attempt, kept alive by a heartbeat, so that two
// passes (or two processes on one database) never work on the same dead letter at once. Made after a
// successful claimRecovery with its token; the holder awaits renew() before each step that must not run
// without the claim, stop()s the lease, and only when stop() gave true makes one final change under the
// token and the revision of operation(). Main loop only.
class DurableOperationRecoveryLease : public std::enable_shared_from_this<DurableOperationRecoveryLease> {
 public:
  static constexpr std::chrono::milliseconds kClaimLength{600'000};
  static constexpr std::chrono::milliseconds kHeartbeatInterval{200'000};

  // Starts the heartbeat at once. `clock` defaults to the installed clock.
  static std::shared_ptr<DurableOperationRecoveryLease> create(std::string claimToken, DurableOperation claimed,
                                                               std::shared_ptr<DurableOperationOutbox> outbox,
                                                               std::shared_ptr<Clock> clock = nullptr);
  ~DurableOperationRecoveryLease();

  const std::string& claimToken() const { return claimToken_; }
  // The latest snapshot of the claimed row; the holder stores back what its own changes return.
  const DurableOperation& operation() const { return operation_; }
  void setOperation(DurableOperation operation) { operation_ = std::move(operation); }

  // True when the claim now runs 600 s from now (or longer); false when the lease is stopped or lost.
  // Renewals run one after another, each with the revision the previous one made; a storage error loses
  // the lease and reaches the caller.
  QCoro::Task<bool> renew();
  // Ends the lease; true when the claim was never lost, so the holder may still make its final change.
  QCoro::Task<bool> stop();

 private:
  DurableOperationRecoveryLease(std::string claimToken, DurableOperation claimed,
                                std::shared_ptr<DurableOperationOutbox> outbox, std::shared_ptr<Clock> clock);

  QCoro::Task<bool> renewAfter(SharedFuture<void> previous, Completer<void> done);
  void armHeartbeat();
  QCoro::Task<void> beat();

  std::shared_ptr<DurableOperationOutbox> outbox_;
  std::string claimToken_;
  DurableOperation operation_;
  std::shared_ptr<Clock> clock_;
  std::unique_ptr<ClockTimer> heartbeat_;
  SharedFuture<void> renewals_ = SharedFuture<void>::completed();
  bool active_ = true;
  bool lost_ = false;
};

}  // namespace quorvane::durable
