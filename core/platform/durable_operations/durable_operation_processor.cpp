/*
 * Turns stored operations into handler calls, and the outcome of each call into a change of the
 * stored row. processPending and processNow read rows from the outbox and hand them to run, which
 * keeps the id in running_ while runClaimed works. Answers are settled in runClaimed, failures in
 * settleFailure. Each change carries the revision last seen, and when the outbox refuses it the
 * run ends as superseded, with no report, hook or retry. Only processNow asks for errors to be
 * surfaced, and they are rethrown after the failure has been stored.
 */
#include "core/platform/durable_operations/durable_operation_processor.h"

#include <algorithm>

#include "core/platform/async/settled.h"
#include "core/platform/database/error_text.h"
#include "core/platform/durable_operations/durable_operation_report.h"
#include "core/platform/logging/app_log.h"

namespace quorvane::durable {

namespace {

const AppLogger& processorLog() { return AppLog::of(kDurableOperationsLogScope); }

LogFields runFields(const std::string& kind, const std::string& id) {
  return LogFields{{"kind", kind}, {"operationId", id}};
}

// How a handler's failure steers the run; read before anything is awaited, since a catch block cannot await.
struct HandlerFailure {
  // superseded writes nothing, deferred puts the row off, permanent dead-letters it at once, and
  // retryable does so only when the attempts are used up.
  enum class Type { superseded, deferred, permanent, retryable };
  Type type = Type::retryable;
  std::string code;  // the deferral reason, the permanent failure's code or the error's type name
  // Matters only when the row is dead-lettered. A retryable error that runs out of attempts keeps
  // true, so it is stored as needing resolution.
  bool requiresResolution = true;
};

// Rethrows the stored exception so that the catch clauses can sort it by type; the pointer must
// not be null. Whatever matches none of the three known types, even something not derived from
// std::exception, counts as retryable.
HandlerFailure classifyHandlerFailure(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const DurableOperationSuperseded&) {
    return {HandlerFailure::Type::superseded, {}, false};
  } catch (const DurableOperationDeferred& deferred) {
    return {HandlerFailure::Type::deferred, deferred.reason(), false};
  } catch (const DurableOperationPermanentFailure& permanent) {
    return {HandlerFailure::Type::permanent, permanent.code(), permanent.requiresResolution()};
  } catch (...) {
    return {HandlerFailure::Type::retryable, db::errorTypeName(error), true};
  }
}

// A run refused as alreadyRunning is counted nowhere, so the counters may add up to less than the
// batch: results of completed, failed and alreadyRunning give one completed and one failed for
// three operations.
void countOutcome(DurableOperationProcessReport& report, ProcessResult result) {
  switch (result) {
    case ProcessResult::completed:
      ++report.completed;
      break;
    case ProcessResult::deferred:
      ++report.deferred;
      break;
    case ProcessResult::failed:
      ++report.failed;
      break;
    case ProcessResult::deadLettered:
      ++report.deadLettered;
      break;
    case ProcessResult::superseded:
      ++report.superseded;
      break;
    case ProcessResult::alreadyRunning:
      break;
  }
}

// notFound has no source here, because processNow answers it before a run starts.
DurableOperationImmediateResult immediateResultOf(ProcessResult result) {
  switch (result) {
    case ProcessResult::completed:
      return DurableOperationImmediateResult::completed;
    case ProcessResult::deferred:
      return DurableOperationImmediateResult::deferred;
    case ProcessResult::deadLettered:
      return DurableOperationImmediateResult::deadLettered;
    case ProcessResult::superseded:
      return DurableOperationImmediateResult::superseded;
    case ProcessResult::alreadyRunning:
      return DurableOperationImmediateResult::alreadyRunning;
    case ProcessResult::failed:
      break;  // a run with errors surfaced raises its failure instead
  }
  return DurableOperationImmediateResult::backingOff;
}

}  // namespace

// The constructor is private, so std::make_shared could not reach it. The object has to be owned
// by a shared_ptr, since the coroutines below call shared_from_this().
std::shared_ptr<DurableOperationProcessor> DurableOperationProcessor::create(
    PostRemovalHook postRemovalHook, std::map<std::string, Handler> handlers,
    std::shared_ptr<DurableOperationOutbox> outbox, std::shared_ptr<Clock> clock) {
  return std::shared_ptr<DurableOperationProcessor>(new DurableOperationProcessor(
      std::move(postRemovalHook), std::move(handlers), std::move(outbox), std::move(clock)));
}

