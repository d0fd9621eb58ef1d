/*
 * Runs watches against live server processes over a shared PostgreSQL database and compares what a
 * client was shown with the exact list it should have been shown. The usual course is to open a
 * watch, run the event loop until its first snapshot, commit, run the loop until a count is
 * reached, then compare. Waiting for the first snapshot before writing fixes where the list
 * starts, and comparing whole lists catches lost snapshots as well as repeated ones. Tests of the
 * protocol itself use raw sockets and look at frames and close codes instead. The server and
 * database outlive a single test, so the fixture clears them before each one.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <thread>

#include "core/features/cloud/data/cloud_wire_json.h"
#include "core/platform/json/json_text.h"
#include "server/cloud/pg_cloud_watches.h"
#include "tests/core/features/cloud/cloud_contract_backends.h"
#include "tests/support/main_loop.h"
#include "tests/support/raw_watch_socket.h"
#include "tests/support/virtual_clock.h"

// quorvane-server's watches beyond what every store promises: commits through another server process, a lost
// LISTEN connection, a pruned change log, and sockets that send what they must not.

namespace quorvane::cloud {
namespace {

using quorvane::testing::await;
using quorvane::testing::CloudServerProcess;
using quorvane::testing::PostgresCluster;
using quorvane::testing::runLoopUntil;
using quorvane::testing::sharedCloudDatabase;

// A missing document becomes -1, so a list shows absence and values in one sequence. An existing
// document must carry an integer "n": the lookup is dereferenced unchecked.
std::vector<std::int64_t> valuesOf(const std::vector<DocumentSnapshot>& snapshots) {
  std::vector<std::int64_t> out;
  for (const auto& s : snapshots) out.push_back(s.exists ? *s.data.find("n")->asInt() : -1);
  return out;
}

// The expected history of a document that was missing when the watch began and was then set to 0,
// 1 and so on. upTo(4) is {-1, 0, 1, 2, 3, 4}: six entries, which is why a test waits for 6
// snapshots after five commits.
std::vector<std::int64_t> upTo(int last) {
  std::vector<std::int64_t> out{-1};
  for (int n = 0; n <= last; ++n) out.push_back(n);
  return out;
}

using quorvane::testing::RawWatchSocket;

// A relay on 127.0.0.1 in front of the server whose connections the test can cut, as a network that drops.
class CuttableRelay {
 public:
  // Port 0 lets the system pick a free port, which url() reads back from the listener.
  explicit CuttableRelay(quint16 serverPort) : serverPort_(serverPort) {
    listener_.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&listener_, &QTcpServer::newConnection, [this] {
      while (auto* client = listener_.nextPendingConnection()) relay(client);
    });
  }
  ~CuttableRelay() { cut(); }

  QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(listener_.serverPort())); }
  int accepted() const { return accepted_; }

  // Aborting drops both halves of a connection at once, without flushing what is still queued. The
  // listener stays open, so a client can connect again straight away and accepted() then grows.
  void cut() {
    for (const auto& socket : sockets_) {
      if (socket) socket->abort();
    }
    sockets_.clear();
  }

 private:
  void relay(QTcpSocket* client) {
    ++accepted_;
    // The upstream socket is a child of the client socket, so deleting the client deletes both.
    auto* server = new QTcpSocket(client);
    server->connectToHost(QHostAddress::LocalHost, serverPort_);
    // Qt queues writes made while a socket is still connecting, so a request that arrives before
    // the upstream connection is up is not lost.
    QObject::connect(client, &QTcpSocket::readyRead, server, [client, server] { server->write(client->readAll()); });
    QObject::connect(server, &QTcpSocket::readyRead, client, [client, server] { client->write(server->readAll()); });
    QObject::connect(server, &QTcpSocket::disconnected, client, [client] { client->disconnectFromHost(); });
    // deleteLater rather than delete, because the socket is still emitting its own signal here.
    QObject::connect(client, &QTcpSocket::disconnected, client, [client] { client->deleteLater(); });
    sockets_.emplace_back(client);
    sockets_.emplace_back(server);
  }

  quint16 serverPort_;
  QTcpServer listener_;
  // Sockets delete themselves after a disconnect, so entries may already be null when cut() walks
  // the list; QPointer makes that visible.
  std::vector<QPointer<QTcpSocket>> sockets_;
  int accepted_ = 0;
};

// Runs SQL in the shared server's database; answers the first column of its first row.
std::string sql(const std::string& statement) { return PostgresCluster::shared().scalar(sharedCloudDatabase(), statement); }

std::string watchFrame(std::int64_t id, const std::string& path) {
  return jsonCompactText(Json{{"type", "watch"}, {"id", id}, {"document", path}});
}

// ID tokens of "u1" for a store: the first with `firstSecondsLeft` left, every later one with a full lifetime.
RemoteCloudTokenSource expiringThenFreshTokens(int* asked, std::int64_t firstSecondsLeft) {
  // The keys are read once, from the database the servers use, and kept in the returned source.
  // The counter behind asked is not copied and must outlive that source.
  pg::PgConnection connection(PostgresCluster::shared().conninfo(sharedCloudDatabase()));
  return [asked, firstSecondsLeft, keys = cloud_server::SigningKeys::load(connection)] {
    constexpr auto kLifetime = cloud_server::ServerTokens::kLifetimeSeconds;
    const std::int64_t now = QDateTime::currentMSecsSinceEpoch() * 1000;
    // Times are in microseconds. With firstSecondsLeft at 10, the first token is dated its full
    // lifetime less 10 seconds ago, so 10 seconds remain; the post-increment makes only the first
    // call take this branch.
    const std::int64_t issued = (*asked)++ == 0 ? now - (kLifetime - firstSecondsLeft) * 1'000'000 : now;
    const cloud_server::ServerTokens tokens(keys, std::make_shared<quorvane::testing::VirtualClock>(issued));
    CloudAuthUser user;
    user.uid = "u1";
    return testing::fixedIdToken(tokens.mintIdToken(user, "password").token)();
  };
}

class CloudServerWatchTest : public ::testing::Test {
 protected:
  // The fixture's members are initialised before SetUp runs, so the shared server has already been
  // asked for when these checks are made. Clearing matters because the tests expect users/u1/s/a
  // to be missing at their first snapshot.
  void SetUp() override {
    if (!PostgresCluster::available()) GTEST_SKIP() << "PostgreSQL's server programs are not installed here";
    ASSERT_TRUE(server.running()) << server.failure();
    quorvane::testing::clearSharedCloudServer();
  }

  // Declared before store, whose initialiser reads the server's URL.
  CloudServerProcess& server = CloudServerProcess::shared();
  std::unique_ptr<RemoteCloudDocumentStore> store = testing::serverStoreOf(server.url(), "u1");
};

// The callbacks capture this, so a Recorder must stay where it is while a watch can still call it.
// The tests declare it before the watch, which makes the watch go first at the end of scope.
struct Recorder {
  std::vector<DocumentSnapshot> snapshots;
  std::vector<std::string> errors;
  CloudWatchCallbacks<DocumentSnapshot> callbacks() {
    return {[this](const DocumentSnapshot& s) { snapshots.push_back(s); },
            [this](const CloudException& e) { errors.push_back(e.code()); }};
  }
};

TEST_F(CloudServerWatchTest, AWatchOnOneServerHearsCommitsThroughAnotherAndMissesNoneWhenItsListenerIsCut) {
  CloudServerProcess second(sharedCloudDatabase());
  ASSERT_TRUE(second.running()) << second.failure();
  auto viaSecond = testing::serverStoreOf(second.url(), "u1");
  Recorder recorder;
  auto watch = store->watchDocument("users/u1/s/a", recorder.callbacks());
  ASSERT_TRUE(runLoopUntil([&] { return !recorder.snapshots.empty(); }));
  // Each set is awaited, so there are five separate commits, and the watch must show every value,
  // not just the latest.
  for (int n = 0; n < 5; ++n) await(viaSecond->set("users/u1/s/a", {{"n", n}}));
  ASSERT_TRUE(runLoopUntil([&] { return recorder.snapshots.size() >= 6; }));
  EXPECT_EQ(valuesOf(recorder.snapshots), upTo(4));

  // Every server's LISTEN connection is cut; commits go on at once, while the servers are still listening again.
  const auto cut = sql("SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity WHERE datname = current_database() "
                       "AND query LIKE 'LISTEN%' AND pid <> pg_backend_pid()");
  // pg_stat_activity shows a session's last statement even when it is idle, so a waiting listener
  // still matches LISTEN%.
  EXPECT_GE(std::stoi(cut), 2);  // one per server; one of an earlier test may still be going
  for (int n = 5; n < 10; ++n) await(viaSecond->set("users/u1/s/a", {{"n", n}}));
  // Six snapshots from before the cut and five more make 11. A notification sent while nobody
  // listens is not kept by PostgreSQL, so the full list shows that the gap was read up afterwards.
  ASSERT_TRUE(runLoopUntil([&] { return recorder.snapshots.size() >= 11; }));
  EXPECT_EQ(valuesOf(recorder.snapshots), upTo(9));

  // Both listen again: a commit through the first server reaches a watch held through the second.
  Recorder onSecond;
  auto secondWatch = viaSecond->watchDocument("users/u1/s/a", onSecond.callbacks());
  // The next wait calls back() on this list, so it must not be empty by then.
  ASSERT_TRUE(runLoopUntil([&] { return !onSecond.snapshots.empty(); }));
  await(store->set("users/u1/s/a", {{"n", 10}}));
  ASSERT_TRUE(runLoopUntil([&] { return valuesOf(onSecond.snapshots).back() == 10; }));
  ASSERT_TRUE(runLoopUntil([&] { return recorder.snapshots.size() >= 12; }));
  EXPECT_EQ(valuesOf(recorder.snapshots), upTo(10));
  EXPECT_TRUE(recorder.errors.empty());
}

TEST_F(CloudServerWatchTest, AStoreWhoseSocketDropsOpensItAgainAndShowsWhatItMissedOnce) {
  CuttableRelay relay(static_cast<quint16>(server.url().port()));
  auto viaRelay = testing::serverStoreOf(relay.url(), "u1");
  Recorder document;
  auto watch = viaRelay->watchDocument("users/u1/s/a", document.callbacks());
  CloudQuery all;
  all.collection = "users/u1/s";
  std::vector<QuerySnapshot> pages;
  auto queryWatch = viaRelay->watchQuery(all, {[&](const QuerySnapshot& s) { pages.push_back(s); }, {}});
  ASSERT_TRUE(runLoopUntil([&] { return !document.snapshots.empty() && !pages.empty(); }));
  // Commits go through store, which connects to the server directly, so cutting the relay never
  // disturbs the writer.
  await(store->set("users/u1/s/a", {{"n", 1}}));
  ASSERT_TRUE(runLoopUntil([&] { return document.snapshots.size() >= 2 && pages.size() >= 2; }));

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    // Taken before the cut, so that a higher count can only mean a connection made after it.
    const auto before = relay.accepted();
    relay.cut();
    await(store->set("users/u1/s/a", {{"n", 2 + round}}));
    ASSERT_TRUE(runLoopUntil([&] {
      // Round 0 needs 3 snapshots and round 1 needs 4: two from before the loop and one per round.
      return relay.accepted() > before && document.snapshots.size() >= 3u + round && pages.size() >= 3u + round;
    }));
  }
  // Nothing unchanged came twice: a commit after the reconnects shows as the one snapshot after them.
  await(store->set("users/u1/s/b", {{"n", 9}}));
  ASSERT_TRUE(runLoopUntil([&] { return pages.back().documents.size() == 2; }));
  EXPECT_EQ(valuesOf(document.snapshots), (std::vector<std::int64_t>{-1, 1, 2, 3}));
  // The five pages are the empty one, a at 1, a at 2, a at 3, and a together with b. A page sent
  // again unchanged after a reconnect would make six. The document watch stays at four, since b is
  // not its document.
  ASSERT_EQ(pages.size(), 5u);
  EXPECT_TRUE(document.errors.empty());
}

TEST_F(CloudServerWatchTest, AServerBehindThePrunedChangeLogReadsItsWatchesWhole) {
  Recorder document;
  auto watch = store->watchDocument("users/u1/s/a", document.callbacks());
  CloudQuery all;
  all.collection = "users/u1/s";
  std::vector<QuerySnapshot> pages;
  auto queryWatch = store->watchQuery(all, {[&](const QuerySnapshot& s) { pages.push_back(s); }, {}});
  ASSERT_TRUE(runLoopUntil([&] { return !document.snapshots.empty() && !pages.empty(); }));

  // The log loses everything and says so: what the server had not read yet is gone.
  struct Restore {
    // A destructor, so the mark is reset even when an ASSERT leaves the test early; later tests
    // use the same database. RETURNING 1 gives scalar() a row to read.
    ~Restore() { sql("UPDATE cloud_meta SET value = '0' WHERE name = 'changes_pruned_through' RETURNING 1"); }
  } restore;
  sql("UPDATE cloud_meta SET value = '9000000000000000000' WHERE name = 'changes_pruned_through' RETURNING 1");
  // Both documents go in one commit, so the page that follows is expected to hold both.
  await(store->commit({CloudWrite::setDocument("users/u1/s/a", {{"n", 1}}), CloudWrite::setDocument("users/u1/s/b", {{"n", 2}})}));
  ASSERT_TRUE(runLoopUntil([&] { return document.snapshots.size() >= 2 && pages.size() >= 2; }));
  EXPECT_EQ(valuesOf(document.snapshots), (std::vector<std::int64_t>{-1, 1}));
  EXPECT_EQ(pages.back().documents.size(), 2u);
}

TEST_F(CloudServerWatchTest, AWatchWithoutAValidTokenFailsUnauthenticated) {
  const std::vector<std::pair<const char*, std::string>> tokens{{"no token", ""}, {"not a token", "abc.def.ghi"}};
  for (const auto& [label, token] : tokens) {
    SCOPED_TRACE(label);
    RemoteCloudDocumentStore anonymous(server.url(), testing::fixedIdToken(token));
    Recorder recorder;
    auto watch = anonymous.watchDocument("users/u1/s/a", recorder.callbacks());
    ASSERT_TRUE(runLoopUntil([&] { return !recorder.errors.empty(); }));
    // Comparing the whole list also checks that the failure was reported once, not again for a
    // retry.
    EXPECT_EQ(recorder.errors, std::vector<std::string>{"unauthenticated"});
    EXPECT_TRUE(recorder.snapshots.empty());
  }
}

TEST_F(CloudServerWatchTest, ABadFrameClosesItsOwnSocketOnly) {
  const auto token = testing::sharedServerIdToken("u1");
  struct Case {
    const char* label;
    std::string frame;
    int closeCode;
  };
  // The last frame has 1,048,576 letters in the path alone, so the JSON around them takes it past
  // 1 MiB. 1009 is the WebSocket code for a message that is too big; for that case the test looks
  // for no error frame.
  const std::vector<Case> cases{
      {"not JSON", "{\"type\": \"watch\",", 1000},
      {"JSON of no frame", "[1, 2]", 1000},
      {"an unknown type", R"({"type": "subscribe", "id": 1})", 1000},
      {"over 1 MiB", R"({"type": "watch", "id": 1, "document": ")" + std::string(1'048'576, 'a') + "\"}", 1009},
  };
  // Opened with the same member's token as the offenders, so the test shows that sockets are kept
  // apart even within one member.
  RawWatchSocket bystander(server.url(), token);
  std::int64_t id = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    RawWatchSocket offender(server.url(), token);
    offender.send(c.frame);
    if (c.closeCode == 1000) {
      const auto error = offender.next();
      ASSERT_TRUE(error.has_value());
      EXPECT_EQ((*error)["type"], "error");
      EXPECT_EQ((*error)["error"]["code"], "invalid-argument");
    }
    EXPECT_EQ(offender.closeCode(), c.closeCode);
    // The other socket still serves watches.
    bystander.send(watchFrame(++id, "users/u1/s/a"));
    const auto snapshot = bystander.next();
    ASSERT_TRUE(snapshot.has_value());
    EXPECT_EQ((*snapshot)["type"], "snapshot");
    EXPECT_EQ((*snapshot)["id"], id);
  }
}

TEST_F(CloudServerWatchTest, AMemberHoldsAtMost64Sockets) {
  // Members of their own: no socket of another test is still being counted for them.
  const auto token = testing::sharedServerIdToken("capped");
  std::vector<std::unique_ptr<RawWatchSocket>> open;
  // The vector keeps all 64 open while the next one is tried. The last of them must still be
  // served, which puts the limit at 64 inclusive.
  for (int i = 0; i < 64; ++i) open.push_back(std::make_unique<RawWatchSocket>(server.url(), token));
  // Each of them is served.
  open.back()->send(watchFrame(1, "users/capped/s/a"));
  ASSERT_TRUE(open.back()->next().has_value());

  RawWatchSocket refused(server.url(), token);
  // The 65th socket does open: the refusal arrives as an error frame, followed by a normal close.
  const auto error = refused.next();
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ((*error)["error"]["code"], "unavailable");
  EXPECT_EQ(refused.closeCode(), 1000);

  // Another member's socket is not counted with them.
  RawWatchSocket other(server.url(), testing::sharedServerIdToken("uncapped"));
  other.send(watchFrame(1, "users/uncapped/s/a"));
  const auto snapshot = other.next();
  ASSERT_TRUE(snapshot.has_value());
  EXPECT_EQ((*snapshot)["type"], "snapshot");
}

TEST_F(CloudServerWatchTest, ASocketEndsWithItsTokenAndTheStoreOpensItAgainWithAFreshOne) {
  int asked = 0;
  // Long enough left for the socket to open on a busy machine.
  RemoteCloudDocumentStore expiring(server.url(), expiringThenFreshTokens(&asked, 10));
  Recorder recorder;
  auto watch = expiring.watchDocument("users/u1/s/a", recorder.callbacks());
  ASSERT_TRUE(runLoopUntil([&] { return !recorder.snapshots.empty(); }));
  // The server ends the socket when the token expires; the store opens it again with the next token.
  ASSERT_TRUE(runLoopUntil([&] { return asked >= 2; }));
  // The second token has been asked for, but the new socket may not be up yet, so this commit can
  // fall before or after the reopening. Either way the list must be {-1, 1}, with the expiry not
  // reported as an error.
  await(store->set("users/u1/s/a", {{"n", 1}}));
  ASSERT_TRUE(runLoopUntil([&] { return recorder.snapshots.size() >= 2 || !recorder.errors.empty(); }));
  EXPECT_EQ(valuesOf(recorder.snapshots), (std::vector<std::int64_t>{-1, 1}));
  EXPECT_TRUE(recorder.errors.empty());
}

TEST_F(CloudServerWatchTest, AMemberFloodingSocketsAndFramesLeavesAnotherMembersWatchServed) {
  // The flood runs beside the other member's watch: sockets past the cap, then frames past 1 MiB on open ones.
  std::vector<int> refusedCodes;
  std::vector<int> oversizedCodes;
  // The URL and token are fetched on the main thread as the lambda is made. The two code vectors
  // are written only by the flood thread and read only after join().
  std::thread flood([&, url = server.url(), token = testing::sharedServerIdToken("flooder")] {
    std::vector<std::unique_ptr<RawWatchSocket>> open;
    for (int i = 0; i < cloud_server::PgCloudWatches::kMaxSocketsPerMember; ++i) open.push_back(std::make_unique<RawWatchSocket>(url, token));
    // Each temporary socket is gone before the next is made, but the full set in open is still
    // held, so all 16 attempts are over the cap.
    for (int i = 0; i < 16; ++i) refusedCodes.push_back(RawWatchSocket(url, token).closeCode());
    const std::string oversized = R"({"type": "watch", "id": 1, "document": ")" + std::string(1'100'000, 'a') + "\"}";
    // A fresh socket for each frame, because the server closes the one that sent it.
    for (int i = 0; i < 4; ++i) {
      open[static_cast<std::size_t>(i)]->send(oversized);
      oversizedCodes.push_back(open[static_cast<std::size_t>(i)]->closeCode());
    }
  });
  Recorder recorder;
  auto watch = store->watchDocument("users/u1/s/a", recorder.callbacks());
  // The results are kept in variables instead of asserted here: an ASSERT would return with the
  // thread still joinable, and destroying it then ends the whole process. Stopping on an error as
  // well avoids waiting out the time limit.
  const bool first = runLoopUntil([&] { return !recorder.snapshots.empty() || !recorder.errors.empty(); });
  await(store->set("users/u1/s/a", {{"n", 1}}));
  const bool second = runLoopUntil([&] { return recorder.snapshots.size() >= 2 || !recorder.errors.empty(); });
  flood.join();
  EXPECT_TRUE(first && second);
  EXPECT_EQ(valuesOf(recorder.snapshots), (std::vector<std::int64_t>{-1, 1}));
  EXPECT_TRUE(recorder.errors.empty());
  EXPECT_EQ(refusedCodes, std::vector<int>(16, 1000));
  EXPECT_EQ(oversizedCodes, std::vector<int>(4, 1009));
}

}  // namespace
}  // namespace quorvane::cloud
