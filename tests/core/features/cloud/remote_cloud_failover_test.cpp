#include <gtest/gtest.h>

#include <QTcpServer>

#include "core/features/cloud/data/remote_cloud_connection.h"
#include "core/features/cloud/domain/cloud_error.h"
#include "core/features/cloud/domain/cloud_server_protocol.h"
#include "tests/core/features/cloud/cloud_contract_backends.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/main_loop.h"

// The app's clients over several servers of one cloud: a request that cannot reach its server fails as it did
// with one server, later ones go to the next listed server, and a watch socket opens again on another server
// without missing a change.

namespace quorvane::cloud {
namespace {

using quorvane::testing::await;
using quorvane::testing::CloudServerProcess;
using quorvane::testing::LoopbackHttpServer;
using quorvane::testing::PostgresCluster;
using quorvane::testing::runLoopUntil;
using quorvane::testing::sharedCloudDatabase;

// A loopback address nothing listens on: connections to it are refused.
QUrl refusingAddress() {
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost, 0);
  const auto port = probe.serverPort();
  probe.close();
  return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port));
}

// A fake server of the cloud whose one route answers as quorvane-server does.
struct FakeServer {
  explicit FakeServer(int status = 200, QByteArray body = "{}") {
    http.set(QStringLiteral("/v1/ping"),
             {.status = status,
              .body = std::move(body),
              .headers = {{kCloudServerProtocolHeader, QByteArray::number(kCloudServerProtocol)}}});
  }
  QUrl url() const { return QUrl(http.url()); }
  std::size_t asked() const { return http.requests().size(); }
  LoopbackHttpServer http;
};

// "ok", or the code the request failed with.
std::string outcomeOf(RemoteCloudConnection& connection) {
  try {
    await(connection.send("documents", "POST", "/v1/ping", {}, "{}"));
    return "ok";
  } catch (const CloudException& error) {
    return error.code();
  }
}

TEST(RemoteCloudFailoverTest, ARequestThatCannotReachItsServerFailsAndLaterRequestsGoToTheNextListed) {
  // Servers are "live" (answering) or "gone" (refusing connections); the outcomes of three requests in a row.
  struct Case {
    const char* label;
    std::vector<bool> live;
    std::vector<std::string> outcomes;
    std::vector<std::size_t> askedOfLive;  // requests each live server received, in list order
  };
  const std::vector<Case> cases{
      {"one server, reachable", {true}, {"ok", "ok", "ok"}, {3}},
      {"one server, gone: it stays the one asked", {false}, {"unavailable", "unavailable", "unavailable"}, {}},
      {"the first gone", {false, true}, {"unavailable", "ok", "ok"}, {2}},
      {"the first reachable: the second is never asked", {true, true}, {"ok", "ok", "ok"}, {3, 0}},
      {"two gone before a reachable one", {false, false, true}, {"unavailable", "unavailable", "ok"}, {1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<std::unique_ptr<FakeServer>> fakes;
    RemoteCloudServers servers;
    for (const bool live : c.live) {
      if (live) {
        fakes.push_back(std::make_unique<FakeServer>());
        servers.push_back(fakes.back()->url());
      } else {
        servers.push_back(refusingAddress());
      }
    }
    RemoteCloudConnection connection(servers);
    std::vector<std::string> outcomes;
    for (std::size_t n = 0; n < c.outcomes.size(); ++n) outcomes.push_back(outcomeOf(connection));
    EXPECT_EQ(outcomes, c.outcomes);
    std::vector<std::size_t> asked;
    for (const auto& fake : fakes) asked.push_back(fake->asked());
    EXPECT_EQ(asked, c.askedOfLive);
  }

  // A server that goes away later: the request that finds it gone fails, the next goes to the other.
  auto going = std::make_unique<FakeServer>();
  FakeServer staying;
  RemoteCloudConnection connection(RemoteCloudServers{going->url(), staying.url()});
  EXPECT_EQ(outcomeOf(connection), "ok");
  going.reset();
  EXPECT_EQ(outcomeOf(connection), "unavailable");
  EXPECT_EQ(outcomeOf(connection), "ok");
  EXPECT_EQ(connection.baseUrl(), staying.url());
  EXPECT_EQ(staying.asked(), 1u);
}

// A server that answers, even with an error, is the one that keeps the requests: only a server that cannot be
// reached is left. A server's "unavailable" (its database is down) would be the same on every server of the cloud.
TEST(RemoteCloudFailoverTest, AnAnswerOfTheServerEvenAnErrorKeepsTheConnectionOnIt) {
  struct Case {
    int status;
    QByteArray body;
    const char* code;
  };
  const std::vector<Case> cases{
      {503, R"({"error": {"code": "unavailable", "message": "The database cannot be reached."}})", "unavailable"},
      {500, R"({"error": {"code": "internal", "message": "x"}})", "internal"},
      {403, R"({"error": {"code": "permission-denied", "message": "x"}})", "permission-denied"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    FakeServer failing(c.status, c.body);
    FakeServer other;
    RemoteCloudConnection connection(RemoteCloudServers{failing.url(), other.url()});
    EXPECT_EQ(outcomeOf(connection), c.code);
    EXPECT_EQ(outcomeOf(connection), c.code);
    EXPECT_EQ(failing.asked(), 2u);
    EXPECT_EQ(other.asked(), 0u);
  }
}

// Requests that were all under way to the server that went away move the connection on once, not once each:
// else two failures would skip a good server (or go round to the gone one again).
TEST(RemoteCloudFailoverTest, RequestsThatFailTogetherMoveTheConnectionOnOnce) {
  FakeServer second;
  FakeServer third;
  RemoteCloudConnection connection(RemoteCloudServers{refusingAddress(), second.url(), third.url()});
  auto one = connection.send("documents", "POST", "/v1/ping", {}, "{}");
  auto two = connection.send("documents", "POST", "/v1/ping", {}, "{}");
  auto three = connection.send("documents", "POST", "/v1/ping", {}, "{}");
  for (auto* task : {&one, &two, &three}) {
    EXPECT_THROW(await(std::move(*task)), CloudException);
  }
  EXPECT_EQ(outcomeOf(connection), "ok");
  EXPECT_EQ(second.asked(), 1u);
  EXPECT_EQ(third.asked(), 0u);
}

// Two quorvane-server processes over one database; the member's clients list both. The first is killed
// (SIGKILL) while a watch is open through it.
class RemoteCloudServersFailoverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!PostgresCluster::available()) GTEST_SKIP() << "PostgreSQL's server programs are not installed here";
    ASSERT_TRUE(shared.running()) << shared.failure();
    quorvane::testing::clearSharedCloudServer();
    first = std::make_unique<CloudServerProcess>(sharedCloudDatabase());
    ASSERT_TRUE(first->running()) << first->failure();
  }

  CloudServerProcess& shared = CloudServerProcess::shared();
  std::unique_ptr<CloudServerProcess> first;
};

