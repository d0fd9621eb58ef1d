#include "core/features/session/data/db/session_database.h"
#include "core/features/session/data/db/session_schema_upgrade.h"

#include <sqlite3.h>

#include <chrono>

#include "core/platform/database/error_text.h"
#include "core/platform/database/transaction.h"

namespace quorvane::session {

namespace {

std::int64_t steadyMicros() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::int64_t systemMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

constexpr std::chrono::milliseconds kBusyTimeout{5000};

std::string newerSchemaMessage(std::int64_t stored) {
  return "sessions.db has schema version " + std::to_string(stored) + ", which this build (schema version " +
         std::to_string(SessionDatabase::schemaVersion) + ") cannot open; the file was left unchanged.";
}

// Looks at the stored schema version on a read-only connection before anything opens the file for
// writing: closing a read-write connection would checkpoint a newer build's write-ahead log into
// sessions.db, changing the very file the refusal promises to leave alone.
void refuseNewerSchemaReadOnly(const std::filesystem::path& file) {
  std::error_code error;
  if (!std::filesystem::exists(file, error)) return;
  std::int64_t stored = 0;
  {
    db::Database reader(file, db::Database::OpenMode::ReadOnly);
    // A connection of an earlier start may still be letting go of the file (its close checkpoints the
    // write-ahead log under an exclusive lock): wait for it as the worker's own connection does.
    sqlite3_busy_timeout(reader.handle(), static_cast<int>(kBusyTimeout.count()));
    stored = reader.userVersion();
  }
  if (stored < 0 || stored > SessionDatabase::schemaVersion) throw db::StateError(newerSchemaMessage(stored));
}

}  // namespace

std::shared_ptr<SessionDatabase> SessionDatabase::open(std::filesystem::path file) {
  // The default brings a file of any older schema version up to date in place.
  Options options;
  options.upgrade = upgradeSessionSchema;
  return open(std::move(file), std::move(options));
}

std::shared_ptr<SessionDatabase> SessionDatabase::open(std::filesystem::path file, Options options) {
  return std::shared_ptr<SessionDatabase>(new SessionDatabase(std::move(file), std::move(options)));
}

SessionDatabase::SessionDatabase(std::filesystem::path file, Options options)
    : file_(std::filesystem::absolute(file)),
      options_(std::move(options)),
      log_(options_.log ? *options_.log : SessionDatabaseLogSink::forScope("session_db")),
      logger_(SessionDatabaseQueryLoggingConfig{},
              options_.sqlLog ? *options_.sqlLog : SessionDatabaseLogSink::forScope("session_database_sql"),
              options_.stopwatchMicros ? options_.stopwatchMicros : steadyMicros,
              options_.wallClockMs ? options_.wallClockMs : systemMillis),
      monitor_(std::make_shared<SessionDatabaseIsolateMonitor>(log_, options_.logEvent, options_.releaseWait)) {}

SessionDatabase::~SessionDatabase() {
  if (worker_) worker_->shutdown();
}

std::shared_ptr<db::DatabaseWorker> SessionDatabase::worker() {
  switch (state_) {
    case State::Created:
      startWorker();
      break;
    case State::ClosedUnopened:
      throw db::StateError("The session database was closed before it opened.");
    case State::Closed:
      throw db::StateError("The session database is closed.");
    case State::Started:
      break;
  }
  return worker_;
}

void SessionDatabase::startWorker() {
  state_ = State::Started;
  std::weak_ptr<SessionDatabase> weakSelf = weak_from_this();
  std::weak_ptr<SessionDatabaseIsolateMonitor> weakMonitor = monitor_;

  // Worker timings travel back to the main loop as copies; the worker is set below,
  // before the first job can run.
  auto side = std::make_shared<WorkerSide>(
      SessionDatabaseExecutionTimer(SessionDatabaseQueryLoggingConfig{}, nullptr, nullptr,
                                    options_.stopwatchMicros ? options_.stopwatchMicros : steadyMicros));
  workerSide_ = side;

  db::DatabaseWorker::Notices notices;
  notices.started = [weakMonitor] {
    if (auto monitor = weakMonitor.lock()) monitor->workerStarted();
  };
  notices.shutdown = [weakMonitor] {
    if (auto monitor = weakMonitor.lock()) monitor->onShutdown();
  };
  notices.error = [weakMonitor](const std::string& text) {
    if (auto monitor = weakMonitor.lock()) monitor->onError(text);
  };
  notices.exit = [weakMonitor] {
    if (auto monitor = weakMonitor.lock()) monitor->onExit();
  };

  monitor_->workerStarting();
  try {
    worker_ = db::DatabaseWorker::start(file_, "session-db", std::move(notices), &refuseNewerSchemaReadOnly);
  } catch (...) {
    monitor_->workerStartFailed();
    openError_ = std::current_exception();
    openDone_ = true;
    state_ = State::Closed;
    throw;
  }

  std::weak_ptr<db::DatabaseWorker> weakWorker = worker_;
  auto config = SessionDatabaseQueryLoggingConfig{};
  side->timer = SessionDatabaseExecutionTimer(
      config,
      [weakWorker, weakSelf](SessionDatabaseSlowExecution report) {
        if (auto worker = weakWorker.lock()) {
          worker->notifyOwner([weakSelf, report = std::move(report)] {
            if (auto self = weakSelf.lock()) self->logger_.reportIsolateExecution(report);
          });
        }
      },
      [weakWorker, weakSelf](SessionDatabaseTransactionStatement report) {
        if (auto worker = weakWorker.lock()) {
          worker->notifyOwner([weakSelf, report = std::move(report)] {
            if (auto self = weakSelf.lock()) self->logger_.reportTransactionStatement(report);
          });
        }
      },
      options_.stopwatchMicros ? options_.stopwatchMicros : steadyMicros);

  // The open sequence is the worker's first job; statements queue behind it and
  // fail with its error when it fails.
  UpgradeSteps upgrade = options_.upgrade;
  SessionDatabaseLogSink log = log_;
  std::function<void(db::Database&)> openJob = [side, upgrade, log](db::Database& db) {
    try {
      SessionDatabaseConnection connection(db, side->timer, false);
      runOpenSequence(connection, upgrade, log);
    } catch (...) {
      side->openError = std::current_exception();
      throw;
    }
  };
  auto opening = worker_->run<void>(std::move(openJob));
  watchOpening(weakSelf, std::move(opening));
}

QCoro::Task<void> SessionDatabase::watchOpening(std::weak_ptr<SessionDatabase> database, QCoro::Task<void> opening) {
  std::exception_ptr error;
  try {
    co_await std::move(opening);
  } catch (...) {
    error = std::current_exception();
  }
  if (auto self = database.lock()) self->openFinished(error);
}

void SessionDatabase::openFinished(std::exception_ptr error) {
  openDone_ = true;
  openError_ = std::move(error);
  if (!openError_) return;
  nlohmann::ordered_json fields;
  fields["errorType"] = db::errorTypeName(openError_);
  fields["error"] = db::describeError(openError_);
  log_.record(LogLevel::Warning, "Opening the session database failed.", fields);
}

void SessionDatabase::runOpenSequence(SessionDatabaseConnection& connection, const UpgradeSteps& upgrade,
                                      const SessionDatabaseLogSink& log) {
  // Another process (or a second connection) may hold the write lock for a moment; wait for it rather
  // than failing at once, so that compare-and-set writes from both sides resolve by their conditions.
  sqlite3_busy_timeout(connection.database().handle(), static_cast<int>(kBusyTimeout.count()));
  const std::function<std::int64_t(const db::Statement&)> firstInteger = [](const db::Statement& s) {
    return s.int64(0);
  };
  const auto versions = connection.query<std::int64_t>("custom", "PRAGMA user_version", {}, firstInteger);
  const std::int64_t stored = versions.empty() ? 0 : versions.front();

  if (stored < 0 || stored > schemaVersion) {
    // A newer build's file would lose its newer columns if this build wrote it; leave it untouched.
    throw db::StateError(newerSchemaMessage(stored));
  }
  if (stored == 0) {
    db::Transaction creating(connection.database());
    for (const auto& entity : allSchemaEntities()) connection.execute("custom", entity.createSql);
    creating.commit();
  } else if (stored != schemaVersion) {
    if (!upgrade) {
      throw db::StateError("sessions.db has schema version " + std::to_string(stored) + " and no upgrade to version " +
                           std::to_string(schemaVersion) + " is available.");
    }
    upgrade(connection, static_cast<int>(stored), schemaVersion);
  }

  connection.execute("custom", "PRAGMA foreign_keys = ON");
  const std::function<std::string(const db::Statement&)> firstText = [](const db::Statement& s) { return s.text(0); };
  const auto modes = connection.query<std::string>("custom", "PRAGMA journal_mode = WAL", {}, firstText);
  if (modes.empty() || modes.front() != "wal") {
    nlohmann::ordered_json fields;
    fields["journal_mode"] = modes.empty() ? std::string() : modes.front();
    log.record(LogLevel::Warning, "The session database could not switch to write-ahead logging.", fields);
  } else {
    // With write-ahead logging, NORMAL keeps the file consistent through any crash and only a power
    // cut can lose the last commits; FULL would sync on every commit and cap saves at a few hundred a second.
    connection.execute("custom", "PRAGMA synchronous = NORMAL");
  }
  if (stored != schemaVersion) {
    connection.execute("custom", "PRAGMA user_version = " + std::to_string(schemaVersion));
  }
}

QCoro::Task<std::int64_t> SessionDatabase::execute(std::string op, std::string sql, std::vector<db::SqlValue> args) {
  const int argCount = static_cast<int>(args.size());
  std::function<std::int64_t(SessionDatabaseConnection&)> job =
      [op, sql, args = std::move(args)](SessionDatabaseConnection& c) { return c.execute(op, sql, args); };
  auto task = timedStatement<std::int64_t>(op, sql, argCount, std::move(job));
  co_return co_await std::move(task);
}

QCoro::Task<std::int64_t> SessionDatabase::customUpdate(std::string sql, std::vector<db::SqlValue> args,
                                                         std::vector<std::string> updatedTables) {
  auto self = shared_from_this();
  auto task = execute("custom", std::move(sql), std::move(args));
  const std::int64_t changed = co_await std::move(task);
  if (changed > 0) self->notifyTablesUpdated(updatedTables);
  co_return changed;
}

std::uint64_t SessionDatabase::listenForTableUpdates(TablesUpdatedListener listener) {
  const std::uint64_t id = nextTableListener_++;
  tableListeners_.emplace(id, std::move(listener));
  return id;
}

void SessionDatabase::stopListeningForTableUpdates(std::uint64_t id) { tableListeners_.erase(id); }

void SessionDatabase::notifyTablesUpdated(const std::vector<std::string>& tables) {
  if (tables.empty()) return;
  // A listener may add or remove listeners; those take effect from the next notice.
  const auto listeners = tableListeners_;
  for (const auto& [id, listener] : listeners) listener(tables);
}

QCoro::Task<void> SessionDatabase::batch(SessionDatabaseBatch batch) {
  auto self = shared_from_this();
  const int statementCount = batch.statementCount();
  std::function<QCoro::Task<bool>()> action = [self, batch = std::move(batch)]() {
    std::function<bool(SessionDatabaseConnection&)> job = [batch](SessionDatabaseConnection& c) {
      return c.timer().timeBatch([&] {
        db::Transaction transaction(c.database());
        for (const auto& entry : batch.entries) {
          for (const auto& args : entry.argSets) {
            auto statement = c.database().cached(entry.sql);
            statement->bindAll(args);
            statement->run();
          }
        }
        transaction.commit();
        return true;
      });
    };
    return self->onWorker<bool>(std::move(job));
  };
  auto task = logger_.timeBatch<bool>(statementCount, std::move(action));
  co_await std::move(task);
}

QCoro::Task<void> SessionDatabase::close() {
  auto self = shared_from_this();
  auto monitor = monitor_;
  monitor->closeRequested();
  if (state_ == State::Created) {
    state_ = State::ClosedUnopened;
    co_return;
  }
  if (state_ != State::Started) co_return;
  state_ = State::Closed;
  if (openDone_ && openError_) {
    // Closing still releases the file; the opening's error was reported when it happened.
    log_.record(LogLevel::Debug, "Closing the session database after its opening failed.",
                nlohmann::ordered_json::object());
  }
  worker_->shutdown();
  auto waiting = monitor->waitForRelease();
  co_await std::move(waiting);
}

}  // namespace quorvane::session
