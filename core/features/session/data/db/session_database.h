#pragma once

#include <QCoro/QCoroTask>
#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/features/session/data/db/data_layer_meta_row.h"
#include "core/features/session/data/db/durable_operation_row.h"
#include "core/features/session/data/db/reclaimable_session_media_row.h"
#include "core/features/session/data/db/session_database_batch.h"
#include "core/features/session/data/db/session_database_connection.h"
#include "core/features/session/data/db/session_database_execution_timer.h"
#include "core/features/session/data/db/session_database_isolate_monitor.h"
#include "core/features/session/data/db/session_database_log_sink.h"
#include "core/features/session/data/db/session_database_query_logger.h"
#include "core/features/session/data/db/session_lap_row.h"
#include "core/features/session/data/db/session_row.h"
#include "core/features/session/data/db/session_schema.h"
#include "core/features/session/data/db/session_scope_row.h"
#include "core/features/session/data/db/telemetry_stream_row.h"
#include "core/platform/database/database_worker.h"
#include "core/platform/database/state_error.h"

namespace quorvane::session {

// The application's one connection to sessions.db. `open` touches nothing; the
// first statement starts a worker thread that alone holds the SQLite connection
// and whose first job creates or checks the schema. Every statement, batch and
// transaction then runs there one at a time and comes back as a copied value; a
// transaction body runs whole on the worker, so nothing interleaves with it.
class SessionDatabase : public std::enable_shared_from_this<SessionDatabase> {
 public:
  // Brings a file of an older schema version (from, 1 or more) to `to`, on the worker.
  using UpgradeSteps = std::function<void(SessionDatabaseConnection&, int from, int to)>;

  struct Options {
    UpgradeSteps upgrade;                          // when empty, a file of an older version fails to open
    std::optional<SessionDatabaseLogSink> sqlLog;  // statement records; AppLog "session_database_sql" by default
    std::optional<SessionDatabaseLogSink> log;     // worker notices; AppLog "session_db" by default
    SessionDatabaseEventSink logEvent;
    // Monotonic, read on both threads; the steady clock by default.
    std::function<std::int64_t()> stopwatchMicros;
    std::function<std::int64_t()> wallClockMs;  // the system clock by default
    std::chrono::milliseconds releaseWait{1000};
  };

  static constexpr int schemaVersion = kSessionSchemaVersion;

  static std::shared_ptr<SessionDatabase> open(std::filesystem::path file);
  static std::shared_ptr<SessionDatabase> open(std::filesystem::path file, Options options);
  ~SessionDatabase();
  SessionDatabase(const SessionDatabase&) = delete;
  SessionDatabase& operator=(const SessionDatabase&) = delete;

  static const db::Table<SessionRow>& sessions() { return SessionRow::table(); }
  static const db::Table<SessionLapRow>& sessionLaps() { return SessionLapRow::table(); }
  static const db::Table<TelemetryStreamRow>& telemetryStreams() { return TelemetryStreamRow::table(); }
  static const db::Table<SessionScopeRow>& sessionScopes() { return SessionScopeRow::table(); }
  static const db::Table<DataLayerMetaRow>& dataLayerMeta() { return DataLayerMetaRow::table(); }
  static const db::Table<DurableOperationRow>& durableOperations() { return DurableOperationRow::table(); }
  static const db::Table<ReclaimableSessionMediaRow>& reclaimableSessionMedia() {
    return ReclaimableSessionMediaRow::table();
  }

  const std::filesystem::path& file() const { return file_; }

  template <typename T>
  QCoro::Task<std::vector<T>> select(std::string sql, std::vector<db::SqlValue> args,
                                     std::function<T(const db::Statement&)> readRow);
  // SQL text, `rest`, `where` and the like are written in code and never built from
  // outside input; values always travel as bound arguments.
  //
  // Rows of Row's table; `rest` is a WHERE/ORDER BY written in code with ? placeholders.
  template <typename Row>
  QCoro::Task<std::vector<Row>> selectRows(std::string rest = {}, std::vector<db::SqlValue> args = {});
  // One statement of kind `op` ("insert", "update", "delete", "custom"); yields the rows changed.
  QCoro::Task<std::int64_t> execute(std::string op, std::string sql, std::vector<db::SqlValue> args = {});
  // Checked writes through the table declarations: a write that breaks a
  // column's rules fails with InvalidDataException before any SQL runs.
  template <typename Row>
  QCoro::Task<std::int64_t> insert(db::Companion<Row> values, db::InsertMode mode = db::InsertMode::Plain);
  template <typename Row>
  QCoro::Task<std::int64_t> update(db::Companion<Row> values, std::string where = {},
                                   std::vector<db::SqlValue> whereArgs = {});
  template <typename Row>
  QCoro::Task<std::int64_t> deleteWhere(std::string where = {}, std::vector<db::SqlValue> args = {});
  // Runs the batch in one transaction.
  QCoro::Task<void> batch(SessionDatabaseBatch batch);
  // Runs `body` on the worker between BEGIN IMMEDIATE and COMMIT; when it fails,
  // every write it made is rolled back and its error reaches the caller.
  template <typename R>
  QCoro::Task<R> transaction(std::function<R(SessionDatabaseConnection&)> body);
  // Runs `body`, which only reads, on the worker inside one deferred transaction:
  // all its statements see the same moment of the file, and it takes no write lock.
  template <typename R>
  QCoro::Task<R> readTransaction(std::function<R(SessionDatabaseConnection&)> body);

