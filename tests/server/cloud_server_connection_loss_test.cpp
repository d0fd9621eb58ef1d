#include <gtest/gtest.h>

#include <QRegularExpression>

#include <signal.h>

#include <chrono>
#include <memory>
#include <vector>

#include "core/features/cloud/data/remote_cloud_auth_client.h"
#include "tests/core/features/cloud/cloud_contract_backends.h"
#include "tests/support/loopback_socket.h"
#include "tests/support/main_loop.h"
#include "tests/support/process_waits.h"
#include "tests/support/raw_watch_socket.h"

// The server's database connections when PostgreSQL ends them: a transaction the database rolled back is never
// taken for committed, and connections the database closed while they sat in the pool are never lent again, so
// the requests after them are answered as if nothing had happened. And a server that is stopped says so to its
// watch sockets.

namespace quorvane::cloud {
namespace {

using quorvane::testing::await;
using quorvane::testing::CloudServerProcess;
using quorvane::testing::PostgresCluster;
using quorvane::testing::runCloudServerCommand;
using quorvane::testing::sharedCloudDatabase;

std::string sharedConninfo() { return PostgresCluster::shared().conninfo(sharedCloudDatabase()); }

// Ends the backends with these pids (from a connection of its own) and waits until the database lists none.
void terminateBackends(const std::string& pidList) {
  if (pidList.empty()) return;  // none open just now
  pg::PgConnection admin(sharedConninfo());
  admin.exec("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE pid = ANY($1::int[])", {pidList});
  ASSERT_TRUE(quorvane::testing::runLoopUntil([&] {
    return admin.exec("SELECT count(*) FROM pg_stat_activity WHERE pid = ANY($1::int[])", {pidList}).int64(0, 0) == 0;
  }));
}

// Every backend of the shared server's database but the caller's own: the server's pool, listener and reader.
std::string serverBackends() {
  return PostgresCluster::shared().scalar(
      sharedCloudDatabase(),
      "SELECT '{' || string_agg(pid::text, ',') || '}' FROM pg_stat_activity WHERE datname = current_database() "
      "AND pid <> pg_backend_pid()");
}

class CloudServerConnectionLossTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!PostgresCluster::available()) GTEST_SKIP() << "PostgreSQL's server programs are not installed here";
    ASSERT_TRUE(server.running()) << server.failure();
    quorvane::testing::clearSharedCloudServer();
  }

  std::string addMember(const std::string& name) {
    const auto [status, output] = runCloudServerCommand(
        {"members", "add", QString::fromStdString(name), "--db", QString::fromStdString(sharedConninfo())});
    EXPECT_EQ(status, 0) << output;
    static const QRegularExpression password(QStringLiteral("One-time password: ([0-9A-Z]{20})\n"));
    return password.match(QString::fromStdString(output)).captured(1).toStdString();
  }

  CloudServerProcess& server = CloudServerProcess::shared();
};

TEST_F(CloudServerConnectionLossTest, ATransactionTheDatabaseRolledBackIsNeverTakenForCommitted) {
  pg::PgConnection connection(sharedConninfo());
  connection.script("CREATE TEMPORARY TABLE marks(n int)");
  {
    pg::PgTransaction transaction(connection);
    connection.exec("INSERT INTO marks VALUES (1)");
    // A failed statement whose error is dealt with aborts the transaction all the same.
    EXPECT_THROW(connection.exec("SELECT 1 / 0"), pg::PgException);
    EXPECT_THROW(transaction.commit(), pg::PgException);
  }
  EXPECT_EQ(connection.exec("SELECT count(*) FROM marks").int64(0, 0), 0);
  {
    pg::PgTransaction transaction(connection);
    connection.exec("INSERT INTO marks VALUES (2)");
    EXPECT_NO_THROW(transaction.commit());
  }
  EXPECT_EQ(connection.exec("SELECT count(*) FROM marks").int64(0, 0), 1);
}

TEST_F(CloudServerConnectionLossTest, APoolNeverLendsAConnectionTheDatabaseClosedWhileItWasIdle) {
  struct Case {
    const char* label;
    int ended;  // of the two idle connections, the most recently returned first
  };
  for (const auto& c : {Case{"one of two", 1}, Case{"both", 2}}) {
    SCOPED_TRACE(c.label);
    pg::PgPool pool(sharedConninfo(), 2);
    std::vector<std::string> pids;
    {
      auto first = pool.acquire();
      auto second = pool.acquire();
      pids = {first->exec("SELECT pg_backend_pid()").text(0, 0), second->exec("SELECT pg_backend_pid()").text(0, 0)};
    }  // the second goes back last, so it is lent first
    std::string ended = "{" + pids[1];
    if (c.ended == 2) ended += "," + pids[0];
    terminateBackends(ended + "}");
    for (int lease = 0; lease < 3; ++lease) {
      auto connection = pool.acquire();
      EXPECT_EQ(connection->exec("SELECT 1").int64(0, 0), 1) << "lease " << lease;
    }
  }
}

