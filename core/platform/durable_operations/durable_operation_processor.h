#pragma once

#include <QCoro/QCoroTask>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "core/platform/durable_operations/durable_operation.h"
#include "core/platform/durable_operations/durable_operation_context.h"
#include "core/platform/durable_operations/durable_operation_outbox.h"
#include "core/platform/time/clock.h"

namespace quorvane::durable {

// Runs durable operations: picks them from the outbox, calls the handler of each one's kind and turns its
// answer into the row's next state (removed, put off, backing off, dead-lettered). It owns the retry
// policy and keeps one operation from running twice at once in this process; races with anything else
// that changes the row are settled by the outbox's revision checks. Main loop only. The owning repository
// creates one and keeps it for its own life.
class DurableOperationProcessor : public std::enable_shared_from_this<DurableOperationProcessor> {
 public:
  // Completes with what the run achieved, or fails with DurableOperationPermanentFailure,
  // DurableOperationDeferred, DurableOperationSuperseded (from a checkpoint) or any retryable error.
  using Handler = std::function<QCoro::Task<DurableOperationDisposition>(std::shared_ptr<DurableOperationContext>)>;
  // Runs after an operation was removed as completed; its failure is reported and changes nothing.
  using PostRemovalHook = std::function<QCoro::Task<void>(DurableOperation)>;

  static constexpr std::chrono::milliseconds kBaseDelay{30'000};
  static constexpr std::chrono::milliseconds kMaximumDelay{3'600'000};
  static constexpr std::chrono::milliseconds kDeferralDelay{3'600'000};
  static constexpr std::int64_t kAttemptLimit = 8;
  static constexpr std::int64_t kBatchLimit = 50;

  // `clock` defaults to the installed clock.
  static std::shared_ptr<DurableOperationProcessor> create(PostRemovalHook postRemovalHook,
                                                           std::map<std::string, Handler> handlers,
                                                           std::shared_ptr<DurableOperationOutbox> outbox,
                                                           std::shared_ptr<Clock> clock = nullptr);

  // The kinds it queries: those it has handlers for.
  const DurableOperationKinds& kinds() const { return kinds_; }

  // Runs one batch: the due operations (at most 50), or with `includeDeferred` every live one that is not
  // backing off after a failure. Failures of the handlers end in the report; storage errors fail it.
  QCoro::Task<DurableOperationProcessReport> processPending(bool includeDeferred = false);
  // Runs one operation at once, unless it is backing off after a failure. A failure of its run (after it
  // was recorded) reaches the caller.
  QCoro::Task<DurableOperationImmediateResult> processNow(std::string id);

  // The delay before the retry after the n-th failed attempt in a phase: 30 s × 2ⁿ⁻¹, at most 1 h.
  static std::chrono::milliseconds retryDelay(std::int64_t attempt);

 private:
  DurableOperationProcessor(PostRemovalHook postRemovalHook, std::map<std::string, Handler> handlers,
                            std::shared_ptr<DurableOperationOutbox> outbox, std::shared_ptr<Clock> clock);

  QCoro::Task<ProcessResult> run(DurableOperation operation, bool surfaceErrors);
  QCoro::Task<ProcessResult> runClaimed(DurableOperation operation, bool surfaceErrors);
  QCoro::Task<ProcessResult> settleFailure(std::shared_ptr<DurableOperationContext> context, std::string kind,
                                           std::exception_ptr failure, bool surfaceErrors);
  QCoro::Task<bool> deferOperation(DurableOperation operation, std::string reason);
  QCoro::Task<bool> deadLetter(DurableOperation operation, std::string kind, std::string errorCode,
                               bool requiresResolution, std::exception_ptr failure);
  QCoro::Task<void> runPostRemovalHook(DurableOperation removed, std::string kind);

  PostRemovalHook postRemovalHook_;
  std::map<std::string, Handler> handlers_;
  DurableOperationKinds kinds_;
  std::shared_ptr<DurableOperationOutbox> outbox_;
  std::shared_ptr<Clock> clock_;
  std::set<std::string> running_;
};

}  // namespace quorvane::durable
