#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/features/cloud/data/cloud_document_store.h"
#include "core/features/cloud/data/cloud_wire_json.h"
#include "core/platform/json/json_text.h"
#include "server/auth/server_auth_service.h"
#include "server/cloud/cloud_http_service.h"
#include "server/cloud/pg_cloud_changes.h"
#include "server/cloud/pg_cloud_documents.h"
#include "server/cloud/pg_cloud_watches.h"
#include "server/postgres/pg_database.h"
#include "tests/support/address_space_cap.h"
#include "tests/support/cloud_server_process.h"
#include "tests/support/idle_socket_flood.h"
#include "tests/support/loopback_socket.h"
#include "tests/support/open_files.h"
#include "tests/support/postgres_cluster.h"
#include "tests/support/raw_http_exchange.h"
#include "tests/support/raw_watch_socket.h"
#include "tests/support/sanitized_build.h"

// Two quorvane-server processes over one database, each asked what one client could do to hold it: a huge nested
// body before anyone signed in, idle connections from one address and from nine, a commit naming fifty thousand
// documents, a flood of watches, and password guessing spread over both servers. Every exchange is on loopback, bounded in count, and gives up by itself.

namespace quorvane::cloud::abuse {
namespace {

using quorvane::testing::CloudServerOptions;
using quorvane::testing::CloudServerProcess;
using quorvane::testing::LoopbackSocket;
using quorvane::testing::PostgresCluster;
using quorvane::testing::RawHttpReply;
using quorvane::testing::RawWatchSocket;

// How long any one exchange may take before the test gives up on it: far past what a loaded machine needs.
constexpr int kExchangeSeconds = 60;
// What the two servers are started with: far fewer connections than by default, so that one address could fill
// them all but for its own cap.
constexpr int kMaxConnections = 256;
constexpr int kPerAddress = 64;
constexpr int kHeadTimeoutSeconds = 10;

// One request on a connection of its own, read until the server closes it.
RawHttpReply exchange(std::uint16_t port, const QByteArray& request, const char* source = "127.0.0.1") {
  LoopbackSocket socket(port, source);
  socket.send(std::string_view(request.constData(), static_cast<std::size_t>(request.size())));
  socket.finishSending();
  return quorvane::testing::parseRawHttpReply(socket.readToEnd());
}

// A request whose body of `bodyBytes` of '[' is sent a piece at a time (declared, or in chunks without a
// length), stopping as soon as the server answers; then its answer.
RawHttpReply streamedNesting(std::uint16_t port, const std::string& target, std::size_t bodyBytes, bool chunked) {
  constexpr std::size_t kPiece = 64 * 1024;
  LoopbackSocket socket(port);
  std::string head = "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n";
  head += chunked ? "Transfer-Encoding: chunked\r\n\r\n" : "Content-Length: " + std::to_string(bodyBytes) + "\r\n\r\n";
  socket.send(head);
  const std::string piece(kPiece, '[');
  char size[32];
  std::snprintf(size, sizeof size, "%zx\r\n", kPiece);
  const std::string chunk = size + piece + "\r\n";
  for (std::size_t sent = 0; sent < bodyBytes && !socket.readable(0); sent += kPiece) {
    if (socket.send(chunked ? chunk : piece) == 0) break;
  }
  socket.finishSending();
  return quorvane::testing::parseRawHttpReply(socket.readToEnd());
}

RawHttpReply post(std::uint16_t port, const std::string& target, const Json& body, const std::string& token = {}) {
  std::vector<std::string> headers{"Host: 127.0.0.1", "Connection: close", "Content-Type: application/json"};
  if (!token.empty()) headers.push_back("Authorization: Bearer " + token);
  return exchange(port, quorvane::testing::rawHttpRequest("POST", target, headers, jsonCompactText(body)));
}

RawHttpReply signIn(std::uint16_t port, const std::string& name, const std::string& password) {
  return post(port, "/v1/auth:signInWithPassword", Json{{"name", name}, {"password", password}});
}

struct SignedIn {
  std::string uid;
  std::string idToken;
};

std::optional<SignedIn> signedIn(const RawHttpReply& reply) {
  if (reply.status != 200) return std::nullopt;
  const auto body = parseJsonText(reply.body);
  if (!body) return std::nullopt;
  return SignedIn{body->at("user").at("uid").get<std::string>(), body->at("idToken").get<std::string>()};
}

// A memory figure of a process's status, in bytes: "VmRSS:" (resident now) or "VmHWM:" (the most it has held
// resident since it started).
std::int64_t statusBytes(qint64 pid, std::string_view field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) return std::stoll(line.substr(field.size())) * 1024;
  }
  return -1;
}

// Whether the process is still running: there, and not ended waiting for its parent to hear of it.
bool processAlive(qint64 pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (pid <= 0 || !std::getline(stat, text)) return false;
  const auto state = text.rfind(") ");
  return state != std::string::npos && state + 2 < text.size() && text[state + 2] != 'Z';
}

// The resident memory of a process, in bytes.
std::int64_t residentBytes(qint64 pid) { return statusBytes(pid, "VmRSS:"); }

// What the watches of one server hold by its own count, as it writes them for tests (the server's
// QUORVANE_SERVER_WATCH_COUNTS_FILE): in all, and by member uid.
struct WatchCounts {
  std::int64_t server = 0;
  std::map<std::string, std::int64_t> members;

  std::int64_t of(const std::string& uid) const {
    const auto found = members.find(uid);
    return found == members.end() ? 0 : found->second;
  }
  bool zero() const {
    return server == 0 && std::all_of(members.begin(), members.end(), [](const auto& member) { return member.second == 0; });
  }
  std::string text() const {
    std::string text = "server " + std::to_string(server);
    for (const auto& [uid, bytes] : members) text += ", " + uid + " " + std::to_string(bytes);
    return text;
  }
};

// The counts the server last wrote; none counted while it has written none.
WatchCounts readWatchCounts(const QString& file) {
  WatchCounts counts;
  QFile counted(file);
  if (!counted.open(QIODevice::ReadOnly)) return counts;
  const auto json = parseJsonText(counted.readAll().toStdString());
  if (!json || !json->is_object()) return counts;
  counts.server = json->value("server", std::int64_t{-1});
  const auto members = json->value("members", Json::object());
  for (auto member = members.begin(); member != members.end(); ++member) counts.members[member.key()] = member.value().get<std::int64_t>();
  return counts;
}

// The counts once `wanted` holds of them, waiting for the server's watch thread to write them (bounded): the last
// ones read when it never does.
WatchCounts awaitWatchCounts(const QString& file, const std::function<bool(const WatchCounts&)>& wanted) {
  QElapsedTimer waiting;
  waiting.start();
  auto counts = readWatchCounts(file);
  while (!wanted(counts) && waiting.elapsed() < kExchangeSeconds * 1000) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    counts = readWatchCounts(file);
  }
  return counts;
}

// Every socket of the server has closed: what its members' watches hold and what all of them hold are counted
// back to nothing.
void expectWatchCountsBackToZero(const QString& file) {
  const auto counts = awaitWatchCounts(file, [](const WatchCounts& counts) { return counts.zero(); });
  EXPECT_TRUE(counts.zero()) << "the server still counts " << counts.text();
}

QString watchCountsVariable(const QTemporaryDir& folder, int server) {
  return "QUORVANE_SERVER_WATCH_COUNTS_FILE=" + folder.filePath(QStringLiteral("watch-counts-%1.json").arg(server));
}

std::string queryWatchFrame(std::int64_t id, const std::string& collection, int n) {
  CloudQuery query;
  query.collection = collection;
  query.where("n", CloudQuery::Op::equal, CloudValue(static_cast<std::int64_t>(n))).take(5);
  return jsonCompactText(Json{{"type", "watch"}, {"id", id}, {"query", cloudQueryToWire(query)}});
}

class CloudServerAbuseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!PostgresCluster::available()) GTEST_SKIP() << "PostgreSQL's server programs are not installed here";
    auto& cluster = PostgresCluster::shared();
    ASSERT_TRUE(cluster.started()) << cluster.failure();
    database_ = "abuse_" + std::to_string(::getpid());
    cluster.execute("postgres", "DROP DATABASE IF EXISTS \"" + database_ + "\" WITH (FORCE)");
    cluster.createDatabase(database_);
    CloudServerOptions options;
    options.serveArguments = {"--max-connections", QString::number(kMaxConnections), "--max-connections-per-address",
                              QString::number(kPerAddress), "--head-timeout", QString::number(kHeadTimeoutSeconds)};
    options.testHooks = true;
    for (int i = 0; i < 2; ++i) {
      options.environment = {watchCountsVariable(counts_, i)};
      servers_.push_back(std::make_unique<CloudServerProcess>(database_, options));
      ASSERT_TRUE(servers_.back()->running()) << servers_.back()->failure();
    }
  }

  void TearDown() override {
    // The test's sockets have closed.
    for (std::size_t i = 0; i < servers_.size(); ++i) {
      if (servers_[i]->running()) expectWatchCountsBackToZero(counts_.filePath(QStringLiteral("watch-counts-%1.json").arg(i)));
    }
    servers_.clear();
    if (!database_.empty()) {
      PostgresCluster::shared().execute("postgres", "DROP DATABASE IF EXISTS \"" + database_ + "\" WITH (FORCE)");
    }
  }

  std::uint16_t port(int server) const { return static_cast<std::uint16_t>(servers_[static_cast<std::size_t>(server)]->url().port()); }
  std::string conninfo() const { return PostgresCluster::shared().conninfo(database_); }

  std::string database_;
  QTemporaryDir counts_;
  std::vector<std::unique_ptr<CloudServerProcess>> servers_;
};

TEST_F(CloudServerAbuseTest, HugeOrDeeplyNestedSignInBodiesAreRefusedWithoutTheServerHoldingThem) {
  const auto before = residentBytes(servers_[0]->pid());
  ASSERT_GT(before, 0);
  constexpr std::size_t kHuge = 16 * 1'048'576;
  // Declared, then chunked (no length to refuse it by: the parser stops at the route's limit), three at once each;
  // to a sign-in route and to a callable.
  for (const char* target : {"/v1/auth:signInWithPassword", "/functions/startDesktopLink"}) {
    for (const bool chunked : {false, true}) {
      std::vector<std::future<RawHttpReply>> answers;
      for (int i = 0; i < 3; ++i) {
        answers.push_back(std::async(std::launch::async, [&, target, chunked] { return streamedNesting(port(0), target, kHuge, chunked); }));
      }
      for (auto& answer : answers) {
        const auto reply = answer.get();
        EXPECT_EQ(reply.status, std::string_view(target).starts_with("/v1/auth") ? 413 : 400)
            << target << (chunked ? " chunked: " : " declared: ") << reply.body;
      }
    }
  }
  // Under the route's limit but nested past what the parser follows: refused as no JSON object.
  const auto deep = exchange(port(0), quorvane::testing::rawHttpRequest(
                                          "POST", "/v1/auth:signInWithPassword", {"Host: 127.0.0.1", "Connection: close"},
                                          std::string(cloud_server::ServerAuthService::kMaxBody - 1, '[')));
  EXPECT_EQ(deep.status, 400) << deep.body;
  // A document route's body without a valid ID token is refused on its head alone.
  EXPECT_EQ(streamedNesting(port(0), "/v1/documents:commit", kHuge, false).status, 401);
  const auto after = residentBytes(servers_[0]->pid());
  EXPECT_LT(after - before, 50 * 1'048'576) << "before " << before << ", after " << after;
  // The server still answers sign-ins as before.
  EXPECT_EQ(signIn(port(0), "nobody", "wrong").status, 400);
}

TEST_F(CloudServerAbuseTest, IdleConnectionsFromOneAddressLeaveEveryOtherClientServed) {
  const auto password = quorvane::testing::addServerMember(conninfo(), "driver");
  // Three hundred connections from 127.0.0.2 that never send a byte: more than the whole server holds.
  std::vector<std::unique_ptr<LoopbackSocket>> idle;
  for (int i = 0; i < 300; ++i) {
    idle.push_back(std::make_unique<LoopbackSocket>(port(0), "127.0.0.2"));
    if (!idle.back()->connected()) GTEST_SKIP() << "127.0.0.2 cannot be bound as a source address here";
  }
  // Past the address's cap, each new one took the place of the address's own oldest: the first ones are closed,
  // each answered "resource-exhausted" first. At most 64 so refused linger at once (the server's bound): an older
  // one may have been closed bare for a later one, but the last 64 of them were all answered.
  constexpr int kLingeringRefusals = 64;
  int closedAtOnce = 0;
  int refused = 0;
  for (int i = 0; i < 300 - kPerAddress; ++i) {
    auto& socket = *idle[static_cast<std::size_t>(i)];
    ASSERT_TRUE(socket.readable(kExchangeSeconds * 1000)) << "connection " << i;
    const auto reply = quorvane::testing::parseRawHttpReply(socket.readToEnd());
    const bool answered = reply.status == 503 && reply.body.find("resource-exhausted") != std::string::npos;
    refused += answered ? 1 : 0;
    if (i >= 300 - kPerAddress - kLingeringRefusals) EXPECT_TRUE(answered) << "connection " << i << ": " << reply.raw;
    closedAtOnce += socket.closedByServer(kExchangeSeconds * 1000) ? 1 : 0;
  }
  EXPECT_EQ(closedAtOnce, 300 - kPerAddress);
  EXPECT_GE(refused, kLingeringRefusals);
  // Another address signs in while the first holds all it may.
  QElapsedTimer answered;
  answered.start();
  const auto session = signedIn(signIn(port(0), "driver", password));
  const auto signInMs = answered.elapsed();
  EXPECT_TRUE(session);
  // Answered while the address still held its connections: it never waited for their head time to run out.
  EXPECT_FALSE(idle[300 - kPerAddress]->closedByServer(0)) << "the sign-in took " << signInMs << " ms";
  // The idle ones it kept are closed once their head time is up.
  int closedLater = 0;
  for (int i = 300 - kPerAddress; i < 300; ++i) closedLater += idle[static_cast<std::size_t>(i)]->closedByServer(kExchangeSeconds * 1000) ? 1 : 0;
  EXPECT_EQ(closedLater, kPerAddress);
  // And the address may connect again.
  LoopbackSocket again(port(0), "127.0.0.2");
  again.send(quorvane::testing::rawHttpRequest("POST", "/v1/auth:signInWithPassword", {"Host: 127.0.0.1", "Connection: close"},
                                               R"({"name": "driver", "password": "wrong"})")
                 .toStdString());
  EXPECT_EQ(quorvane::testing::parseRawHttpReply(again.readToEnd()).status, 400);
}

// How long another member's sign-in may take while a flood, a body or a frame is answered: a second is the
// goal; the bound leaves room for a loaded machine (a full parallel test run, a sanitiser), and stays well below
// the head timeout a starved sign-in would wait out and the minutes such loads once held the server for.
constexpr qint64 kSignInAnsweredMs = 5'000;
static_assert(kSignInAnsweredMs < kHeadTimeoutSeconds * 1000);

// A member's sign-ins from 127.0.0.1 while something else goes on: each answered promptly (kSignInAnsweredMs).
void expectSignInsAnsweredWithinASecond(std::uint16_t port, const std::string& name, const std::string& password,
                                        int count) {
  for (int i = 0; i < count; ++i) {
    SCOPED_TRACE("sign-in " + std::to_string(i));
    QElapsedTimer answered;
    answered.start();
    const auto reply = signIn(port, name, password);
    const auto elapsedMs = answered.elapsed();
    EXPECT_EQ(reply.status, 200) << reply.body;
    EXPECT_LT(elapsedMs, kSignInAnsweredMs);
  }
}

// Waits until the flood has opened more connections than it holds at once (`held`): the server has had to
// choose which to keep.
bool floodOverfills(const quorvane::testing::IdleSocketFlood& flood, int held) {
  QElapsedTimer filling;
  filling.start();
  while (flood.opened() <= held && filling.elapsed() < kExchangeSeconds * 1000) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return flood.opened() > held;
}

