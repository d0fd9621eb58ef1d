/*
 * Checks what the query logger records about statements, batches and transactions, and when it
 * stays silent. Each begin call returns a start that the matching end call needs; the time between
 * them comes from a fake clock that the tests advance. An ending passes the level gate, the slow
 * limit unless it failed, and then a rate limit per window. Execution times reported by the worker
 * wait in a queue until an ending statement claims them.
 */
#include "core/features/session/data/db/session_database_query_logger.h"

#include <gtest/gtest.h>

#include "core/features/session/data/db/sql_sanitizer.h"
#include "core/platform/database/sqlite_exception.h"
#include "core/platform/database/state_error.h"
#include "tests/support/fake_clock.h"
#include "tests/support/main_loop.h"

namespace quorvane::session {
namespace {

using namespace std::chrono_literals;
using testing::await;
using testing::FakeClock;

struct Record {
  LogLevel level;
  std::string message;
  nlohmann::ordered_json fields;
};

class SessionDatabaseQueryLoggerTest : public ::testing::Test {
 protected:
  // The functions in the sink and the clocks point back into the fixture, so a test can change
  // minimumLevel or traceVerbosity after the logger is made. The first clock counts in
  // microseconds, hence the factor of 1000; the second in milliseconds.
  SessionDatabaseQueryLogger makeLogger() {
    SessionDatabaseLogSink sink;
    sink.isEnabled = [this](LogLevel level) { return level >= minimumLevel; };
    sink.verbosityIsTrace = [this] { return traceVerbosity; };
    sink.write = [this](LogLevel level, std::string_view message, const nlohmann::ordered_json& fields) {
      records.push_back({level, std::string(message), fields});
    };
    // The stopwatch and the wall clock both follow the fake clock.
    return SessionDatabaseQueryLogger(
        SessionDatabaseQueryLoggingConfig{}, sink, [this] { return clock.nowMs() * 1000; },
        [this] { return clock.nowMs(); });
  }

  // A statement of `op` that takes `duration` and then succeeds or fails.
  void run(SessionDatabaseQueryLogger& logger, const std::string& op, const std::string& sql,
           std::chrono::milliseconds duration, std::exception_ptr failure = nullptr, int argCount = 2) {
    // The start is taken before the clock moves, so the logger measures exactly the given
    // duration.
    const auto start = logger.beginStatement();
    clock.advance(duration);
    if (failure) {
      logger.statementFailed(start, op, sql, argCount, failure);
    } else {
      logger.statementSucceeded(start, op, sql, argCount);
    }
  }

  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    for (const auto& r : records) out.push_back(r.message);
    return out;
  }

  FakeClock clock;
  LogLevel minimumLevel = LogLevel::Debug;
  bool traceVerbosity = false;
  std::vector<Record> records;
  const std::string updateSql = "UPDATE sessions SET notes = ? WHERE local_key = ?";
};

TEST_F(SessionDatabaseQueryLoggerTest, SlowThresholdsAndLevelsPerKind) {
  auto logger = makeLogger();
  struct Case {
    const char* op;
    std::chrono::milliseconds duration;
    bool slow;
    LogLevel level;
  };
  // The limit is 150 ms for a select and 300 ms for the others, and reaching it already counts as
  // slow. A slow select is logged at Info, the others at Warning. In rows that are not slow the
  // level is not checked.
  const Case cases[] = {
      {"select", 149ms, false, LogLevel::Info},    {"select", 150ms, true, LogLevel::Info},
      {"insert", 299ms, false, LogLevel::Warning}, {"insert", 300ms, true, LogLevel::Warning},
      {"custom", 300ms, true, LogLevel::Warning},
  };
  for (const auto& c : cases) {
    records.clear();
    run(logger, c.op, std::string(c.op) + " something FROM sessions " + std::to_string(c.duration.count()), c.duration);
    ASSERT_EQ(records.size(), c.slow ? 1u : 0u) << c.op << " " << c.duration.count();
    if (!c.slow) continue;
    EXPECT_EQ(records[0].level, c.level);
    EXPECT_EQ(records[0].message, "Slow " + std::string(c.op) + " query.");
  }
  EXPECT_EQ(logger.inFlight(), 0);
}

TEST_F(SessionDatabaseQueryLoggerTest, ASlowRecordCarriesHashHintAndCountsButNoSql) {
  auto logger = makeLogger();
  // Left open during the update, which then reports inFlight as 1: the count covers the other
  // statements, not the one being logged.
  const auto outer = logger.beginStatement();  // one statement already in flight
  const auto transaction = logger.beginTransaction();
  run(logger, "update", updateSql, 320ms);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].fields.dump(),
            R"({"op":"update","durationMs":320,"inFlight":1,"openTransactions":1,"tableHint":"sessions",)"
            R"("argCount":2,"sqlHash":")" +
                SqlSanitizer::hash(updateSql) + R"("})");
  // Ended only after the checks on records, since this select has itself been open for 320 ms and
  // is past its limit of 150 ms.
  logger.statementSucceeded(outer, "select", "SELECT 1", 0);
  logger.endTransaction(transaction, "commit", nullptr);
  EXPECT_EQ(logger.openTransactions(), 0u);
}

