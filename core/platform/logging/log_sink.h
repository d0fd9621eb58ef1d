#pragma once

#include <memory>

#include "core/platform/logging/log_level.h"
#include "core/platform/logging/log_record.h"

namespace quorvane {

// Where the records of the "quorvane" loggers go. The logging core knows
// nothing of files or reports: the composition root attaches the diagnostic
// log and error reporting as sinks at start-up.
class LogSink {
 public:
  virtual ~LogSink() = default;
  // Whether a record at this level would be kept now. Asked before a record
  // is built, so a level no sink keeps costs no message.
  virtual bool accepts(LogLevel level) const = 0;
  // Handles one record. A throw loses only this record for this sink.
  virtual void write(const LogRecord& record) = 0;
};

// Sinks belong to the thread that attaches them (the main loop); a worker
// thread has none, and its records are captured and replayed on the loop.
void attachLogSink(std::shared_ptr<LogSink> sink);
void detachLogSinks();
bool hasLogSinks();

// The level gate of AppLogger: whether any attached sink keeps the level.
// Without sinks (a worker, or before start-up attached them) it answers for
// the default verbosity, debug and above.
bool appLogEnabled(LogLevel level);

}  // namespace quorvane
