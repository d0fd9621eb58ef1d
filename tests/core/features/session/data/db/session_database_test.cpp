/*
 * Exercises the running session database: statement order, transactions, batches, closing,
 * slow-statement logging and waiting for a locked file. SQL runs on a worker thread, while results
 * and log records arrive on the main thread, so the tests keep the main loop turning with await or
 * runLoopUntil. Transaction bodies run on the worker and share atomics with the test when they
 * have to be held at a known point. Databases write to two captured logs, one for the life cycle
 * and one for statements, and the tests check records by message. Each test closes what it opens,
 * as the fixture does not.
 */
#include "core/features/session/data/db/session_database.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QElapsedTimer>
#include <atomic>
#include <fstream>
#include <mutex>
#include <thread>

#include "core/features/session/data/db/sql_sanitizer.h"
#include "core/platform/async/settled.h"
#include "core/platform/database/error_text.h"
#include "core/platform/database/sqlite_exception.h"
#include "tests/support/main_loop.h"
#include "tests/support/temp_home.h"

namespace quorvane::session {
namespace {

using testing::await;
using testing::drainEvents;
using testing::runLoopUntil;
using testing::TempHome;

// A copy of one log call. The message is an owned string because the sink receives a view. The
// ordered JSON keeps the fields in the order they were written, so a dump can be compared exactly.
struct Record {
  LogLevel level;
  std::string message;
  nlohmann::ordered_json fields;
};

// Collects records of one sink; records only arrive on the main thread.
struct CapturedLog {
  std::vector<Record> records;
  // The sink captures this object's address, so the log must stay where it is and outlive the
  // database that writes to it.
  SessionDatabaseLogSink sink() {
    SessionDatabaseLogSink s;
    s.isEnabled = [](LogLevel) { return true; };
    s.verbosityIsTrace = [] { return false; };
    s.write = [this](LogLevel level, std::string_view message, const nlohmann::ordered_json& fields) {
      records.push_back({level, std::string(message), fields});
    };
    return s;
  }
  // Returns the first record with exactly this message, or null. The pointer leads into the
  // vector, so it is valid only until another record is added or the list is cleared.
  const Record* find(const std::string& message) const {
    for (const auto& r : records)
      if (r.message == message) return &r;
    return nullptr;
  }
};

// A count yields exactly one row, so at(0) holds even for an empty table. It also serves as a
// small first statement that makes the database open.
std::int64_t countOf(SessionDatabase& db, const std::string& table) {
  std::function<std::int64_t(const db::Statement&)> read = [](const db::Statement& s) { return s.int64(0); };
  return await(db.select<std::int64_t>("SELECT count(*) FROM " + table, {}, read)).at(0);
}

// The parameters are taken by value because the coroutine outlives the call that starts it: the
// shared pointer keeps the database alive and the key is still needed at the end. The list behind
// done must outlive the coroutine.
QCoro::Task<void> insertMeta(std::shared_ptr<SessionDatabase> db, std::string key, std::vector<std::string>* done) {
  auto task = db->execute("insert", "INSERT INTO data_layer_meta (key) VALUES (?)", {key});
  co_await std::move(task);
  // Reached only once the insert has finished, so the list records the order of completion.
  done->push_back(key);
}

// Puts itself in front of SQLite's default file system for as long as it lives and counts the locks on main
// database files that were refused because another connection holds the file: a test learns from it that a
// connection has met a held lock, without guessing how long that takes. Connections opened under it must be
// closed before it goes.
class RefusedLockWatch {
 public:
  // The static state is set before the registration, since from then on a connection may call
  // openFile. The resets clear what an earlier watch left behind.
  RefusedLockWatch() {
    base_ = sqlite3_vfs_find(nullptr);
    baseMethods_ = nullptr;
    refused_ = 0;
    // A copy of the default file system keeps its file size and function pointers, so all but
    // xOpen behaves as before.
    vfs_ = *base_;
    vfs_.zName = "refused-lock-watch";
    vfs_.xOpen = &openFile;
    // The 1 makes this the default, so connections that name no file system pass through it.
    // SQLite keeps the pointer, not a copy.
    sqlite3_vfs_register(&vfs_, 1);
  }
  // Takes the entry out before its storage disappears, then makes the earlier file system the
  // default again.
  ~RefusedLockWatch() {
    sqlite3_vfs_unregister(&vfs_);
    sqlite3_vfs_register(base_, 1);
  }
  // SQLite holds the address of vfs_, so a copy would have a structure of its own that is not
  // registered, and its destructor would still change the registration.
  RefusedLockWatch(const RefusedLockWatch&) = delete;
  RefusedLockWatch& operator=(const RefusedLockWatch&) = delete;

