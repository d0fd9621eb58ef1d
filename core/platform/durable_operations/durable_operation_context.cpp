/*
 * Moves a running operation to a new phase through the outbox and keeps the returned snapshot, so
 * the next compare-and-set uses the new revision.
 */
#include "core/platform/durable_operations/durable_operation_context.h"

namespace quorvane::durable {

QCoro::Task<void> DurableOperationContext::checkpoint(std::string phase) {
  if (operation.phase == phase) co_return;
  auto task = outbox->checkpoint(operation.id, operation.revision, clock->nowMs(), std::move(phase));
  auto updated = co_await std::move(task);
  if (!updated) throw DurableOperationSuperseded();
  operation = std::move(*updated);
}

}  // namespace quorvane::durable