// A slow select is logged at Info, below the minimum set here. It is dropped before the rate
// limiter sees it, so it takes up no bucket, while the update at Warning passes.
TEST_F(SessionDatabaseQueryLoggerTest, TheLevelGateComesFirst) {
  minimumLevel = LogLevel::Warning;
  auto logger = makeLogger();
  run(logger, "select", "SELECT * FROM sessions", 500ms);
  EXPECT_TRUE(records.empty());
  EXPECT_EQ(logger.rateBucketCount(), 0u);
  run(logger, "update", updateSql, 500ms);
  EXPECT_EQ(messages(), std::vector<std::string>{"Slow update query."});
}

TEST_F(SessionDatabaseQueryLoggerTest, RepeatedRecordsAreRateLimitedPerWindow) {
  auto logger = makeLogger();
  // Records 1 to 5 pass, the sixth is replaced by the notice, and the seventh and eighth vanish
  // without a trace in the log.
  for (int i = 0; i < 8; ++i) run(logger, "update", updateSql, 400ms);
  EXPECT_EQ(messages(), (std::vector<std::string>{"Slow update query.", "Slow update query.", "Slow update query.",
                                                  "Slow update query.", "Slow update query.",
                                                  "Rate-limiting repeated database log records."}));
  EXPECT_EQ(records.back().level, LogLevel::Warning);
  EXPECT_EQ(records.back().fields.dump(), R"({"op":"update","tableHint":"sessions","sqlHash":")" +
                                              SqlSanitizer::hash(updateSql) + R"(","windowSeconds":60})");

  // 60 s after the window's first record, the next admission sweeps it and starts a new one.
  records.clear();
  clock.advance(60s);
  run(logger, "update", updateSql, 400ms);
  EXPECT_EQ(messages(), (std::vector<std::string>{"Suppressed repeated database log records.", "Slow update query."}));
  // Counts the sixth, seventh and eighth record; the one replaced by the notice is included.
  EXPECT_EQ(records[0].fields["suppressedCount"], 3);
  // The expired bucket was removed in the sweep, so only the new window's bucket remains.
  EXPECT_EQ(logger.rateBucketCount(), 1u);
}

