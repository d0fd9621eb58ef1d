#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>

#include "core/platform/logging/log_level.h"
#include "core/platform/logging/log_value.h"
#include "core/platform/logging/stack_trace.h"

namespace quorvane {

// What an `AppLogger` attaches to each record: the redacted message and fields.
struct LogPayload {
  std::string message;
  std::optional<LogFields> fields;
};

// One record of the logging hierarchy.
struct LogRecord {
  LogLevel level = LogLevel::Info;
  std::string message;                // the record's own text
  std::optional<LogPayload> payload;  // absent for records made outside AppLogger
  std::string loggerName;
  std::int64_t timeUs = 0;  // microseconds since the epoch, UTC
  std::exception_ptr error;
  std::optional<StackTrace> stackTrace;
};

}  // namespace quorvane