DurableOperationProcessor::DurableOperationProcessor(PostRemovalHook postRemovalHook,
                                                     std::map<std::string, Handler> handlers,
                                                     std::shared_ptr<DurableOperationOutbox> outbox,
                                                     std::shared_ptr<Clock> clock)
    : postRemovalHook_(std::move(postRemovalHook)),
      handlers_(std::move(handlers)),
      outbox_(std::move(outbox)),
      clock_(clock ? std::move(clock) : Clock::currentShared()) {
  // processPending queries by these kinds and so asks only for rows that have a handler.
  // processNow reads by id and can still meet another kind, which runClaimed then defers.
  for (const auto& [kind, handler] : handlers_) kinds_.push_back(kind);
}

std::chrono::milliseconds DurableOperationProcessor::retryDelay(std::int64_t attempt) {
  // Attempt 1 gives exponent 0 and 30 s, attempt 4 gives 3 and 240 s, and attempt 8 would give
  // 3840 s, which the cap cuts to 3600 s. The clamp keeps the shift valid for an attempt of 0 or
  // less and stops the product from overflowing for a very large one.
  const std::int64_t exponent = std::clamp<std::int64_t>(attempt - 1, 0, 16);
  return std::min(kBaseDelay * (std::int64_t{1} << exponent), kMaximumDelay);
}

QCoro::Task<DurableOperationProcessReport> DurableOperationProcessor::processPending(bool includeDeferred) {
  // Held in the coroutine frame so that the processor outlives each suspension, even if its owner
  // lets go meanwhile. The other coroutines that start this way do it for the same reason.
  auto self = shared_from_this();
  // Read once, so that the whole selection is judged against the same moment, however long the
  // outbox takes to answer.
  const std::int64_t now = clock_->nowMs();
  std::vector<DurableOperation> batch;
  if (!includeDeferred) {
    auto reading = outbox_->ready(kinds_, kBatchLimit, now);
    batch = co_await std::move(reading);
  } else {
    // Deferred operations run at once; those backing off after a failure still wait for their time.
    auto reading = outbox_->pending(kinds_);
    // kBatchLimit is not applied on this path; the batch is as long as the list of rows that pass
    // the test below.
    auto live = co_await std::move(reading);
    for (auto& operation : live) {
      const bool deferred = operation.schedulingDisposition == DurableOperationSchedulingDisposition::deferred;
      // With now at 1000, a failed row due at 5000 is left out, one due at 1000 is taken, and so
      // is a row without a time. A deferred row due at 5000 is taken as well.
      if (deferred || !operation.nextAttemptAt || *operation.nextAttemptAt <= now)
        batch.push_back(std::move(operation));
    }
  }
  DurableOperationProcessReport report;
  for (auto& operation : batch) {
    // Operations run strictly one after another. Handler errors come back as results, but an
    // exception from the outbox leaves the loop, so the rest of the batch is not started and no
    // report is returned.
    auto running = run(std::move(operation), false);
    const ProcessResult result = co_await std::move(running);
    countOutcome(report, result);
  }
  co_return report;
}

QCoro::Task<DurableOperationImmediateResult> DurableOperationProcessor::processNow(std::string id) {
  auto self = shared_from_this();
  auto reading = outbox_->get(std::move(id));
  auto operation = co_await std::move(reading);
  if (!operation) co_return DurableOperationImmediateResult::notFound;
  // Only a wait after a failure holds the operation back. One that was deferred runs now even if
  // its time is still ahead, and a retry time equal to the current time counts as due.
  const bool backingOff = operation->schedulingDisposition == DurableOperationSchedulingDisposition::failure &&
                          operation->nextAttemptAt && *operation->nextAttemptAt > clock_->nowMs();
  if (backingOff) co_return DurableOperationImmediateResult::backingOff;
  auto running = run(std::move(*operation), true);
  const ProcessResult result = co_await std::move(running);
  co_return immediateResultOf(result);
}