  // A raw statement with bound values that declares the tables it changes: once it changed a row,
  // the listeners below hear of them. Yields the rows changed.
  QCoro::Task<std::int64_t> customUpdate(std::string sql, std::vector<db::SqlValue> args,
                                         std::vector<std::string> updatedTables);
  // Writes name the tables they changed so that queries watching those tables can look again.
  // Listeners run on the main loop after the write has ended; a transaction's body declares its
  // tables through notifyTablesUpdated once the transaction returned.
  using TablesUpdatedListener = std::function<void(const std::vector<std::string>& tables)>;
  std::uint64_t listenForTableUpdates(TablesUpdatedListener listener);
  void stopListeningForTableUpdates(std::uint64_t id);
  void notifyTablesUpdated(const std::vector<std::string>& tables);

  // Lets the worker finish what was issued, close SQLite and end, waiting at most
  // the release bound. Never fails; a database closed before its first statement
  // never starts a worker.
  QCoro::Task<void> close();

  SessionDatabaseQueryLogger& queryLogger() { return logger_; }
  SessionDatabaseIsolateMonitor& monitor() { return *monitor_; }

 private:
  enum class State { Created, ClosedUnopened, Started, Closed };

  // What jobs share on the worker side; touched only by the worker thread once it runs.
  struct WorkerSide {
    explicit WorkerSide(SessionDatabaseExecutionTimer t) : timer(std::move(t)) {}
    SessionDatabaseExecutionTimer timer;
    std::exception_ptr openError;
    void throwIfOpenFailed() const {
      if (openError) std::rethrow_exception(openError);
    }
  };

  template <typename R>
  struct TransactionOutcome {
    std::optional<R> value;
    std::exception_ptr error;
    std::exception_ptr endFailure;
    std::string endWord;
  };

  SessionDatabase(std::filesystem::path file, Options options);

  // The running worker, starting it on first use; fails once the database is closed.
  std::shared_ptr<db::DatabaseWorker> worker();
  void startWorker();
  void openFinished(std::exception_ptr error);
  static QCoro::Task<void> watchOpening(std::weak_ptr<SessionDatabase> database, QCoro::Task<void> opening);
  static void runOpenSequence(SessionDatabaseConnection& connection, const UpgradeSteps& upgrade,
                              const SessionDatabaseLogSink& log);

  template <typename T>
  QCoro::Task<T> onWorker(std::function<T(SessionDatabaseConnection&)> job);
  template <typename R>
  QCoro::Task<R> runTransaction(const char* begin, std::function<R(SessionDatabaseConnection&)> body);
  template <typename T>
  QCoro::Task<T> timedStatement(std::string op, std::string sql, int argCount,
                                std::function<T(SessionDatabaseConnection&)> job);

