/*
 * Decides, after a statement has run on the worker, which reports about it go out. A success that
 * reaches the lower threshold sends its time and SQL hash; a slow or failed statement inside a
 * transaction sends a whole record, so one slow statement can cause both. Neither carries the SQL
 * text or the bound values, only a hash, a table hint and a count.
 */
#include "core/features/session/data/db/session_database_execution_timer.h"

#include "core/features/session/data/db/sql_sanitizer.h"
#include "core/platform/database/error_text.h"

namespace quorvane::session {

SessionDatabaseExecutionTimer::SessionDatabaseExecutionTimer(SessionDatabaseQueryLoggingConfig config, Send send,
                                                             SendTransactionStatement sendTransactionStatement,
                                                             Clock stopwatchMicros)
    : config_(config),
      send_(std::move(send)),
      sendTransactionStatement_(std::move(sendTransactionStatement)),
      stopwatchMicros_(std::move(stopwatchMicros)) {}

void SessionDatabaseExecutionTimer::finished(std::string_view op, std::string_view sql, int argCount,
                                             bool inTransaction, std::int64_t elapsedMicros,
                                             const std::exception_ptr& error) const {
  // `timeStatement` calls this inside its own try block, so an exception escaping here would turn
  // a successful statement into a failed one.
  try {
    if (!error && elapsedMicros >= config_.isolateReportThresholdFor(op).count()) {
      // Integer division drops the fraction: 1999 microseconds are reported as 1 ms.
      send({std::string(op), elapsedMicros / 1000, SqlSanitizer::hash(sql)});
    }
    if (inTransaction && sendTransactionStatement_ && (error || elapsedMicros >= config_.thresholdFor(op).count())) {
      SessionDatabaseTransactionStatement report;
      report.op = std::string(op);
      report.sqlHash = SqlSanitizer::hash(sql);
      report.tableHint = SqlSanitizer::tableHint(sql);
      report.argCount = argCount;
      report.durationMs = elapsedMicros / 1000;
      if (error) report.errorType = db::errorTypeName(error);
      sendTransactionStatement_(std::move(report));
    }
  } catch (...) {
    // Reports are best effort; the statement's outcome stands.
  }
}

void SessionDatabaseExecutionTimer::send(SessionDatabaseSlowExecution report) const {
  // `timeBatch` calls this directly, without the catch in `finished`. Catching here also lets
  // `finished` go on to the transaction report when the first one fails.
  try {
    if (send_) send_(std::move(report));
  } catch (...) {
    // A report that cannot be sent is dropped.
  }
}

}  // namespace quorvane::session
