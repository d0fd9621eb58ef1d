#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "core/platform/async/completer.h"
#include "server/cloud/pg_cloud_documents.h"
#include "server/cloud/pg_cloud_functions.h"
#include "server/cloud/pg_cloud_schema.h"
#include "tests/support/main_loop.h"
#include "tests/support/cloud_schema_database.h"
#include "tests/support/postgres_cluster.h"

// The server's backend jobs in this process, on a database of their own: queued by members' commits in the
// commit's transaction, and run once whichever server process drains them.

namespace quorvane::cloud_server {
namespace {

using cloud::CloudMap;
using cloud::CloudWrite;
using quorvane::testing::CloudDocumentsDatabaseTest;
using quorvane::testing::PostgresCluster;

constexpr const char* kSessionFunction = "test.session";

class CloudServerJobsTest : public CloudDocumentsDatabaseTest {
 protected:
  CloudServerJobsTest() : CloudDocumentsDatabaseTest("jobs_") {}

  // A server's functions: one, started by members' session documents, whose runs are recorded under `server`
  // and which waits for `gate` (when given) before it ends.
  std::shared_ptr<PgCloudFunctions> serverFunctions(const std::string& server, Completer<void>* gate = nullptr) {
    auto functions = std::make_shared<PgCloudFunctions>(PostgresCluster::shared().conninfo(database));
    functions->add(
        kSessionFunction,
        [](const std::vector<std::string>& s) { return s.size() == 4 && s[0] == "users" && s[2] == "sessions"; },
        [this, server, gate](std::string path) -> QCoro::Task<void> {
          runs.push_back(server + " " + path);
          if (gate != nullptr) co_await gate->future().wait();
        });
    return functions;
  }

  std::vector<std::string> queued() {
    std::vector<std::string> jobs;
    const auto rows = connection->exec("SELECT function, path FROM cloud_jobs ORDER BY id");
    for (int row = 0; row < rows.rows(); ++row) jobs.push_back(rows.text(row, 0) + " " + rows.text(row, 1));
    return jobs;
  }
  void queue(const std::string& path) {
    connection->exec("INSERT INTO cloud_jobs(function, path) VALUES ($1, $2)", {std::string(kSessionFunction), path});
  }

  std::vector<std::string> runs;
};

TEST_F(CloudServerJobsTest, OnlyMembersCommitsThatTakeEffectQueueTheJobsTheirDocumentsStart) {
  // The functions are hooked in but never drain here: the loop does not run.
  auto functions = serverFunctions("a");
  documents->setFunctions(functions.get());
  const CloudMap data{{"trackId", "spa"}};
  const auto alice = CloudCaller::member("alice");
  const struct {
    const char* label;
    std::vector<CloudWrite> writes;
    CloudCaller caller;
    std::vector<std::pair<std::string, std::int64_t>> reads;
    std::vector<std::string> jobs;
  } cases[] = {
      {"a session written", {CloudWrite::setDocument("users/alice/sessions/s1", data)}, alice, {},
       {"test.session users/alice/sessions/s1"}},
      {"a session deleted", {CloudWrite::removeDocument("users/alice/sessions/s1")}, alice, {},
       {"test.session users/alice/sessions/s1"}},
      {"two sessions and a note in one commit",
       {CloudWrite::setDocument("users/alice/sessions/s2", data), CloudWrite::setDocument("users/alice/notes/n", data),
        CloudWrite::setDocument("users/alice/sessions/s3", data)},
       alice,
       {},
       {"test.session users/alice/sessions/s2", "test.session users/alice/sessions/s3"}},
      {"the backend's own write", {CloudWrite::setDocument("users/alice/sessions/s4", data)}, CloudCaller::server(), {}, {}},
      {"a refused write", {CloudWrite::setDocument("users/bob/sessions/s1", data)}, alice, {}, {}},
      {"a commit whose read changed", {CloudWrite::setDocument("users/alice/sessions/s5", data)}, alice,
       {{"users/alice/sessions/s2", 1}}, {}},
  };
  for (const auto& c : cases) {
    try {
      documents->commit(c.writes, c.reads, c.caller);
    } catch (const cloud::CloudException& error) {
      EXPECT_EQ(error.code(), cloud::cloud_code::permissionDenied) << c.label;
    }
    EXPECT_EQ(queued(), c.jobs) << c.label;
    connection->exec("DELETE FROM cloud_jobs");
  }
  EXPECT_TRUE(runs.empty());
}

TEST_F(CloudServerJobsTest, AJobHeldByOneServerIsLeftAloneByAnotherUntilThatServerDies) {
  Completer<void> gate;
  auto first = serverFunctions("a", &gate);
  auto second = serverFunctions("b");
  queue("users/alice/sessions/s1");
  queue("users/alice/sessions/s2");

  // The first server takes the oldest job and is still at it.
  auto holding = first->drain();
  ASSERT_TRUE(quorvane::testing::runLoopUntil([&] { return runs.size() == 1; }));
  // The second takes only the other one, and its drain ends with the held job still queued.
  quorvane::testing::await(second->drain());
  EXPECT_EQ(runs, (std::vector<std::string>{"a users/alice/sessions/s1", "b users/alice/sessions/s2"}));
  EXPECT_EQ(queued(), (std::vector<std::string>{"test.session users/alice/sessions/s1"}));

  // The first server dies mid-job (its connection goes); the job is the next drain's, and runs there once.
  connection->exec("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = current_database() AND "
                   "state = 'idle in transaction'");
  ASSERT_TRUE(quorvane::testing::runLoopUntil([&] {
    return connection->exec("SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() AND "
                            "state = 'idle in transaction'").int64(0, 0) == 0;
  }));
  quorvane::testing::await(second->drain());
  EXPECT_EQ(runs.back(), "b users/alice/sessions/s1");
  EXPECT_TRUE(queued().empty());
  quorvane::testing::await(second->drain());
  EXPECT_EQ(runs.size(), 3u);

  // What the dead server's function finishes later deletes nothing it no longer holds.
  gate.complete();
  ASSERT_TRUE(quorvane::testing::runLoopUntil([&] { return first->isIdle(); }));
  EXPECT_EQ(runs.size(), 3u);
}

TEST_F(CloudServerJobsTest, APostponedJobStaysQueuedAndAJobOfAnUnknownFunctionWaits) {
  auto functions = std::make_shared<PgCloudFunctions>(PostgresCluster::shared().conninfo(database));
  int attempts = 0;
  functions->add(
      kSessionFunction, [](const std::vector<std::string>&) { return true; },
      [&](std::string) -> QCoro::Task<void> {
        ++attempts;
        throw cloud::CloudException(cloud::kDocumentStoreClient, cloud::cloud_code::unavailable, "the store went");
        co_return;
      });
  queue("users/alice/sessions/s1");
  connection->exec("INSERT INTO cloud_jobs(function, path) VALUES ('retired.function', 'profiles/alice')");
  quorvane::testing::await(functions->drain());
  EXPECT_EQ(attempts, 1);
  EXPECT_EQ(queued(), (std::vector<std::string>{"test.session users/alice/sessions/s1", "retired.function profiles/alice"}));
  // A later drain tries the postponed job again.
  quorvane::testing::await(functions->drain());
  EXPECT_EQ(attempts, 2);
}

}  // namespace
}  // namespace quorvane::cloud_server
