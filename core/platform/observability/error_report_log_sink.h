#pragma once

#include "core/platform/logging/log_sink.h"

namespace quorvane {

// Sends the records a logger marked for escalation (AppLogger::reportable:
// the field "__escalate" and an error) to the observability backend as
// exception reports, with "__reportReason" as the reason.
class ErrorReportLogSink final : public LogSink {
 public:
  // Only errors are ever reported; the gate never opens for less.
  bool accepts(LogLevel level) const override;
  void write(const LogRecord& record) override;
};

}  // namespace quorvane