QCoro::Task<ProcessResult> DurableOperationProcessor::run(DurableOperation operation, bool surfaceErrors) {
  auto self = shared_from_this();
  // No await stands between this check and the insert, so on the main loop two calls for the same
  // id cannot both get past it.
  if (running_.contains(operation.id)) co_return ProcessResult::alreadyRunning;
  // Copied before the operation is moved away, because the id is needed again for the erase.
  const std::string id = operation.id;
  running_.insert(id);
  auto running = runClaimed(std::move(operation), surfaceErrors);
  // settle turns an exception into a value, so the erase below is reached on failure too.
  // Otherwise the id would stay in running_ and each later run of it would end as alreadyRunning.
  auto outcome = co_await settle(std::move(running));
  running_.erase(id);
  // Hands on the result or raises the captured error, by which time the id is free for another
  // run.
  co_return std::move(outcome).get();
}

QCoro::Task<ProcessResult> DurableOperationProcessor::runClaimed(DurableOperation operation, bool surfaceErrors) {
  const std::string kind = operation.kind;
  const std::string id = operation.id;
  // A row that is already a dead letter is answered without calling its handler, and nothing is
  // raised even when errors are to be surfaced.
  if (operation.deadLetteredAt) co_return ProcessResult::deadLettered;

  // Shared with the handler, whose checkpoints can replace the operation inside. After the call,
  // the context holds the current row and the local copy may be out of date.
  auto context = std::make_shared<DurableOperationContext>(operation, outbox_, clock_);
  std::exception_ptr failure;
  if (operation.payloadError) {
    // An unreadable payload can never run; it is settled like a permanent failure that needs resolving.
    failure = std::make_exception_ptr(DurableOperationPermanentFailure(*operation.payloadError, true));
  } else {
    const auto handler = handlers_.find(kind);
    if (handler == handlers_.end()) {
      // A kind without a handler is put off like any deferral, and settleFailure, with its attempt
      // count and dead-lettering, is not involved.
      auto deferring = deferOperation(operation, "handler_unavailable");
      const bool deferred = co_await std::move(deferring);
      if (!deferred) co_return ProcessResult::superseded;
      processorLog().warning("Durable operation deferred: no handler is registered.", runFields(kind, id));
      co_return ProcessResult::deferred;
    }
    const Handler call = handler->second;
    auto calling = settleAction([call, context] { return call(context); });
    auto answered = co_await std::move(calling);
    if (!answered.failed()) {
      // A checkpoint may have replaced the operation; its revision is the one to compare against now.
      const DurableOperation current = context->operation;
      // A handler can defer by this answer or by throwing DurableOperationDeferred. Both store the
      // same delay, but only the exception carries a reason of its own.
      if (*answered.value == DurableOperationDisposition::deferred) {
        auto deferring = deferOperation(current, "handler_deferred");
        const bool deferred = co_await std::move(deferring);
        if (!deferred) co_return ProcessResult::superseded;
        co_return ProcessResult::deferred;
      }
      // Removal comes before the hook, so the hook runs only for the run that really removed the
      // row. A superseded run never triggers it.
      auto removing = outbox_->remove(current.id, current.revision);
      const bool removed = co_await std::move(removing);
      if (!removed) co_return ProcessResult::superseded;
      auto hook = runPostRemovalHook(current, kind);
      co_await std::move(hook);
      processorLog().info("Durable operation completed.", runFields(kind, id));
      co_return ProcessResult::completed;
    }
    failure = answered.error;
  }
  // Unreadable payloads and handler errors meet here, outside any catch block, so the settling can
  // await the outbox.
  auto settling = settleFailure(context, kind, failure, surfaceErrors);
  co_return co_await std::move(settling);
}