TEST_F(SessionDatabaseQueryLoggerTest, FailuresUseOneRateKeyPerErrorTypeAndBatchesShareOne) {
  auto logger = makeLogger();
  const auto sqliteError = std::make_exception_ptr(db::SqliteException(19, "constraint failed"));
  const auto stateError = std::make_exception_ptr(db::StateError("closed"));
  // At 1 ms these are far from slow; a failure is logged whatever its duration. The sixth one only
  // produces the notice, so five failure records are left.
  for (int i = 0; i < 6; ++i) run(logger, "insert", "INSERT INTO sessions VALUES (?)", 1ms, sqliteError);
  // Same statement, but another error type and so a separate allowance: both are logged although
  // the first type has used up its own.
  for (int i = 0; i < 2; ++i) run(logger, "insert", "INSERT INTO sessions VALUES (?)", 1ms, stateError);
  int sqliteRecords = 0;
  int stateRecords = 0;
  for (const auto& r : records) {
    if (r.message != "Database statement failed.") continue;
    EXPECT_EQ(r.level, LogLevel::Warning);
    (r.fields["errorType"] == "SqliteException" ? sqliteRecords : stateRecords)++;
  }
  EXPECT_EQ(sqliteRecords, 5);
  EXPECT_EQ(stateRecords, 2);
  EXPECT_EQ(records.front().fields.dump(),
            R"({"op":"insert","durationMs":1,"tableHint":"sessions","argCount":2,"sqlHash":")" +
                SqlSanitizer::hash("INSERT INTO sessions VALUES (?)") + R"(","errorType":"SqliteException"})");

  records.clear();
  for (int i = 0; i < 7; ++i) {
    const auto start = logger.beginBatch();
    clock.advance(300ms);
    // The statement count differs each time, from 3 to 9, yet all batches share one rate key. Five
    // pass, the sixth becomes the notice and the seventh is dropped, which makes six records.
    logger.batchSucceeded(start, 3 + i);
  }
  EXPECT_EQ(messages().size(), 6u);
  EXPECT_EQ(records[0].fields.dump(),
            R"({"op":"batch","statementCount":3,"durationMs":300,"inFlight":0,"openTransactions":0})");
  EXPECT_EQ(records[5].message, "Rate-limiting repeated database log records.");
  // A batch has no single SQL text, so its notice carries neither hash nor table hint.
  EXPECT_EQ(records[5].fields.dump(), R"({"op":"batch","windowSeconds":60})");
}

// Under trace verbosity the limiter is bypassed altogether: all seven records appear and no bucket
// is created.
TEST_F(SessionDatabaseQueryLoggerTest, TraceVerbosityTurnsRateLimitingOff) {
  traceVerbosity = true;
  auto logger = makeLogger();
  for (int i = 0; i < 7; ++i) run(logger, "update", updateSql, 400ms);
  EXPECT_EQ(records.size(), 7u);
  EXPECT_EQ(logger.rateBucketCount(), 0u);
}

// Timings are matched by operation and SQL hash, not by a statement id. The first statement to end
// therefore takes all that fit, and a twin running at the same time gets none.
TEST_F(SessionDatabaseQueryLoggerTest, WorkerTimingsAreClaimedByKindHashAndTime) {
  auto logger = makeLogger();
  const std::string hash = SqlSanitizer::hash(updateSql);
  logger.reportIsolateExecution({"update", 11, hash});  // before the statement starts: removed, not used
  const auto first = logger.beginStatement();
  const auto second = logger.beginStatement();
  clock.advance(1ms);
  logger.reportIsolateExecution({"update", 40, hash});
  logger.reportIsolateExecution({"update", 45, hash});
  logger.reportIsolateExecution({"select", 99, hash});
  clock.advance(400ms);
  logger.statementSucceeded(first, "update", updateSql, 2);
  logger.statementSucceeded(second, "update", updateSql, 2);
  ASSERT_EQ(records.size(), 2u);
  // 40 and 45 were both reported while the statement ran; 45, the larger and later one, is shown.
  // Both are gone from the queue, so the second record has no isolateMs.
  EXPECT_EQ(records[0].fields["isolateMs"], 45);
  EXPECT_FALSE(records[1].fields.contains("isolateMs"));
  EXPECT_EQ(logger.queuedIsolateTimings(), 1u);  // the select's timing stays

  for (int i = 0; i < 40; ++i) logger.reportIsolateExecution({"insert", i, std::nullopt});
  // One timing was left and 40 were added, but the queue holds at most 32, so unclaimed timings
  // cannot pile up.
  EXPECT_EQ(logger.queuedIsolateTimings(), 32u);
}

