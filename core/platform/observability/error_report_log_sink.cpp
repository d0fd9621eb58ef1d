/*
 * Passes error records marked for escalation on to the observability backend, and ignores a record
 * that lacks the error, the fields or the mark.
 */
#include "core/platform/observability/error_report_log_sink.h"

#include "core/platform/observability/app_observability.h"

namespace quorvane {

bool ErrorReportLogSink::accepts(LogLevel level) const {
  return logLevelValue(level) >= logLevelValue(LogLevel::Error);
}

void ErrorReportLogSink::write(const LogRecord& record) {
  if (!record.error || !record.payload || !record.payload->fields) return;
  const LogFields& fields = *record.payload->fields;
  const auto* flag = fields.find("__escalate");
  if (flag == nullptr || !(*flag == LogValue(true))) return;
  std::string reason = record.payload->message;
  // A missing or non-text reason leaves the log message as the report's reason, so the report
  // still says something.
  if (const auto* given = fields.find("__reportReason"); given != nullptr && given->asString() != nullptr) {
    reason = *given->asString();
  }
  // Fire and forget: the backend's calls never fail.
  auto report = AppObservability::escalateForHandler(record.error, record.stackTrace.value_or(StackTrace{}),
                                                     std::move(reason));
}

}  // namespace quorvane
