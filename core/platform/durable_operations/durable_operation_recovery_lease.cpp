/*
 * Keeps a claim on one row by pushing its expiry forward, both when the holder asks and from a
 * timer. Each renewal goes through renew(), which chains it to the previous one by renewals_,
 * because it needs the revision that one left in operation_. stop() clears active_, and a refused
 * or failed renewal sets lost_; neither flag is ever turned back, so either one ends renewing for
 * good.
 */
#include "core/platform/durable_operations/durable_operation_recovery_lease.h"

#include "core/platform/async/settled.h"
#include "core/platform/database/error_text.h"
#include "core/platform/durable_operations/durable_operation_report.h"
#include "core/platform/logging/app_log.h"

namespace quorvane::durable {

namespace {

const AppLogger& leaseLog() { return AppLog::of(kDurableOperationsLogScope); }

}  // namespace

std::shared_ptr<DurableOperationRecoveryLease> DurableOperationRecoveryLease::create(
    std::string claimToken, DurableOperation claimed, std::shared_ptr<DurableOperationOutbox> outbox,
    std::shared_ptr<Clock> clock) {
  std::shared_ptr<DurableOperationRecoveryLease> lease(new DurableOperationRecoveryLease(
      std::move(claimToken), std::move(claimed), std::move(outbox), std::move(clock)));
  // Armed here and not in the constructor, where weak_from_this() would still be empty and the
  // timer would never find the lease.
  lease->armHeartbeat();
  return lease;
}

DurableOperationRecoveryLease::DurableOperationRecoveryLease(std::string claimToken, DurableOperation claimed,
                                                             std::shared_ptr<DurableOperationOutbox> outbox,
                                                             std::shared_ptr<Clock> clock)
    : outbox_(std::move(outbox)),
      claimToken_(std::move(claimToken)),
      operation_(std::move(claimed)),
      clock_(clock ? std::move(clock) : Clock::currentShared()) {}

DurableOperationRecoveryLease::~DurableOperationRecoveryLease() = default;

QCoro::Task<bool> DurableOperationRecoveryLease::renew() {
  if (!active_ || lost_) return []() -> QCoro::Task<bool> { co_return false; }();
  // Each renewal needs the revision the previous one made, so they queue behind each other; the queue
  // itself ignores how each one ended.
  Completer<void> done;
  // Each call takes the current tail and leaves its own future as the new one: of three calls in a
  // row, the second waits for the first and the third for the second.
  SharedFuture<void> previous = std::exchange(renewals_, done.future());
  return renewAfter(std::move(previous), std::move(done));
}

QCoro::Task<bool> DurableOperationRecoveryLease::renewAfter(SharedFuture<void> previous, Completer<void> done) {
  auto self = shared_from_this();
  co_await previous.wait();
  // Checked again because the lease may have been stopped or lost while this renewal queued. done
  // has to be completed on this path too, or later renewals and stop() would wait forever.
  if (!active_ || lost_) {
    done.complete();
    co_return false;
  }
  const std::int64_t now = clock_->nowMs();
  // A renewal must move the expiry strictly later, even when the clock has not moved since the last one.
  std::int64_t expiresAt = now + kClaimLength.count();
  // At 1,000,000 ms the new expiry is 1,600,000. If the row already holds 1,600,000, it becomes
  // 1,600,001.
  if (operation_.recoveryClaimExpiresAt && *operation_.recoveryClaimExpiresAt + 1 > expiresAt) {
    expiresAt = *operation_.recoveryClaimExpiresAt + 1;
  }
  auto renewing = settle(outbox_->renewRecoveryClaim(operation_.id, operation_.revision, claimToken_, expiresAt, now));
  auto outcome = co_await std::move(renewing);
  // The next renewal resumes inside done.complete() and needs this one's revision, so the lease takes
  // the outcome in first.
  if (outcome.failed() || !*outcome.value) {
    lost_ = true;
  } else {
    operation_ = std::move(**outcome.value);
  }
  // Completed before the rethrow, so that a storage error cannot block the queue.
  done.complete();
  if (outcome.failed()) std::rethrow_exception(outcome.error);
  co_return !lost_;
}

QCoro::Task<bool> DurableOperationRecoveryLease::stop() {
  auto self = shared_from_this();
  // Cleared before the wait, so queued renewals give up when their turn comes and renew() adds no
  // more. The tail copied below is therefore the last one, and after it operation_ no longer
  // changes through renewals.
  active_ = false;
  heartbeat_.reset();
  SharedFuture<void> renewals = renewals_;
  co_await renewals.wait();
  co_return !lost_;
}

void DurableOperationRecoveryLease::armHeartbeat() {
  std::weak_ptr<DurableOperationRecoveryLease> weak = weak_from_this();
  // The timer is armed for one beat and again only after a successful renewal, so beats do not
  // overlap. With 200 s between beats and a claim of 600 s, a beat on time finds about 400 s left.
  heartbeat_ = clock_->startTimer(kHeartbeatInterval, [weak] {
    if (auto self = weak.lock()) {
      self->heartbeat_.reset();
      self->beat();
    }
  });
}

QCoro::Task<void> DurableOperationRecoveryLease::beat() {
  auto self = shared_from_this();
  LogFields fields{{"kind", operation_.kind}, {"operationId", operation_.id}};
  auto renewing = settle(renew());
  auto outcome = co_await std::move(renewing);
  // No new beat is armed after an error, since renewAfter has already marked the lease as lost.
  if (outcome.failed()) {
    fields.set("errorType", db::errorTypeName(outcome.error));
    leaseLog().error("Durable operation recovery heartbeat failed.", fields);
    co_return;
  }
  if (*outcome.value) {
    // stop() may have run while the renewal was awaited, and arming now would bring back the timer
    // it cancelled.
    if (active_ && !lost_) armHeartbeat();
    co_return;
  }
  // False without lost_ means the lease was stopped, which is a normal end and needs no warning.
  if (lost_) leaseLog().warning("Durable operation recovery heartbeat lost its claim.", fields);
}

}  // namespace quorvane::durable