// The claim has to happen even if the record is then refused. A timing left behind could otherwise
// be taken for that of a later run of the same SQL.
TEST_F(SessionDatabaseQueryLoggerTest, ARefusedSlowRecordStillClaimsItsWorkerTimings) {
  auto logger = makeLogger();
  // Uses up the five records the window allows, so the next slow update is refused.
  for (int i = 0; i < 5; ++i) run(logger, "update", updateSql, 400ms);
  const auto start = logger.beginStatement();
  logger.reportIsolateExecution({"update", 40, SqlSanitizer::hash(updateSql)});
  clock.advance(400ms);
  logger.statementSucceeded(start, "update", updateSql, 2);
  EXPECT_EQ(logger.queuedIsolateTimings(), 0u);
  EXPECT_EQ(records.back().message, "Rate-limiting repeated database log records.");
}

// Only an end that failed is logged, here the commit. Both transactions leave the open set, since
// a failed one that stayed would inflate openTransactions in later records.
TEST_F(SessionDatabaseQueryLoggerTest, FailedTransactionEndsAreLoggedAndEveryEndLeavesTheSet) {
  auto logger = makeLogger();
  const auto a = logger.beginTransaction();
  const auto b = logger.beginTransaction();
  EXPECT_EQ(logger.openTransactions(), 2u);
  logger.endTransaction(a, "commit", std::make_exception_ptr(db::SqliteException(5, "database is locked")));
  logger.endTransaction(b, "rollback", nullptr);
  EXPECT_EQ(logger.openTransactions(), 0u);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].message, "Database transaction commit failed.");
  EXPECT_EQ(records[0].fields.dump(), R"({"op":"transaction_commit","errorType":"SqliteException"})");
}

TEST_F(SessionDatabaseQueryLoggerTest, TimeStatementPassesResultsAndErrorsThroughUnchanged) {
  auto logger = makeLogger();
  // Kept in a named variable because the coroutine reaches this through the closure, which has to
  // live until the coroutine has finished.
  std::function<QCoro::Task<int>()> slow = [this]() -> QCoro::Task<int> {
    clock.advance(150ms);
    co_return 42;
  };
  EXPECT_EQ(await(logger.timeStatement<int>("select", "SELECT * FROM sessions", 0, slow)), 42);
  EXPECT_EQ(messages(), std::vector<std::string>{"Slow select query."});

  // A sink that throws never changes the statement's own outcome.
  SessionDatabaseLogSink broken;
  broken.isEnabled = [](LogLevel) { return true; };
  broken.verbosityIsTrace = [] { return false; };
  broken.write = [](LogLevel, std::string_view, const nlohmann::ordered_json&) { throw std::runtime_error("sink"); };
  SessionDatabaseQueryLogger fragile(
      SessionDatabaseQueryLoggingConfig{}, broken, [this] { return clock.nowMs() * 1000; },
      [this] { return clock.nowMs(); });
  // The statement takes 150 ms and so counts as slow, which makes the sink throw. The error is
  // swallowed and the result still arrives.
  EXPECT_EQ(await(fragile.timeStatement<int>("select", "SELECT 1", 0, slow)), 42);
  // The co_return after the throw is never reached, but it makes the lambda a coroutine. The
  // exception is thus kept in the task and rethrown when it is awaited, as with a real statement.
  std::function<QCoro::Task<int>()> failing = []() -> QCoro::Task<int> {
    throw db::SqliteException(1, "no such table: x");
    co_return 0;
  };
  EXPECT_THROW(await(fragile.timeStatement<int>("select", "SELECT * FROM x", 0, failing)), db::SqliteException);
  // The count returns to zero even when the statement fails and the sink throws as well; otherwise
  // every later record would show too many in flight.
  EXPECT_EQ(fragile.inFlight(), 0);
}

}  // namespace
}  // namespace quorvane::session
