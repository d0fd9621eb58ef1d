#pragma once

#include <QCoro/QCoroTask>
#include <memory>
#include <string>

#include "core/platform/durable_operations/durable_operation.h"
#include "core/platform/durable_operations/durable_operation_outbox.h"
#include "core/platform/time/clock.h"

namespace quorvane::durable {

// What a handler gets for one run: the operation, which a checkpoint replaces with its newer snapshot so
// that it always holds the revision the processor compares against, and the outbox and clock the
// processor uses.
class DurableOperationContext {
 public:
  DurableOperationContext(DurableOperation operation, std::shared_ptr<DurableOperationOutbox> outbox,
                          std::shared_ptr<Clock> clock)
      : operation(std::move(operation)), outbox(std::move(outbox)), clock(std::move(clock)) {}

  // Records that the operation reached `phase`, with a fresh retry budget there. Nothing happens when it
  // is already in that phase; fails with DurableOperationSuperseded when the row is gone or moved on.
  // Hold the context in a shared pointer while this runs.
  QCoro::Task<void> checkpoint(std::string phase);

  DurableOperation operation;
  std::shared_ptr<DurableOperationOutbox> outbox;
  std::shared_ptr<Clock> clock;
};

}  // namespace quorvane::durable