QCoro::Task<ProcessResult> DurableOperationProcessor::settleFailure(std::shared_ptr<DurableOperationContext> context,
                                                                    std::string kind, std::exception_ptr failure,
                                                                    bool surfaceErrors) {
  const HandlerFailure handled = classifyHandlerFailure(failure);
  // Taken from the context because a checkpoint may have changed the revision, phase or attempt
  // count since the run began.
  const DurableOperation current = context->operation;
  LogFields fields = runFields(kind, current.id);
  switch (handled.type) {
    // The row has moved on without this run, so nothing is written and nothing is raised, even for
    // processNow.
    case HandlerFailure::Type::superseded:
      processorLog().debug("Stale durable operation execution stopped.", fields);
      co_return ProcessResult::superseded;
    case HandlerFailure::Type::deferred: {
      auto deferring = deferOperation(current, handled.code);
      const bool deferred = co_await std::move(deferring);
      if (!deferred) co_return ProcessResult::superseded;
      fields.set("reason", handled.code);
      processorLog().debug("Durable operation deferred.", fields);
      co_return ProcessResult::deferred;
    }
    case HandlerFailure::Type::permanent:
    case HandlerFailure::Type::retryable:
      break;
  }

  // The stored count does not include this failure yet. A count of 0 makes this attempt 1, with a
  // retry after 30 s; a count of 7 makes it attempt 8, which reaches kAttemptLimit and
  // dead-letters the row.
  const std::int64_t attempt = current.attemptCount + 1;
  if (handled.type == HandlerFailure::Type::permanent || attempt >= kAttemptLimit) {
    auto deadLettering = deadLetter(current, kind, handled.code, handled.requiresResolution, failure);
    const bool deadLettered = co_await std::move(deadLettering);
    if (!deadLettered) co_return ProcessResult::superseded;
    if (surfaceErrors) std::rethrow_exception(failure);
    co_return ProcessResult::deadLettered;
  }

  const auto delay = retryDelay(attempt);
  const std::int64_t now = clock_->nowMs();
  // Failure time and retry time come from one clock reading: at 1,000,000 ms, a second attempt has
  // a delay of 60,000 ms and is stored as due at 1,060,000.
  auto recording = outbox_->recordFailure(current.id, current.revision, now, handled.code, now + delay.count());
  const bool recorded = co_await std::move(recording);
  if (!recorded) co_return ProcessResult::superseded;
  fields.set("phase", current.phase);
  fields.set("attempt", attempt);
  fields.set("retryDelaySeconds", static_cast<std::int64_t>(delay.count() / 1000));
  fields.set("errorType", handled.code);
  processorLog().error("Durable operation failed and remains queued.", fields);
  // Raised only after the retry is stored, so a caller that sees the error need not queue the
  // operation again.
  if (surfaceErrors) std::rethrow_exception(failure);
  co_return ProcessResult::failed;
}

// Applies the same one-hour delay whatever the reason. False means the outbox did not accept the
// change for this revision, which callers turn into superseded.
QCoro::Task<bool> DurableOperationProcessor::deferOperation(DurableOperation operation, std::string reason) {
  const std::int64_t now = clock_->nowMs();
  auto deferring =
      outbox_->defer(operation.id, operation.revision, now + kDeferralDelay.count(), now, std::move(reason));
  co_return co_await std::move(deferring);
}

// The parameters are taken by value because the coroutine uses them after suspending, when a
// caller's references might no longer be valid.
QCoro::Task<bool> DurableOperationProcessor::deadLetter(DurableOperation operation, std::string kind,
                                                        std::string errorCode, bool requiresResolution,
                                                        std::exception_ptr failure) {
  auto recording =
      outbox_->recordTerminalFailure(operation.id, operation.revision, clock_->nowMs(), errorCode, requiresResolution);
  const bool recorded = co_await std::move(recording);
  // Leaving here keeps the error report tied to a stored dead letter; a stale run reports nothing.
  if (!recorded) co_return false;
  LogFields fields = runFields(kind, operation.id);
  fields.set("phase", operation.phase);
  // The snapshot predates the recorded failure, so one is added to name the attempt that ended the
  // operation.
  fields.set("attempt", operation.attemptCount + 1);
  fields.set("errorCode", errorCode);
  fields.set("requiresResolution", requiresResolution);
  reportDurableOperationError(failure, "Durable operation moved to terminal dead letter.",
                              "durable_operation_dead_lettered", std::move(fields));
  co_return true;
}

QCoro::Task<void> DurableOperationProcessor::runPostRemovalHook(DurableOperation removed, std::string kind) {
  // Calling an empty std::function would throw, so a processor without a hook stops here.
  if (!postRemovalHook_) co_return;
  const PostRemovalHook hook = postRemovalHook_;
  const std::string id = removed.id;
  // The row is moved into the action, which is why its id was copied first. A hook that fails is
  // reported below and the run still counts as completed.
  auto calling = settleAction([hook, removed = std::move(removed)] { return hook(removed); });
  auto outcome = co_await std::move(calling);
  if (!outcome.failed()) co_return;
  reportDurableOperationError(outcome.error, "Durable operation post-removal hook failed.",
                              "durable_operation_removal_hook_failed", runFields(kind, id));
}

}  // namespace quorvane::durable