  int refused() const { return refused_.load(); }

 private:
  // Passes the base file system on, not the pointer received. Journal and log files and failed
  // opens are returned untouched, so only locks on main database files are counted.
  static int openFile(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags) {
    const int rc = base_->xOpen(base_, name, file, flags, outFlags);
    if (rc != SQLITE_OK || (flags & SQLITE_OPEN_MAIN_DB) == 0 || file->pMethods == nullptr) return rc;
    // Connections may open on different threads, and the shared method table must be filled once.
    std::lock_guard guard(mutex_);
    if (baseMethods_ == nullptr) {
      baseMethods_ = file->pMethods;
      watchedMethods_ = *file->pMethods;
      watchedMethods_.xLock = &lock;
    }
    // A file with a different method table is left alone, because lock forwards to the one base
    // table saved here.
    if (file->pMethods == baseMethods_) file->pMethods = &watchedMethods_;
    return rc;
  }
  static int lock(sqlite3_file* file, int level) {
    const int rc = baseMethods_->xLock(file, level);
    // The low byte is the primary result code. The extended code 517, for example, is 2 * 256 + 5,
    // and masking leaves 5, SQLITE_BUSY.
    if ((rc & 0xff) == SQLITE_BUSY) ++refused_;
    return rc;
  }

  sqlite3_vfs vfs_{};
  // Static because SQLite calls plain functions that carry no pointer to the watch. This limits
  // the class to one live watch at a time.
  static inline sqlite3_vfs* base_ = nullptr;
  static inline std::mutex mutex_;
  static inline const sqlite3_io_methods* baseMethods_ = nullptr;
  static inline sqlite3_io_methods watchedMethods_{};
  // Raised on the thread that asks for the lock and read by the test on the main thread, hence
  // atomic.
  static inline std::atomic<int> refused_{0};
};

class SessionDatabaseTest : public ::testing::Test {
 protected:
  // Replaces both log sinks in the given options and leaves the rest. Calls within one test open
  // the same file, which the restart test makes use of.
  std::shared_ptr<SessionDatabase> open(SessionDatabase::Options options = {}) {
    options.log = log.sink();
    options.sqlLog = sqlLog.sink();
    return SessionDatabase::open(home.path() / "sessions.db", options);
  }

