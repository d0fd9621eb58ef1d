#pragma once

#include <QCoro/QCoroTask>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/features/session/data/db/session_database_log_sink.h"
#include "core/features/session/data/db/session_database_query_logging_config.h"
#include "core/features/session/data/db/session_database_slow_execution.h"

namespace quorvane::session {

// Times every statement, batch and transaction end of the session database as the
// main side sees it (the wait for the worker included) and writes slow and failed
// ones to the SQL log, rate-limited per kind of record. Lives on the main event
// loop; records carry a hash of the SQL and a table hint, never SQL text or values.
class SessionDatabaseQueryLogger {
 public:
  using Clock = std::function<std::int64_t()>;

  // `stopwatchMicros` is a monotonic reading in microseconds; `wallClockMs` the
  // wall clock in milliseconds, for rate windows.
  SessionDatabaseQueryLogger(SessionDatabaseQueryLoggingConfig config, SessionDatabaseLogSink sink,
                             Clock stopwatchMicros, Clock wallClockMs);

  // What a statement notes when it starts.
  struct Start {
    std::int64_t stamp = 0;
    int inFlight = 0;
    std::size_t openTransactions = 0;
  };

  Start beginStatement();
  void statementSucceeded(const Start& start, std::string_view op, std::string_view sql, int argCount);
  void statementFailed(const Start& start, std::string_view op, std::string_view sql, int argCount,
                       const std::exception_ptr& error);
  Start beginBatch() { return beginStatement(); }
  void batchSucceeded(const Start& start, int statementCount);
  void batchFailed(const Start& start, int statementCount, const std::exception_ptr& error);

  // Runs `action` as one statement of kind `op` and yields its result or error unchanged.
  template <typename T>
  QCoro::Task<T> timeStatement(std::string op, std::string sql, int argCount, std::function<QCoro::Task<T>()> action);
  // The same for a batch listing `statementCount` distinct SQL texts.
  template <typename T>
  QCoro::Task<T> timeBatch(int statementCount, std::function<QCoro::Task<T>()> action);

  // A transaction joins the open set at its start and leaves it at its commit or
  // rollback; a failed end ("commit" or "rollback") is logged.
  std::uint64_t beginTransaction();
  void endTransaction(std::uint64_t id, std::string_view word, const std::exception_ptr& failure);

  void reportIsolateExecution(const SessionDatabaseSlowExecution& report);
  void reportTransactionStatement(const SessionDatabaseTransactionStatement& report);

  int inFlight() const { return inFlight_; }
  std::size_t openTransactions() const { return openTransactions_.size(); }
  std::size_t queuedIsolateTimings() const { return isolateTimings_.size(); }
  std::size_t rateBucketCount() const { return buckets_.size(); }

 private:
  struct IsolateTiming {
    std::string key;
    std::int64_t isolateMs = 0;
    std::int64_t receivedAt = 0;
  };
  struct RateBucket {
    std::int64_t windowStartMs = 0;
    LogLevel level = LogLevel::Warning;
    std::string op;
    std::optional<std::string> tableHint;
    std::optional<std::string> sqlHash;
    int admitted = 0;
    int suppressed = 0;
    bool announced = false;
  };

  void finish(const Start& start, std::string_view op, std::string_view sql, int argCount,
              const std::exception_ptr& error);
  void writeSlowRecord(std::string_view op, std::string_view sql, int argCount, std::int64_t durationMs,
                       std::optional<std::int64_t> startStamp, int inFlight, std::size_t openTransactions);
  void writeFailureRecord(std::string_view op, const std::string& tableHint, const std::string& sqlHash, int argCount,
                          std::int64_t durationMs, const std::string& errorType);
  std::optional<std::int64_t> claimIsolateTiming(std::string_view op, const std::optional<std::string>& hash,
                                                 std::int64_t startStamp);
  bool admit(const std::string& key, LogLevel level, std::string_view op, std::optional<std::string> tableHint,
             std::optional<std::string> sqlHash);
  void sweepIdleBuckets(std::int64_t nowMs);
  void writeRecord(LogLevel level, std::string_view message, const nlohmann::ordered_json& fields);
  template <typename F>
  void guarded(F&& f) {
    try {
      f();
    } catch (...) {
      // A failing log record must never change the statement's own outcome.
    }
  }

  SessionDatabaseQueryLoggingConfig config_;
  SessionDatabaseLogSink sink_;
  Clock stopwatchMicros_;
  Clock wallClockMs_;
  int inFlight_ = 0;
  std::uint64_t nextTransactionId_ = 1;
  std::set<std::uint64_t> openTransactions_;
  std::deque<IsolateTiming> isolateTimings_;
  std::vector<std::pair<std::string, RateBucket>> buckets_;  // in insertion order
};

template <typename T>
QCoro::Task<T> SessionDatabaseQueryLogger::timeStatement(std::string op, std::string sql, int argCount,
                                                         std::function<QCoro::Task<T>()> action) {
  const Start start = beginStatement();
  std::exception_ptr failure;
  if constexpr (std::is_void_v<T>) {
    try {
      auto task = action();
      co_await std::move(task);
    } catch (...) {
      failure = std::current_exception();
    }
    finish(start, op, sql, argCount, failure);
    if (failure) std::rethrow_exception(failure);
  } else {
    std::optional<T> result;
    try {
      auto task = action();
      result.emplace(co_await std::move(task));
    } catch (...) {
      failure = std::current_exception();
    }
    finish(start, op, sql, argCount, failure);
    if (failure) std::rethrow_exception(failure);
    co_return std::move(*result);
  }
}

template <typename T>
QCoro::Task<T> SessionDatabaseQueryLogger::timeBatch(int statementCount, std::function<QCoro::Task<T>()> action) {
  const Start start = beginBatch();
  std::exception_ptr failure;
  if constexpr (std::is_void_v<T>) {
    try {
      auto task = action();
      co_await std::move(task);
    } catch (...) {
      failure = std::current_exception();
    }
    if (failure) {
      batchFailed(start, statementCount, failure);
      std::rethrow_exception(failure);
    }
    batchSucceeded(start, statementCount);
  } else {
    std::optional<T> result;
    try {
      auto task = action();
      result.emplace(co_await std::move(task));
    } catch (...) {
      failure = std::current_exception();
    }
    if (failure) {
      batchFailed(start, statementCount, failure);
      std::rethrow_exception(failure);
    }
    batchSucceeded(start, statementCount);
    co_return std::move(*result);
  }
}

}  // namespace quorvane::session