std::vector<std::string> idsOf(const QuerySnapshot& snapshot) {
  std::vector<std::string> ids;
  for (const auto& document : snapshot.documents) ids.push_back(document.id);
  return ids;
}

TEST_F(RemoteCloudServersFailoverTest, AKilledServersClientsMoveToAnotherAndTheirWatchesMissNothing) {
  const auto token = testing::fixedIdToken(testing::sharedServerIdToken("u1"));
  const RemoteCloudServers servers{first->url(), shared.url()};
  RemoteCloudDocumentStore store(servers, token);
  RemoteCloudObjectStorage objects(servers, token);
  auto bystander = testing::serverStoreOf(shared.url(), "u1");

  CloudQuery all;
  all.collection = "users/u1/laps";
  std::vector<QuerySnapshot> snapshots;
  std::vector<std::string> errors;
  auto watch = store.watchQuery(all, {[&](const QuerySnapshot& s) { snapshots.push_back(s); },
                                      [&](const CloudException& e) { errors.push_back(e.code()); }});
  ASSERT_TRUE(runLoopUntil([&] { return !snapshots.empty(); }));
  await(store.set("users/u1/laps/a", {{"n", 1}}));
  ASSERT_TRUE(runLoopUntil([&] { return idsOf(snapshots.back()).size() == 1; }));

  first->kill();
  // While the watch is away, another client commits: the watch shows it once it is registered again.
  await(bystander->set("users/u1/laps/b", {{"n", 2}}));
  // The first request after the kill still fails, and nothing of it was written; the next goes to the other.
  try {
    await(store.set("users/u1/laps/c", {{"n", 3}}));
    ADD_FAILURE() << "a request to the killed server succeeded";
  } catch (const CloudException& error) {
    EXPECT_EQ(error.code(), "unavailable");
  }
  EXPECT_FALSE(await(bystander->get("users/u1/laps/c")).exists);
  await(store.set("users/u1/laps/c", {{"n", 3}}));
  // Object storage has a connection of its own, which finds the killed server on its own first request.
  EXPECT_THROW(await(objects.put("users/u1/o", {1, 2, 3}, "application/octet-stream", {})), CloudException);
  await(objects.put("users/u1/o", {1, 2, 3}, "application/octet-stream", {}));
  EXPECT_EQ(await(objects.get("users/u1/o", 16)), (std::vector<std::uint8_t>{1, 2, 3}));

  ASSERT_TRUE(runLoopUntil([&] { return idsOf(snapshots.back()).size() == 3; }));
  EXPECT_TRUE(errors.empty());
  // Every snapshot holds all the earlier ones held: nothing went missing on the way.
  for (std::size_t n = 1; n < snapshots.size(); ++n) {
    const auto before = idsOf(snapshots[n - 1]);
    const auto now = idsOf(snapshots[n]);
    for (const auto& id : before) EXPECT_NE(std::find(now.begin(), now.end(), id), now.end()) << id;
  }
  EXPECT_EQ(idsOf(snapshots.back()), (std::vector<std::string>{"a", "b", "c"}));
}

}  // namespace
}  // namespace quorvane::cloud