  TempHome home;
  CapturedLog log;
  CapturedLog sqlLog;
};

TEST_F(SessionDatabaseTest, StatementsRunInIssueOrderOnTheWorkerThread) {
  auto db = open();
  std::vector<std::string> done;
  std::vector<QCoro::Task<void>> tasks;
  std::vector<std::string> keys;
  // The loop does not wait between inserts, so all 30 are issued before the main loop delivers
  // their results.
  for (int i = 0; i < 30; ++i) {
    keys.push_back("k" + std::to_string(100 + i));
    tasks.push_back(insertMeta(db, keys.back(), &done));
  }
  ASSERT_TRUE(runLoopUntil([&] { return done.size() == keys.size(); }));
  // Completion follows issue order, k100 to k129. The select below checks the same order as
  // stored, by rowid.
  EXPECT_EQ(done, keys);
  std::function<std::string(const db::Statement&)> read = [](const db::Statement& s) { return s.text(0); };
  EXPECT_EQ(await(db->select<std::string>("SELECT key FROM data_layer_meta ORDER BY rowid", {}, read)), keys);

  const auto mainThread = std::this_thread::get_id();
  // The body returns the id of the thread it runs on, which must differ from the main thread's.
  std::function<std::thread::id(SessionDatabaseConnection&)> where = [](SessionDatabaseConnection&) {
    return std::this_thread::get_id();
  };
  EXPECT_NE(await(db->transaction<std::thread::id>(where)), mainThread);
  await(db->close());
}

TEST_F(SessionDatabaseTest, AFailingTransactionRollsBackWhole) {
  auto db = open();
  std::function<int(SessionDatabaseConnection&)> good = [](SessionDatabaseConnection& c) {
    c.insert(DataLayerMetaCompanion().set(&DataLayerMetaRow::key, "a"));
    c.insert(DataLayerMetaCompanion().set(&DataLayerMetaRow::key, "b"));
    return 2;
  };
  EXPECT_EQ(await(db->transaction<int>(good)), 2);

  // The delete empties the table and the first "c" goes in before the second one fails. Only a
  // full rollback brings back "a" and "b"; keeping the partial work would leave one row.
  std::function<void(SessionDatabaseConnection&)> bad = [](SessionDatabaseConnection& c) {
    c.execute("delete", "DELETE FROM data_layer_meta");
    c.insert(DataLayerMetaCompanion().set(&DataLayerMetaRow::key, "c"));
    c.insert(DataLayerMetaCompanion().set(&DataLayerMetaRow::key, "c"));  // duplicate key
  };
  try {
    await(db->transaction<void>(bad));
    FAIL() << "no error";
  } catch (const db::SqliteException& e) {
    // This is an extended result code, more precise than the plain SQLITE_CONSTRAINT, so the
    // exception must carry the extended form.
    EXPECT_EQ(e.code(), SQLITE_CONSTRAINT_PRIMARYKEY);
  }
  // No statement fails here. An ordinary exception from the body must also undo the delete and
  // reach the caller with its type intact.
  std::function<void(SessionDatabaseConnection&)> throws = [](SessionDatabaseConnection& c) {
    c.execute("delete", "DELETE FROM data_layer_meta");
    throw std::runtime_error("changed my mind");
  };
  EXPECT_THROW(await(db->transaction<void>(throws)), std::runtime_error);
  EXPECT_EQ(countOf(*db, "data_layer_meta"), 2);
  // The count of open transactions must drop on the failure paths too, not just after a commit.
  EXPECT_EQ(db->queryLogger().openTransactions(), 0u);
  // The failing statement inside the transaction was reported to the SQL log.
  ASSERT_TRUE(runLoopUntil([&] { return sqlLog.find("Database statement failed.") != nullptr; }));
  EXPECT_EQ(sqlLog.find("Database statement failed.")->fields["tableHint"], "data_layer_meta");
  await(db->close());
}

TEST_F(SessionDatabaseTest, AStatementIssuedDuringATransactionWaitsForItsCommit) {
  auto db = open();
  countOf(*db, "data_layer_meta");  // opened
  // Both flags cross threads: the worker sets inside and waits for release, while the test does
  // the reverse.
  std::atomic<bool> inside{false};
  std::atomic<bool> release{false};
  std::function<void(SessionDatabaseConnection&)> body = [&](SessionDatabaseConnection& c) {
    c.insert(DataLayerMetaCompanion().set(&DataLayerMetaRow::key, "x"));
    inside = true;
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    c.insert(DataLayerMetaCompanion().set(&DataLayerMetaRow::key, "y"));
  };
  bool committed = false;
  // The lambda captures nothing and takes all it needs as parameters. Parameters are copied into
  // the coroutine, whereas captures would live in the temporary lambda object, which is gone
  // before the coroutine resumes.
  auto transaction = [](std::shared_ptr<SessionDatabase> d, std::function<void(SessionDatabaseConnection&)> b,
                        bool* committed) -> QCoro::Task<void> {
    auto task = d->transaction<void>(std::move(b));
    co_await std::move(task);
    *committed = true;
  }(db, body, &committed);
  // Makes sure that "x" is written and the transaction is open before the select is issued.
  ASSERT_TRUE(runLoopUntil([&] { return inside.load(); }));

  std::optional<std::int64_t> seen;
  auto reader = [](std::shared_ptr<SessionDatabase> d, std::optional<std::int64_t>* seen) -> QCoro::Task<void> {
    std::function<std::int64_t(const db::Statement&)> read = [](const db::Statement& s) { return s.int64(0); };
    auto task = d->select<std::int64_t>("SELECT count(*) FROM data_layer_meta", {}, read);
    *seen = (co_await std::move(task)).at(0);
  }(db, &seen);
  // The main loop runs on while the select waits behind the open transaction.
  EXPECT_FALSE(runLoopUntil([&] { return seen.has_value(); }, std::chrono::milliseconds(100)));
  EXPECT_EQ(db->queryLogger().openTransactions(), 1u);
  release = true;
  ASSERT_TRUE(runLoopUntil([&] { return seen.has_value(); }));
  // By the time the select has answered, the transaction issued before it has already reported its
  // commit.
  EXPECT_TRUE(committed);
  // A count of 1 would mean that the select ran between the two inserts.
  EXPECT_EQ(*seen, 2);
  await(db->close());
}

TEST_F(SessionDatabaseTest, ABatchRunsInOneTransaction) {
  auto db = open();
  SessionDatabaseBatch batch;
  // One entry is one SQL text with a list of argument rows, so this runs twice: ("a", "1") and
  // ("b", NULL).
  batch.entries.push_back({"INSERT INTO data_layer_meta (key, value) VALUES (?, ?)",
                           {{std::string("a"), std::string("1")}, {std::string("b"), db::SqlNull{}}}});
  batch.entries.push_back(
      {"UPDATE data_layer_meta SET value = ? WHERE key = ?", {{std::string("2"), std::string("b")}}});
  await(db->batch(batch));
  EXPECT_EQ(countOf(*db, "data_layer_meta"), 2);

  SessionDatabaseBatch failing;
  // The "c" row goes in first, then "a" breaks the primary key. The count stays 2, not 3, because
  // the batch takes "c" back as well.
  failing.entries.push_back({"INSERT INTO data_layer_meta (key) VALUES (?)", {{std::string("c")}, {std::string("a")}}});
  EXPECT_THROW(await(db->batch(failing)), db::SqliteException);
  EXPECT_EQ(countOf(*db, "data_layer_meta"), 2);
  ASSERT_NE(sqlLog.find("Database batch failed."), nullptr);
  // Counts SQL texts and not argument rows: one entry with two rows gives 1.
  EXPECT_EQ(sqlLog.find("Database batch failed.")->fields["statementCount"], 1);
  EXPECT_EQ(sqlLog.find("Database batch failed.")->fields["errorType"], "SqliteException");
  await(db->close());
}

TEST_F(SessionDatabaseTest, ClosingBeforeAnyStatementStartsNoWorker) {
  // Without a statement the database never opens, so the close has no worker to stop, logs nothing
  // and leaves no file behind.
  auto db = open();
  await(db->close());
  EXPECT_TRUE(log.records.empty());
  EXPECT_FALSE(std::filesystem::exists(home.path() / "sessions.db"));
  try {
    countOf(*db, "sessions");
    FAIL() << "no error";
  } catch (const db::StateError& e) {
    EXPECT_STREQ(e.what(), "Bad state: The session database was closed before it opened.");
  }
  // Waiting for the release must still complete with true, although no worker ever held the file.
  EXPECT_TRUE(await(db->monitor().waitForRelease()));
}

TEST_F(SessionDatabaseTest, ANormalCloseReleasesTheFileAndLogsTheWorkersEnd) {
  auto db = open();
  countOf(*db, "sessions");
  await(db->close());
  ASSERT_NE(log.find("Session database isolate shutting down."), nullptr);
  EXPECT_EQ(log.find("Session database isolate shutting down.")->level, LogLevel::Debug);
  const Record* released = log.find("Session database isolate released SQLite.");
  ASSERT_NE(released, nullptr);
  // The time waited varies from run to run, so only the presence of the field is checked.
  EXPECT_TRUE(released->fields.contains("waited_ms"));
  // The release of SQLite and the end of the worker are separate events. Close waits for the
  // first, so the second may need a few more turns of the loop.
  ASSERT_TRUE(runLoopUntil([&] { return db->monitor().hasExited(); }));
  EXPECT_EQ(log.find("Session database isolate exited.")->level, LogLevel::Debug);
  EXPECT_THROW(countOf(*db, "sessions"), db::StateError);
  // The file is free again: another connection can take an exclusive lock.
  db::Database other(home.path() / "sessions.db");
  other.executeScript("BEGIN EXCLUSIVE; COMMIT;");
}

TEST_F(SessionDatabaseTest, CloseWaitsAtMostTheBoundForABusyWorker) {
  SessionDatabase::Options options;
  options.releaseWait = std::chrono::milliseconds(200);
  auto db = open(options);
  std::atomic<bool> release{false};
  std::atomic<bool> inside{false};
  std::function<void(SessionDatabaseConnection&)> stuck = [&](SessionDatabaseConnection&) {
    inside = true;
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };
  // The task is kept but not awaited, since it cannot finish until release is set.
  auto running = db->transaction<void>(stuck);
  ASSERT_TRUE(runLoopUntil([&] { return inside.load(); }));
  QElapsedTimer timer;
  timer.start();
  // Close answers while the worker is still stuck (it is let go only below), after the bound: never sooner,
  // and never as late as the worker. The upper limit leaves room for a loaded machine.
  await(db->close());
  // Ten milliseconds below the 200 ms bound, to allow for timers that round or tick differently.
  EXPECT_GE(timer.elapsed(), 190);
  EXPECT_LT(timer.elapsed(), 30'000);
  const Record* warning = log.find("Session database isolate had not released SQLite when the wait ended.");
  ASSERT_NE(warning, nullptr);
  EXPECT_EQ(warning->fields["timeout_ms"], 200);
  release = true;
  // The stuck body refers to local variables of this test, so the worker has to end before they go
  // out of scope.
  ASSERT_TRUE(runLoopUntil([&] { return db->monitor().hasExited(); }));
}

TEST_F(SessionDatabaseTest, CloseAfterAFailedOpenCompletes) {
  {
    std::ofstream out(home.path() / "sessions.db", std::ios::binary);
    out << std::string(4096, 'z');
  }
  auto db = open();
  EXPECT_THROW(countOf(*db, "sessions"), db::SqliteException);
  await(db->close());
  ASSERT_NE(log.find("Opening the session database failed."), nullptr);
  EXPECT_EQ(log.find("Opening the session database failed.")->fields["errorType"], "SqliteException");
  // After a failed open the file counts as released, so a caller waiting for it is not held up.
  EXPECT_TRUE(db->monitor().isReleased());
}

// A test-only SQL function that moves the shared fake stopwatch while a statement runs.
void advanceClock(sqlite3_context* context, int, sqlite3_value** args) {
  // The clock's address was given when the function was registered. The clock counts microseconds
  // while the SQL argument is in milliseconds, hence the factor of 1000.
  auto* clock = static_cast<std::atomic<std::int64_t>*>(sqlite3_user_data(context));
  *clock += sqlite3_value_int64(args[0]) * 1000;
  sqlite3_result_int64(context, 0);
}

TEST_F(SessionDatabaseTest, SlowStatementsCarryTheWorkersTimeAndSlowTransactionStatementsAreLogged) {
  std::atomic<std::int64_t> micros{1'000'000};
  SessionDatabase::Options options;
  // Durations come from this fake clock, so they are exact and do not depend on the speed of the
  // machine.
  options.stopwatchMicros = [&micros] { return micros.load(); };
  auto db = open(options);
  // SQL functions belong to a connection, so the registration goes through a transaction body to
  // reach the worker's own. The clock must outlive that connection.
  std::function<void(SessionDatabaseConnection&)> install = [&micros](SessionDatabaseConnection& c) {
    sqlite3_create_function_v2(c.database().handle(), "advance_clock", 1, SQLITE_UTF8, &micros, advanceClock, nullptr,
                               nullptr, nullptr);
  };
  await(db->transaction<void>(install));

  std::function<std::int64_t(const db::Statement&)> read = [](const db::Statement& s) { return s.int64(0); };
  await(
      db->select<std::int64_t>("SELECT advance_clock(?) UNION ALL SELECT 0 FROM sessions", {std::int64_t{200}}, read));
  // The worker's report arrives before the result, so the slow record can claim it.
  const Record* slow = sqlLog.find("Slow select query.");
  ASSERT_NE(slow, nullptr);
  EXPECT_EQ(slow->level, LogLevel::Info);
  // Comparing the dump pins the order of the fields as well as their values. advance_clock(200)
  // adds 200,000 microseconds, which gives 200 ms for both durations. The second half of the query
  // adds no rows, as sessions is empty, but supplies the table hint.
  EXPECT_EQ(slow->fields.dump(),
            nlohmann::ordered_json::parse(
                R"({"op":"select","durationMs":200,"isolateMs":200,"inFlight":0,"openTransactions":0,)"
                R"("tableHint":"sessions","argCount":1,"sqlHash":")" +
                SqlSanitizer::hash("SELECT advance_clock(?) UNION ALL SELECT 0 FROM sessions") + R"("})")
                .dump());
  // The worker's timing was claimed by the slow record and does not stay queued for a later
  // statement.
  EXPECT_EQ(db->queryLogger().queuedIsolateTimings(), 0u);

