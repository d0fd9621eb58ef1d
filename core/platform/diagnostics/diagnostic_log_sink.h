#pragma once

#include "core/platform/logging/log_sink.h"

namespace quorvane {

// Stores records in the process's diagnostic log (DiagnosticLog::instance(),
// looked up per record). Fields whose keys begin with "__" are instructions
// to sinks and are left out; a level outside the five keeps its name in the
// field srcLevel.
class DiagnosticLogSink final : public LogSink {
 public:
  bool accepts(LogLevel level) const override;
  void write(const LogRecord& record) override;
};

}  // namespace quorvane
