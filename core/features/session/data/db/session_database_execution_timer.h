#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <string_view>

#include "core/features/session/data/db/session_database_query_logging_config.h"
#include "core/features/session/data/db/session_database_slow_execution.h"

namespace quorvane::session {

// Times statements where they run, on the database worker. Executions of at
// least a tenth of the main-side threshold are reported to the main side, whose
// logger attaches the time to the slow record of the same statement. Statements
// of a worker-side transaction never cross to the main side, so their slow and
// failed runs are reported whole. Holds no state besides its settings.
class SessionDatabaseExecutionTimer {
 public:
  using Clock = std::function<std::int64_t()>;
  using Send = std::function<void(SessionDatabaseSlowExecution)>;
  using SendTransactionStatement = std::function<void(SessionDatabaseTransactionStatement)>;

  SessionDatabaseExecutionTimer(SessionDatabaseQueryLoggingConfig config, Send send,
                                SendTransactionStatement sendTransactionStatement, Clock stopwatchMicros);

  template <typename F>
  auto timeStatement(std::string_view op, std::string_view sql, int argCount, bool inTransaction, F&& action) const {
    const std::int64_t start = stopwatchMicros_();
    try {
      auto result = action();
      finished(op, sql, argCount, inTransaction, stopwatchMicros_() - start, nullptr);
      return result;
    } catch (...) {
      if (inTransaction) finished(op, sql, argCount, true, stopwatchMicros_() - start, std::current_exception());
      throw;
    }
  }

  template <typename F>
  auto timeBatch(F&& action) const {
    const std::int64_t start = stopwatchMicros_();
    auto result = action();
    const std::int64_t elapsed = stopwatchMicros_() - start;
    if (elapsed >= config_.isolateReportThresholdFor("batch").count()) send({"batch", elapsed / 1000, std::nullopt});
    return result;
  }

 private:
  void finished(std::string_view op, std::string_view sql, int argCount, bool inTransaction, std::int64_t elapsedMicros,
                const std::exception_ptr& error) const;
  void send(SessionDatabaseSlowExecution report) const;

  SessionDatabaseQueryLoggingConfig config_;
  Send send_;
  SendTransactionStatement sendTransactionStatement_;
  Clock stopwatchMicros_;
};

}  // namespace quorvane::session