  // Also invalidates the slow pointer above, which must not be used from here on.
  sqlLog.records.clear();
  std::function<void(SessionDatabaseConnection&)> slowInside = [](SessionDatabaseConnection& c) {
    // The update needs exactly one row: its expression is evaluated once per row, so an empty
    // table would not move the clock and two rows would move it by 700 ms.
    c.insert(DataLayerMetaCompanion().set(&DataLayerMetaRow::key, "k"));
    c.execute("update", "UPDATE data_layer_meta SET value = advance_clock(?)", {std::int64_t{350}});
  };
  await(db->transaction<void>(slowInside));
  // Statements inside a transaction are reported separately from its result, so the record may
  // come later.
  ASSERT_TRUE(runLoopUntil([&] { return sqlLog.find("Slow update query.") != nullptr; }));
  const Record* inside = sqlLog.find("Slow update query.");
  // 350 ms is logged as a warning, whereas the 200 ms select above was only info.
  EXPECT_EQ(inside->level, LogLevel::Warning);
  EXPECT_EQ(inside->fields["durationMs"], 350);
  EXPECT_EQ(inside->fields["tableHint"], "data_layer_meta");
  EXPECT_EQ(inside->fields["argCount"], 1);
  // The function name occurs in the SQL text, so finding it in the fields would mean that raw SQL
  // had reached the log.
  for (const auto& record : sqlLog.records) EXPECT_EQ(record.fields.dump().find("advance_clock"), std::string::npos);
  await(db->close());
}

// A start that meets sessions.db still held whole by a connection of an earlier start (its close checkpoints the
// write-ahead log under an exclusive lock after the close had stopped waiting for it) waits for the file, as
// every later statement would, rather than failing the start on "database is locked".
TEST_F(SessionDatabaseTest, AStartWaitsForAConnectionStillLettingGoOfTheFile) {
  // Comes before the connections because each one picks its file system when it opens. Being
  // declared first, it is also destroyed last.
  RefusedLockWatch watch;
  {
    // Creates the tables, so that the holder below has data_layer_meta to write to.
    auto earlier = open();
    countOf(*earlier, "sessions");
    await(earlier->close());
  }
  // On the heap so that the connection can be closed in the middle of the test.
  auto holder = std::make_unique<db::Database>(home.path() / "sessions.db");
  holder->executeScript(
      "PRAGMA locking_mode = EXCLUSIVE; BEGIN IMMEDIATE; INSERT INTO data_layer_meta (key) VALUES ('held'); COMMIT;");

  auto db = open();
  std::optional<Settled<std::vector<std::int64_t>>> counted;
  auto counting = [](std::shared_ptr<SessionDatabase> d, auto* out) -> QCoro::Task<void> {
    std::function<std::int64_t(const db::Statement&)> read = [](const db::Statement& s) { return s.int64(0); };
    // Settling turns a failure into a value, so the test can print the reason and not just time
    // out.
    out->emplace(co_await settle(d->select<std::int64_t>("SELECT count(*) FROM data_layer_meta", {}, read)));
  }(db, &counted);
  // Stops as soon as the new connection meets the lock, or when the statement ends without having
  // met it. The check below then tells the two apart.
  ASSERT_TRUE(runLoopUntil([&] { return watch.refused() > 0 || counted.has_value(); }));
  EXPECT_GT(watch.refused(), 0) << "the new start never met the held file";
  // Closing the holder frees the file, and the waiting start can go on.
  holder.reset();

  ASSERT_TRUE(runLoopUntil([&] { return counted.has_value(); }));
  ASSERT_FALSE(counted->failed()) << db::describeError(counted->error);
  // The one row is the holder's, so the new start read the file as the holder left it.
  EXPECT_EQ(counted->value->at(0), 1);
  await(db->close());
}

}  // namespace
}  // namespace quorvane::session