TEST_F(CloudServerAbuseTest, NineAddressesReopeningIdleConnectionsLeaveAnotherMembersSignInAnsweredWithinASecond) {
  const auto password = quorvane::testing::addServerMember(conninfo(), "driver");
  // Nine addresses, each under its own cap, together holding more than the server does, every closed one opened
  // again at once.
  constexpr int kAddresses = 9;
  constexpr int kEach = 40;
  static_assert(kAddresses * kEach > kMaxConnections && kEach <= kPerAddress);
  quorvane::testing::IdleSocketFlood flood(port(0), kAddresses, kEach);
  if (!flood.bindable()) GTEST_SKIP() << "127.0.0.2 cannot be bound as a source address here";
  // Every connection of the flood was opened, and the server has had to choose which to keep.
  ASSERT_TRUE(floodOverfills(flood, kAddresses * kEach));
  expectSignInsAnsweredWithinASecond(port(0), "driver", password, 8);
  // The other server, which nobody floods, answers as ever.
  expectSignInsAnsweredWithinASecond(port(1), "driver", password, 1);
}

TEST_F(CloudServerAbuseTest, ACommitOfFiftyThousandPathsIsRefusedBeforeTheDatabaseAndOthersCommitsGoOn) {
  const auto flooder = signedIn(signIn(port(0), "flooder", quorvane::testing::addServerMember(conninfo(), "flooder")));
  const auto otherPassword = quorvane::testing::addServerMember(conninfo(), "other");
  const auto other = signedIn(signIn(port(1), "other", otherPassword));
  ASSERT_TRUE(flooder && other);
  // Fifty thousand documents of the member's own, in one commit to each server at once.
  constexpr int kPaths = 50'000;
  Json writes = Json::array();
  for (int i = 0; i < kPaths; ++i) {
    writes.push_back(cloudWriteToWire(CloudWrite::setDocument("users/" + flooder->uid + "/s/d" + std::to_string(i), {})));
  }
  const Json body{{"writes", std::move(writes)}};
  std::vector<std::future<RawHttpReply>> huge;
  for (int server = 0; server < 2; ++server) {
    huge.push_back(std::async(std::launch::async, [&, server] { return post(port(server), "/v1/documents:commit", body, flooder->idToken); }));
  }
  // Meanwhile the other member signs in and commits a document of its own through each server.
  expectSignInsAnsweredWithinASecond(port(0), "other", otherPassword, 2);
  for (int server = 0; server < 2; ++server) {
    const auto committed = post(port(server), "/v1/documents:commit",
                                Json{{"writes", Json::array({cloudWriteToWire(CloudWrite::setDocument(
                                                    "users/" + other->uid + "/s/a" + std::to_string(server), {{"n", 1}}))})}},
                                other->idToken);
    EXPECT_EQ(committed.status, 200) << committed.body;
  }
  for (auto& answer : huge) {
    const auto reply = answer.get();
    EXPECT_EQ(reply.status, 400) << reply.body.substr(0, 500);
    const auto refusal = parseJsonText(reply.body);
    ASSERT_TRUE(refusal && jsonMember(*refusal, "error")) << reply.body.substr(0, 500);
    EXPECT_EQ((*refusal)["error"].value("code", ""), cloud_code::invalidArgument);
  }
  EXPECT_EQ(PostgresCluster::shared().scalar(database_, "SELECT count(*) FROM documents WHERE collection = 'users/" + flooder->uid + "/s'"),
            "0");
  // Once it is refused, sign-ins are answered as before.
  expectSignInsAnsweredWithinASecond(port(1), "other", otherPassword, 1);
}

