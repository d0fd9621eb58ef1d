/*
 * Turns start and end notes of database work into log records. Each begin call snapshots the
 * stopwatch and the load, and the matching end call measures the elapsed time, decides whether a
 * record is due and lowers the in-flight count. Timings sent by the worker wait in a short queue
 * until a slow record with the same op and hash claims them. Records pass the level gate, then
 * admit, which keeps one bucket per key and adds its own notices about suppression. The counters,
 * queue and buckets have no lock, so calls must stay on one thread.
 */
#include "core/features/session/data/db/session_database_query_logger.h"

#include <algorithm>

#include "core/features/session/data/db/sql_sanitizer.h"
#include "core/platform/database/error_text.h"

namespace quorvane::session {

// The sink's three functions must all be set: calling an empty std::function throws, and since
// logging runs inside guarded, records would silently go missing. The stopwatch is also read
// outside guarded, so an exception from it reaches the caller.
SessionDatabaseQueryLogger::SessionDatabaseQueryLogger(SessionDatabaseQueryLoggingConfig config,
                                                       SessionDatabaseLogSink sink, Clock stopwatchMicros,
                                                       Clock wallClockMs)
    : config_(config),
      sink_(std::move(sink)),
      stopwatchMicros_(std::move(stopwatchMicros)),
      wallClockMs_(std::move(wallClockMs)) {}

// The post-increment leaves the statement itself out of its count: with two already running, the
// snapshot says 2 and inFlight_ becomes 3. Every begin needs exactly one succeeded or failed call,
// or the count stays raised.
SessionDatabaseQueryLogger::Start SessionDatabaseQueryLogger::beginStatement() {
  Start start;
  start.stamp = stopwatchMicros_();
  start.inFlight = inFlight_++;
  start.openTransactions = openTransactions_.size();
  return start;
}

void SessionDatabaseQueryLogger::finish(const Start& start, std::string_view op, std::string_view sql, int argCount,
                                        const std::exception_ptr& error) {
  if (error) {
    statementFailed(start, op, sql, argCount, error);
  } else {
    statementSucceeded(start, op, sql, argCount);
  }
}

void SessionDatabaseQueryLogger::statementSucceeded(const Start& start, std::string_view op, std::string_view sql,
                                                    int argCount) {
  // Stopwatch readings are microseconds, as are the thresholds. With the default select threshold
  // of 150,000, an elapsed 150,000 is logged as 150 ms, while 149,999 is not logged.
  const std::int64_t elapsed = stopwatchMicros_() - start.stamp;
  if (elapsed >= config_.thresholdFor(op).count()) {
    guarded([&] {
      writeSlowRecord(op, sql, argCount, elapsed / 1000, start.stamp, start.inFlight, start.openTransactions);
    });
  }
  // Reached even when logging throws, because guarded swallows the exception.
  --inFlight_;
}

void SessionDatabaseQueryLogger::statementFailed(const Start& start, std::string_view op, std::string_view sql,
                                                 int argCount, const std::exception_ptr& error) {
  const std::int64_t elapsed = stopwatchMicros_() - start.stamp;
  guarded([&] {
    // Failures have no duration threshold. The gate comes first so that a disabled level costs no
    // hashing or table lookup in the SQL.
    if (!sink_.isEnabled(LogLevel::Warning)) return;
    writeFailureRecord(op, SqlSanitizer::tableHint(sql), SqlSanitizer::hash(sql), argCount, elapsed / 1000,
                       db::errorTypeName(error));
  });
  --inFlight_;
}

void SessionDatabaseQueryLogger::batchSucceeded(const Start& start, int statementCount) {
  const std::int64_t elapsed = stopwatchMicros_() - start.stamp;
  if (elapsed >= config_.slowBatchThreshold.count()) {
    guarded([&] {
      if (!sink_.isEnabled(LogLevel::Warning)) return;
      // Batches have no hash, so the lookup key is "batch|", which matches a worker report whose
      // op is "batch" and whose sqlHash is absent.
      const auto isolateMs = claimIsolateTiming("batch", std::nullopt, start.stamp);
      if (!admit("batch|slow", LogLevel::Warning, "batch", std::nullopt, std::nullopt)) return;
      nlohmann::ordered_json fields;
      fields["op"] = "batch";
      fields["statementCount"] = statementCount;
      fields["durationMs"] = elapsed / 1000;
      if (isolateMs) fields["isolateMs"] = *isolateMs;
      fields["inFlight"] = start.inFlight;
      fields["openTransactions"] = start.openTransactions;
      writeRecord(LogLevel::Warning, "Slow batch.", fields);
    });
  }
  --inFlight_;
}

void SessionDatabaseQueryLogger::batchFailed(const Start& start, int statementCount, const std::exception_ptr& error) {
  const std::int64_t elapsed = stopwatchMicros_() - start.stamp;
  guarded([&] {
    if (!sink_.isEnabled(LogLevel::Warning)) return;
    const std::string errorType = db::errorTypeName(error);
    // The error type is part of the key, so a flood of one kind of failure does not use up the
    // allowance of another.
    if (!admit("batch|" + errorType, LogLevel::Warning, "batch", std::nullopt, std::nullopt)) return;
    nlohmann::ordered_json fields;
    fields["op"] = "batch";
    fields["statementCount"] = statementCount;
    fields["durationMs"] = elapsed / 1000;
    fields["errorType"] = errorType;
    writeRecord(LogLevel::Warning, "Database batch failed.", fields);
  });
  --inFlight_;
}

void SessionDatabaseQueryLogger::writeSlowRecord(std::string_view op, std::string_view sql, int argCount,
                                                 std::int64_t durationMs, std::optional<std::int64_t> startStamp,
                                                 int inFlight, std::size_t openTransactions) {
  // Slow selects are recorded at info and anything else at warning, so a sink gated at warning
  // drops the selects here.
  const LogLevel level = op == "select" ? LogLevel::Info : LogLevel::Warning;
  if (!sink_.isEnabled(level)) return;
  const std::string tableHint = SqlSanitizer::tableHint(sql);
  const std::string hash = SqlSanitizer::hash(sql);
  std::optional<std::int64_t> isolateMs;
  // Claimed before admit on purpose of order: a record that is then suppressed still consumes its
  // timing, so a later run of the same SQL does not find it in the queue.
  if (startStamp) isolateMs = claimIsolateTiming(op, hash, *startStamp);
  if (!admit(std::string(op) + "|" + hash + "|slow", level, op, tableHint, hash)) return;
  nlohmann::ordered_json fields;
  fields["op"] = op;
  fields["durationMs"] = durationMs;
  if (isolateMs) fields["isolateMs"] = *isolateMs;
  fields["inFlight"] = inFlight;
  fields["openTransactions"] = openTransactions;
  fields["tableHint"] = tableHint;
  fields["argCount"] = argCount;
  fields["sqlHash"] = hash;
  writeRecord(level, "Slow " + std::string(op) + " query.", fields);
}

void SessionDatabaseQueryLogger::writeFailureRecord(std::string_view op, const std::string& tableHint,
                                                    const std::string& sqlHash, int argCount, std::int64_t durationMs,
                                                    const std::string& errorType) {
  if (!admit(std::string(op) + "|" + sqlHash + "|" + errorType, LogLevel::Warning, op, tableHint, sqlHash)) return;
  nlohmann::ordered_json fields;
  fields["op"] = op;
  fields["durationMs"] = durationMs;
  fields["tableHint"] = tableHint;
  fields["argCount"] = argCount;
  fields["sqlHash"] = sqlHash;
  fields["errorType"] = errorType;
  writeRecord(LogLevel::Warning, "Database statement failed.", fields);
}

std::uint64_t SessionDatabaseQueryLogger::beginTransaction() {
  const std::uint64_t id = nextTransactionId_++;
  openTransactions_.insert(id);
  return id;
}

// The failure is logged while the transaction is still in the open set. The erase stands outside
// guarded, so the id leaves the set even if logging throws, and erasing an unknown id does
// nothing.
void SessionDatabaseQueryLogger::endTransaction(std::uint64_t id, std::string_view word,
                                                const std::exception_ptr& failure) {
  if (failure) {
    guarded([&] {
      if (!sink_.isEnabled(LogLevel::Warning)) return;
      const std::string errorType = db::errorTypeName(failure);
      const std::string op = "transaction_" + std::string(word);
      if (!admit("transaction|" + std::string(word) + "|" + errorType, LogLevel::Warning, op, std::nullopt,
                 std::nullopt)) {
        return;
      }
      nlohmann::ordered_json fields;
      fields["op"] = op;
      fields["errorType"] = errorType;
      writeRecord(LogLevel::Warning, "Database transaction " + std::string(word) + " failed.", fields);
    });
  }
  openTransactions_.erase(id);
}

void SessionDatabaseQueryLogger::reportIsolateExecution(const SessionDatabaseSlowExecution& report) {
  // The arrival time comes from the same stopwatch as Start::stamp, which lets claimIsolateTiming
  // compare the two. Reports that no slow record claims would pile up, so the oldest is dropped
  // once there are more than 32.
  isolateTimings_.push_back({report.op + "|" + report.sqlHash.value_or(""), report.elapsedMs, stopwatchMicros_()});
  while (isolateTimings_.size() > 32) isolateTimings_.pop_front();
}

// No threshold is checked here: a report without an error type is treated as slow. Its duration is
// the reported one, and no isolateMs is looked up.
void SessionDatabaseQueryLogger::reportTransactionStatement(const SessionDatabaseTransactionStatement& report) {
  guarded([&] {
    if (report.errorType) {
      if (!sink_.isEnabled(LogLevel::Warning)) return;
      writeFailureRecord(report.op, report.tableHint, report.sqlHash, report.argCount, report.durationMs,
                         *report.errorType);
      return;
    }
    const LogLevel level = report.op == "select" ? LogLevel::Info : LogLevel::Warning;
    if (!sink_.isEnabled(level)) return;
    // Same key format as writeSlowRecord, so both sources share one allowance: three slow selects
    // from there and two from here with the same hash use up a burst of 5.
    if (!admit(report.op + "|" + report.sqlHash + "|slow", level, report.op, report.tableHint, report.sqlHash)) return;
    nlohmann::ordered_json fields;
    fields["op"] = report.op;
    fields["durationMs"] = report.durationMs;
    // These are the loads at the time the report is handled, not when the statement began, since a
    // report carries no Start.
    fields["inFlight"] = inFlight_;
    fields["openTransactions"] = openTransactions_.size();
    fields["tableHint"] = report.tableHint;
    fields["argCount"] = report.argCount;
    fields["sqlHash"] = report.sqlHash;
    writeRecord(level, "Slow " + report.op + " query.", fields);
  });
}

std::optional<std::int64_t> SessionDatabaseQueryLogger::claimIsolateTiming(std::string_view op,
                                                                           const std::optional<std::string>& hash,
                                                                           std::int64_t startStamp) {
  const std::string key = std::string(op) + "|" + hash.value_or("");
  std::optional<std::int64_t> claimed;
  std::deque<IsolateTiming> kept;
  // Removes every entry with this key, whether or not it is used. One received before startStamp
  // belongs to an earlier run and is discarded; among the rest the last received wins. With a
  // start at 1,000, entries received at 900 and 1,200 yield the second, and both leave the queue.
  for (auto& timing : isolateTimings_) {
    if (timing.key != key) {
      kept.push_back(std::move(timing));
    } else if (timing.receivedAt >= startStamp) {
      claimed = timing.isolateMs;
    }
  }
  isolateTimings_ = std::move(kept);
  return claimed;
}

bool SessionDatabaseQueryLogger::admit(const std::string& key, LogLevel level, std::string_view op,
                                       std::optional<std::string> tableHint, std::optional<std::string> sqlHash) {
  // Trace verbosity returns before any bucket is touched, so such records neither count toward a
  // burst nor trigger a sweep.
  if (sink_.verbosityIsTrace()) return true;
  const std::int64_t now = wallClockMs_();
  // Sweeping must precede the search: an expired bucket for this very key then disappears, and the
  // record below opens a fresh window. It also invalidates iterators into buckets_.
  sweepIdleBuckets(now);
  auto it = std::find_if(buckets_.begin(), buckets_.end(), [&](const auto& entry) { return entry.first == key; });
  if (it == buckets_.end()) {
    RateBucket bucket;
    bucket.windowStartMs = now;
    bucket.level = level;
    bucket.op = std::string(op);
    bucket.tableHint = std::move(tableHint);
    bucket.sqlHash = std::move(sqlHash);
    bucket.admitted = 1;
    buckets_.emplace_back(key, std::move(bucket));
    return true;
  }
  RateBucket& bucket = it->second;
  // With a burst of 5, records one to five pass. The sixth is suppressed and triggers the single
  // announcement; the seventh is only counted, leaving suppressed at 2.
  if (bucket.admitted < config_.rateLimitBurst) {
    ++bucket.admitted;
    return true;
  }
  ++bucket.suppressed;
  if (bucket.announced) return false;
  bucket.announced = true;
  nlohmann::ordered_json fields;
  fields["op"] = bucket.op;
  if (bucket.tableHint) fields["tableHint"] = *bucket.tableHint;
  if (bucket.sqlHash) fields["sqlHash"] = *bucket.sqlHash;
  fields["windowSeconds"] = config_.rateLimitWindow.count();
  // Written directly rather than through admit, so the notice is not itself rate-limited and
  // cannot recurse.
  writeRecord(bucket.level, "Rate-limiting repeated database log records.", fields);
  return false;
}

// A bucket's age runs from its first record, not its latest, so a busy key expires too: opened at
// 0 with a 60 s window, it is removed by the first sweep at 60,000 ms or later. Sweeps run only
// from admit, so a suppression summary waits for the next record of any key.
void SessionDatabaseQueryLogger::sweepIdleBuckets(std::int64_t nowMs) {
  if (buckets_.empty()) return;
  const std::int64_t windowMs = std::chrono::duration_cast<std::chrono::milliseconds>(config_.rateLimitWindow).count();
  std::vector<std::pair<std::string, RateBucket>> kept;
  std::vector<RateBucket> swept;
  for (auto& entry : buckets_) {
    if (nowMs - entry.second.windowStartMs >= windowMs) {
      swept.push_back(std::move(entry.second));
    } else {
      kept.push_back(std::move(entry));
    }
  }
  // The surviving buckets are stored before any summary is written. If the writer throws, the
  // remaining summaries are lost, but buckets_ is intact and nothing is reported twice.
  buckets_ = std::move(kept);
  for (const auto& bucket : swept) {
    if (bucket.suppressed <= 0) continue;
    nlohmann::ordered_json fields;
    fields["op"] = bucket.op;
    if (bucket.tableHint) fields["tableHint"] = *bucket.tableHint;
    if (bucket.sqlHash) fields["sqlHash"] = *bucket.sqlHash;
    fields["suppressedCount"] = bucket.suppressed;
    writeRecord(bucket.level, "Suppressed repeated database log records.", fields);
  }
}

void SessionDatabaseQueryLogger::writeRecord(LogLevel level, std::string_view message,
                                             const nlohmann::ordered_json& fields) {
  sink_.write(level, message, fields);
}

}  // namespace quorvane::session