// What a member does right after the database ended every connection of the server (a restart, an operator):
// nothing is answered "unavailable", as the database is there again.
TEST_F(CloudServerConnectionLossTest, EveryRouteAnswersOnceTheDatabaseEndedTheServersConnections) {
  const auto password = addMember("alice");
  RemoteCloudAuthClient auth(server.url(), nullptr);
  const auto uid = await(auth.signInWithPassword("alice", password)).uid;
  auto store = testing::serverStoreOf(server.url(), uid);
  auto objects = testing::serverObjectsOf(server.url(), uid);
  const std::string document = "users/" + uid + "/notes/a";
  const std::string object = "users/" + uid + "/o/a";
  // Every connection of the pool has served a request and sits idle.
  await(store->set(document, {{"n", 1}}));
  await(objects->put(object, {1, 2, 3}, "application/octet-stream", {}));

  struct Step {
    const char* label;
    std::function<void()> run;
  };
  const std::vector<Step> steps{
      {"sign-in", [&] { await(auth.signInWithPassword("alice", password)); }},
      {"document read", [&] { EXPECT_EQ(*await(store->get(document)).data.find("n")->asInt(), 1); }},
      {"commit", [&] { await(store->set(document, {{"n", 2}})); }},
      {"object upload", [&] { await(objects->put(object, {4, 5}, "application/octet-stream", {})); }},
      {"object download", [&] { EXPECT_EQ(await(objects->get(object, 16)).size(), 2u); }},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.label);
    terminateBackends(serverBackends());
    try {
      step.run();
    } catch (const CloudException& error) {
      ADD_FAILURE() << error.code() << ": " << error.message();
    }
  }
}

// A server stopped in order (SIGTERM, as a service manager stops it) ends its watch sockets with the close code
// "going away" (1001): the client knows the server stopped, not that the network failed.
TEST_F(CloudServerConnectionLossTest, AServerStoppedWithSigtermClosesItsWatchSocketsAsGoingAway) {
  CloudServerProcess stopping(sharedCloudDatabase());
  ASSERT_TRUE(stopping.running()) << stopping.failure();
  quorvane::testing::RawWatchSocket socket(stopping.url(), testing::sharedServerIdToken("u1"));
  socket.send(R"({"type": "watch", "id": 1, "document": "users/u1/s/a"})");
  const auto first = socket.next();
  ASSERT_TRUE(first && first->value("type", "") == "snapshot") << (first ? jsonCompactText(*first) : "none");
  ASSERT_EQ(::kill(static_cast<pid_t>(stopping.pid()), SIGTERM), 0);
  EXPECT_EQ(socket.closeCode(), 1001);
}

// Forty watch sockets whose client reads nothing, beside connections that have sent no head: the stop gave up
// the transport's drop of every connection (the server was already marked closing), so each socket waited for
// its client's close frame for Beast's 30 s and each other connection for its head timeout, where every socket
// going away is given its one second together and the rest are closed at once. The server ends well within the
// wait a single socket was left to, and every socket was sent its "going away" before the end.
TEST_F(CloudServerConnectionLossTest, AStopGivesWatchSocketsWhoseClientReadsNothingTheirSecondTogether) {
  constexpr int kSockets = 40;
  // Beast's wait for a client's close frame (its suggested server timeout), which each socket was left to.
  constexpr auto kCloseFrameWait = std::chrono::seconds(30);
  CloudServerProcess stopping(sharedCloudDatabase(),
                              {.serveArguments = {"--head-timeout", "600", "--keep-alive-timeout", "600"}});
  ASSERT_TRUE(stopping.running()) << stopping.failure();
  const auto token = testing::sharedServerIdToken("u1");
  std::vector<std::unique_ptr<quorvane::testing::RawWatchSocket>> sockets;
  for (int i = 0; i < kSockets; ++i) {
    sockets.push_back(std::make_unique<quorvane::testing::RawWatchSocket>(stopping.url(), token));
    sockets.back()->send(R"({"type": "watch", "id": 1, "document": "users/u1/s/a"})");
    const auto first = sockets.back()->next();
    ASSERT_TRUE(first && first->value("type", "") == "snapshot") << (first ? jsonCompactText(*first) : "none");
  }
  quorvane::testing::LoopbackSocket silent(static_cast<std::uint16_t>(stopping.url().port()));
  ASSERT_TRUE(silent.connected());
  const auto stopped = std::chrono::steady_clock::now();
  EXPECT_EQ(stopping.stop(quorvane::testing::kProcessWaitMs), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - stopped, kCloseFrameWait * 2 / 3);
  for (auto& socket : sockets) EXPECT_EQ(socket->closeCode(), 1001);
}

}  // namespace
}  // namespace quorvane::cloud
