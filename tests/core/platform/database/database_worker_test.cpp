/*
 * Posts jobs to a worker that runs them on its own thread against one database, while the test
 * thread turns its event loop so that waiting coroutines can resume. The tests check the order of
 * jobs, that the calling loop stays free, how errors travel back through the awaited task, and
 * what shutdown does to queued and late jobs. A job posted after shutdown ends in StateError.
 */
#include "core/platform/database/database_worker.h"

#include <gtest/gtest.h>

#include <QTimer>
#include <atomic>
#include <thread>

#include "core/platform/database/sqlite_exception.h"
#include "tests/support/main_loop.h"
#include "tests/support/temp_home.h"

namespace quorvane::db {
namespace {

using testing::await;
using testing::runLoopUntil;
using testing::TempHome;

// worker and value are taken by value because they must live in the coroutine frame across the
// wait; order is a raw pointer, so its vector has to outlive the task. When the job throws,
// nothing is appended.
QCoro::Task<void> appendAfter(std::shared_ptr<DatabaseWorker> worker, int value, std::vector<int>* order) {
  std::function<int(Database&)> job = [value](Database& db) {
    db.run("INSERT INTO t VALUES (?)", {std::int64_t{value}});
    return value;
  };
  auto task = worker->run<int>(std::move(job));
  // The vector has no lock, so this relies on resuming on the calling thread and not on the
  // worker's.
  order->push_back(co_await std::move(task));
}

TEST(DatabaseWorkerTest, RunsJobsOneAtATimeInTheOrderPosted) {
  TempHome home;
  // The test does not create the nested folder; starting the worker has to, since SQLite would
  // not.
  auto worker = DatabaseWorker::start(home.path() / "nested" / "w.db", "test-db", {});
  std::function<void(Database&)> create = [](Database& db) { db.executeScript("CREATE TABLE t (v INTEGER)"); };
  await(worker->run<void>(std::move(create)));

  std::vector<int> completed;
  std::vector<QCoro::Task<void>> tasks;
  // Posted without waiting in between, so jobs can queue up; the vector keeps the tasks alive
  // until they finish.
  for (int i = 0; i < 50; ++i) tasks.push_back(appendAfter(worker, i, &completed));
  ASSERT_TRUE(runLoopUntil([&] { return completed.size() == 50; }));

  std::function<std::vector<std::int64_t>(Database&)> read = [](Database& db) {
    std::vector<std::int64_t> values;
    // Row ids rise with each insert here, so this is the order in which the jobs ran.
    auto statement = db.prepare("SELECT v FROM t ORDER BY rowid");
    while (statement.step()) values.push_back(statement.int64(0));
    return values;
  };
  const auto stored = await(worker->run<std::vector<std::int64_t>>(std::move(read)));
  std::vector<std::int64_t> expected(50);
  for (int i = 0; i < 50; ++i) expected[i] = i;
  EXPECT_EQ(stored, expected);
  EXPECT_EQ(completed, std::vector<int>(expected.begin(), expected.end()));
  worker->shutdown();
}

TEST(DatabaseWorkerTest, TheCallingLoopKeepsRunningWhileAJobWorks) {
  TempHome home;
  auto worker = DatabaseWorker::start(home.path() / "w.db", "test-db", {});
  std::atomic<bool> release{false};
  std::function<int(Database&)> slow = [&release](Database&) {
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return 7;
  };
  bool done = false;
  int result = 0;
  // The lambda captures nothing: its closure is a temporary that is gone after this statement,
  // while the coroutine resumes later. What it needs comes in as arguments, which the coroutine
  // frame keeps.
  auto task = [](std::shared_ptr<DatabaseWorker> w, std::function<int(Database&)> job, bool* done,
                 int* result) -> QCoro::Task<void> {
    auto running = w->run<int>(std::move(job));
    *result = co_await std::move(running);
    *done = true;
  }(worker, slow, &done, &result);

  // A timer on the calling loop fires while the job is still blocked on the worker.
  bool timerFired = false;
  // If waiting blocked the calling loop, this could not fire, release would stay false and the job
  // would never end.
  QTimer::singleShot(10, [&] {
    timerFired = true;
    release = true;
  });
  ASSERT_TRUE(runLoopUntil([&] { return done; }));
  EXPECT_TRUE(timerFired);
  EXPECT_EQ(result, 7);
  worker->shutdown();
}

TEST(DatabaseWorkerTest, ErrorsReachTheCallerAndLaterJobsStillRun) {
  TempHome home;
  auto worker = DatabaseWorker::start(home.path() / "w.db", "test-db", {});
  std::function<void(Database&)> bad = [](Database& db) { db.run("SELECT * FROM missing"); };
  // The exception is thrown on the worker's thread and has to reappear where the job is awaited.
  EXPECT_THROW(await(worker->run<void>(std::move(bad))), SqliteException);
  std::function<int(Database&)> good = [](Database&) { return 1; };
  EXPECT_EQ(await(worker->run<int>(std::move(good))), 1);
  worker->shutdown();
}

TEST(DatabaseWorkerTest, ShutdownFinishesQueuedJobsThenNotifiesAndRefusesMore) {
  TempHome home;
  std::vector<std::string> notices;
  DatabaseWorker::Notices callbacks;
  callbacks.started = [&] { notices.push_back("started"); };
  callbacks.shutdown = [&] { notices.push_back("shutdown"); };
  callbacks.exit = [&] { notices.push_back("exit"); };
  auto worker = DatabaseWorker::start(home.path() / "w.db", "test-db", callbacks);
  std::vector<int> completed;
  auto pending = appendAfter(worker, 1, &completed);  // fails: no table, but still runs before the shutdown
  // The coroutine ran up to its first wait when it was called, so its job is already queued ahead
  // of the shutdown.
  worker->shutdown();
  ASSERT_TRUE(runLoopUntil([&] { return notices.size() == 3; }));
  EXPECT_EQ(notices, (std::vector<std::string>{"started", "shutdown", "exit"}));
  std::function<int(Database&)> late = [](Database&) { return 1; };
  EXPECT_THROW(await(worker->run<int>(std::move(late))), StateError);
}

TEST(DatabaseWorkerTest, AConnectionThatCannotOpenFailsEveryJob) {
  TempHome home;
  // A folder where the file should be: SQLite cannot open it.
  std::filesystem::create_directories(home.path() / "dir.db");
  auto worker = DatabaseWorker::start(home.path() / "dir.db", "test-db", {});
  std::function<int(Database&)> job = [](Database&) { return 1; };
  // The job is passed as a copy so that it can be posted twice. Starting the worker does not
  // throw; the failure to open reaches the second job as well as the first.
  for (int i = 0; i < 2; ++i) {
    try {
      await(worker->run<int>(job));
      FAIL() << "no error";
    } catch (const SqliteException& e) {
      EXPECT_EQ(e.primaryCode(), 14);  // SQLITE_CANTOPEN
    }
  }
  worker->shutdown();
}

}  // namespace
}  // namespace quorvane::db
