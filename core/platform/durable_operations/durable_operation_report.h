#pragma once

#include <exception>
#include <string>
#include <string_view>

#include "core/platform/logging/log_value.h"

namespace quorvane::durable {

// The log scope of the outbox, its processor and its coordinators.
inline constexpr std::string_view kDurableOperationsLogScope = "durable_operations";

// Logs `message` at error level with the error, and sends it to error reporting (consent applies) under
// `reason`, with `fields` as its context. Every durable-work failure that needs a report goes through here.
void reportDurableOperationError(std::exception_ptr error, std::string_view message, std::string reason,
                                 LogFields fields);

}  // namespace quorvane::durable
