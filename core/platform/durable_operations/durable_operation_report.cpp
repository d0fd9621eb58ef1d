/*
 * Passes a failure on to the app log under the shared durable-work scope, with a fixed stack trace
 * name; `message` is a view that must outlive the call.
 */
#include "core/platform/durable_operations/durable_operation_report.h"

#include "core/platform/logging/app_log.h"

namespace quorvane::durable {

void reportDurableOperationError(std::exception_ptr error, std::string_view message, std::string reason,
                                 LogFields fields) {
  AppLog::of(kDurableOperationsLogScope)
      .reportable(std::move(error), StackTrace{"DurableOperationProcessor"}, message, std::move(reason),
                  std::move(fields));
}

}  // namespace quorvane::durable
