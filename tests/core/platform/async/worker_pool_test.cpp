/*
 * Sends jobs to small worker pools and awaits their results on the test's thread. Jobs report the
 * thread or the turn they ran on, which shows where and in what order the pool placed them. The
 * logging tests install a scoped log first, so it outlives the pool, and read its entries after
 * the await: records made on a worker are replayed by then, whether the job returned or threw.
 */
#include "core/platform/async/worker_pool.h"

#include <gtest/gtest.h>

#include <QThread>
#include <atomic>
#include <future>
#include <memory>
#include <numeric>
#include <stdexcept>
#include <vector>

#include "core/platform/logging/app_log.h"
#include "tests/support/scoped_app_logging.h"
#include "tests/support/main_loop.h"

namespace quorvane {
namespace {

using testing::await;

TEST(WorkerPoolTest, RunsTheJobOnAnotherThreadWithCopiedInputs) {
  WorkerPool pool("test", 2);
  std::vector<int> data{1, 2, 3};
  auto job = pool.run(
      [](const std::vector<int>& values) {
        return std::make_pair(std::accumulate(values.begin(), values.end(), 0), QThread::currentThread());
      },
      data);
  // With the copy the sum is 1 + 2 + 3 = 6; a job reading the caller's vector could get 106, or
  // race with this line.
  data.push_back(100);  // the job holds its own copy
  const auto [sum, thread] = await(std::move(job));
  EXPECT_EQ(sum, 6);
  EXPECT_NE(thread, QThread::currentThread());
}

TEST(WorkerPoolTest, HandsBackMoveOnlyValuesAndPassesFailuresOn) {
  WorkerPool pool("test", 1);
  auto value = await(pool.run([](int n) { return std::make_unique<int>(n * 2); }, 21));
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(*value, 42);
  EXPECT_THROW(await(pool.run([]() -> int { throw std::invalid_argument("bad rows"); })), std::invalid_argument);
}

// After shutdown, run() ends in WorkerUnavailableError, whereas runOrInline() still does the job,
// on the thread that called it. Callers that must have a result need the second form.
TEST(WorkerPoolTest, AShutDownPoolRefusesWorkOrRunsItInline) {
  WorkerPool pool("closing", 1);
  pool.shutdown();
  EXPECT_THROW(await(pool.run([] { return 1; })), WorkerUnavailableError);
  auto inlineThread = await(pool.runOrInline([] { return QThread::currentThread(); }));
  EXPECT_EQ(inlineThread, QThread::currentThread());
}

TEST(WorkerPoolTest, AJobRunFirstGoesAheadOfTheJobsWaitingForAThread) {
  WorkerPool pool("test", 1);
  // The pool's one thread is held until every job below is queued.
  auto release = std::make_shared<std::promise<void>>();
  auto busy = pool.run([](std::shared_future<void> released) { released.wait(); }, release->get_future().share());
  auto turn = std::make_shared<std::atomic<int>>(0);
  // The turn is drawn on the worker, so the numbers record the order of execution and the order of
  // the awaits below does not matter.
  const auto takeTurn = [](std::shared_ptr<std::atomic<int>> counter) { return (*counter)++; };
  auto queuedFirst = pool.run(takeTurn, turn);
  auto queuedSecond = pool.run(takeTurn, turn);
  auto ahead = pool.runFirst(takeTurn, turn);
  // Everything is queued by now. The freed thread takes the runFirst job, which draws 0, then the
  // other two in their order of arrival, which draw 1 and 2.
  release->set_value();
  await(std::move(busy));
  EXPECT_EQ(await(std::move(ahead)), 0);
  EXPECT_EQ(await(std::move(queuedFirst)), 1);
  EXPECT_EQ(await(std::move(queuedSecond)), 2);
}

TEST(WorkerPoolTest, RecordsLoggedOnTheWorkerReachTheDiagnosticLogOnTheMainLoop) {
  testing::ScopedAppLogging logging;
  WorkerPool pool("test", 1);
  auto job = pool.run([] {
    const auto& log = AppLog::of("worker_test");
    log.trace("not captured: below debug");
    log.info("Decoded rows", {{"rows", 12}, {"file", "gps.csv"}, {"columns", LogList{"a", "b"}}});
    return QThread::currentThread();
  });
  EXPECT_NE(await(std::move(job)), QThread::currentThread());
  // One entry is left of the two calls, since the trace record falls below the captured level. Its
  // list-valued "columns" field is absent from the visible entry, while "rows" and "file" remain.
  const auto entries = logging.log().visibleEntriesSnapshot();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].scope, "worker_test");
  EXPECT_EQ(entries[0].message, "Decoded rows");
  EXPECT_EQ(entries[0].level, DiagnosticLogLevel::Info);
  EXPECT_EQ(entries[0].fields, (LogFields{{"rows", 12}, {"file", "gps.csv"}}));
}

TEST(WorkerPoolTest, RecordsOfAFailedJobAreStillReplayed) {
  testing::ScopedAppLogging logging;
  WorkerPool pool("test", 1);
  // The warning is logged before the throw, so the failure must not discard what the job had
  // collected: the caller gets the exception and the log still gets its one entry.
  EXPECT_THROW(await(pool.run([]() -> int {
                 AppLog::of("worker_test").warning("Giving up on the file");
                 throw std::runtime_error("unreadable");
               })),
               std::runtime_error);
  const auto entries = logging.log().visibleEntriesSnapshot();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].message, "Giving up on the file");
}

}  // namespace
}  // namespace quorvane