  std::filesystem::path file_;
  Options options_;
  SessionDatabaseLogSink log_;
  SessionDatabaseQueryLogger logger_;
  std::shared_ptr<SessionDatabaseIsolateMonitor> monitor_;
  std::shared_ptr<WorkerSide> workerSide_;
  std::shared_ptr<db::DatabaseWorker> worker_;
  State state_ = State::Created;
  std::exception_ptr openError_;
  bool openDone_ = false;
  std::map<std::uint64_t, TablesUpdatedListener> tableListeners_;
  std::uint64_t nextTableListener_ = 1;
};

template <typename T>
QCoro::Task<T> SessionDatabase::onWorker(std::function<T(SessionDatabaseConnection&)> job) {
  auto running = worker();
  auto side = workerSide_;
  std::function<T(db::Database&)> work = [side, job = std::move(job)](db::Database& db) {
    side->throwIfOpenFailed();
    SessionDatabaseConnection connection(db, side->timer, false);
    return job(connection);
  };
  auto task = running->run<T>(std::move(work));
  co_return co_await std::move(task);
}

template <typename T>
QCoro::Task<T> SessionDatabase::timedStatement(std::string op, std::string sql, int argCount,
                                               std::function<T(SessionDatabaseConnection&)> job) {
  auto self = shared_from_this();
  std::function<QCoro::Task<T>()> action = [self, job = std::move(job)]() { return self->onWorker<T>(job); };
  auto task = logger_.timeStatement<T>(std::move(op), std::move(sql), argCount, std::move(action));
  co_return co_await std::move(task);
}

template <typename T>
QCoro::Task<std::vector<T>> SessionDatabase::select(std::string sql, std::vector<db::SqlValue> args,
                                                    std::function<T(const db::Statement&)> readRow) {
  const int argCount = static_cast<int>(args.size());
  std::function<std::vector<T>(SessionDatabaseConnection&)> job =
      [sql, args = std::move(args), readRow = std::move(readRow)](SessionDatabaseConnection& c) {
        return c.select<T>(sql, args, readRow);
      };
  auto task = timedStatement<std::vector<T>>("select", sql, argCount, std::move(job));
  co_return co_await std::move(task);
}

template <typename Row>
QCoro::Task<std::vector<Row>> SessionDatabase::selectRows(std::string rest, std::vector<db::SqlValue> args) {
  const int argCount = static_cast<int>(args.size());
  std::string sql = Row::table().selectSql(rest);
  std::function<std::vector<Row>(SessionDatabaseConnection&)> job =
      [rest, args = std::move(args)](SessionDatabaseConnection& c) { return c.selectRows<Row>(rest, args); };
  auto task = timedStatement<std::vector<Row>>("select", std::move(sql), argCount, std::move(job));
  co_return co_await std::move(task);
}

template <typename Row>
QCoro::Task<std::int64_t> SessionDatabase::insert(db::Companion<Row> values, db::InsertMode mode) {
  db::SqlCommand command = Row::table().insertCommand(values, mode);
  auto task = execute("insert", std::move(command.sql), std::move(command.args));
  co_return co_await std::move(task);
}

template <typename Row>
QCoro::Task<std::int64_t> SessionDatabase::update(db::Companion<Row> values, std::string where,
                                                  std::vector<db::SqlValue> whereArgs) {
  db::SqlCommand command = Row::table().updateCommand(values, where, std::move(whereArgs));
  auto task = execute("update", std::move(command.sql), std::move(command.args));
  co_return co_await std::move(task);
}

template <typename Row>
QCoro::Task<std::int64_t> SessionDatabase::deleteWhere(std::string where, std::vector<db::SqlValue> args) {
  std::string sql = "DELETE FROM " + db::quoteIdentifier(Row::table().name());
  if (!where.empty()) sql += " WHERE " + where;
  auto task = execute("delete", std::move(sql), std::move(args));
  co_return co_await std::move(task);
}

template <typename R>
QCoro::Task<R> SessionDatabase::transaction(std::function<R(SessionDatabaseConnection&)> body) {
  return runTransaction<R>("BEGIN IMMEDIATE", std::move(body));
}

template <typename R>
QCoro::Task<R> SessionDatabase::readTransaction(std::function<R(SessionDatabaseConnection&)> body) {
  return runTransaction<R>("BEGIN DEFERRED", std::move(body));
}

template <typename R>
QCoro::Task<R> SessionDatabase::runTransaction(const char* begin, std::function<R(SessionDatabaseConnection&)> body) {
  using Value = std::conditional_t<std::is_void_v<R>, std::monostate, R>;
  using Outcome = TransactionOutcome<Value>;
  auto self = shared_from_this();
  const std::uint64_t id = logger_.beginTransaction();
  std::function<Outcome(SessionDatabaseConnection&)> job = [begin, body = std::move(body)](SessionDatabaseConnection& outer) {
    Outcome outcome;
    db::Database& db = outer.database();
    db.run(begin);
    try {
      SessionDatabaseConnection inner(db, outer.timer(), true);
      if constexpr (std::is_void_v<R>) {
        body(inner);
        outcome.value.emplace();
      } else {
        outcome.value.emplace(body(inner));
      }
    } catch (...) {
      outcome.error = std::current_exception();
      outcome.endWord = "rollback";
      try {
        // SQLite may already have rolled back by itself after some errors.
        if (db.inTransaction()) db.run("ROLLBACK");
      } catch (...) {
        outcome.endFailure = std::current_exception();
      }
      return outcome;
    }
    outcome.endWord = "commit";
    try {
      db.run("COMMIT");
    } catch (...) {
      outcome.error = outcome.endFailure = std::current_exception();
      outcome.value.reset();
      try {
        if (db.inTransaction()) db.run("ROLLBACK");
      } catch (...) {
        // The commit's error is the one the caller needs.
      }
    }
    return outcome;
  };
  std::optional<Outcome> outcome;
  std::exception_ptr failure;
  try {
    auto task = onWorker<Outcome>(std::move(job));
    outcome.emplace(co_await std::move(task));
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    // The transaction never began (the database is closed, or BEGIN failed).
    logger_.endTransaction(id, "rollback", nullptr);
    std::rethrow_exception(failure);
  }
  logger_.endTransaction(id, outcome->endWord, outcome->endFailure);
  if (outcome->error) std::rethrow_exception(outcome->error);
  if constexpr (!std::is_void_v<R>) co_return std::move(*outcome->value);
}

}  // namespace quorvane::session
