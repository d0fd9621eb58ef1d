/*
 * Passes log records on to the process-wide diagnostic log, where the same level mapping serves
 * both the check whether a record is wanted and the level it is stored under.
 */
#include "core/platform/diagnostics/diagnostic_log_sink.h"

#include "core/platform/diagnostics/diagnostic_log.h"
#include "core/platform/logging/app_log.h"

namespace quorvane {

bool DiagnosticLogSink::accepts(LogLevel level) const {
  return DiagnosticLog::instance().isEnabled(toDiagnosticLevel(level));
}

void DiagnosticLogSink::write(const LogRecord& record) {
  std::string message = record.message;
  LogFields stored;
  // A payload's message takes the place of the record's own.
  if (record.payload) {
    message = record.payload->message;
    if (record.payload->fields) {
      for (const auto& [key, value] : *record.payload->fields) {
        if (!key.starts_with("__")) stored.set(key, value);
      }
    }
  }
  const DiagnosticLogLevel level = toDiagnosticLevel(record.level);
  // Runs after the copy loop, so a mapped level leaves its trace even when the record carried no
  // fields.
  if (record.level != canonicalLogLevel(level)) stored.set("srcLevel", logLevelName(record.level));
  std::optional<LogFields> fields;
  if (!stored.empty()) fields = std::move(stored);
  DiagnosticLog::instance().addRecord(scopeOf(record.loggerName), level, LogMessage(message), std::move(fields));
}

}  // namespace quorvane