TEST_F(CloudServerAbuseTest, AMemberFloodingWatchesOverBothServersIsCappedWhileAnotherMembersCommitArrives) {
  const auto flooder = signedIn(signIn(port(0), "flooder", quorvane::testing::addServerMember(conninfo(), "flooder")));
  const auto other = signedIn(signIn(port(1), "other", quorvane::testing::addServerMember(conninfo(), "other")));
  ASSERT_TRUE(flooder && other);
  // Three sockets on each server, 10,000 query watches spread over them: more than both caps allow.
  constexpr int kSockets = 6;
  constexpr int kWatches = 10'000;
  std::vector<std::unique_ptr<RawWatchSocket>> sockets;
  for (int i = 0; i < kSockets; ++i) sockets.push_back(std::make_unique<RawWatchSocket>(servers_[static_cast<std::size_t>(i % 2)]->url(), flooder->idToken));
  const std::string collection = "users/" + flooder->uid + "/s";
  // The first socket is sent more than its own cap before the others take the rest.
  constexpr int kFirst = cloud_server::PgCloudWatches::kMaxWatchesPerSocket + 44;
  std::vector<int> sentTo(kSockets, 0);
  for (int id = 0; id < kWatches; ++id) {
    const int to = id < kFirst ? 0 : 1 + id % (kSockets - 1);
    sockets[static_cast<std::size_t>(to)]->send(queryWatchFrame(id, collection, id));
    ++sentTo[static_cast<std::size_t>(to)];
    if (id == kFirst - 1) {
      // Its answers, before any other socket holds a watch.
      int opened = 0;
      int refusedHere = 0;
      for (int n = 0; n < kFirst; ++n) {
        const auto frame = sockets[0]->next();
        ASSERT_TRUE(frame) << "the first socket ended after " << n << " answers";
        if (frame->value("type", "") == "snapshot") {
          ++opened;
        } else {
          EXPECT_EQ(frame->at("error").value("code", ""), cloud_code::failedPrecondition) << jsonCompactText(*frame);
          ++refusedHere;
        }
      }
      EXPECT_EQ(opened, cloud_server::PgCloudWatches::kMaxWatchesPerSocket);
      EXPECT_EQ(refusedHere, kFirst - cloud_server::PgCloudWatches::kMaxWatchesPerSocket);
      sentTo[0] = 0;
    }
  }
  int snapshots = cloud_server::PgCloudWatches::kMaxWatchesPerSocket;
  int refused = kFirst - cloud_server::PgCloudWatches::kMaxWatchesPerSocket;
  for (int i = 1; i < kSockets; ++i) {
    for (int n = 0; n < sentTo[static_cast<std::size_t>(i)]; ++n) {
      const auto frame = sockets[static_cast<std::size_t>(i)]->next();
      ASSERT_TRUE(frame) << "socket " << i << " ended after " << n << " answers";
      const auto type = frame->value("type", "");
      if (type == "snapshot") {
        ++snapshots;
      } else {
        ASSERT_EQ(type, "error") << jsonCompactText(*frame);
        ASSERT_TRUE(frame->contains("id")) << "the socket ended: " << jsonCompactText(*frame);
        EXPECT_EQ(frame->at("error").value("code", ""), cloud_code::failedPrecondition);
        ++refused;
      }
    }
  }
  // The member's cap counts the watches on both servers.
  EXPECT_EQ(snapshots, cloud_server::PgCloudWatches::kMaxWatchesPerMember);
  EXPECT_EQ(refused, kWatches - cloud_server::PgCloudWatches::kMaxWatchesPerMember);

  // The other member's watch on each server, then a commit through the other one, while the flood's watches stay.
  for (int server = 0; server < 2; ++server) {
    RawWatchSocket watch(servers_[static_cast<std::size_t>(server)]->url(), other->idToken);
    const std::string path = "users/" + other->uid + "/s/a" + std::to_string(server);
    watch.send(jsonCompactText(Json{{"type", "watch"}, {"id", 1}, {"document", path}}));
    const auto first = watch.next();
    ASSERT_TRUE(first && first->value("type", "") == "snapshot") << (first ? jsonCompactText(*first) : "none");
    QElapsedTimer arrived;
    arrived.start();
    const auto committed = post(port(1 - server), "/v1/documents:commit",
                                Json{{"writes", Json::array({cloudWriteToWire(CloudWrite::setDocument(path, {{"n", 1}}))})}},
                                other->idToken);
    ASSERT_EQ(committed.status, 200) << committed.body;
    const auto second = watch.next();
    const auto elapsedMs = arrived.elapsed();
    ASSERT_TRUE(second && second->value("type", "") == "snapshot") << (second ? jsonCompactText(*second) : "none");
    EXPECT_TRUE(second->at("document").value("exists", false)) << jsonCompactText(*second);
    // A bound for a loaded machine, far below the time the flood took to be answered one by one.
    EXPECT_LT(elapsedMs, 20'000);
  }
}

// A mebibyte of empty objects in an array: the shape whose parse once cost the square of its length.
std::string arrayOfObjects(std::size_t bytes) {
  std::string text = "[{}";
  while (text.size() + 4 <= bytes) text += ",{}";
  return text + "]";
}

TEST_F(CloudServerAbuseTest, BodiesOfManyObjectsLeaveAnotherMembersSignInAnswered) {
  const auto flooder = signedIn(signIn(port(0), "flooder", quorvane::testing::addServerMember(conninfo(), "flooder")));
  const auto password = quorvane::testing::addServerMember(conninfo(), "other");
  ASSERT_TRUE(flooder);
  // As many 1 MiB commits at once as the server has workers, and unauthenticated sign-in bodies of that shape
  // up to the sign-in routes' limit; each is refused as no request of its kind.
  const std::string commit = arrayOfObjects(1'048'576);
  const std::string signInBody = arrayOfObjects(cloud_server::ServerAuthService::kMaxBody);
  std::vector<std::future<int>> refusals;
  for (int i = 0; i < 8; ++i) {
    refusals.push_back(std::async(std::launch::async, [&] {
      return exchange(port(0), quorvane::testing::rawHttpRequest(
                                   "POST", "/v1/documents:commit",
                                   {"Host: 127.0.0.1", "Connection: close", "Content-Type: application/json",
                                    "Authorization: Bearer " + flooder->idToken},
                                   commit))
          .status;
    }));
    refusals.push_back(std::async(std::launch::async, [&] {
      return exchange(port(0), quorvane::testing::rawHttpRequest("POST", "/v1/auth:signInWithPassword",
                                                                 {"Host: 127.0.0.1", "Connection: close"}, signInBody))
          .status;
    }));
  }
  QElapsedTimer answered;
  answered.start();
  const auto session = signedIn(signIn(port(0), "other", password));
  const auto signInMs = answered.elapsed();
  EXPECT_TRUE(session);
  EXPECT_LT(signInMs, kSignInAnsweredMs);
  for (auto& refusal : refusals) EXPECT_EQ(refusal.get(), 400);
}

TEST_F(CloudServerAbuseTest, AWatchFrameOfManyObjectsLeavesOtherWatchesAndSignInsAnswered) {
  const auto flooder = signedIn(signIn(port(0), "flooder", quorvane::testing::addServerMember(conninfo(), "flooder")));
  const auto otherPassword = quorvane::testing::addServerMember(conninfo(), "other");
  const auto other = signedIn(signIn(port(0), "other", otherPassword));
  ASSERT_TRUE(flooder && other);
  // A frame of the largest size a watch socket takes, of empty objects: the socket is ended as sending no frame.
  RawWatchSocket flooding(servers_[0]->url(), flooder->idToken);
  flooding.send(arrayOfObjects(cloud_server::PgCloudWatches::kMaxFrameBytes - 16));
  // Meanwhile the other member's watch on the same server is answered, and so is a sign-in.
  QElapsedTimer answered;
  answered.start();
  RawWatchSocket watch(servers_[0]->url(), other->idToken);
  watch.send(jsonCompactText(Json{{"type", "watch"}, {"id", 1}, {"document", "users/" + other->uid + "/s/a"}}));
  const auto snapshot = watch.next();
  ASSERT_TRUE(snapshot && snapshot->value("type", "") == "snapshot") << (snapshot ? jsonCompactText(*snapshot) : "none");
  EXPECT_TRUE(signedIn(signIn(port(0), "other", otherPassword)));
  EXPECT_LT(answered.elapsed(), kSignInAnsweredMs);
  const auto ended = flooding.next();
  ASSERT_TRUE(ended) << "the flooding socket closed without an answer";
  EXPECT_EQ(ended->at("error").value("code", ""), cloud_code::invalidArgument) << jsonCompactText(*ended);
}

TEST_F(CloudServerAbuseTest, ANamesHundredAndFirstFailedSignInInAMinuteIsRefusedByEitherServer) {
  quorvane::testing::addServerMember(conninfo(), "target");
  // The hundred failures alternate between the servers, a few at once.
  constexpr int kParallel = 4;
  std::vector<std::future<std::vector<int>>> failing;
  for (int t = 0; t < kParallel; ++t) {
    failing.push_back(std::async(std::launch::async, [&, t] {
      std::vector<int> statuses;
      for (int i = t; i < 100; i += kParallel) statuses.push_back(signIn(port(i % 2), "target", "wrong").status);
      return statuses;
    }));
  }
  for (auto& statuses : failing) {
    for (const int status : statuses.get()) EXPECT_EQ(status, 400);
  }
  for (int server = 0; server < 2; ++server) {
    const auto refused = signIn(port(server), "target", "wrong");
    EXPECT_EQ(refused.status, 429) << "server " << server << ": " << refused.body;
    EXPECT_TRUE(refused.header("retry-after")) << "server " << server;
  }
  // Another name is not held back.
  EXPECT_EQ(signIn(port(1), "someone", "wrong").status, 400);
}

// Slow bodies: connections that send a sign-in's head and then a byte of its body a second, each closed one
// opened again at once.
TEST_F(CloudServerAbuseTest, FortyAddressesTricklingBodiesLeaveAnotherMembersSignInAnsweredWithinASecond) {
  const auto password = quorvane::testing::addServerMember(conninfo(), "driver");
  constexpr int kAddresses = 40;
  constexpr int kEach = 8;
  static_assert(kAddresses * kEach > kMaxConnections && kEach <= kPerAddress);
  const std::string head =
      "POST /v1/auth:signInWithPassword HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
      "Content-Length: 60000\r\n\r\n";
  quorvane::testing::IdleSocketFlood flood(port(0), kAddresses, kEach, quorvane::testing::FloodTrickle{head});
  if (!flood.bindable()) GTEST_SKIP() << "127.0.0.2 cannot be bound as a source address here";
  ASSERT_TRUE(floodOverfills(flood, kAddresses * kEach));
  // The bodies have come for longer than the server lets a body start slowly (5 s), and far less long than
  // a request may take (30 s): only their rate lets the server close one.
  std::this_thread::sleep_for(std::chrono::seconds(8));
  expectSignInsAnsweredWithinASecond(port(0), "driver", password, 8);
  expectSignInsAnsweredWithinASecond(port(1), "driver", password, 1);
}

TEST_F(CloudServerAbuseTest, CommitBodiesPastTheMembersMemoryBudgetWaitInFilesAndStillLand) {
  QTemporaryDir spool;
  ASSERT_TRUE(spool.isValid());
  CloudServerOptions options;
  options.temporaryFolder = spool.path();
  // Room in memory for one commit of a member, and for one more of another.
  options.serveArguments = {"--max-body-memory-per-member", "40000", "--max-body-memory", "80000"};
  CloudServerProcess budgeted(database_, options);
  ASSERT_TRUE(budgeted.running()) << budgeted.failure();
  const auto budgetedPort = static_cast<std::uint16_t>(budgeted.url().port());
  const auto member = signedIn(signIn(budgetedPort, "member", quorvane::testing::addServerMember(conninfo(), "member")));
  ASSERT_TRUE(member);
  // Five commits of about 30 KB each, all but their last byte sent: one fits the member's budget, the others are
  // read into files as they come.
  constexpr int kCommits = 5;
  std::vector<std::unique_ptr<LoopbackSocket>> commits;
  std::vector<std::string> bodies;
  for (int i = 0; i < kCommits; ++i) {
    bodies.push_back(jsonCompactText(Json{{"writes", Json::array({cloudWriteToWire(CloudWrite::setDocument(
                                                         "users/" + member->uid + "/s/d" + std::to_string(i),
                                                         {{"text", std::string(30'000, static_cast<char>('a' + i))}}))})}}));
    const auto request = quorvane::testing::rawHttpRequest(
        "POST", "/v1/documents:commit",
        {"Host: 127.0.0.1", "Connection: close", "Content-Type: application/json", "Authorization: Bearer " + member->idToken},
        bodies.back());
    commits.push_back(std::make_unique<LoopbackSocket>(budgetedPort));
    ASSERT_EQ(commits.back()->send(std::string_view(request.constData(), static_cast<std::size_t>(request.size()) - 1)),
              static_cast<std::size_t>(request.size()) - 1);
  }
  // A body spooled past the budget is a file of the server's without a name in the folder (open by its reader
  // and its writer alike).
  const auto spooledFiles = [&] {
    const auto open = quorvane::testing::openFilesUnder(spool.path().toStdString(), static_cast<long>(budgeted.pid()));
    return static_cast<int>(std::set<std::string>(open.begin(), open.end()).size());
  };
  QElapsedTimer spooling;
  spooling.start();
  while (spooledFiles() < kCommits - 1 && spooling.elapsed() < kExchangeSeconds * 1000) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(spooledFiles(), kCommits - 1);
  // Each commit lands once its last byte has come, whichever way its body waited.
  for (int i = 0; i < kCommits; ++i) {
    SCOPED_TRACE("commit " + std::to_string(i));
    commits[static_cast<std::size_t>(i)]->send("}");
    commits[static_cast<std::size_t>(i)]->finishSending();
    const auto reply = quorvane::testing::parseRawHttpReply(commits[static_cast<std::size_t>(i)]->readToEnd());
    EXPECT_EQ(reply.status, 200) << reply.body;
  }
  for (int i = 0; i < kCommits; ++i) {
    const auto stored = PostgresCluster::shared().scalar(
        database_, "SELECT count(*) FROM documents WHERE collection = 'users/" + member->uid + "/s' AND id = 'd" + std::to_string(i) + "'");
    EXPECT_EQ(stored, "1") << "commit " << i;
  }
  // A sign-in, whose body is held for its address, is answered as ever.
  EXPECT_EQ(signIn(budgetedPort, "nobody", "wrong").status, 400);
}

// The wire form of a map of `count` distinct keys of three characters after `prefix`, each holding 1: a hundred
// thousand of them take under 800 KB, so that they also fit in a watch frame.
Json wireMapOfShortKeys(std::size_t count, const std::string& prefix = {}) {
  static constexpr std::string_view kDigits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  Json pairs = Json::array();
  for (std::size_t i = 0; i < count; ++i) {
    const std::string key{kDigits[i / (kDigits.size() * kDigits.size()) % kDigits.size()],
                          kDigits[i / kDigits.size() % kDigits.size()], kDigits[i % kDigits.size()]};
    pairs.push_back(prefix + key);
    pairs.push_back(1);
  }
  return pairs;
}

constexpr std::size_t kManyFields = 100'000;

std::string writeBody(const char* kind, const std::string& path, const Json& data) {
  return jsonCompactText(Json{{"writes", Json::array({Json{{"kind", kind}, {"path", path}, {"data", data}}})}});
}

std::string setDocumentBody(const std::string& path, const Json& data) { return writeBody("set", path, data); }

RawHttpReply postText(std::uint16_t port, const std::string& target, const std::string& body, const std::string& token) {
  return exchange(port, quorvane::testing::rawHttpRequest("POST", target,
                                                          {"Host: 127.0.0.1", "Connection: close", "Content-Type: application/json",
                                                           "Authorization: Bearer " + token},
                                                          body));
}

// A commit from an address whose connections are all busy (each in the middle of a body it sends no more of) is
// refused for want of room: its client reads "resource-exhausted" after its whole request, where the server once
// closed the connection at its accept and the client read a reset while sending. The address's busy connections
// and every other address are served as before.
TEST_F(CloudServerAbuseTest, ACommitFromAnAddressWhoseConnectionsAreAllBusyReadsResourceExhausted) {
  const auto password = quorvane::testing::addServerMember(conninfo(), "driver");
  const auto member = signedIn(signIn(port(0), "driver", password));
  ASSERT_TRUE(member);
  const auto head = quorvane::testing::rawHttpRequest("POST", "/v1/auth:signInWithPassword",
                                                      {"Host: 127.0.0.1", "Content-Length: 1000", "Content-Type: application/json"})
                        .toStdString();
  std::vector<std::unique_ptr<LoopbackSocket>> busy;
  for (int i = 0; i < kPerAddress; ++i) {
    busy.push_back(std::make_unique<LoopbackSocket>(port(0), "127.0.0.2", kExchangeSeconds));
    if (!busy.back()->connected()) GTEST_SKIP() << "127.0.0.2 cannot be bound as a source address here";
    busy.back()->send(head + R"({"name": )");
  }
  // Their bodies are all under way before the commit comes (each counted in the server's memory of bodies once
  // its reading began; a sign-in by another address tells that the server has read what came before it).
  EXPECT_EQ(signIn(port(0), "driver", "wrong").status, 400);
  const auto data = setDocumentBody("users/" + member->uid + "/s/held", Json::array({"n", 1}));
  const auto commit = quorvane::testing::rawHttpRequest(
      "POST", "/v1/documents:commit",
      {"Host: 127.0.0.1", "Connection: close", "Content-Type: application/json", "Authorization: Bearer " + member->idToken},
      data);
  // Each is refused; only one that came before a busy connection's head was read would have taken its place.
  std::map<std::string, int> outcomes;
  for (int i = 0; i < 5; ++i) {
    const auto reply = exchange(port(0), commit, "127.0.0.2");
    const auto body = parseJsonText(reply.body);
    const auto* error = body ? jsonMember(*body, "error") : nullptr;
    ++outcomes[std::to_string(reply.status) + " " + (error != nullptr ? error->value("code", "") : reply.body.substr(0, 100))];
  }
  std::string seen;
  for (const auto& [outcome, count] : outcomes) seen += outcome + ": " + std::to_string(count) + "; ";
  EXPECT_GE(outcomes["503 resource-exhausted"], 4) << seen;
  for (const auto& [outcome, count] : outcomes) {
    EXPECT_TRUE(outcome == "503 resource-exhausted" || outcome.starts_with("200 ")) << seen;
  }
  // The same commit from another address lands.
  EXPECT_EQ(postText(port(0), "/v1/documents:commit", data, member->idToken).status, 200);
}

template <typename T>
bool allArrived(const std::vector<std::future<T>>& pending) {
  for (const auto& one : pending) {
    if (one.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return false;
  }
  return true;
}

// `ask` (another member's sign-in, say) again and again, at least once, until every one of `pending` has arrived:
// each must be answered within kSignInAnsweredMs. Stops at the first that is not.
template <typename T>
void expectAnsweredWhilePending(const std::vector<std::future<T>>& pending, const std::function<bool()>& ask) {
  int round = 0;
  do {
    QElapsedTimer answered;
    answered.start();
    const bool ok = ask();
    const auto elapsedMs = answered.elapsed();
    EXPECT_TRUE(ok) << "round " << round;
    EXPECT_LT(elapsedMs, kSignInAnsweredMs) << "round " << round;
    if (!ok || elapsedMs >= kSignInAnsweredMs) return;
    ++round;
  } while (!allArrived(pending));
}

// Documents of a hundred thousand fields once cost the square of their fields to read from a body (before the
// members' rule, so even a refused write) and from the database, inside a held connection. The sign-ins are each
// to be answered within kSignInAnsweredMs, as while the bodies above are: a second is the goal, the bound is
// load-proof on two cores.
TEST_F(CloudServerAbuseTest, DocumentsOfAHundredThousandFieldsAreStoredAndReadWhileAnotherMembersSignInIsAnswered) {
  const auto flooder = signedIn(signIn(port(0), "flooder", quorvane::testing::addServerMember(conninfo(), "flooder")));
  const auto password = quorvane::testing::addServerMember(conninfo(), "other");
  const auto other = signedIn(signIn(port(0), "other", password));
  ASSERT_TRUE(flooder && other);
  const auto fields = wireMapOfShortKeys(kManyFields);
  const std::string collection = "users/" + flooder->uid + "/s";
  // As many at once as the server has workers: each request holds one to its end.
  constexpr int kWorkers = 8;
  const auto whileSigningIn = [&](const char* what, int count, const std::function<RawHttpReply(int)>& request) {
    SCOPED_TRACE(what);
    std::vector<std::future<RawHttpReply>> replies;
    for (int i = 0; i < count; ++i) replies.push_back(std::async(std::launch::async, [&, i] { return request(i); }));
    expectAnsweredWhilePending(replies, [&] { return signedIn(signIn(port(0), "other", password)).has_value(); });
    std::vector<RawHttpReply> answers;
    for (auto& reply : replies) answers.push_back(reply.get());
    return answers;
  };

  // Into the other member's documents: each body is read whole before the members' rule refuses it.
  std::vector<std::string> bodies;
  for (int i = 0; i < kWorkers; ++i) bodies.push_back(setDocumentBody("users/" + other->uid + "/s/d" + std::to_string(i), fields));
  for (const auto& reply : whileSigningIn("refused commits", kWorkers, [&](int i) {
         return postText(port(0), "/v1/documents:commit", bodies[static_cast<std::size_t>(i)], flooder->idToken);
       })) {
    EXPECT_EQ(reply.status, 403) << reply.body.substr(0, 500);
  }
  // Into the member's own, as many at once as the server has workers.
  constexpr int kStored = kWorkers;
  bodies.clear();
  for (int i = 0; i < kStored; ++i) bodies.push_back(setDocumentBody(collection + "/d" + std::to_string(i), fields));
  for (const auto& reply : whileSigningIn("commits", kStored, [&](int i) {
         return postText(port(0), "/v1/documents:commit", bodies[static_cast<std::size_t>(i)], flooder->idToken);
       })) {
    EXPECT_EQ(reply.status, 200) << reply.body.substr(0, 500);
  }
  for (const auto& reply : whileSigningIn("reads", kWorkers, [&](int i) {
         return post(port(0), "/v1/documents:get", Json{{"path", collection + "/d" + std::to_string(i % kStored)}},
                     flooder->idToken);
       })) {
    ASSERT_EQ(reply.status, 200) << reply.body.substr(0, 500);
    const auto answer = parseJsonText(reply.body);
    ASSERT_TRUE(answer && answer->contains("document")) << reply.body.substr(0, 500);
    const auto& data = answer->at("document").at("data");
    // Compared whole, but only its size is printed: the map is 800 KB of text.
    EXPECT_TRUE(data == fields) << "read back " << data.size() / 2 << " fields";
  }

  // One key past the bound: refused as a bad request before the database holds anything of it.
  const auto tooMany = wireMapOfShortKeys(kCloudWireMaxMapKeys + 1);
  const auto refused = postText(port(0), "/v1/documents:commit", setDocumentBody(collection + "/over", tooMany), flooder->idToken);
  EXPECT_EQ(refused.status, 400) << refused.body.substr(0, 500);
  const auto refusal = parseJsonText(refused.body);
  ASSERT_TRUE(refusal && jsonMember(*refusal, "error")) << refused.body.substr(0, 500);
  EXPECT_EQ((*refusal)["error"].value("code", ""), cloud_code::invalidArgument);
  EXPECT_EQ(PostgresCluster::shared().scalar(database_, "SELECT count(*) FROM documents WHERE collection = '" + collection + "'"),
            std::to_string(kStored));
}

// The server reads every watch frame on the one thread that serves all its watches: filters of a hundred thousand
// keys must not hold the others. Each of the other member's watches and sign-ins is to be answered within
// kSignInAnsweredMs, as above.
TEST_F(CloudServerAbuseTest, WatchFiltersOfAHundredThousandKeysLeaveOtherWatchesAndSignInsAnswered) {
  const auto flooder = signedIn(signIn(port(0), "flooder", quorvane::testing::addServerMember(conninfo(), "flooder")));
  const auto otherPassword = quorvane::testing::addServerMember(conninfo(), "other");
  const auto other = signedIn(signIn(port(0), "other", otherPassword));
  ASSERT_TRUE(flooder && other);
  const auto keys = wireMapOfShortKeys(kManyFields);
  const std::string collection = "users/" + flooder->uid + "/s";
  // A document the filter matches, so that its answers show the whole map was compared.
  const auto committed = postText(port(0), "/v1/documents:commit",
                                  setDocumentBody(collection + "/match", Json::array({"m", Json{{"m", keys}}})),
                                  flooder->idToken);
  ASSERT_EQ(committed.status, 200) << committed.body.substr(0, 500);
  const Json query{{"collection", collection},
                   {"filters", Json::array({Json{{"field", "m"}, {"op", "=="}, {"value", Json{{"m", keys}}}}})}};
  const auto frame = jsonCompactText(Json{{"type", "watch"}, {"id", 1}, {"query", query}});
  ASSERT_LT(frame.size(), cloud_server::PgCloudWatches::kMaxFrameBytes);
  constexpr int kSockets = 4;
  std::vector<std::unique_ptr<RawWatchSocket>> flooding;
  std::vector<std::future<std::optional<Json>>> answers;
  for (int i = 0; i < kSockets; ++i) {
    flooding.push_back(std::make_unique<RawWatchSocket>(servers_[0]->url(), flooder->idToken));
    answers.push_back(std::async(std::launch::async, [socket = flooding.back().get(), &frame] {
      socket->send(frame);
      return socket->next();
    }));
  }
  // Meanwhile the other member's watches on the same server are answered, and so are its sign-ins.
  const std::string path = "users/" + other->uid + "/s/a";
  expectAnsweredWhilePending(answers, [&] {
    RawWatchSocket watch(servers_[0]->url(), other->idToken);
    watch.send(jsonCompactText(Json{{"type", "watch"}, {"id", 1}, {"document", path}}));
    const auto snapshot = watch.next();
    return snapshot && snapshot->value("type", "") == "snapshot" && signedIn(signIn(port(0), "other", otherPassword));
  });
  for (auto& answer : answers) {
    const auto first = answer.get();
    ASSERT_TRUE(first && first->value("type", "") == "snapshot") << (first ? jsonCompactText(*first).substr(0, 500) : "none");
    ASSERT_TRUE(first->contains("documents"));
    ASSERT_EQ(first->at("documents").size(), 1u);
    EXPECT_EQ(first->at("documents")[0].value("id", ""), "match");
  }
}

constexpr std::int64_t kMiB = 1'048'576;

std::string watchDocumentFrame(std::int64_t id, const std::string& path) {
  return jsonCompactText(Json{{"type", "watch"}, {"id", id}, {"document", path}});
}

CloudServerOptions optionsWith(const QStringList& serveArguments, const QTemporaryDir& counts, const QStringList& environment = {},
                               std::uint64_t addressSpaceLimit = 0) {
  CloudServerOptions options;
  options.addressSpaceLimit = addressSpaceLimit;
  options.serveArguments = serveArguments;
  options.environment = QStringList{watchCountsVariable(counts, 0)} + environment;
  options.testHooks = true;
  return options;
}

// A server of its own over the test's database, started with `serveArguments` (and `environment`), and two new
// members signed in to it (their names after `prefix`): one that holds too much, and another. Once the test's sockets
// have closed, its counts of what watches hold are back to nothing. Started under `addressSpaceLimit` when one is
// given.
struct BudgetedServer {
  BudgetedServer(const std::string& database, const std::string& conninfo, const QStringList& serveArguments,
                 const std::string& prefix = "", const QStringList& environment = {}, std::uint64_t addressSpaceLimit = 0)
      : process(database, optionsWith(serveArguments, countsFolder, environment, addressSpaceLimit)) {
    if (!process.running()) return;
    const auto port = static_cast<std::uint16_t>(process.url().port());
    for (auto [member, name] : {std::pair{&flooder, prefix + "flooder"}, std::pair{&other, prefix + "other"}}) {
      *member = signedIn(signIn(port, name, quorvane::testing::addServerMember(conninfo, name)));
    }
  }
  ~BudgetedServer() {
    if (process.running()) expectWatchCountsBackToZero(countsFile());
  }
  BudgetedServer(const BudgetedServer&) = delete;
  BudgetedServer& operator=(const BudgetedServer&) = delete;
  bool ready() const { return process.running() && flooder && other; }
  QString countsFile() const { return countsFolder.filePath(QStringLiteral("watch-counts-0.json")); }
  WatchCounts counts() const { return readWatchCounts(countsFile()); }
  std::uint16_t port() const { return static_cast<std::uint16_t>(process.url().port()); }
  // What the process has held resident at most, past `before`.
  std::int64_t peakPast(std::int64_t before) const { return statusBytes(process.pid(), "VmHWM:") - before; }
  // From now on the most held resident counts from what is resident now (work before, such as commits, forgotten).
  void resetPeak() const { std::ofstream("/proc/" + std::to_string(process.pid()) + "/clear_refs") << "5"; }
  std::int64_t resident() const { return residentBytes(process.pid()); }
  // The memory figures below hold for the server's own allocator, not for a sanitised build's.
  static constexpr bool kMemoryFiguresHold = !quorvane::testing::kUnderAddressSanitizer;

  // Whether the other member's document watch gets its first snapshot.
  bool otherAnswered() const {
    RawWatchSocket watch(process.url(), other->idToken);
    watch.send(watchDocumentFrame(1, "users/" + other->uid + "/s/a"));
    const auto first = watch.next();
    return first && first->value("type", "") == "snapshot";
  }

  QTemporaryDir countsFolder;
  CloudServerProcess process;
  std::optional<SignedIn> flooder;
  std::optional<SignedIn> other;
};

// Query and document watches over documents of many fields once held every document they show decoded, each
// watch its own copies and its last snapshot's besides, with no bound in bytes: a few watches took gigabytes, and
// closing their socket gave nothing back. What a member's watches hold is budgeted (decoded, as it lies in
// memory); a watch past it is refused while the socket and every other member carry on.
TEST_F(CloudServerAbuseTest, WatchesOverWideDocumentsPastTheMembersMemoryBudgetAreRefusedWithinIt) {
  // Four documents of 25,000 fields, each about 3.6 MB decoded: a query watch of them all holds about 14 MB.
  constexpr int kDocuments = 4;
  constexpr std::size_t kFields = 25'000;
  constexpr std::int64_t kBudget = 24 * kMiB;
  const auto fields = wireMapOfShortKeys(kFields);
  struct Case {
    const char* label;
    int watches;
    // The watch frame of each id, over the flooder's collection.
    std::function<std::string(int id, const std::string& collection)> frame;
  };
  const Case cases[] = {
      {"query watches of the whole collection", 12,
       [](int id, const std::string& collection) {
         return jsonCompactText(Json{{"type", "watch"}, {"id", id}, {"query", Json{{"collection", collection}}}});
       }},
      {"document watches", 24,
       [](int id, const std::string& collection) { return watchDocumentFrame(id, collection + "/d" + std::to_string(id % kDocuments)); }},
  };
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    BudgetedServer server(database_, conninfo(), {"--max-watch-memory-per-member", QString::number(kBudget)},
                          "case" + std::to_string(index++) + "-");
    ASSERT_TRUE(server.ready()) << server.process.failure();
    const std::string collection = "users/" + server.flooder->uid + "/s";
    for (int i = 0; i < kDocuments; ++i) {
      const auto committed = postText(server.port(), "/v1/documents:commit",
                                      setDocumentBody(collection + "/d" + std::to_string(i), fields), server.flooder->idToken);
      ASSERT_EQ(committed.status, 200) << committed.body.substr(0, 500);
    }
    const auto before = server.resident();
    {
      RawWatchSocket socket(server.process.url(), server.flooder->idToken);
      for (int id = 0; id < c.watches; ++id) socket.send(c.frame(id, collection));
      int opened = 0;
      int refused = 0;
      for (int n = 0; n < c.watches; ++n) {
        const auto frame = socket.next();
        ASSERT_TRUE(frame) << "the socket ended after " << n << " answers";
        if (frame->value("type", "") == "snapshot") {
          ++opened;
        } else {
          ASSERT_TRUE(frame->contains("id")) << "the socket ended: " << jsonCompactText(*frame);
          EXPECT_EQ(frame->at("error").value("code", ""), "resource-exhausted") << jsonCompactText(*frame);
          ++refused;
        }
      }
      EXPECT_GE(opened, 1);
      EXPECT_GE(refused, 1);
      // The socket carries on: a watch sent after the refusals is answered.
      socket.send(watchDocumentFrame(1000, "users/" + server.flooder->uid + "/t/small"));
      const auto small = socket.next();
      ASSERT_TRUE(small) << "the socket ended";
      EXPECT_EQ(small->value("id", 0), 1000) << jsonCompactText(*small);
      EXPECT_TRUE(server.otherAnswered());
      // What the server took: the budget, reads under way up to it and the frames they made, never a copy per watch.
      if (BudgetedServer::kMemoryFiguresHold) {
        EXPECT_LT(server.peakPast(before), 4 * kBudget) << "resident before: " << before;
      }
    }
    // The socket closed: what its watches held goes back to the system.
    if (!BudgetedServer::kMemoryFiguresHold) continue;
    QElapsedTimer released;
    released.start();
    while (server.resident() - before > kBudget / 2 && released.elapsed() < kExchangeSeconds * 1000) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_LT(server.resident() - before, kBudget / 2) << "resident before: " << before;
  }
}

// The server's own budget bounds what all members' watches hold together, and once was theirs first come, first
// served: a member whose watches filled it locked every other member out, even of a watch of one small document,
// and a member reconnecting lost its watches. Its last part is kept for members holding little: while one member's
// watches hold all they may, another member's small watches are answered, its wide one is refused, and opens once
// they are gone.
TEST_F(CloudServerAbuseTest, WatchesPastTheServersMemoryBudgetAreRefusedForEveryMemberUntilItIsFreed) {
  constexpr std::int64_t kBudget = 24 * kMiB;
  BudgetedServer server(database_, conninfo(), {"--max-watch-memory", QString::number(kBudget)});
  ASSERT_TRUE(server.ready()) << server.process.failure();
  // Of each member, documents from about 3.6 MB decoded down to one of a single field, the same for both.
  const std::vector<std::pair<const char*, std::size_t>> sizes{{"wide", 25'000}, {"mid", 1'000}, {"small", 40}, {"one", 1}};
  // A third member fills what the first leaves.
  const auto filler = signedIn(signIn(server.port(), "filler", quorvane::testing::addServerMember(conninfo(), "filler")));
  ASSERT_TRUE(filler);
  for (const SignedIn* member : std::vector<const SignedIn*>{&*server.flooder, &*filler, &*server.other}) {
    for (const auto& [name, fields] : sizes) {
      const auto committed = postText(server.port(), "/v1/documents:commit",
                                      setDocumentBody("users/" + member->uid + "/s/" + name, wireMapOfShortKeys(fields)),
                                      member->idToken);
      ASSERT_EQ(committed.status, 200) << committed.body.substr(0, 500);
    }
  }
  const auto otherWatch = [&](const std::string& name) {
    RawWatchSocket watch(server.process.url(), server.other->idToken);
    watch.send(watchDocumentFrame(1, "users/" + server.other->uid + "/s/" + name));
    const auto first = watch.next();
    return first ? first->contains("error") ? first->at("error").value("code", "") : first->value("type", "") : "none";
  };
  {
    // Watches of each size in turn, one at a time, each size until one is refused: what the member's watches may
    // hold is filled to within one watch of its smallest document. The first member, then the third.
    const auto fill = [&](const SignedIn& member, RawWatchSocket& socket) {
      std::int64_t id = 0;
      for (const auto& [name, fields] : sizes) {
        SCOPED_TRACE(name);
        for (int opened = 0;; ++opened) {
          ASSERT_LT(opened, 100) << "the budget took more watches than it holds";
          socket.send(watchDocumentFrame(++id, "users/" + member.uid + "/s/" + name));
          const auto frame = socket.next();
          ASSERT_TRUE(frame) << "the socket ended";
          if (frame->value("type", "") == "snapshot") continue;
          ASSERT_TRUE(frame->contains("id")) << "the socket ended: " << jsonCompactText(*frame);
          EXPECT_EQ(frame->at("error").value("code", ""), "resource-exhausted") << jsonCompactText(*frame);
          break;
        }
      }
    };
    RawWatchSocket socket(server.process.url(), server.flooder->idToken);
    fill(*server.flooder, socket);
    RawWatchSocket filling(server.process.url(), filler->idToken);
    fill(*filler, filling);
    // The third, though the first left the server full to its kept part, holds small watches of its own.
    const auto counts = awaitWatchCounts(server.countsFile(), [&](const WatchCounts& counts) { return counts.of(filler->uid) > 0; });
    EXPECT_GT(counts.of(filler->uid), 0) << counts.text();
    EXPECT_LE(counts.server, kBudget) << counts.text();
    // The other member, holding nothing, is answered for its one-field document and a missing one, while its
    // wide document waits for room.
    EXPECT_EQ(otherWatch("one"), "snapshot");
    EXPECT_EQ(otherWatch("missing"), "snapshot");
    EXPECT_EQ(otherWatch("wide"), "resource-exhausted");
  }
  // The socket closed: its watches' share goes back to the budget.
  QElapsedTimer waiting;
  waiting.start();
  std::string answer;
  while ((answer = otherWatch("wide")) != "snapshot" && waiting.elapsed() < kExchangeSeconds * 1000) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(answer, "snapshot");
}

// Many watches of one wide document once each held their own copies of it, and a commit to it made one more for
// each: watches that show the same state of a document now hold one copy of it between them.
TEST_F(CloudServerAbuseTest, ManyWatchesOfOneWideDocumentHoldItOnceThroughACommit) {
  BudgetedServer server(database_, conninfo(), {});
  ASSERT_TRUE(server.ready()) << server.process.failure();
  const std::string path = "users/" + server.flooder->uid + "/s/wide";
  const auto commitWide = [&](std::size_t fields) {
    const auto committed = postText(server.port(), "/v1/documents:commit", setDocumentBody(path, wireMapOfShortKeys(fields)),
                                    server.flooder->idToken);
    ASSERT_EQ(committed.status, 200) << committed.body.substr(0, 500);
  };
  // About 3.6 MB decoded: thirty watches' copies, and as many again after the commit, would take over 200 MB.
  // Held once, the peak is the document, the snapshots waiting for this client to read them and what the workers
  // keep of their parses (about 8 MB each): how many snapshots wait and how many workers share the work follow
  // the machine's load, so the bound leaves room for all of them.
  constexpr int kWatches = 30;
  commitWide(25'000);
  const auto before = server.resident();
  RawWatchSocket socket(server.process.url(), server.flooder->idToken);
  for (int id = 0; id < kWatches; ++id) socket.send(watchDocumentFrame(id, path));
  for (int n = 0; n < kWatches; ++n) {
    const auto frame = socket.next();
    ASSERT_TRUE(frame && frame->value("type", "") == "snapshot") << (frame ? jsonCompactText(*frame).substr(0, 300) : "none");
  }
  commitWide(25'001);
  for (int n = 0; n < kWatches; ++n) {
    const auto frame = socket.next();
    ASSERT_TRUE(frame && frame->value("type", "") == "snapshot") << (frame ? jsonCompactText(*frame).substr(0, 300) : "none");
  }
  EXPECT_TRUE(server.otherAnswered());
  if (BudgetedServer::kMemoryFiguresHold) {
    EXPECT_LT(server.peakPast(before), 128 * kMiB) << "resident before: " << before;
  }
}

// A member's frames were read as fast as they came and queued whole until workers took them, two at a time: 400
// frames of 0.9 MB took half a gigabyte. A socket's frames not yet worked on are bounded in bytes: past them it is
// read no further (the client waits in its own buffers), and another member is answered meanwhile.
TEST_F(CloudServerAbuseTest, AFloodOfLargeWatchFramesIsReadNoFasterThanItIsWorkedOn) {
  BudgetedServer server(database_, conninfo(), {"--max-watch-frames-waiting-per-socket", QString::number(2 * kMiB)});
  ASSERT_TRUE(server.ready()) << server.process.failure();
  const auto before = server.resident();
  // Each an unwatch of a watch that is not there, answered by nothing, padded with 450,000 numbers that take a
  // worker far longer to parse than the socket takes to read; then a watch, answered once every frame before it
  // has been worked on.
  constexpr int kFrames = 300;
  const auto padding = jsonCompactText(Json(std::vector<int>(450'000, 0)));
  auto flood = std::async(std::launch::async, [&] {
    RawWatchSocket socket(server.process.url(), server.flooder->idToken);
    for (int i = 0; i < kFrames; ++i) socket.send(R"({"type":"unwatch","id":)" + std::to_string(i) + R"(,"pad":)" + padding + "}");
    socket.send(watchDocumentFrame(kFrames, "users/" + server.flooder->uid + "/s/last"));
    return socket.next();
  });
  EXPECT_TRUE(server.otherAnswered());
  const auto last = flood.get();
  ASSERT_TRUE(last && last->value("type", "") == "snapshot") << (last ? jsonCompactText(*last) : "none");
  EXPECT_EQ(last->value("id", 0), kFrames);
  // The frames read and not yet worked on, the parses under way and what the workers kept of them: far below the
  // 270 MB the flood sends (the workers keep what they parsed in arenas of their own, about 8 MB each).
  if (BudgetedServer::kMemoryFiguresHold) {
    EXPECT_LT(server.peakPast(before), 128 * kMiB) << "resident before: " << before;
  }
}

// A client that asks for snapshots and never reads them once had them all queued in memory. A socket's outbox is
// bounded: past it the socket is closed (code 1008 once it reads again, dropped when it never does).
TEST_F(CloudServerAbuseTest, AWatchSocketThatDoesNotReadItsSnapshotsIsClosed) {
  BudgetedServer server(database_, conninfo(), {"--max-watch-outbox", QString::number(4 * kMiB)});
  ASSERT_TRUE(server.ready()) << server.process.failure();
  const std::string path = "users/" + server.flooder->uid + "/s/large";
  // A document of 0.9 MB of text, each of its snapshots as large.
  const auto committed = postText(server.port(), "/v1/documents:commit",
                                  setDocumentBody(path, Json::array({"text", std::string(900'000, 'y')})), server.flooder->idToken);
  ASSERT_EQ(committed.status, 200) << committed.body.substr(0, 500);
  const auto before = server.resident();
  constexpr int kWatches = 200;
  RawWatchSocket socket(server.process.url(), server.flooder->idToken);
  for (int id = 0; id < kWatches; ++id) socket.send(watchDocumentFrame(id, path));
  // The server counts the socket, then forgets it once it has closed it, without the client reading a byte.
  const auto sockets = [&] {
    return PostgresCluster::shared().scalar(
        database_, "SELECT coalesce(sum(sockets), 0) FROM watch_usage WHERE uid = '" + server.flooder->uid + "'");
  };
  const auto awaitSockets = [&](const std::string& count) {
    QElapsedTimer waiting;
    waiting.start();
    while (sockets() != count && waiting.elapsed() < kExchangeSeconds * 1000) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return sockets() == count;
  };
  ASSERT_TRUE(awaitSockets("1"));
  EXPECT_TRUE(awaitSockets("0"));
  // What reached the client's buffers before is all it gets.
  int snapshots = 0;
  while (const auto frame = socket.next()) snapshots += frame->value("type", "") == "snapshot" ? 1 : 0;
  EXPECT_LT(snapshots, kWatches);
  if (BudgetedServer::kMemoryFiguresHold) {
    EXPECT_LT(server.peakPast(before), 64 * kMiB) << "resident before: " << before;
  }
  EXPECT_TRUE(server.otherAnswered());
}

// Writes each within the key bound can grow a document past it: a member sets 200,000 fields, then merges or
// updates 200,000 more. Stored, such a document could be read back by no one, and its entry in the change log once
// ended every watch of every member. The write that would leave a map past the bound, at whichever level, is
// refused as a bad request and stores nothing; the document stays as it was, and another member's watch on the
// other server goes on.
TEST_F(CloudServerAbuseTest, AMergeOrUpdateGrowingAMapPastTheKeyBoundIsRefusedAndAnotherMembersWatchGoesOn) {
  const auto flooder = signedIn(signIn(port(0), "flooder", quorvane::testing::addServerMember(conninfo(), "flooder")));
  const auto other = signedIn(signIn(port(1), "other", quorvane::testing::addServerMember(conninfo(), "other")));
  ASSERT_TRUE(flooder && other);
  const std::string watched = "users/" + other->uid + "/s/a";
  RawWatchSocket watch(servers_[1]->url(), other->idToken);
  watch.send(jsonCompactText(Json{{"type", "watch"}, {"id", 1}, {"document", watched}}));
  const auto first = watch.next();
  ASSERT_TRUE(first && first->value("type", "") == "snapshot") << (first ? jsonCompactText(*first) : "none");

  constexpr std::size_t kHalf = 200'000;
  const auto stored = wireMapOfShortKeys(kHalf);
  const auto more = wireMapOfShortKeys(kHalf, "x");
  // The update's fields named under the nested map "m".
  Json dottedMore = Json::array();
  for (std::size_t i = 0; i < more.size(); i += 2) {
    dottedMore.push_back("m." + more[i].get<std::string>());
    dottedMore.push_back(1);
  }
  const auto nested = [](const Json& map) { return Json::array({"m", Json{{"m", map}}}); };
  struct Case {
    const char* label;
    Json set;
    const char* kind;
    Json grows;
  };
  const std::vector<Case> cases{
      {"a merge of the document", stored, "merge", more},
      {"a merge of a nested map", nested(stored), "merge", nested(more)},
      {"an update of the document's fields", stored, "update", more},
      {"an update of a nested map's fields", nested(stored), "update", dottedMore},
  };
  std::int64_t round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string path = "users/" + flooder->uid + "/s/d" + std::to_string(round);
    const auto set = postText(port(0), "/v1/documents:commit", writeBody("set", path, c.set), flooder->idToken);
    ASSERT_EQ(set.status, 200) << set.body.substr(0, 500);
    const auto grown = postText(port(0), "/v1/documents:commit", writeBody(c.kind, path, c.grows), flooder->idToken);
    EXPECT_EQ(grown.status, 400) << grown.body.substr(0, 500);
    const auto refusal = parseJsonText(grown.body);
    ASSERT_TRUE(refusal && jsonMember(*refusal, "error")) << grown.body.substr(0, 500);
    EXPECT_EQ((*refusal)["error"].value("code", ""), cloud_code::invalidArgument);
    // Nothing of the refused write is stored: the document reads back as it was set.
    const auto read = post(port(1), "/v1/documents:get", Json{{"path", path}}, flooder->idToken);
    ASSERT_EQ(read.status, 200) << read.body.substr(0, 500);
    const auto answer = parseJsonText(read.body);
    ASSERT_TRUE(answer && answer->contains("document")) << read.body.substr(0, 500);
    EXPECT_TRUE(answer->at("document").at("data") == c.set) << "read back another document";

    // The other member's next commit reaches its watch.
    ++round;
    const auto committed = post(port(0), "/v1/documents:commit",
                                Json{{"writes", Json::array({cloudWriteToWire(CloudWrite::setDocument(watched, {{"n", round}}))})}},
                                other->idToken);
    ASSERT_EQ(committed.status, 200) << committed.body;
    const auto shown = watch.next();
    ASSERT_TRUE(shown && shown->value("type", "") == "snapshot") << (shown ? jsonCompactText(*shown).substr(0, 500) : "none");
    const auto snapshot = documentSnapshotFromWire(shown->at("document"), "test");
    ASSERT_TRUE(snapshot.exists);
    EXPECT_EQ(*snapshot.data.find("n")->asInt(), round);
  }
}


Json removeWire(const std::string& path) { return cloudWriteToWire(CloudWrite::removeDocument(path)); }
Json setWire(const std::string& path, const Json& data) { return Json{{"kind", "set"}, {"path", path}, {"data", data}}; }

RawHttpReply commitWrites(std::uint16_t port, const Json& writes, const std::string& token) {
  return postText(port, "/v1/documents:commit", jsonCompactText(Json{{"writes", writes}}), token);
}

std::string queryFrame(std::int64_t id, const Json& query) { return jsonCompactText(Json{{"type", "watch"}, {"id", id}, {"query", query}}); }

// The code of a watch's refusal, or "snapshot".
std::string answerOf(const std::optional<Json>& frame) {
  if (!frame) return "none";
  if (frame->value("type", "") == "snapshot") return "snapshot";
  return frame->contains("id") ? frame->at("error").value("code", "") : "socket ended: " + jsonCompactText(*frame);
}

// A limited query's watch holds matches past its page. When a commit deleted every one of them, its read again held
// nothing, and the count kept what the first read had held until the server restarted: the member, or under the
// server's budget every member, was refused the same watch from then on.
TEST_F(CloudServerAbuseTest, AWatchWhosePageIsDeletedGivesBackWhatItHeldAndTheSameWatchOpensAgain) {
  // Seventeen documents of 2,000 fields, each about 0.3 MB decoded, held by a limit-1 watch: its page, and as many
  // after it as their share of the budget takes (two or three here).
  constexpr int kDocuments = 17;
  const auto fields = wireMapOfShortKeys(2'000);
  struct Case {
    const char* label;
    QStringList budget;
  };
  const Case cases[] = {
      {"the member's budget", {"--max-watch-memory-per-member", QString::number(8 * kMiB)}},
      {"the server's budget", {"--max-watch-memory", QString::number(6 * kMiB)}},
  };
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    BudgetedServer server(database_, conninfo(), c.budget, "case" + std::to_string(index++) + "-");
    ASSERT_TRUE(server.ready()) << server.process.failure();
    const auto fill = [&](const SignedIn& member) {
      Json writes = Json::array();
      for (int i = 0; i < kDocuments; ++i) writes.push_back(setWire("users/" + member.uid + "/s/d" + std::to_string(i), fields));
      const auto committed = commitWrites(server.port(), writes, member.idToken);
      ASSERT_EQ(committed.status, 200) << committed.body.substr(0, 500);
    };
    fill(*server.flooder);
    fill(*server.other);
    const auto pageOf = [](const SignedIn& member) {
      return Json{{"collection", "users/" + member.uid + "/s"}, {"limit", 1}};
    };
    RawWatchSocket socket(server.process.url(), server.flooder->idToken);
    socket.send(queryFrame(1, pageOf(*server.flooder)));
    ASSERT_EQ(answerOf(socket.next()), "snapshot");
    const auto held = awaitWatchCounts(server.countsFile(), [&](const WatchCounts& counts) { return counts.server > 0; });
    EXPECT_GT(held.of(server.flooder->uid), kMiB / 2) << held.text();
    // One commit deletes every document it holds: its page is read again and shows nothing.
    Json removals = Json::array();
    for (int i = 0; i < kDocuments; ++i) removals.push_back(removeWire("users/" + server.flooder->uid + "/s/d" + std::to_string(i)));
    ASSERT_EQ(commitWrites(server.port(), removals, server.flooder->idToken).status, 200);
    const auto emptied = socket.next();
    ASSERT_EQ(answerOf(emptied), "snapshot");
    EXPECT_TRUE(emptied->at("documents").empty()) << jsonCompactText(*emptied).substr(0, 300);
    socket.send(R"({"type":"unwatch","id":1})");
    const auto released = awaitWatchCounts(server.countsFile(), [](const WatchCounts& counts) { return counts.zero(); });
    EXPECT_TRUE(released.zero()) << released.text();
    // The member's documents are back: the same watch opens on that socket and on a new one, and so does the
    // other member's.
    fill(*server.flooder);
    socket.send(queryFrame(2, pageOf(*server.flooder)));
    EXPECT_EQ(answerOf(socket.next()), "snapshot") << "on the same socket";
    socket.send(R"({"type":"unwatch","id":2})");
    {
      RawWatchSocket again(server.process.url(), server.flooder->idToken);
      again.send(queryFrame(1, pageOf(*server.flooder)));
      EXPECT_EQ(answerOf(again.next()), "snapshot") << "on a new socket";
    }
    RawWatchSocket other(server.process.url(), server.other->idToken);
    other.send(queryFrame(1, pageOf(*server.other)));
    EXPECT_EQ(answerOf(other.next()), "snapshot") << "the other member's";
  }
}

// A limited query's read again held what it read uncounted: a watch of small documents, then one commit replacing
// them with wide ones, held many times the member's budget while a second watch was still admitted. Read again, a
// watch is held to what its member may hold as a first read is.
TEST_F(CloudServerAbuseTest, AWatchReadAgainOverWideDocumentsIsHeldToTheMembersBudget) {
  constexpr std::int64_t kBudget = 8 * kMiB;
  constexpr int kDocuments = 19;
  BudgetedServer server(database_, conninfo(), {"--max-watch-memory-per-member", QString::number(kBudget)});
  ASSERT_TRUE(server.ready()) << server.process.failure();
  const std::string collection = "users/" + server.flooder->uid + "/s";
  Json small = Json::array();
  for (int i = 0; i < kDocuments; ++i) small.push_back(setWire(collection + "/a" + std::to_string(i), Json::array({"n", i})));
  ASSERT_EQ(commitWrites(server.port(), small, server.flooder->idToken).status, 200);
  RawWatchSocket socket(server.process.url(), server.flooder->idToken);
  socket.send(queryFrame(1, Json{{"collection", collection}, {"limit", 3}}));
  ASSERT_EQ(answerOf(socket.next()), "snapshot");
  // One commit deletes them all and sets as many documents of 10,000 fields (about 1.4 MB decoded each).
  const auto wide = wireMapOfShortKeys(10'000);
  Json replaced = Json::array();
  for (int i = 0; i < kDocuments; ++i) {
    replaced.push_back(removeWire(collection + "/a" + std::to_string(i)));
    replaced.push_back(setWire(collection + "/b" + std::to_string(i), wide));
  }
  ASSERT_EQ(commitWrites(server.port(), replaced, server.flooder->idToken).status, 200);
  const auto page = socket.next();
  ASSERT_EQ(answerOf(page), "snapshot");
  ASSERT_EQ(page->at("documents").size(), 3u);
  EXPECT_EQ(page->at("documents")[0].value("id", ""), "b0");
  // Its page is counted, and no more than the budget.
  const auto counts = awaitWatchCounts(server.countsFile(), [&](const WatchCounts& counts) {
    return counts.of(server.flooder->uid) > 3 * kMiB;
  });
  EXPECT_GT(counts.of(server.flooder->uid), 3 * kMiB) << counts.text();
  EXPECT_LE(counts.of(server.flooder->uid), kBudget) << counts.text();
  // So a second watch of wide documents finds no room.
  socket.send(queryFrame(2, Json{{"collection", collection}, {"limit", 4}}));
  EXPECT_EQ(answerOf(socket.next()), "resource-exhausted");
  // The watch follows its page still: a commit to its first document shows.
  ASSERT_EQ(commitWrites(server.port(), Json::array({setWire(collection + "/b0", Json::array({"n", 1}))}), server.flooder->idToken).status,
            200);
  const auto next = socket.next();
  ASSERT_EQ(answerOf(next), "snapshot");
  EXPECT_EQ(next->at("documents").size(), 3u);
}

// Open watches grew without bound: watches of missing documents were admitted small, and writes of 100,000 fields
// to each took the server past ten times its budget. A watch whose commits would take its member's or the
// server's count past its budget ends "resource-exhausted", and the socket goes on.
TEST_F(CloudServerAbuseTest, AWatchedDocumentGrowingPastTheBudgetEndsThatWatchAndTheSocketGoesOn) {
  constexpr int kWatches = 20;
  constexpr std::int64_t kBudget = 8 * kMiB;
  const auto fields = wireMapOfShortKeys(kManyFields);  // about 14 MB decoded
  struct Case {
    const char* label;
    QStringList budget;
  };
  const Case cases[] = {
      {"the member's budget", {"--max-watch-memory-per-member", QString::number(kBudget)}},
      {"the server's budget", {"--max-watch-memory", QString::number(kBudget)}},
  };
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    BudgetedServer server(database_, conninfo(), c.budget, "case" + std::to_string(index++) + "-");
    ASSERT_TRUE(server.ready()) << server.process.failure();
    const std::string collection = "users/" + server.flooder->uid + "/s";
    RawWatchSocket socket(server.process.url(), server.flooder->idToken);
    for (int id = 0; id < kWatches; ++id) socket.send(watchDocumentFrame(id, collection + "/d" + std::to_string(id)));
    for (int n = 0; n < kWatches; ++n) ASSERT_EQ(answerOf(socket.next()), "snapshot");
    const auto before = server.resident();
    for (int id = 0; id < kWatches; ++id) {
      const auto committed = postText(server.port(), "/v1/documents:commit",
                                      setDocumentBody(collection + "/d" + std::to_string(id), fields), server.flooder->idToken);
      ASSERT_EQ(committed.status, 200) << committed.body.substr(0, 500);
      const auto frame = socket.next();
      ASSERT_TRUE(frame) << "the socket ended";
      EXPECT_EQ(frame->value("type", ""), "error") << jsonCompactText(*frame).substr(0, 300);
      EXPECT_EQ(frame->value("id", -1), id);
      EXPECT_EQ(answerOf(frame), "resource-exhausted");
    }
    // The socket carries on, and so does every other member.
    socket.send(watchDocumentFrame(kWatches, "users/" + server.flooder->uid + "/t/small"));
    EXPECT_EQ(answerOf(socket.next()), "snapshot");
    EXPECT_TRUE(server.otherAnswered());
    EXPECT_LE(server.counts().server, kBudget) << server.counts().text();
    // Each write is decoded on its way through (its body, its commit, its change) and not held: what the commits
    // take at most, far below the twenty held copies (280 MB) and what they took (over 400 MB).
    if (BudgetedServer::kMemoryFiguresHold) {
      EXPECT_LT(server.peakPast(before), 160 * kMiB) << "resident before: " << before;
    }
  }
}

// A refused watch still paid its whole read: every document watch of a document far past the budget was read and
// decoded before its refusal, and so was every watch of one whose stored size was within the budget though what it
// takes decoded was far past it (a field takes about ten times as much decoded as stored). One whose document takes
// more than the member may still hold, stored or by the least its fields and what they hold nested take decoded, is
// refused before it is read: here a document holding a map stored past the key bound, which a read would fail on
// with "invalid-argument". (A document of three fields, each a map of 240,000 keys, was refused only after its read,
// 0.75 s of a worker and 100 MB at a time, where one of as many fields refused at once.)
TEST_F(CloudServerAbuseTest, AWatchOfADocumentStoredPastTheAllowanceIsRefusedBeforeItIsRead) {
  // One key past the bound, about 6 MB as text, as an older server could have stored it.
  const std::string wide = "(SELECT jsonb_agg(e ORDER BY i, j) FROM generate_series(0, " + std::to_string(kCloudWireMaxMapKeys) +
                           ") i, LATERAL (VALUES (0, to_jsonb('k' || i)), (1, to_jsonb(1))) v(j, e))";
  struct Case {
    const char* label;
    std::int64_t budget;
    bool storedPastBudget;
    std::string data;
  };
  const Case cases[] = {
      {"stored past the allowance", kMiB, true, wide},
      {"stored within the allowance, its fields past it", 16 * kMiB, false, wide},
      {"one field, a map past the allowance", 16 * kMiB, false,
       "jsonb_build_array('small', 1, 'wide', jsonb_build_object('m', " + wide + "))"},
      {"a list of one map past the allowance, two levels down", 16 * kMiB, false,
       "jsonb_build_array('laps', jsonb_build_object('l', jsonb_build_array(1, jsonb_build_object('m', jsonb_build_array("
       "'sectors', jsonb_build_object('m', " + wide + "))))))"},
  };
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    BudgetedServer server(database_, conninfo(), {"--max-watch-memory-per-member", QString::number(c.budget)},
                          "case" + std::to_string(index++) + "-");
    ASSERT_TRUE(server.ready()) << server.process.failure();
    const std::string collection = "users/" + server.flooder->uid + "/s";
    const std::string path = collection + "/over";
    // Written straight into the database, as the server itself no longer would.
    PostgresCluster::shared().execute(
        database_, "INSERT INTO documents(path, collection, id, data, version, update_time, unindexed) SELECT '" + path + "', '" +
                       collection + "', 'over', " + c.data + ", nextval('document_versions'), now(), true");
    const auto stored = std::stoll(
        PostgresCluster::shared().scalar(database_, "SELECT pg_column_size(data) FROM documents WHERE path = '" + path + "'"));
    EXPECT_EQ(stored > c.budget, c.storedPastBudget) << "stored: " << stored;
    RawWatchSocket socket(server.process.url(), server.flooder->idToken);
    constexpr int kWatches = 8;
    for (int id = 0; id < kWatches; ++id) socket.send(watchDocumentFrame(id, path));
    for (int n = 0; n < kWatches; ++n) EXPECT_EQ(answerOf(socket.next()), "resource-exhausted");
    socket.send(watchDocumentFrame(kWatches, collection + "/small"));
    EXPECT_EQ(answerOf(socket.next()), "snapshot");
  }
}

// Refused query watches each decoded up to the member's budget, and the memory stayed with the process long after
// (until an admitted watch was let go): what a refused read decoded goes back to the system as a release does.
TEST_F(CloudServerAbuseTest, WhatRefusedWatchReadsTookGoesBackToTheSystem) {
  if (!BudgetedServer::kMemoryFiguresHold) GTEST_SKIP() << "the memory figures hold for the server's own allocator only";
  constexpr std::int64_t kBudget = 24 * kMiB;
  constexpr int kDocuments = 10;  // about 36 MB decoded together
  BudgetedServer server(database_, conninfo(), {"--max-watch-memory-per-member", QString::number(kBudget)});
  ASSERT_TRUE(server.ready()) << server.process.failure();
  const std::string collection = "users/" + server.flooder->uid + "/s";
  const auto fields = wireMapOfShortKeys(25'000);
  for (int i = 0; i < kDocuments; ++i) {
    const auto committed = postText(server.port(), "/v1/documents:commit", setDocumentBody(collection + "/d" + std::to_string(i), fields),
                                    server.flooder->idToken);
    ASSERT_EQ(committed.status, 200) << committed.body.substr(0, 500);
  }
  const auto before = server.resident();
  {
    RawWatchSocket socket(server.process.url(), server.flooder->idToken);
    constexpr int kWatches = 5;
    for (int id = 0; id < kWatches; ++id) socket.send(queryFrame(id, Json{{"collection", collection}}));
    for (int n = 0; n < kWatches; ++n) ASSERT_EQ(answerOf(socket.next()), "resource-exhausted");
    // No watch is held, and none was let go: the memory goes back all the same, with the socket still open.
    QElapsedTimer released;
    released.start();
    while (server.resident() - before > kBudget / 2 && released.elapsed() < kExchangeSeconds * 1000) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_LT(server.resident() - before, kBudget / 2) << "resident before: " << before;
  }
}

// A limited query's watch was counted for its page and as many documents again, at least sixteen, and for every
// document its read decoded: a limit-1 watch of wide documents was refused though its page fitted with nothing
// else held. The matches after the page are held only as far as the budget goes.
TEST_F(CloudServerAbuseTest, ALimitedQueryWatchWhosePageFitsIsAdmittedHoldingWhatTheBudgetAllows) {
  // Twenty documents of 9,000 fields (few enough for the field index to order them), about 1.3 MB decoded each:
  // 26 MB together, 23 MB for the page and sixteen more.
  constexpr std::int64_t kBudget = 12 * kMiB;
  constexpr int kDocuments = 20;
  BudgetedServer server(database_, conninfo(), {"--max-watch-memory-per-member", QString::number(kBudget)});
  ASSERT_TRUE(server.ready()) << server.process.failure();
  const std::string collection = "users/" + server.flooder->uid + "/s";
  const auto fields = wireMapOfShortKeys(9'000);
  for (int i = 0; i < kDocuments; ++i) {
    auto data = fields;
    data.push_back("n");
    data.push_back(i);
    const auto committed = postText(server.port(), "/v1/documents:commit",
                                    setDocumentBody(collection + "/d" + (i < 10 ? "0" : "") + std::to_string(i), data), server.flooder->idToken);
    ASSERT_EQ(committed.status, 200) << committed.body.substr(0, 500);
  }
  struct Case {
    const char* label;
    Json query;
  };
  const Case cases[] = {
      {"in the order of ids", Json{{"collection", collection}, {"limit", 1}}},
      {"ordered by a field", Json{{"collection", collection}, {"orderBy", Json{{"field", "n"}, {"descending", false}}}, {"limit", 1}}},
  };
  std::int64_t id = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    RawWatchSocket socket(server.process.url(), server.flooder->idToken);
    socket.send(queryFrame(++id, c.query));
    const auto first = socket.next();
    ASSERT_EQ(answerOf(first), "snapshot");
    ASSERT_EQ(first->at("documents").size(), 1u);
    EXPECT_EQ(first->at("documents")[0].value("id", ""), "d00");
    const auto counts = awaitWatchCounts(server.countsFile(), [](const WatchCounts& counts) { return counts.server > 0; });
    EXPECT_LE(counts.of(server.flooder->uid), kBudget) << counts.text();
    // Its page follows the commits: with its document gone the next one shows.
    ASSERT_EQ(commitWrites(server.port(), Json::array({removeWire(collection + "/d00")}), server.flooder->idToken).status, 200);
    const auto next = socket.next();
    ASSERT_EQ(answerOf(next), "snapshot");
    ASSERT_EQ(next->at("documents").size(), 1u);
    EXPECT_EQ(next->at("documents")[0].value("id", ""), "d01");
    auto data = fields;
    data.push_back("n");
    data.push_back(0);
    ASSERT_EQ(postText(server.port(), "/v1/documents:commit", setDocumentBody(collection + "/d00", data), server.flooder->idToken).status, 200);
    const auto back = socket.next();
    ASSERT_EQ(answerOf(back), "snapshot");
    EXPECT_EQ(back->at("documents")[0].value("id", ""), "d00");
  }
}

// Documents of more fields than the field index takes rows for (10,000), each holding "n" == its number: twenty of
// 12,000 fields, about 1.7 MB decoded each, "d00" … "d19".
constexpr int kWideDocuments = 20;
constexpr std::size_t kWideFields = 12'000;

Json wideDocument(int n) {
  auto data = wireMapOfShortKeys(kWideFields);
  data.push_back("n");
  data.push_back(n);
  return data;
}

std::string wideId(int i) { return std::string(i < 10 ? "d0" : "d") + std::to_string(i); }

void writeWideDocuments(std::uint16_t port, const SignedIn& member, const std::string& database) {
  for (int i = 0; i < kWideDocuments; ++i) {
    const auto committed = postText(port, "/v1/documents:commit",
                                    setDocumentBody("users/" + member.uid + "/s/" + wideId(i), wideDocument(i)), member.idToken);
    ASSERT_EQ(committed.status, 200) << committed.body.substr(0, 500);
  }
  ASSERT_EQ(PostgresCluster::shared().scalar(
                database, "SELECT count(*) FROM documents WHERE collection = 'users/" + member.uid + "/s' AND unindexed"),
            std::to_string(kWideDocuments));
}

// The ids a query snapshot shows.
std::vector<std::string> shownIds(const std::optional<Json>& frame) {
  if (answerOf(frame) != "snapshot") return {answerOf(frame)};
  std::vector<std::string> ids;
  for (const auto& document : frame->at("documents")) ids.push_back(document.value("id", ""));
  return ids;
}

// Documents too wide for the field index have no index rows, so an ordered page of them cannot come from the
// index: its read once decoded every match, each counted against the budget before the page was taken, and a
// limit-1 watch ordered on a field was refused with nothing else held (the same query in the order of ids was
// admitted). The page is chosen by the documents' order keys and filters, read without decoding the rest, and only
// its own documents are decoded.
TEST_F(CloudServerAbuseTest, AnOrderedPageOfDocumentsTooWideForTheIndexIsChosenByTheirKeysAndAdmitted) {
  constexpr std::int64_t kBudget = 12 * kMiB;
  BudgetedServer server(database_, conninfo(), {"--max-watch-memory-per-member", QString::number(kBudget)});
  ASSERT_TRUE(server.ready()) << server.process.failure();
  writeWideDocuments(server.port(), *server.flooder, database_);
  const std::string collection = "users/" + server.flooder->uid + "/s";
  const auto ordered = [&](bool descending) {
    return Json{{"collection", collection}, {"orderBy", Json{{"field", "n"}, {"descending", descending}}}, {"limit", 1}};
  };
  auto filtered = ordered(false);
  filtered["filters"] = Json::array({Json{{"field", "n"}, {"op", "in"}, {"value", Json{{"l", Json::array({13, 7, 3})}}}}});
  struct Case {
    const char* label;
    Json query;
    std::string first;  // its page, then the page once that document is gone
    std::string next;
  };
  const Case cases[] = {
      {"ascending", ordered(false), "d00", "d01"},
      {"descending", ordered(true), "d19", "d18"},
      {"filtered", filtered, "d03", "d07"},
  };
  std::int64_t id = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    RawWatchSocket socket(server.process.url(), server.flooder->idToken);
    socket.send(queryFrame(++id, c.query));
    ASSERT_EQ(shownIds(socket.next()), std::vector<std::string>{c.first});
    const auto counts = awaitWatchCounts(server.countsFile(), [](const WatchCounts& counts) { return counts.server > 0; });
    EXPECT_LE(counts.of(server.flooder->uid), kBudget) << counts.text();
    // Its page follows the commits.
    ASSERT_EQ(commitWrites(server.port(), Json::array({removeWire(collection + "/" + c.first)}), server.flooder->idToken).status, 200);
    EXPECT_EQ(shownIds(socket.next()), std::vector<std::string>{c.next});
    const auto n = std::stoi(c.first.substr(1));
    ASSERT_EQ(postText(server.port(), "/v1/documents:commit", setDocumentBody(collection + "/" + c.first, wideDocument(n)),
                       server.flooder->idToken).status,
              200);
    EXPECT_EQ(shownIds(socket.next()), std::vector<std::string>{c.first});
  }
  // The route's page is the watch's.
  const auto answered = post(server.port(), "/v1/documents:query", Json{{"query", ordered(true)}}, server.flooder->idToken);
  ASSERT_EQ(answered.status, 200) << answered.body.substr(0, 300);
  const auto answer = parseJsonText(answered.body);
  ASSERT_TRUE(answer && answer->contains("documents"));
  ASSERT_EQ(answer->at("documents").size(), 1u);
  EXPECT_EQ(answer->at("documents")[0].value("id", ""), "d19");
}

// A limited query's watch held matches after its page as far as the member's budget went: after a limit-1 watch of
// wide documents, which held its page and thirteen more, the member's next watches of single wide documents were
// refused though they fitted beside the page. Those matches take only a share of what the member may hold.
TEST_F(CloudServerAbuseTest, ALimitedWatchsMatchesAfterItsPageLeaveRoomForTheMembersNextWatches) {
  constexpr std::int64_t kBudget = 24 * kMiB;
  BudgetedServer server(database_, conninfo(), {"--max-watch-memory-per-member", QString::number(kBudget)});
  ASSERT_TRUE(server.ready()) << server.process.failure();
  writeWideDocuments(server.port(), *server.flooder, database_);
  const std::string collection = "users/" + server.flooder->uid + "/s";
  RawWatchSocket socket(server.process.url(), server.flooder->idToken);
  socket.send(queryFrame(1, Json{{"collection", collection}, {"limit", 1}}));
  ASSERT_EQ(shownIds(socket.next()), std::vector<std::string>{"d00"});
  constexpr int kNext = 3;
  for (int id = 2; id < 2 + kNext; ++id) {
    socket.send(watchDocumentFrame(id, collection + "/" + wideId(kWideDocuments - id)));
    EXPECT_EQ(answerOf(socket.next()), "snapshot") << "watch " << id;
  }
  const auto counts = awaitWatchCounts(server.countsFile(), [&](const WatchCounts& counts) { return counts.server > 4 * kMiB; });
  EXPECT_LE(counts.of(server.flooder->uid), kBudget / 2) << counts.text();
  // The page still follows the commits, from what it holds.
  ASSERT_EQ(commitWrites(server.port(), Json::array({removeWire(collection + "/d00")}), server.flooder->idToken).status, 200);
  EXPECT_EQ(shownIds(socket.next()), std::vector<std::string>{"d01"});
}

// A limited query's page that lost its documents to a commit is read again within that commit's catch-up. A database
// failure in the read (here the server's own connection ended, QUORVANE_SERVER_DROP_CATCH_UP_READS) once left the
// watch marked read through the commit with nothing held, and the catch-up's next try skipped the commit: neither
// the page nor the member's watch of the whole collection was sent it, and the counts kept what they held. The next
// try reads the page and sends both that commit, once.
TEST_F(CloudServerAbuseTest, AFailedReadWithinACommitsCatchUpIsTriedAgainAndItsWatchesShowTheCommit) {
  BudgetedServer server(database_, conninfo(), {}, "", {"QUORVANE_SERVER_DROP_CATCH_UP_READS=1"});
  ASSERT_TRUE(server.ready()) << server.process.failure();
  const std::string collection = "users/" + server.flooder->uid + "/s";
  // Twenty documents of 2,000 fields (about 0.3 MB decoded each), "n" their number: the limit-1 page holds seventeen.
  constexpr int kDocuments = 20;
  constexpr int kRemoved = 17;
  Json writes = Json::array();
  for (int i = 0; i < kDocuments; ++i) {
    auto data = wireMapOfShortKeys(2'000);
    data.push_back("n");
    data.push_back(i);
    writes.push_back(setWire(collection + "/" + wideId(i), data));
  }
  ASSERT_EQ(commitWrites(server.port(), writes, server.flooder->idToken).status, 200);
  RawWatchSocket socket(server.process.url(), server.flooder->idToken);
  socket.send(queryFrame(1, Json{{"collection", collection}}));
  ASSERT_EQ(shownIds(socket.next()).size(), static_cast<std::size_t>(kDocuments));
  socket.send(queryFrame(2, Json{{"collection", collection}, {"limit", 1}}));
  ASSERT_EQ(shownIds(socket.next()), std::vector<std::string>{"d00"});
  const auto before = awaitWatchCounts(server.countsFile(), [](const WatchCounts& counts) { return counts.server > 8 * kMiB; });
  Json removals = Json::array();
  for (int i = 0; i < kRemoved; ++i) removals.push_back(removeWire(collection + "/" + wideId(i)));
  ASSERT_EQ(commitWrites(server.port(), removals, server.flooder->idToken).status, 200);
  std::map<std::int64_t, std::vector<std::string>> shown;
  for (int n = 0; n < 2; ++n) {
    const auto frame = socket.next();
    ASSERT_EQ(answerOf(frame), "snapshot");
    shown[frame->value("id", std::int64_t{0})] = shownIds(frame);
  }
  EXPECT_EQ(shown[1], (std::vector<std::string>{"d17", "d18", "d19"}));
  EXPECT_EQ(shown[2], std::vector<std::string>{"d17"});
  // What they hold now: three documents each.
  const auto after = awaitWatchCounts(server.countsFile(), [&](const WatchCounts& counts) { return counts.server < before.server / 3; });
  EXPECT_LT(after.server, before.server / 3) << "before: " << before.text() << "; after: " << after.text();
  // And the commits after it, once each.
  ASSERT_EQ(commitWrites(server.port(), Json::array({setWire(collection + "/d17", Json::array({"n", 100}))}), server.flooder->idToken).status,
            200);
  for (int n = 0; n < 2; ++n) {
    const auto frame = socket.next();
    ASSERT_EQ(answerOf(frame), "snapshot");
    EXPECT_EQ(frame->at("documents")[0].value("id", ""), "d17");
  }
  socket.send(watchDocumentFrame(3, collection + "/d18"));
  const auto last = socket.next();
  EXPECT_EQ(last ? last->value("id", 0) : 0, 3) << "a snapshot owed came after";
}

// What a filtered watch showed in one snapshot, or what its filter held after one commit: each document's id and
// version, by id. Every write gives its document a version of its own, so a document that left the filter and came
// back with the same data shows as the state it came back in, never as the one before it left.
using ShownDocuments = std::vector<std::pair<std::string, std::int64_t>>;

// One state of what a filter held: from the commit that made it (0: before the first) until the next state's.
struct FilteredState {
  std::int64_t since = 0;
  ShownDocuments shown;
};

// What `collection`'s documents with "g" == 1 were before the first commit and after each commit that changed
// them, in commit order, from the change log: each differing from the one before. The same documents may show again
// later (a document came in and left again), so a state is known by where it stands in this history.
std::vector<FilteredState> filteredHistory(pg::PgConnection& connection, const std::string& collection) {
  const auto rows = connection.exec(
      "SELECT seq, id, data::text, version FROM changes WHERE collection = $1 ORDER BY seq, id", {collection});
  std::vector<FilteredState> history{FilteredState{}};
  std::map<std::string, std::int64_t> matching;
  for (int row = 0; row < rows.rows();) {
    const auto seq = rows.int64(row, 0);
    for (; row < rows.rows() && rows.int64(row, 0) == seq; ++row) {
      const auto id = rows.text(row, 1);
      const auto data = rows.isNull(row, 2) ? std::nullopt : parseJsonText(rows.text(row, 2));
      const auto map = data ? cloudMapFromWire(*data, "test") : CloudMap{};
      const auto* g = map.find("g");
      if (g != nullptr && g->asInt() != nullptr && *g->asInt() == 1) {
        matching[id] = rows.int64(row, 3);
      } else {
        matching.erase(id);
      }
    }
    ShownDocuments now(matching.begin(), matching.end());
    if (history.back().shown != now) history.push_back(FilteredState{seq, std::move(now)});
  }
  return history;
}

// A filtered watch's snapshots in order, and the last commit of the log before its watch frame was sent and when its
// first snapshot had come: its first read was made between the two.
struct FilteredWatchSeen {
  std::int64_t sentAfter = 0;
  std::int64_t firstBy = 0;
  std::vector<ShownDocuments> snapshots;
};

// Whether the watch showed a run of `history`: a state its first read could have seen (one holding at a commit
// from `sentAfter` to `firstBy`), then each next one. Equal documents showing at another place of the history do
// not count: a first snapshot that could only be an older state, or a later one that skipped a state, fails.
bool followsHistory(const FilteredWatchSeen& seen, const std::vector<FilteredState>& history) {
  const auto holdingAt = [&](std::int64_t seq) {
    return static_cast<std::size_t>(std::upper_bound(history.begin(), history.end(), seq,
                                                     [](std::int64_t s, const FilteredState& state) { return s < state.since; }) -
                                    history.begin() - 1);
  };
  const auto& shown = seen.snapshots;
  if (shown.empty()) return true;  // it ended first, as the test says apart
  for (auto start = holdingAt(seen.sentAfter); start <= holdingAt(seen.firstBy) && start + shown.size() <= history.size(); ++start) {
    bool run = true;
    for (std::size_t n = 0; n < shown.size() && run; ++n) run = history[start + n].shown == shown[n];
    if (run) return true;
  }
  return false;
}

// A filtered query watch is sent only the commits that change what it shows, the ones after its first read among
// them, whether its server followed them before the read came back or after. Members commit without a pause while
// each opens sockets of five watches again and again, on either server, and closes each after a few snapshots of
// its filtered watch: every filtered watch shows, from its first snapshot on, each state the change log holds of
// what its filter shows, one after another, starting at one its first read could have seen. The documents'
// data repeats (each write turns "g" over, and nothing else), and right before each socket opens a document leaves
// the filter and comes back with the same data: what a watch shows is known by the documents' versions, never their
// data, and where it may stand in the history by the commits before and after its first read.
TEST_F(CloudServerAbuseTest, FilteredWatchesOpenedAgainAndAgainUnderCommitsShowEveryStateAfterTheirFirst) {
  constexpr int kMembers = 8;
  constexpr int kRounds = 12;
  constexpr int kDocuments = 4;
  constexpr std::int64_t kFilteredId = 2;
  std::vector<SignedIn> members;
  for (int m = 0; m < kMembers; ++m) {
    const auto name = "committer" + std::to_string(m);
    const auto member = signedIn(signIn(port(m % 2), name, quorvane::testing::addServerMember(conninfo(), name)));
    ASSERT_TRUE(member) << name;
    members.push_back(*member);
  }
  const auto collectionOf = [&](int m) { return "users/" + members[static_cast<std::size_t>(m)].uid + "/s"; };

  // Each member's commits set one of its documents at a time, its "g" turning between 1 and 2 and its data nothing
  // else. They are made as a server's commit route makes them, straight to the database: both servers hear of each
  // through the change log.
  std::atomic<bool> stop{false};
  std::atomic<int> failedCommits{0};
  pg::PgPool pool(conninfo(), kMembers);  // the watchers' commits wait for a connection of it
  cloud_server::PgCloudDocuments documents(pool);
  std::vector<std::thread> committers;
  for (int m = 0; m < kMembers; ++m) {
    committers.emplace_back([&, m] {
      const auto caller = cloud_server::CloudCaller::member(members[static_cast<std::size_t>(m)].uid);
      for (int i = 0; !stop.load(); ++i) {
        const auto path = collectionOf(m) + "/d" + std::to_string(i % kDocuments);
        const CloudMap data{{"g", std::int64_t{(i / kDocuments + i) % 2 == 0 ? 1 : 2}}};
        try {
          if (!documents.commit({CloudWrite::setDocument(path, data)}, {}, caller).first) ++failedCommits;
        } catch (const CloudException&) {
          ++failedCommits;
        }
      }
    });
  }

  // A socket's watches: the whole collection, the filtered one, a page of one, and two documents.
  const auto watchFrames = [&](int m) {
    const auto collection = collectionOf(m);
    CloudQuery whole;
    whole.collection = collection;
    CloudQuery filtered = whole;
    filtered.where("g", CloudQuery::Op::equal, CloudValue(std::int64_t{1}));
    CloudQuery limited = whole;
    limited.take(1);
    const auto watch = [](std::int64_t id, const CloudQuery& query) {
      return jsonCompactText(Json{{"type", "watch"}, {"id", id}, {"query", cloudQueryToWire(query)}});
    };
    return std::vector<std::string>{watch(1, whole), watch(kFilteredId, filtered), watch(3, limited),
                                    watchDocumentFrame(4, collection + "/d0"), watchDocumentFrame(5, collection + "/d1")};
  };
  // Each member's filtered watches.
  std::vector<std::vector<FilteredWatchSeen>> shown(kMembers);
  std::vector<std::string> ended;
  std::mutex endedMutex;
  std::vector<std::thread> watchers;
  for (int m = 0; m < kMembers; ++m) {
    watchers.emplace_back([&, m] {
      pg::PgConnection log(conninfo());
      const auto caller = cloud_server::CloudCaller::member(members[static_cast<std::size_t>(m)].uid);
      const auto toggled = collectionOf(m) + "/back";
      for (int round = 0; round < kRounds; ++round) {
        // A document leaves the filter and comes back with the data it had (made in the first round), right before
        // the watches are asked for: only its version tells the state it came back in from the one it left.
        for (const std::int64_t g : {2, 1}) {
          try {
            if (!documents.commit({CloudWrite::setDocument(toggled, CloudMap{{"g", g}})}, {}, caller).first) ++failedCommits;
          } catch (const CloudException&) {
            ++failedCommits;
          }
        }
        RawWatchSocket socket(servers_[static_cast<std::size_t>((m + round) % 2)]->url(), members[static_cast<std::size_t>(m)].idToken);
        FilteredWatchSeen seen;
        seen.sentAfter = cloud_server::lastCloudChangeSeq(log);
        for (const auto& frame : watchFrames(m)) socket.send(frame);
        auto& snapshots = seen.snapshots;
        const auto wanted = static_cast<std::size_t>(2 + round % 3);
        while (snapshots.size() < wanted) {
          const auto frame = socket.next();
          if (!frame || frame->value("type", "") != "snapshot") {
            const std::lock_guard lock(endedMutex);
            ended.push_back(frame ? jsonCompactText(*frame) : "the socket ended");
            break;
          }
          if (frame->value("id", std::int64_t{0}) != kFilteredId) continue;
          ShownDocuments documents;
          for (const auto& document : frame->at("documents")) {
            documents.emplace_back(document.at("id").get<std::string>(), document.at("version").get<std::int64_t>());
          }
          std::sort(documents.begin(), documents.end());
          if (snapshots.empty()) seen.firstBy = cloud_server::lastCloudChangeSeq(log);
          snapshots.push_back(std::move(documents));
        }
        shown[static_cast<std::size_t>(m)].push_back(std::move(seen));
      }
    });
  }
  for (auto& watcher : watchers) watcher.join();
  stop = true;
  for (auto& committer : committers) committer.join();
  EXPECT_TRUE(ended.empty()) << ended.size() << " watches ended early, the first with " << ended.front();
  EXPECT_EQ(failedCommits.load(), 0);

  pg::PgConnection database(conninfo());
  for (int m = 0; m < kMembers; ++m) {
    const auto history = filteredHistory(database, collectionOf(m));
    for (std::size_t w = 0; w < shown[static_cast<std::size_t>(m)].size(); ++w) {
      const auto& seen = shown[static_cast<std::size_t>(m)][w];
      EXPECT_TRUE(followsHistory(seen, history))
          << "member " << m << ", round " << w << ": " << seen.snapshots.size() << " snapshots over " << history.size()
          << " states of its filter, its first read after commit " << seen.sentAfter << " and by " << seen.firstBy;
    }
  }
}

// Reads on workers were counted nowhere while they ran: each was allowed all its member had left, so that the reads
// at once of members whose watches were each past their budgets decoded three times the server's budget together,
// and a failed allocation on a worker ended the server; another member's one-field watch waited behind rounds of
// the heavy reads. Members' refused wide frames, many at once: every one is answered, the server stays within what
// its budget and the reads' transient texts take, and another member's one-field watch is answered again and
// again while the flood is under way, each time before a round of the flood's frames is.
TEST_F(CloudServerAbuseTest, ManyMembersWideWatchesAtOnceKeepTheServerWithinItsBudgetAndAnotherMembersWatchIsAnswered) {
  constexpr std::int64_t kBudget = 64 * kMiB;
  constexpr int kMembers = 8;
  constexpr int kDocuments = 20;
  constexpr int kWatches = 6;
  // 20 documents of 20,000 fields, about 2.8 MB decoded each: every member's collection is past its budget.
  BudgetedServer server(database_, conninfo(),
                        {"--max-watch-memory", QString::number(kBudget), "--max-watch-memory-per-member", QString::number(48 * kMiB)});
  ASSERT_TRUE(server.ready()) << server.process.failure();
  const auto fields = wireMapOfShortKeys(20'000);
  std::vector<SignedIn> members;
  for (int m = 0; m < kMembers; ++m) {
    const auto name = "wide" + std::to_string(m);
    const auto member = signedIn(signIn(server.port(), name, quorvane::testing::addServerMember(conninfo(), name)));
    ASSERT_TRUE(member);
    for (int i = 0; i < kDocuments; ++i) {
      const auto path = "users/" + member->uid + "/s/d" + std::to_string(i);
      ASSERT_EQ(postText(server.port(), "/v1/documents:commit", setDocumentBody(path, fields), member->idToken).status, 200);
    }
    members.push_back(*member);
  }
  const auto before = server.resident();
  server.resetPeak();
  // As on a machine short of memory: allocations past this fail. The reads once took over 600 MB of address space
  // together, and the first failed allocation ended the server; charged as they run, 220 to 350 MB.
  if (BudgetedServer::kMemoryFiguresHold) {
    ASSERT_TRUE(quorvane::testing::capAddressSpaceOf(static_cast<pid_t>(server.process.pid()), 512 * kMiB));
  }
  std::atomic<int> answered{0};
  std::vector<std::future<std::vector<std::string>>> flood;
  for (const auto& member : members) {
    flood.push_back(std::async(std::launch::async, [&, member] {
      RawWatchSocket socket(server.process.url(), member.idToken);
      for (int id = 0; id < kWatches; ++id) socket.send(queryFrame(id, Json{{"collection", "users/" + member.uid + "/s"}}));
      std::vector<std::string> answers;
      for (int n = 0; n < kWatches; ++n) {
        answers.push_back(answerOf(socket.next()));
        ++answered;
      }
      return answers;
    }));
  }
  // Once the flood is under way, and until it is all answered, the other member's watch is answered again and again,
  // each time before a round of the flood's frames is (it once waited behind rounds of them).
  QElapsedTimer started;
  started.start();
  const auto floodLasts = [&] { return answered.load() < kMembers * kWatches && started.elapsed() < 2 * kExchangeSeconds * 1000; };
  while (answered.load() == 0 && floodLasts()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  int asked = 0;
  do {
    SCOPED_TRACE("ask " + std::to_string(asked++));
    const int before = answered.load();
    EXPECT_TRUE(server.otherAnswered());
    EXPECT_LT(answered.load() - before, kMembers);
  } while (floodLasts());
  // Every frame answered, by a server still up.
  for (auto& member : flood) {
    for (const auto& answer : member.get()) EXPECT_EQ(answer, "resource-exhausted");
  }
  EXPECT_TRUE(server.otherAnswered());
  if (BudgetedServer::kMemoryFiguresHold) {
    EXPECT_LT(server.peakPast(before), 2 * kBudget) << "resident before: " << before;
  }
}


// A server of the test's own database with nothing started: each test starts the server it needs.
class CloudServerOutOfMemoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!PostgresCluster::available()) GTEST_SKIP() << "PostgreSQL's server programs are not installed here";
    // A sanitised build maps its shadow memory up front: an address-space cap says nothing of the server's own.
    if (quorvane::testing::kUnderAddressSanitizer) GTEST_SKIP() << "an address-space cap cannot hold a sanitised build";
    auto& cluster = PostgresCluster::shared();
    ASSERT_TRUE(cluster.started()) << cluster.failure();
    database_ = "out_of_memory_" + std::to_string(::getpid());
    cluster.execute("postgres", "DROP DATABASE IF EXISTS \"" + database_ + "\" WITH (FORCE)");
    cluster.createDatabase(database_);
  }
  void TearDown() override {
    if (!database_.empty()) {
      PostgresCluster::shared().execute("postgres", "DROP DATABASE IF EXISTS \"" + database_ + "\" WITH (FORCE)");
    }
  }
  std::string conninfo() const { return PostgresCluster::shared().conninfo(database_); }

  std::string database_;
};

// Members holding documents of a hundred thousand fields, 14 MB decoded each, sent whole-collection watches of
// them, each to be refused past its member's budget; on a machine short of memory an allocation failed within one
// of those reads and the server aborted, every member's sockets with it. With the default budgets and the server's
// address space capped far below what its reads at once decode, every such watch ends "resource-exhausted", the
// server lives, the socket another member opened before the flood is served as ever, and so is a new one.
TEST_F(CloudServerOutOfMemoryTest, WideReadsPastTheAddressSpaceEndTheirWatchesAndTheServerLives) {
  constexpr int kMembers = 4;
  constexpr int kDocuments = 20;
  constexpr int kDocumentsPerCommit = 5;
  constexpr int kWatches = 3;
  // Four reads at once would decode up to the member's budget each, 256 MB: far past what the cap leaves.
  constexpr std::uint64_t kHeadroom = 128 * kMiB;
  BudgetedServer server(database_, conninfo(), {});
  ASSERT_TRUE(server.ready()) << server.process.failure();
  const auto fields = wireMapOfShortKeys(kManyFields);
  std::vector<SignedIn> members;
  for (int m = 0; m < kMembers; ++m) {
    const auto name = "wide" + std::to_string(m);
    const auto member = signedIn(signIn(server.port(), name, quorvane::testing::addServerMember(conninfo(), name)));
    ASSERT_TRUE(member);
    for (int i = 0; i < kDocuments; i += kDocumentsPerCommit) {
      Json writes = Json::array();
      for (int k = i; k < i + kDocumentsPerCommit; ++k) {
        writes.push_back(Json{{"kind", "set"}, {"path", "users/" + member->uid + "/s/d" + std::to_string(k)}, {"data", fields}});
      }
      const auto committed = postText(server.port(), "/v1/documents:commit", jsonCompactText(Json{{"writes", writes}}), member->idToken);
      ASSERT_EQ(committed.status, 200) << committed.body.substr(0, 500);
    }
    members.push_back(*member);
  }
  RawWatchSocket kept(server.process.url(), server.other->idToken);
  kept.send(watchDocumentFrame(1, "users/" + server.other->uid + "/s/a"));
  ASSERT_EQ(answerOf(kept.next()), "snapshot");
  ASSERT_TRUE(quorvane::testing::capAddressSpaceOf(static_cast<pid_t>(server.process.pid()), kHeadroom));
  std::vector<std::future<std::vector<std::string>>> flood;
  for (const auto& member : members) {
    flood.push_back(std::async(std::launch::async, [&, member] {
      RawWatchSocket socket(server.process.url(), member.idToken);
      for (int id = 0; id < kWatches; ++id) socket.send(queryFrame(id, Json{{"collection", "users/" + member.uid + "/s"}}));
      std::vector<std::string> answers;
      for (int n = 0; n < kWatches; ++n) answers.push_back(answerOf(socket.next()));
      return answers;
    }));
  }
  for (std::size_t m = 0; m < flood.size(); ++m) {
    for (const auto& answer : flood[m].get()) EXPECT_EQ(answer, "resource-exhausted") << "member " << m;
  }
  ASSERT_TRUE(processAlive(server.process.pid())) << "the server ended";
  kept.send(watchDocumentFrame(2, "users/" + server.other->uid + "/s/b"));
  EXPECT_EQ(answerOf(kept.next()), "snapshot") << "on the socket opened before the flood";
  EXPECT_TRUE(server.otherAnswered());
}

// The wire text of a document's data of `count` fields, each a text of `textBytes` bytes (no two alike).
std::string wideTextFieldsWire(std::size_t count, std::size_t textBytes) {
  std::string wire = "[";
  wire.reserve(count * (textBytes + 16));
  char key[16];
  for (std::size_t i = 0; i < count; ++i) {
    std::snprintf(key, sizeof key, "f%06zu", i);
    if (i > 0) wire += ',';
    wire += '"';
    wire += key;
    wire += "\",\"";
    std::string text = std::to_string(i);
    text.resize(textBytes, 'x');
    wire += text;
    wire += '"';
  }
  wire += ']';
  return wire;
}

// A commit setting one document to `dataWire` on a connection of its own, its body sent from the shared text in
// pieces: what the server answered, "resource-exhausted" for that refusal, or "dropped" when it closed the
// connection without an answer.
std::string commitOutcome(std::uint16_t port, const std::string& token, const std::string& path, const std::string& dataWire) {
  const std::string before = R"({"writes":[{"kind":"set","path":")" + path + R"(","data":)";
  const std::string after = "}]}";
  const std::string head = "POST /v1/documents:commit HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                           "Content-Type: application/json\r\nAuthorization: Bearer " + token +
                           "\r\nContent-Length: " + std::to_string(before.size() + dataWire.size() + after.size()) + "\r\n\r\n";
  LoopbackSocket socket(port);
  if (!socket.connected()) return "dropped";
  for (const auto* piece : {&head, &before, &dataWire, &after}) {
    if (socket.send(*piece) < piece->size()) break;  // the server closed the connection: its answer may be there
  }
  socket.finishSending();
  const auto reply = quorvane::testing::parseRawHttpReply(socket.readToEnd());
  if (reply.status == 0) return "dropped";
  if (reply.status == 200) return "committed";
  const auto body = parseJsonText(reply.body);
  const auto* error = body ? jsonMember(*body, "error") : nullptr;
  const auto code = error != nullptr ? error->value("code", "") : std::string();
  return code == cloud_code::resourceExhausted ? code : std::to_string(reply.status) + " " + reply.body.substr(0, 300);
}

// Members' commits of documents as wide as a body may be, many at once, on a machine short of memory: a body read
// into a file goes on being read inside the completion of its last piece, where a failed allocation ended the
// server (std::bad_alloc out of an I/O thread), and parsing forty such bodies at once took gigabytes though their
// bytes were within the budgets. With the default budgets and the server's address space capped at what it maps
// idle and a few hundred megabytes more, every commit lands or is refused "resource-exhausted", the server lives,
// what it acknowledged is stored and what it refused is not, and another member is served as ever. A refusal reaches
// its client as an answer: the server's memory reserve lets the refusal be made, and a refusal whose write found no
// memory is written again, where 32 of 40 commits once read a connection closed without one. The server is started
// with `environment` added to its own, its cap `headroom` past what it maps idle (or, where `limitFromStart` is given,
// under that limit from its start), for `rounds` floods one after another.
void expectWideCommitsAtOnceLandOrAreRefused(const std::string& database, const std::string& conninfo,
                                             const QStringList& environment, std::uint64_t headroom, int rounds = 1,
                                             std::uint64_t limitFromStart = 0) {
  constexpr int kMembers = 8;
  constexpr int kCommits = 5;
  BudgetedServer server(database, conninfo, {}, "", environment, limitFromStart);
  ASSERT_TRUE(server.ready()) << server.process.failure();
  // 196,000 fields of 70-byte texts: a body of 16.3 MB, within the bound of a document route's body.
  const auto data = wideTextFieldsWire(196'000, 70);
  ASSERT_LT(data.size() + 200, cloud_server::CloudHttpService::kMaxJsonBody);
  std::vector<SignedIn> members;
  for (int m = 0; m < kMembers; ++m) {
    const auto name = "writer" + std::to_string(m);
    const auto member = signedIn(signIn(server.port(), name, quorvane::testing::addServerMember(conninfo, name)));
    ASSERT_TRUE(member);
    members.push_back(*member);
  }
  RawWatchSocket kept(server.process.url(), server.other->idToken);
  kept.send(watchDocumentFrame(1, "users/" + server.other->uid + "/s/a"));
  ASSERT_EQ(answerOf(kept.next()), "snapshot");
  if (limitFromStart == 0) ASSERT_TRUE(quorvane::testing::capAddressSpaceOf(static_cast<pid_t>(server.process.pid()), headroom));
  const auto pathOf = [&](int round, int m, int c) {
    return "users/" + members[static_cast<std::size_t>(m)].uid + "/s/r" + std::to_string(round) + "d" + std::to_string(c);
  };
  std::map<std::string, int> outcomes;
  std::vector<std::string> landed;
  std::vector<std::string> refused;
  for (int round = 0; round < rounds && processAlive(server.process.pid()); ++round) {
    std::vector<std::future<std::string>> flood;
    for (int m = 0; m < kMembers; ++m) {
      for (int c = 0; c < kCommits; ++c) {
        flood.push_back(std::async(std::launch::async, [&, round, m, c] {
          return commitOutcome(server.port(), members[static_cast<std::size_t>(m)].idToken, pathOf(round, m, c), data);
        }));
      }
    }
    for (std::size_t i = 0; i < flood.size(); ++i) {
      const auto outcome = flood[i].get();
      ++outcomes[outcome];
      (outcome == "committed" ? landed : refused)
          .push_back(pathOf(round, static_cast<int>(i) / kCommits, static_cast<int>(i) % kCommits));
    }
  }
  std::string seen;
  for (const auto& [outcome, count] : outcomes) seen += outcome + ": " + std::to_string(count) + "; ";
  ASSERT_TRUE(processAlive(server.process.pid())) << "the server ended; " << seen;
  for (const auto& [outcome, count] : outcomes) {
    EXPECT_TRUE(outcome == "committed" || outcome == cloud_code::resourceExhausted) << seen;
  }
  const auto storedCount = [&](const std::string& path) {
    const auto slash = path.rfind('/');
    return PostgresCluster::shared().scalar(database, "SELECT count(*) FROM documents WHERE collection = '" +
                                                          path.substr(0, slash) + "' AND id = '" + path.substr(slash + 1) + "'");
  };
  for (const auto& path : landed) EXPECT_EQ(storedCount(path), "1") << path;
  for (const auto& path : refused) EXPECT_EQ(storedCount(path), "0") << path;
  kept.send(watchDocumentFrame(2, "users/" + server.other->uid + "/s/b"));
  EXPECT_EQ(answerOf(kept.next()), "snapshot") << "on the socket opened before the flood";
  EXPECT_TRUE(server.otherAnswered());
  EXPECT_EQ(postText(server.port(), "/v1/documents:commit",
                     setDocumentBody("users/" + server.other->uid + "/s/c", Json::array({"n", 1})), server.other->idToken)
                .status,
            200);
}

// Two bodies' work at once would pass what the cap leaves beside the budgets.
constexpr std::uint64_t kWideCommitsHeadroom = 576 * kMiB;

TEST_F(CloudServerOutOfMemoryTest, WideCommitsAtOnceLandOrAreRefusedAndTheServerLives) {
  expectWideCommitsAtOnceLandOrAreRefused(database_, conninfo(), {}, kWideCommitsHeadroom);
}

// The same with an allocator arena for every thread that asks for one (which an operator may set): the address
// space goes sooner, and a failed allocation reached the commit's parsed body as the JSON library destroyed it (its
// destructor allocates), which ended the server ("terminate called after throwing an instance of
// 'std::bad_alloc'").
TEST_F(CloudServerOutOfMemoryTest, WideCommitsAtOnceWithAnArenaForEveryThreadLandOrAreRefusedAndTheServerLives) {
  expectWideCommitsAtOnceLandOrAreRefused(database_, conninfo(), {"MALLOC_ARENA_MAX=64"}, kWideCommitsHeadroom);
}

// The same with the cap leaving room for little more than one body's parse (the server idle with an arena for every
// thread under 1.3 GB), three floods one after another: a failed allocation inside Asio's own steps on an I/O thread,
// where nothing may throw, ended the server ("terminate called after throwing an instance of 'std::bad_alloc'"), and
// the refusals the server did make were most of them closed unwritten under the refusal being written (a failure
// told twice), read as a connection closed without an answer. Later, with a reserve given to the allocator at the
// first failure, the arenas' heaps held what the unwound work freed out of the I/O threads' reach: now and then one
// found no memory for good, a commit went unanswered, or the server refused work after the flood.
TEST_F(CloudServerOutOfMemoryTest, WideCommitsAtOnceUnderATightCapWithAnArenaForEveryThreadAreEachAnswered) {
  expectWideCommitsAtOnceLandOrAreRefused(database_, conninfo(), {"MALLOC_ARENA_MAX=64"}, 160 * kMiB, 3);
}

// The same floods with the server started under 1.3 GB and an arena asked for every thread: the limit holds far
// fewer arenas' heaps than the threads would take, and glibc, making none past it, mapped a page of its own for each
// allocation of a thread without one, three system calls each; the server spent minutes in them, and commits read a
// connection closed unanswered when their clients gave up. The server caps the arenas at what the limit holds.
TEST_F(CloudServerOutOfMemoryTest, WideCommitsAtOnceUnderALimitFromTheStartThatHoldsFewerArenasThanAskedAreEachAnswered) {
  constexpr std::uint64_t kLimit = 1'300'000'000;
  expectWideCommitsAtOnceLandOrAreRefused(database_, conninfo(), {"MALLOC_ARENA_MAX=64"}, 0, 3, kLimit);
}

// A worker of the server was made when work came for it: under an address-space limit that leaves no room for one
// more thread's stack, making it failed ("QThread::start: Thread creation error") and the watch frame it was made
// for was neither answered nor its socket closed. The workers are made before the server listens: every frame of
// many members at once, more than ever ran together before the cap, is answered (or its socket closed), and the
// server lives.
TEST_F(CloudServerOutOfMemoryTest, WatchFramesUnderACapLeavingNoRoomForAThreadAreEachAnsweredOrTheirSocketClosed) {
  constexpr int kMembers = 8;
  constexpr int kFrames = 4;
  BudgetedServer server(database_, conninfo(), {});
  ASSERT_TRUE(server.ready()) << server.process.failure();
  std::vector<SignedIn> members;
  for (int m = 0; m < kMembers; ++m) {
    const auto name = "framer" + std::to_string(m);
    const auto member = signedIn(signIn(server.port(), name, quorvane::testing::addServerMember(conninfo(), name)));
    ASSERT_TRUE(member);
    members.push_back(*member);
  }
  // Half a thread's stack (the server's own size, or glibc's 32 MiB when its stack is unlimited) past what it maps.
  rlimit stack{};
  ASSERT_EQ(::prlimit(static_cast<pid_t>(server.process.pid()), RLIMIT_STACK, nullptr, &stack), 0);
  const std::uint64_t stackBytes = stack.rlim_cur == RLIM_INFINITY ? 32 * kMiB : stack.rlim_cur;
  ASSERT_TRUE(quorvane::testing::capAddressSpaceOf(static_cast<pid_t>(server.process.pid()), std::max<std::uint64_t>(stackBytes / 2, kMiB / 4)));
  std::vector<std::future<std::pair<int, std::string>>> flood;
  for (const auto& member : members) {
    flood.push_back(std::async(std::launch::async, [&, member] {
      RawWatchSocket socket(server.process.url(), member.idToken);
      for (int id = 0; id < kFrames; ++id) socket.send(watchDocumentFrame(id, "users/" + member.uid + "/s/d" + std::to_string(id)));
      std::string answers;
      for (int n = 0; n < kFrames; ++n) {
        const auto frame = socket.next();
        answers += answerOf(frame) + "; ";
        if (!frame) break;
      }
      return std::pair(socket.timedOut() ? 1 : 0, answers);
    }));
  }
  int unanswered = 0;
  std::string seen;
  for (auto& member : flood) {
    const auto [lost, answers] = member.get();
    unanswered += lost;
    seen += answers + "\n";
  }
  EXPECT_EQ(unanswered, 0) << "members with a frame neither answered nor closed:\n" << seen;
  EXPECT_TRUE(processAlive(server.process.pid()));
}

// Snapshots of documents of a hundred thousand fields written for many watches at once, the budgets far past what
// the machine has: each wire object copied the whole document when its fifth key made it grow, and on a machine
// short of memory dropping the old copy failed to allocate in a destructor, which ended the server. With the
// server's address space capped, every watch shows its documents or ends "resource-exhausted", round after round,
// and the server lives.
TEST_F(CloudServerOutOfMemoryTest, WideSnapshotsWrittenAtOnceShowOrEndTheirWatchesAndTheServerLives) {
  constexpr int kMembers = 4;
  constexpr int kDocuments = 3;
  constexpr int kWatches = 10;
  // Each round's snapshots write 120 wire objects of a hundred thousand fields; under this cap the old copy ended
  // the server in about one round in three.
  constexpr int kRounds = 5;
  // Twelve documents decoded (14 MB each) and their snapshots' texts and wire objects press on what is left.
  constexpr std::uint64_t kHeadroom = 192 * kMiB;
  const auto budget = QString::number(8ll * 1024 * kMiB);
  BudgetedServer server(database_, conninfo(), {"--max-watch-memory", budget, "--max-watch-memory-per-member", budget});
  ASSERT_TRUE(server.ready()) << server.process.failure();
  const auto fields = wireMapOfShortKeys(kManyFields);
  std::vector<SignedIn> members;
  for (int m = 0; m < kMembers; ++m) {
    const auto name = "wide" + std::to_string(m);
    const auto member = signedIn(signIn(server.port(), name, quorvane::testing::addServerMember(conninfo(), name)));
    ASSERT_TRUE(member);
    Json writes = Json::array();
    for (int k = 0; k < kDocuments; ++k) {
      writes.push_back(Json{{"kind", "set"}, {"path", "users/" + member->uid + "/s/d" + std::to_string(k)}, {"data", fields}});
    }
    const auto committed = postText(server.port(), "/v1/documents:commit", jsonCompactText(Json{{"writes", writes}}), member->idToken);
    ASSERT_EQ(committed.status, 200) << committed.body.substr(0, 500);
    members.push_back(*member);
  }
  ASSERT_TRUE(quorvane::testing::capAddressSpaceOf(static_cast<pid_t>(server.process.pid()), kHeadroom));
  std::map<std::string, int> answers;
  for (int round = 0; round < kRounds && processAlive(server.process.pid()); ++round) {
    std::vector<std::future<std::vector<std::string>>> flood;
    for (const auto& member : members) {
      flood.push_back(std::async(std::launch::async, [&, member] {
        RawWatchSocket socket(server.process.url(), member.idToken);
        for (int id = 0; id < kWatches; ++id) socket.send(queryFrame(id, Json{{"collection", "users/" + member.uid + "/s"}}));
        std::vector<std::string> seen;
        for (int n = 0; n < kWatches; ++n) seen.push_back(answerOf(socket.next()));
        return seen;
      }));
    }
    for (auto& member : flood) {
      for (const auto& answer : member.get()) ++answers[answer];
    }
  }
  std::string seen;
  for (const auto& [answer, count] : answers) seen += answer + ": " + std::to_string(count) + "; ";
  ASSERT_TRUE(processAlive(server.process.pid())) << "the server ended; " << seen;
  for (const auto& [answer, count] : answers) EXPECT_TRUE(answer == "snapshot" || answer == "resource-exhausted") << seen;
  EXPECT_TRUE(server.otherAnswered());
}

}  // namespace
}  // namespace quorvane::cloud::abuse
