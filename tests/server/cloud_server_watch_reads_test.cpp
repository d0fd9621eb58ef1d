#include <gtest/gtest.h>

#include <QThreadPool>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "core/features/cloud/data/cloud_wire_json.h"
#include "core/platform/http_server/http_server.h"
#include "core/platform/json/json_text.h"
#include "server/auth/server_auth_service.h"
#include "server/auth/server_tokens.h"
#include "server/auth/sign_in_throttle.h"
#include "server/cloud/pg_cloud_changes.h"
#include "server/cloud/pg_cloud_documents.h"
#include "server/cloud/pg_cloud_watches.h"
#include "server/cloud/watch_memory.h"
#include "tests/support/cloud_schema_database.h"
#include "tests/support/main_loop.h"
#include "tests/support/raw_watch_socket.h"
#include "tests/support/virtual_clock.h"

// The watches of one server in this process, whose first reads on the workers a test holds at a chosen step: what
// the watch thread does meanwhile, and what a watch shows of commits made while its read is under way.

namespace quorvane::cloud_server {
namespace {

using quorvane::testing::RawWatchSocket;
using quorvane::testing::runLoopUntil;
using ReadStep = PgCloudWatches::ReadStep;
using cloud::CloudWrite;

// Holds the first reads that reach a step (after the first `passing` of them), of members whose uid starts with
// `of` (any member's when empty), until released; the others pass. Counts every read begun.
class ReadGate {
 public:
  void holdFirst(int count, ReadStep step, int passing = 0, std::string of = {}) {
    const std::lock_guard lock(mutex_);
    toHold_ = count;
    step_ = step;
    passing_ = passing;
    of_ = std::move(of);
    held_ = 0;
    released_ = false;
  }

  // The first `count` reads that reach `step` fail there as an allocation finding no memory does.
  void failFirst(int count, ReadStep step) {
    const std::lock_guard lock(mutex_);
    toFail_ = count;
    failStep_ = step;
  }

  void release() {
    {
      const std::lock_guard lock(mutex_);
      released_ = true;
      toHold_ = 0;
    }
    changed_.notify_all();
  }

  // Lets `count` held reads (or reads still to be held) go on.
  void releaseSome(int count) {
    {
      const std::lock_guard lock(mutex_);
      passes_ += count;
    }
    changed_.notify_all();
  }

  int holding() {
    const std::lock_guard lock(mutex_);
    return holding_;
  }
  int mostHeldAtOnce() {
    const std::lock_guard lock(mutex_);
    return mostHeld_;
  }

  int held() {
    const std::lock_guard lock(mutex_);
    return held_;
  }
  int begun() {
    const std::lock_guard lock(mutex_);
    return begun_;
  }

  // Watches the watch thread read again whole.
  int readAgain() {
    const std::lock_guard lock(mutex_);
    return readAgain_;
  }

  // On a worker, or on the watch thread for a watch read again.
  void reached(ReadStep step, const std::string& uid) {
    std::unique_lock lock(mutex_);
    if (step == ReadStep::beforeSnapshot) ++begun_;
    if (step == ReadStep::readAgain) ++readAgain_;
    if (step == failStep_ && toFail_ > 0) {
      --toFail_;
      throw std::bad_alloc();
    }
    if (step != step_ || toHold_ == 0 || uid.rfind(of_, 0) != 0) return;
    if (passing_ > 0) {
      --passing_;
      return;
    }
    --toHold_;
    ++held_;
    mostHeld_ = std::max(mostHeld_, ++holding_);
    changed_.wait(lock, [this] { return released_ || passes_ > 0; });
    if (!released_) --passes_;
    --holding_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  ReadStep step_ = ReadStep::afterRead;
  int toHold_ = 0;
  int held_ = 0;
  int begun_ = 0;
  int holding_ = 0;
  int mostHeld_ = 0;
  int passes_ = 0;
  int passing_ = 0;
  int readAgain_ = 0;
  bool released_ = false;
  std::string of_;
  int toFail_ = 0;
  ReadStep failStep_ = ReadStep::afterRead;
};

// Runs `work` (which blocks on sockets) off the main thread while the main loop serves the server.
template <typename F>
auto offLoop(F work) {
  auto answer = std::async(std::launch::async, std::move(work));
  runLoopUntil([&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, std::chrono::minutes(3));
  return answer.get();
}

std::string documentWatch(std::int64_t id, const std::string& path) {
  return jsonCompactText(Json{{"type", "watch"}, {"id", id}, {"document", path}});
}

std::string queryWatch(std::int64_t id, const std::string& collection) {
  return jsonCompactText(Json{{"type", "watch"}, {"id", id}, {"query", Json{{"collection", collection}}}});
}

// The "n" a snapshot frame shows (of its one document for a query); -1 when missing, none for another frame.
std::optional<std::int64_t> shownNumber(const std::optional<Json>& frame) {
  if (!frame || frame->value("type", "") != "snapshot") return std::nullopt;
  Json document;
  if (frame->contains("documents")) {
    if (frame->at("documents").size() != 1) return std::nullopt;
    document = frame->at("documents")[0];
  } else {
    document = frame->at("document");
  }
  const auto snapshot = cloud::documentSnapshotFromWire(document, "test");
  if (!snapshot.exists) return -1;
  const auto* n = snapshot.data.find("n");
  if (n == nullptr || n->asInt() == nullptr) return std::nullopt;
  return *n->asInt();
}

class CloudServerWatchReadsTest : public quorvane::testing::CloudSchemaDatabaseTest {
 protected:
  CloudServerWatchReadsTest() : CloudSchemaDatabaseTest("watch_reads_") {}

  void SetUp() override {
    CloudSchemaDatabaseTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    const auto conninfo = quorvane::testing::PostgresCluster::shared().conninfo(database);
    pool_ = std::make_unique<pg::PgPool>(conninfo, kWorkers);
    threads_ = std::make_unique<QThreadPool>();
    threads_->setMaxThreadCount(kWorkers);
    tokens_ = std::make_unique<ServerTokens>(SigningKeys::load(*connection));
    auth_ = std::make_unique<ServerAuthService>(*pool_, *tokens_, throttle_);
    documents_ = std::make_unique<PgCloudDocuments>(*pool_);
    watches_ = std::make_unique<PgCloudWatches>(conninfo, *auth_, *pool_, *threads_, limits_);
    watches_->onFirstRead([gate = &gate_](ReadStep step, const std::string& uid) { gate->reached(step, uid); });
    http_server::HttpServerTransport transport;
    transport.ioThreads = 2;
    transport.webSocket = [watches = watches_.get()](const http_server::HttpServerRequest& request,
                                                     std::shared_ptr<http_server::HttpServerWebSocket> socket) {
      return watches->upgrade(request, std::move(socket));
    };
    transport.webSocketMessageLimit = PgCloudWatches::kMaxFrameBytes;
    server_ = std::make_unique<http_server::HttpServer>(
        [](http_server::HttpServerRequest) -> QCoro::Task<http_server::HttpServerResponse> {
          http_server::HttpServerResponse response;
          response.status = 404;
          co_return response;
        },
        http_server::HttpServerLimits{}, std::move(transport));
    server_->listenOnLoopback(0);
  }

  void TearDown() override {
    gate_.release();
    // As the server program ends: the watches, whose sockets the transport holds, before the transport.
    if (watches_) watches_->stop();
    server_.reset();
    watches_.reset();
    threads_.reset();
    documents_.reset();
    auth_.reset();
    pool_.reset();
    CloudSchemaDatabaseTest::TearDown();
  }

  QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(*server_->port())); }

  std::string tokenOf(const std::string& uid) const {
    cloud::CloudAuthUser user;
    user.uid = uid;
    user.providerIds = {"password"};
    return tokens_->mintIdToken(user, "password").token;
  }

  // Runs SQL in the test's database; answers the first column of its first row.
  std::string sql(const std::string& statement) const {
    return quorvane::testing::PostgresCluster::shared().scalar(database, statement);
  }

  // The first frame a new socket of `uid` answers `frame` with; the socket is kept in `sockets`.
  std::optional<Json> opened(std::vector<std::unique_ptr<RawWatchSocket>>& sockets, const std::string& uid,
                             const std::string& frame) {
    return offLoop([&] {
      sockets.push_back(std::make_unique<RawWatchSocket>(url(), tokenOf(uid)));
      sockets.back()->send(frame);
      return sockets.back()->next();
    });
  }

  void commitNumber(const std::string& path, std::int64_t n) {
    const auto [committed, at] = documents_->commit({CloudWrite::setDocument(path, {{"n", n}})}, {}, CloudCaller::server());
    ASSERT_TRUE(committed);
  }

  static constexpr int kWorkers = 8;
  PgCloudWatches::Limits limits_;
  ReadGate gate_;
  SignInThrottle throttle_;
  std::unique_ptr<pg::PgPool> pool_;
  std::unique_ptr<QThreadPool> threads_;
  std::unique_ptr<ServerTokens> tokens_;
  std::unique_ptr<ServerAuthService> auth_;
  std::unique_ptr<PgCloudDocuments> documents_;
  std::unique_ptr<PgCloudWatches> watches_;
  std::unique_ptr<http_server::HttpServer> server_;
};

TEST_F(CloudServerWatchReadsTest, AnotherMembersWatchIsAnsweredWhileAMembersReadsAreHeldAndItsOtherFramesWaitTheirTurn) {
  constexpr int kShare = PgCloudWatches::kMaxReadsPerMember;
  constexpr int kFlooding = kShare + 2;
  gate_.holdFirst(kShare, ReadStep::afterRead);
  const auto flooderToken = tokenOf("flooder");
  std::vector<std::unique_ptr<RawWatchSocket>> flooding;
  offLoop([&] {
    for (int i = 0; i < kFlooding; ++i) {
      flooding.push_back(std::make_unique<RawWatchSocket>(url(), flooderToken));
      flooding.back()->send(queryWatch(1, "users/flooder/s" + std::to_string(i)));
    }
  });
  ASSERT_TRUE(runLoopUntil([&] { return gate_.held() == kShare; }));

  const auto otherToken = tokenOf("other");
  const auto answered = offLoop([&] {
    RawWatchSocket watch(url(), otherToken);
    watch.send(documentWatch(7, "users/other/s/a"));
    return watch.next();
  });
  ASSERT_TRUE(answered && answered->value("type", "") == "snapshot") << (answered ? jsonCompactText(*answered) : "none");
  EXPECT_EQ(answered->value("id", 0), 7);
  EXPECT_EQ(shownNumber(answered), -1);
  // The flooder's further frames have not taken a worker: only its share and the other member's read began.
  EXPECT_EQ(gate_.begun(), kShare + 1);

  gate_.release();
  const auto firsts = offLoop([&] {
    std::vector<std::optional<Json>> frames;
    for (auto& socket : flooding) frames.push_back(socket->next());
    return frames;
  });
  for (const auto& frame : firsts) {
    ASSERT_TRUE(frame && frame->value("type", "") == "snapshot") << (frame ? jsonCompactText(*frame) : "none");
    EXPECT_TRUE(frame->at("documents").empty());
  }
  EXPECT_EQ(gate_.begun(), kShare + 1 + 2);
}

// Members together hold at most half the workers with their reads, whatever their own shares leave: the rest stay
// free for the server's requests. Every frame is still read in turn.
TEST_F(CloudServerWatchReadsTest, MembersTogetherHoldAtMostHalfTheWorkers) {
  constexpr int kShare = PgCloudWatches::kMaxReadsPerMember;
  const std::vector<std::string> members{"first", "second", "third"};
  const int frames = kShare * static_cast<int>(members.size());
  gate_.holdFirst(frames, ReadStep::afterRead);
  std::vector<std::unique_ptr<RawWatchSocket>> sockets;
  offLoop([&] {
    for (const auto& member : members) {
      sockets.push_back(std::make_unique<RawWatchSocket>(url(), tokenOf(member)));
      for (int i = 0; i < kShare; ++i) sockets.back()->send(queryWatch(i + 1, "users/" + member + "/s" + std::to_string(i)));
    }
  });
  constexpr int kAtOnce = kWorkers / 2;
  ASSERT_TRUE(runLoopUntil([&] { return gate_.holding() == kAtOnce; }));
  // A read that ends lets exactly one waiting frame take its place.
  for (int begun = kAtOnce + 1; begun <= frames; ++begun) {
    gate_.releaseSome(1);
    ASSERT_TRUE(runLoopUntil([&] { return gate_.begun() == begun && gate_.holding() == kAtOnce; })) << begun;
  }
  gate_.releaseSome(frames);
  const auto answers = offLoop([&] {
    std::vector<std::optional<Json>> all;
    for (auto& socket : sockets) {
      for (int i = 0; i < kShare; ++i) all.push_back(socket->next());
    }
    return all;
  });
  for (const auto& answer : answers) {
    ASSERT_TRUE(answer && answer->value("type", "") == "snapshot") << (answer ? jsonCompactText(*answer) : "none");
  }
  EXPECT_EQ(gate_.mostHeldAtOnce(), kWorkers / 2);
  EXPECT_EQ(gate_.begun(), frames);
}

// A commit made while a watch's first read is under way is shown once: in the first snapshot when the read's
// snapshot is taken after it, else in the next one; and never again.
TEST_F(CloudServerWatchReadsTest, ACommitWhileAWatchsFirstReadIsUnderWayIsShownOnceInOrder) {
  struct Case {
    const char* name;
    ReadStep heldAt;
    bool query;
    std::vector<std::int64_t> shown;
  };
  const std::vector<Case> cases{
      {"document, held before its snapshot", ReadStep::beforeSnapshot, false, {1, 2}},
      {"document, held after its read", ReadStep::afterRead, false, {0, 1, 2}},
      {"query, held before its snapshot", ReadStep::beforeSnapshot, true, {1, 2}},
      {"query, held after its read", ReadStep::afterRead, true, {0, 1, 2}},
  };
  const auto token = tokenOf("member");
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto collection = "users/member/c" + std::to_string(index++);
    const auto path = collection + "/d";
    commitNumber(path, 0);
    // A watch of its own that follows the log: when it shows a commit, the watch thread has followed it.
    std::unique_ptr<RawWatchSocket> witness;
    const auto witnessed = offLoop([&] {
      witness = std::make_unique<RawWatchSocket>(url(), token);
      witness->send(documentWatch(1, path));
      return shownNumber(witness->next());
    });
    ASSERT_EQ(witnessed, 0);

    gate_.holdFirst(1, c.heldAt);
    std::unique_ptr<RawWatchSocket> watcher;
    offLoop([&] {
      watcher = std::make_unique<RawWatchSocket>(url(), token);
      watcher->send(c.query ? queryWatch(2, collection) : documentWatch(2, path));
    });
    ASSERT_TRUE(runLoopUntil([&] { return gate_.held() == 1; }));
    commitNumber(path, 1);
    ASSERT_EQ(offLoop([&] { return shownNumber(witness->next()); }), 1);
    gate_.release();

    std::vector<std::int64_t> shown;
    const auto first = offLoop([&] { return watcher->next(); });
    ASSERT_TRUE(shownNumber(first)) << (first ? jsonCompactText(*first) : "none");
    EXPECT_EQ(first->value("id", 0), 2);
    shown.push_back(*shownNumber(first));
    commitNumber(path, 2);
    offLoop([&] {
      while (shown.size() < 4 && shown.back() != 2) {
        const auto n = shownNumber(watcher->next());
        if (!n) break;
        shown.push_back(*n);
      }
    });
    EXPECT_EQ(shown, c.shown);
  }
}

// A socket that closes while its frames are on workers or waiting for a turn: what they read goes nowhere, and
// the member's share of the workers is its own again.
TEST_F(CloudServerWatchReadsTest, ASocketClosedWhileItsFramesAreUnderWayLeavesItsMembersTurnFree) {
  constexpr int kShare = PgCloudWatches::kMaxReadsPerMember;
  gate_.holdFirst(kShare, ReadStep::afterRead);
  const auto token = tokenOf("closer");
  std::unique_ptr<RawWatchSocket> closing;
  offLoop([&] {
    closing = std::make_unique<RawWatchSocket>(url(), token);
    for (int i = 0; i < kShare + 3; ++i) closing->send(documentWatch(i + 1, "users/closer/s/d" + std::to_string(i)));
  });
  ASSERT_TRUE(runLoopUntil([&] { return gate_.held() == kShare; }));
  closing.reset();
  // The watch thread has heard of the close once it no longer counts the socket.
  ASSERT_TRUE(runLoopUntil([&] {
    return quorvane::testing::PostgresCluster::shared().scalar(
               database, "SELECT coalesce(sum(sockets), 0) FROM watch_usage WHERE uid = 'closer'") == "0";
  }));
  gate_.release();
  const auto answered = offLoop([&] {
    RawWatchSocket watch(url(), token);
    watch.send(documentWatch(1, "users/closer/s/after"));
    return watch.next();
  });
  EXPECT_EQ(shownNumber(answered), -1) << (answered ? jsonCompactText(*answered) : "none");
  // The closed socket's frames that were still waiting for a turn were never read.
  EXPECT_EQ(gate_.begun(), kShare + 1);
}

// The bytes of a member's frames waiting for a worker or on one are bounded: the frame that would take them past
// the bound ends its socket with "resource-exhausted", and every other socket carries on.
class CloudServerWatchFramesWaitingTest : public CloudServerWatchReadsTest {
 protected:
  static constexpr std::uint64_t kWaiting = 300'000;
  CloudServerWatchFramesWaitingTest() { limits_.frameBytesWaitingPerMember = kWaiting; }
};

TEST_F(CloudServerWatchFramesWaitingTest, AFramePastTheMembersFramesWaitingEndsItsSocketAndOthersCarryOn) {
  constexpr int kShare = PgCloudWatches::kMaxReadsPerMember;
  gate_.holdFirst(kShare, ReadStep::beforeSnapshot);
  const auto token = tokenOf("flooder");
  std::unique_ptr<RawWatchSocket> flooding;
  offLoop([&] {
    flooding = std::make_unique<RawWatchSocket>(url(), token);
    for (int i = 0; i < kShare; ++i) flooding->send(documentWatch(i + 1, "users/flooder/s/d" + std::to_string(i)));
  });
  ASSERT_TRUE(runLoopUntil([&] { return gate_.held() == kShare; }));
  // Frames of 100 KB wait for the member's turn: the third takes its frames past the bound.
  const std::string padding(100'000, 'x');
  const auto ended = offLoop([&] {
    for (int i = 0; i < 4; ++i) flooding->send(jsonCompactText(Json{{"type", "unwatch"}, {"id", 100 + i}, {"pad", padding}}));
    return flooding->next();
  });
  ASSERT_TRUE(ended && ended->value("type", "") == "error" && !ended->contains("id")) << (ended ? jsonCompactText(*ended) : "none");
  EXPECT_EQ(ended->at("error").value("code", ""), "resource-exhausted");
  gate_.release();
  // Another member's watch, and a new socket of the member, are answered as ever.
  for (const std::string member : {"other", "flooder"}) {
    SCOPED_TRACE(member);
    const auto answered = offLoop([&] {
      RawWatchSocket watch(url(), tokenOf(member));
      watch.send(documentWatch(1, "users/" + member + "/s/a"));
      return watch.next();
    });
    EXPECT_EQ(shownNumber(answered), -1) << (answered ? jsonCompactText(*answered) : "none");
  }
}

// Members' frames took turns a frame at a time, and a heavy read holds its worker for seconds: another member's
// small watch waited behind a round of others' heavy reads (and every reconnect of the application registers its
// watches again). One worker is kept for light frames: with every other worker frames may take held by heavy
// reads, and more heavy frames waiting, another member's one-field watch is answered; the heavy frames that tried
// the kept worker are cut short there and answered once, in order, on the others.
TEST_F(CloudServerWatchReadsTest, AnotherMembersSmallWatchIsAnsweredWhileHeavyReadsHoldEveryOtherWorker) {
  cloud::CloudMap wide;
  for (int i = 0; i < 10'000; ++i) wide.set("f" + std::to_string(i), cloud::CloudValue(std::int64_t{i}));
  cloud::DocumentSnapshot document;
  document.data = wide;
  ASSERT_GT(decodedBytesOf(document), PgCloudWatches::kLightReadBytes);
  const std::vector<std::string> flooders{"heavy-a", "heavy-b", "heavy-c"};
  constexpr int kFrames = 3;
  constexpr int kDocuments = 2;
  for (const auto& flooder : flooders) {
    for (int i = 0; i < kDocuments; ++i) {
      const auto path = "users/" + flooder + "/s/d" + std::to_string(i);
      const auto [committed, at] = documents_->commit({CloudWrite::setDocument(path, wide)}, {}, CloudCaller::server());
      ASSERT_TRUE(committed);
    }
  }
  commitNumber("users/light/s/one", 1);
  constexpr int kAtOnce = kWorkers / 2;
  gate_.holdFirst(static_cast<int>(flooders.size()) * kFrames, ReadStep::afterRead, 0, "heavy-");
  std::vector<std::unique_ptr<RawWatchSocket>> flooding;
  offLoop([&] {
    for (const auto& flooder : flooders) {
      flooding.push_back(std::make_unique<RawWatchSocket>(url(), tokenOf(flooder)));
      for (int id = 1; id <= kFrames; ++id) flooding.back()->send(queryWatch(id, "users/" + flooder + "/s"));
    }
  });
  // Every worker frames may take but one holds a heavy read, and another heavy read has begun: on the kept worker
  // when there is one, else on the last.
  ASSERT_TRUE(runLoopUntil([&] { return gate_.holding() >= kAtOnce - 1 && gate_.begun() >= kAtOnce; }));

  std::vector<std::unique_ptr<RawWatchSocket>> light;
  const auto answered = opened(light, "light", documentWatch(1, "users/light/s/one"));
  EXPECT_EQ(shownNumber(answered), 1) << (answered ? jsonCompactText(*answered).substr(0, 300) : "none");
  // Answered while the heavy reads still hold their workers, none of them ever the kept one.
  EXPECT_EQ(gate_.holding(), kAtOnce - 1);
  EXPECT_EQ(gate_.mostHeldAtOnce(), kAtOnce - 1);

  gate_.release();
  const auto firsts = offLoop([&] {
    std::vector<std::vector<std::optional<Json>>> frames;
    for (auto& socket : flooding) {
      frames.emplace_back();
      for (int n = 0; n < kFrames; ++n) frames.back().push_back(socket->next());
    }
    return frames;
  });
  for (const auto& socket : firsts) {
    for (int n = 0; n < kFrames; ++n) {
      const auto& frame = socket[static_cast<std::size_t>(n)];
      ASSERT_TRUE(frame && frame->value("type", "") == "snapshot") << (frame ? jsonCompactText(*frame).substr(0, 300) : "none");
      EXPECT_EQ(frame->value("id", 0), n + 1);
      EXPECT_EQ(frame->at("documents").size(), static_cast<std::size_t>(kDocuments));
    }
  }
}

// A failed allocation in a frame's work once went up to the thread pool, which ended the whole server. It ends only
// the watch whose read it failed, "resource-exhausted": the socket, its member and every other member go on.
TEST_F(CloudServerWatchReadsTest, AnAllocationFailingInAWatchsReadEndsThatWatchAndTheServerGoesOn) {
  const auto token = tokenOf("member");
  for (const auto step : {ReadStep::beforeSnapshot, ReadStep::afterRead}) {
    SCOPED_TRACE(step == ReadStep::beforeSnapshot ? "before its snapshot" : "after its read");
    gate_.failFirst(1, step);
    std::unique_ptr<RawWatchSocket> socket;
    const auto failed = offLoop([&] {
      socket = std::make_unique<RawWatchSocket>(url(), token);
      socket->send(queryWatch(1, "users/member/s"));
      return socket->next();
    });
    ASSERT_TRUE(failed && failed->value("type", "") == "error") << (failed ? jsonCompactText(*failed) : "none");
    EXPECT_EQ(failed->value("id", 0), 1);
    EXPECT_EQ(failed->at("error").value("code", ""), "resource-exhausted");
    // The watch ended: its id is free again on the same socket, which is served as ever.
    const auto next = offLoop([&] {
      socket->send(documentWatch(1, "users/member/s/a"));
      return socket->next();
    });
    EXPECT_EQ(shownNumber(next), -1) << (next ? jsonCompactText(*next) : "none");
  }
  const auto other = offLoop([&] {
    RawWatchSocket watch(url(), tokenOf("other"));
    watch.send(documentWatch(1, "users/other/s/a"));
    return watch.next();
  });
  EXPECT_EQ(shownNumber(other), -1) << (other ? jsonCompactText(*other) : "none");
}

// Work on the watch thread found no memory as workers' reads could: an allocation failing in a read again of the
// watches after the log lost commits, in a page read again within a commit's catch-up, or in the writing of a
// later snapshot (on the watch thread, or its writer for a wide one) went up to the event loop and ended the
// server. It ends that watch alone, "resource-exhausted": its socket, its member and every other member go on.
TEST_F(CloudServerWatchReadsTest, AnAllocationFailingInTheWatchThreadsWorkEndsThatWatchAndTheServerGoesOn) {
  cloud::CloudMap wide;
  for (int i = 0; i < 10'000; ++i) wide.set("f" + std::to_string(i), cloud::CloudValue(std::int64_t{i}));
  struct Case {
    const char* name;
    ReadStep failing;
    // The watch (id 1) of the collection `c`, and what makes the watch thread work on it.
    std::function<std::string(const std::string& c)> watch;
    std::function<void(const std::string& c)> then;
  };
  const auto setNumber = [&](const std::string& c) { commitNumber(c + "/d", 1); };
  const std::vector<Case> cases{
      {"a watch read again after the log lost commits", ReadStep::readAgain,
       [&](const std::string& c) {
         commitNumber(c + "/d", 0);
         return documentWatch(1, c + "/d");
       },
       [&](const std::string& c) {
         sql("UPDATE cloud_meta SET value = (SELECT last_value + 1 FROM change_sequence)::text WHERE name = "
             "'changes_pruned_through' RETURNING 1");
         setNumber(c);
       }},
      {"a page read again within a commit's catch-up", ReadStep::readAgain,
       [&](const std::string& c) {
         // Of a limit-1 page the watch holds seventeen: one commit removes them all.
         std::vector<CloudWrite> writes;
         for (int i = 10; i < 30; ++i) writes.push_back(CloudWrite::setDocument(c + "/d" + std::to_string(i), {{"n", i}}));
         EXPECT_TRUE(documents_->commit(writes, {}, CloudCaller::server()).first);
         return jsonCompactText(Json{{"type", "watch"}, {"id", 1}, {"query", Json{{"collection", c}, {"limit", 1}}}});
       },
       [&](const std::string& c) {
         std::vector<CloudWrite> writes;
         for (int i = 10; i < 27; ++i) writes.push_back(CloudWrite::removeDocument(c + "/d" + std::to_string(i)));
         EXPECT_TRUE(documents_->commit(writes, {}, CloudCaller::server()).first);
       }},
      {"a snapshot written on the watch thread", ReadStep::writeFrame,
       [&](const std::string& c) {
         commitNumber(c + "/d", 0);
         return documentWatch(1, c + "/d");
       },
       setNumber},
      {"a wide snapshot written by its writer", ReadStep::writeFrame,
       [&](const std::string& c) {
         EXPECT_TRUE(documents_->commit({CloudWrite::setDocument(c + "/d", wide)}, {}, CloudCaller::server()).first);
         return documentWatch(1, c + "/d");
       },
       [&](const std::string& c) {
         auto changed = wide;
         changed.set("n", cloud::CloudValue(std::int64_t{1}));
         EXPECT_TRUE(documents_->commit({CloudWrite::setDocument(c + "/d", changed)}, {}, CloudCaller::server()).first);
       }},
  };
  const auto token = tokenOf("member");
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto collection = "users/member/c" + std::to_string(index++);
    std::vector<std::unique_ptr<RawWatchSocket>> sockets;
    const auto first = opened(sockets, "member", c.watch(collection));
    ASSERT_TRUE(first && first->value("type", "") == "snapshot") << (first ? jsonCompactText(*first).substr(0, 300) : "none");
    gate_.failFirst(1, c.failing);
    c.then(collection);
    const auto failed = offLoop([&] { return sockets[0]->next(); });
    ASSERT_TRUE(failed && failed->value("type", "") == "error") << (failed ? jsonCompactText(*failed).substr(0, 300) : "none");
    EXPECT_EQ(failed->value("id", 0), 1);
    EXPECT_EQ(failed->at("error").value("code", ""), "resource-exhausted");
    // The watch ended: its id is free again on the same socket, which is served as ever.
    const auto next = offLoop([&] {
      sockets[0]->send(documentWatch(1, collection + "/other"));
      return sockets[0]->next();
    });
    EXPECT_EQ(shownNumber(next), -1) << (next ? jsonCompactText(*next) : "none");
    // Closed, and heard of, before the next case: no watch of it is read again with the next.
    sockets.clear();
    ASSERT_TRUE(runLoopUntil([&] { return sql("SELECT coalesce(sum(sockets), 0) FROM watch_usage") == "0"; }));
  }
  std::vector<std::unique_ptr<RawWatchSocket>> others;
  const auto other = opened(others, "other", documentWatch(1, "users/other/s/a"));
  EXPECT_EQ(shownNumber(other), -1) << (other ? jsonCompactText(*other) : "none");
}

// The read on the worker kept for light frames was cut only once a whole document had been sent and decoded: for a
// collection of documents of 100,000 fields, every one of them turned into text and sent, and one decoded to 14 MB.
// Held to a bound, a read is cut before that: a document stored past the bound is not sent, and none is decoded
// whose text takes the texts decoded before it past the bound.
TEST_F(CloudServerWatchReadsTest, AWatchsReadHeldToABoundIsCutBeforeItDecodesDocumentsPastIt) {
  const auto mapOf = [](int fields) {
    cloud::CloudMap map;
    for (int i = 0; i < fields; ++i) map.set("f" + std::to_string(i), cloud::CloudValue(std::int64_t{i}));
    return map;
  };
  struct Case {
    const char* name;
    int documents;
    int fields;
  };
  const std::vector<Case> cases{{"a document stored past the bound", 3, 100'000}, {"documents past it together", 12, 10'000}};
  constexpr std::uint64_t kBound = PgCloudWatches::kLightReadBytes;
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto collection = "users/member/c" + std::to_string(index++);
    std::vector<CloudWrite> writes;
    for (int i = 0; i < c.documents; ++i) writes.push_back(CloudWrite::setDocument(collection + "/d" + std::to_string(i), mapOf(c.fields)));
    ASSERT_TRUE(documents_->commit(writes, {}, CloudCaller::server()).first);
    const auto textBytes = std::stoull(sql("SELECT max(octet_length(data::text)) FROM documents WHERE collection = '" + collection + "'"));
    const auto storedBytes = std::stoull(sql("SELECT max(pg_column_size(data)) FROM documents WHERE collection = '" + collection + "'"));
    // Those decoded before the cut: none of a document stored past the bound, else as many as the bound holds.
    const auto expected = storedBytes > kBound ? 0 : static_cast<int>(kBound / textBytes);
    ASSERT_LT(expected, c.documents);
    struct Cut {};
    int decoded = 0;
    WatchReadBound bound{kBound, [] { throw Cut{}; }};
    cloud::CloudQuery query;
    query.collection = collection;
    EXPECT_THROW(readQueryForWatch(*connection, query, [&](const VersionedDocument&) { ++decoded; }, &bound), Cut);
    EXPECT_EQ(decoded, expected) << "text " << textBytes << ", stored " << storedBytes;
    // Without the bound the read decodes them all.
    decoded = 0;
    EXPECT_EQ(readQueryForWatch(*connection, query, [&](const VersionedDocument&) { ++decoded; }).size(),
              static_cast<std::size_t>(c.documents));
    EXPECT_EQ(decoded, c.documents);
  }
}

// A later snapshot of a wide document was written on the watch thread, which also answers every other watch's
// frames: another member's watch waited behind the text of each. It is written off that thread; the frames of its
// own socket still go out in order after it.
TEST_F(CloudServerWatchReadsTest, AWideSnapshotIsWrittenOffTheWatchThreadAndItsSocketsNextFramesFollowIt) {
  cloud::DocumentSnapshot document;
  for (int i = 0; i < 10'000; ++i) document.data.set("f" + std::to_string(i), cloud::CloudValue(std::int64_t{i}));
  ASSERT_GT(decodedBytesOf(document), PgCloudWatches::kWideFrameBytes);
  const std::string path = "users/wide/s/d";
  const auto commitWide = [&](std::int64_t n) {
    auto data = document.data;
    data.set("n", cloud::CloudValue(n));
    ASSERT_TRUE(documents_->commit({CloudWrite::setDocument(path, data)}, {}, CloudCaller::server()).first);
  };
  commitWide(0);
  commitNumber("users/wide/s/small", 5);
  commitNumber("users/other/s/a", 7);
  std::vector<std::unique_ptr<RawWatchSocket>> sockets;
  ASSERT_EQ(shownNumber(opened(sockets, "wide", documentWatch(1, path))), 0);

  gate_.holdFirst(1, ReadStep::writeFrame, 0, "wide");
  commitWide(1);
  ASSERT_TRUE(runLoopUntil([&] { return gate_.held() == 1; }));
  // While its text is being written: a watch of the same socket, and another member's.
  offLoop([&] { sockets[0]->send(documentWatch(2, "users/wide/s/small")); });
  EXPECT_EQ(shownNumber(opened(sockets, "other", documentWatch(1, "users/other/s/a"))), 7);
  EXPECT_EQ(gate_.holding(), 1);

  gate_.release();
  const auto frames = offLoop([&] {
    std::vector<std::optional<Json>> frames;
    for (int n = 0; n < 2; ++n) frames.push_back(sockets[0]->next());
    return frames;
  });
  ASSERT_TRUE(frames[0] && frames[1]);
  EXPECT_EQ(frames[0]->value("id", 0), 1);
  EXPECT_EQ(shownNumber(frames[0]), 1);
  EXPECT_EQ(frames[1]->value("id", 0), 2);
  EXPECT_EQ(shownNumber(frames[1]), 5);
}

// A commit's entry in the change log too wide to decode where every light watch is answered is decoded beside it:
// held there, another member's watch and a watch of the same socket are answered, and the commits still reach each
// watch once and in order, a fresh watch's missed ones among them.
TEST_F(CloudServerWatchReadsTest, AWideChangeIsDecodedOffTheWatchThreadAndEveryCommitStillShowsOnceInOrder) {
  cloud::CloudMap wide;
  for (int i = 0; i < 80'000; ++i) wide.set("f" + std::to_string(i), cloud::CloudValue(std::int64_t{i}));
  ASSERT_GT(jsonCompactText(cloud::cloudMapToWire(wide)).size(), PgCloudWatches::kWideFrameBytes);
  const std::string path = "users/wide/s/d";
  const auto commitWide = [&](std::int64_t n) {
    auto data = wide;
    data.set("n", cloud::CloudValue(n));
    ASSERT_TRUE(documents_->commit({CloudWrite::setDocument(path, data)}, {}, CloudCaller::server()).first);
  };
  commitWide(0);
  commitNumber("users/wide/s/small", 5);
  commitNumber("users/other/s/a", 7);
  std::vector<std::unique_ptr<RawWatchSocket>> sockets;
  ASSERT_EQ(shownNumber(opened(sockets, "wide", documentWatch(1, path))), 0);
  const auto next = [&](int count) {
    return offLoop([&] {
      std::vector<std::pair<std::int64_t, std::optional<std::int64_t>>> frames;
      for (int n = 0; n < count; ++n) {
        const auto frame = sockets[0]->next();
        frames.emplace_back(frame ? frame->value("id", std::int64_t{0}) : 0, shownNumber(frame));
      }
      return frames;
    });
  };
  using Frames = std::vector<std::pair<std::int64_t, std::optional<std::int64_t>>>;

  // The log's entry of a commit, held while it is decoded; a commit after it waits for it.
  gate_.holdFirst(1, ReadStep::decodeChange);
  commitWide(1);
  ASSERT_TRUE(runLoopUntil([&] { return gate_.held() == 1; }));
  commitWide(2);
  EXPECT_EQ(shownNumber(opened(sockets, "other", documentWatch(1, "users/other/s/a"))), 7);
  offLoop([&] { sockets[0]->send(documentWatch(2, "users/wide/s/small")); });
  EXPECT_EQ(next(1), (Frames{{2, 5}}));
  EXPECT_EQ(gate_.holding(), 1);
  gate_.release();
  EXPECT_EQ(next(2), (Frames{{1, 1}, {1, 2}}));

  // A fresh watch whose read missed a wide commit: the entry it is brought through, held while it is decoded.
  gate_.holdFirst(1, ReadStep::afterRead, 0, "wide");
  offLoop([&] { sockets[0]->send(documentWatch(3, path)); });
  ASSERT_TRUE(runLoopUntil([&] { return gate_.held() == 1; }));
  commitWide(3);
  EXPECT_EQ(next(1), (Frames{{1, 3}}));
  gate_.holdFirst(1, ReadStep::decodeChange);
  gate_.releaseSome(1);
  ASSERT_TRUE(runLoopUntil([&] { return gate_.held() == 1; }));
  EXPECT_EQ(next(1), (Frames{{3, 2}}));
  EXPECT_EQ(shownNumber(opened(sockets, "other", documentWatch(1, "users/other/s/a"))), 7);
  gate_.release();
  EXPECT_EQ(next(1), (Frames{{3, 3}}));
  commitWide(4);
  EXPECT_EQ(next(2), (Frames{{1, 4}, {3, 4}}));
  // Nothing else came: the next frame is a new watch's.
  offLoop([&] { sockets[0]->send(documentWatch(4, "users/wide/s/small")); });
  EXPECT_EQ(next(1), (Frames{{4, 5}}));
}

// What members' frames were is kept by the installed clock: one that stands still keeps it for the whole test.
class CloudServerWatchMarksTest : public CloudServerWatchReadsTest {
 protected:
  CloudServerWatchMarksTest() { Clock::install(clock_); }
  ~CloudServerWatchMarksTest() override { Clock::install(nullptr); }

  std::shared_ptr<quorvane::testing::VirtualClock> clock_ =
      std::make_shared<quorvane::testing::VirtualClock>(SystemClock().nowMicros());
};

// A member lost its mark for heavy frames as soon as it had none waiting: each heavy frame it sent one at a time
// tried the worker kept for light frames first, was cut short there and read again on another, and other members'
// small watches waited behind every such try. Its first heavy frame tries the kept worker; those after it go
// straight to the others.
TEST_F(CloudServerWatchMarksTest, HeavyFramesSentOneAtATimeTryTheWorkerKeptForLightFramesOnce) {
  cloud::CloudMap wide;
  for (int i = 0; i < 10'000; ++i) wide.set("f" + std::to_string(i), cloud::CloudValue(std::int64_t{i}));
  const std::vector<std::string> flooders{"heavy-a", "heavy-b"};
  constexpr int kDocuments = 2;
  for (const auto& flooder : flooders) {
    for (int i = 0; i < kDocuments; ++i) {
      const auto path = "users/" + flooder + "/s/d" + std::to_string(i);
      ASSERT_TRUE(documents_->commit({CloudWrite::setDocument(path, wide)}, {}, CloudCaller::server()).first);
    }
  }
  for (const auto& flooder : flooders) {
    SCOPED_TRACE(flooder);
    RawWatchSocket* socket = nullptr;
    std::vector<std::unique_ptr<RawWatchSocket>> sockets;
    offLoop([&] { sockets.push_back(std::make_unique<RawWatchSocket>(url(), tokenOf(flooder))); });
    socket = sockets.back().get();
    // Reads begun for each frame, sent once the one before it was answered.
    std::vector<int> reads;
    for (int id = 1; id <= 3; ++id) {
      const auto before = gate_.begun();
      const auto answered = offLoop([&] {
        socket->send(queryWatch(id, "users/" + flooder + "/s"));
        return socket->next();
      });
      ASSERT_TRUE(answered && answered->value("type", "") == "snapshot") << (answered ? jsonCompactText(*answered).substr(0, 300) : "none");
      EXPECT_EQ(answered->at("documents").size(), static_cast<std::size_t>(kDocuments));
      reads.push_back(gate_.begun() - before);
    }
    EXPECT_EQ(reads, (std::vector<int>{2, 1, 1}));
  }
}

// Each read on a worker was allowed all that its member and the server had left, counted from what watches held
// alone, so reads at once decoded several allowances together. What a read decodes is charged while it runs: with
// reads held in flight, another read finds only what they left, of its member's budget or of the server's.
class CloudServerWatchBudgetsTest : public CloudServerWatchReadsTest {
 protected:
  static constexpr std::uint64_t kMiB = 1'048'576;
  static constexpr std::uint64_t kPerMember = 12 * kMiB;
  static constexpr std::uint64_t kServer = 24 * kMiB;
  CloudServerWatchBudgetsTest() {
    limits_.heldBytesPerMember = kPerMember;
    limits_.heldBytes = kServer;
  }
};

TEST_F(CloudServerWatchBudgetsTest, ReadsUnderWayAreChargedSoThatAnotherReadFindsOnlyWhatTheyLeft) {
  // A document of 60,000 fields: one fits a member's budget and two do not; two fit the part of the server's budget
  // members share (seven eighths of it), three do not.
  cloud::DocumentSnapshot wide;
  for (int i = 0; i < 60'000; ++i) wide.data.set("f" + std::to_string(i), cloud::CloudValue(std::int64_t{i}));
  const auto bytes = decodedBytesOf(wide);
  ASSERT_GT(2 * bytes, kPerMember);
  ASSERT_LT(bytes, kPerMember);
  ASSERT_LT(2 * bytes, kServer / 8 * 7);
  ASSERT_GT(3 * bytes, kServer);
  struct Case {
    const char* label;
    std::vector<std::string> held;  // members whose reads are held in flight
    std::string refused;            // the member whose read then finds too little left
  };
  const std::vector<Case> cases{
      {"the member's budget", {"alone"}, "alone"},
      {"the server's budget", {"first", "second"}, "third"},
  };
  const auto pathOf = [](const std::string& member) { return "users/" + member + "/s/wide"; };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto members = c.held;
    members.push_back(c.refused);
    for (const auto& member : members) {
      const auto [committed, at] = documents_->commit({CloudWrite::setDocument(pathOf(member), wide.data)}, {}, CloudCaller::server());
      ASSERT_TRUE(committed);
    }
    gate_.holdFirst(static_cast<int>(c.held.size()), ReadStep::afterRead);
    std::vector<std::unique_ptr<RawWatchSocket>> sockets;
    offLoop([&] {
      for (const auto& member : c.held) {
        sockets.push_back(std::make_unique<RawWatchSocket>(url(), tokenOf(member)));
        sockets.back()->send(documentWatch(1, pathOf(member)));
      }
    });
    ASSERT_TRUE(runLoopUntil([&] { return gate_.held() == static_cast<int>(c.held.size()); }));
    const auto refused = opened(sockets, c.refused, documentWatch(2, pathOf(c.refused)));
    ASSERT_TRUE(refused) << "the socket ended";
    EXPECT_EQ(refused->value("type", ""), "error") << jsonCompactText(*refused).substr(0, 300);
    EXPECT_EQ(refused->value("id", 0), 2);
    EXPECT_EQ(refused->contains("error") ? refused->at("error").value("code", "") : "", "resource-exhausted");
    // The reads held go on to their first snapshots, within the budgets.
    gate_.release();
    const auto firsts = offLoop([&] {
      std::vector<std::optional<Json>> frames;
      for (std::size_t i = 0; i < c.held.size(); ++i) frames.push_back(sockets[i]->next());
      return frames;
    });
    for (const auto& first : firsts) {
      ASSERT_TRUE(first && first->value("type", "") == "snapshot") << (first ? jsonCompactText(*first).substr(0, 300) : "none");
      EXPECT_EQ(first->at("document").value("exists", false), true);
    }
    // Closed, and heard of, before the next case: it starts with nothing held.
    sockets.clear();
    ASSERT_TRUE(runLoopUntil([&] { return sql("SELECT coalesce(sum(sockets), 0) FROM watch_usage") == "0"; }));
  }
}

// A document stored before writes were held to the key bound (as a merge of two halves once stored it) can be
// read back by no reader, nor can its entry in the change log. The watches that show it end with the reason; every
// other watch, of its member or another, goes on and sees the commits after it; its member can still delete it.
TEST_F(CloudServerWatchReadsTest, ADocumentStoredPastTheKeyBoundEndsOnlyTheWatchesThatShowIt) {
  const std::string collection = "users/member/s";
  const std::string oversized = collection + "/over";
  commitNumber(collection + "/small", 0);
  commitNumber("users/other/s/a", 0);
  std::vector<std::unique_ptr<RawWatchSocket>> sockets;
  struct Watched {
    const char* label;
    std::string uid;
    std::string frame;
    bool showsIt;
  };
  const std::vector<Watched> watched{
      {"the document", "member", documentWatch(1, oversized), true},
      {"its collection", "member", queryWatch(1, collection), true},
      {"another document of its collection", "member", documentWatch(1, collection + "/small"), false},
      {"another member's document", "other", documentWatch(1, "users/other/s/a"), false},
  };
  for (const auto& w : watched) {
    SCOPED_TRACE(w.label);
    const auto first = opened(sockets, w.uid, w.frame);
    ASSERT_TRUE(first && first->value("type", "") == "snapshot") << (first ? jsonCompactText(*first) : "none");
  }

  // Stored and logged as a commit would have: one key past the bound, its field index left out as for any large
  // document, its change under the log's order lock, every server told.
  Json data = Json::array();
  for (std::size_t i = 0; i <= cloud::kCloudWireMaxMapKeys; ++i) {
    data.push_back("k" + std::to_string(i));
    data.push_back(1);
  }
  connection->exec(
      "INSERT INTO documents(path, collection, id, data, version, update_time, unindexed) "
      "VALUES ($1, $2, 'over', $3::jsonb, nextval('document_versions'), now(), true)",
      {oversized, collection, jsonCompactText(data)});
  connection->exec(
      "WITH numbered AS MATERIALIZED (SELECT nextval('change_sequence') AS seq FROM "
      "(SELECT pg_advisory_xact_lock(7305421906652)) locked), "
      "logged AS (INSERT INTO changes(seq, path, collection, id, data, version, update_time) "
      "SELECT numbered.seq, d.path, d.collection, d.id, d.data, d.version, 0 FROM numbered, documents d WHERE d.path = $1) "
      "SELECT pg_notify('quorvane_changes', seq::text) FROM numbered",
      {oversized});

  // After it, a commit that every watch but the first shows.
  commitNumber(collection + "/small", 1);
  commitNumber("users/other/s/a", 1);
  const auto ended = [](const std::optional<Json>& frame) {
    return frame && frame->value("type", "") == "error" && frame->contains("id") &&
           frame->at("error").value("code", "") == cloud::cloud_code::invalidArgument;
  };
  for (std::size_t i = 0; i < watched.size(); ++i) {
    SCOPED_TRACE(watched[i].label);
    const auto frame = offLoop([&] { return sockets[i]->next(); });
    if (watched[i].showsIt) {
      EXPECT_TRUE(ended(frame)) << (frame ? jsonCompactText(*frame).substr(0, 300) : "none");
    } else {
      EXPECT_EQ(shownNumber(frame), 1) << (frame ? jsonCompactText(*frame).substr(0, 300) : "none");
    }
  }

  // Read, it fails with the reason, as a new watch of it does; deleted by its member, it is gone for everyone.
  try {
    documents_->get(oversized, CloudCaller::member("member"));
    ADD_FAILURE() << "read a document past the key bound";
  } catch (const cloud::CloudException& error) {
    EXPECT_EQ(error.code(), cloud::cloud_code::invalidArgument);
    EXPECT_NE(error.message().find("250000"), std::string::npos) << error.message();
  }
  EXPECT_TRUE(ended(opened(sockets, "member", documentWatch(2, oversized))));
  const auto [deleted, at] = documents_->commit({CloudWrite::removeDocument(oversized)}, {}, CloudCaller::member("member"));
  EXPECT_TRUE(deleted);
  EXPECT_EQ(sql("SELECT count(*) FROM documents WHERE path = '" + oversized + "'"), "0");
  const auto gone = opened(sockets, "member", documentWatch(3, oversized));
  EXPECT_EQ(shownNumber(gone), -1) << (gone ? jsonCompactText(*gone) : "none");
}

// A watch opened once the change log was pruned of every entry (as after ten idle minutes) is read once, on its
// worker: what it read holds every commit through the prune's mark. A mark ahead of every number the sequence gave
// out (as a database restored behind its mark could hold) is taken for none: the commits after it still show.
TEST_F(CloudServerWatchReadsTest, AWatchOpenedOnAChangeLogPrunedEmptyIsReadOnce) {
  const std::string path = "users/member/s/d";
  commitNumber(path, 0);
  std::vector<std::unique_ptr<RawWatchSocket>> sockets;
  // It follows the log: when it shows a commit, the watch thread has followed it.
  ASSERT_EQ(shownNumber(opened(sockets, "member", documentWatch(1, path))), 0);
  commitNumber(path, 1);
  ASSERT_EQ(offLoop([&] { return shownNumber(sockets[0]->next()); }), 1);
  pruneCloudChanges(*connection, 0);
  ASSERT_EQ(sql("SELECT count(*) FROM changes"), "0");

  ASSERT_EQ(shownNumber(opened(sockets, "member", documentWatch(1, path))), 1);
  commitNumber(path, 2);
  for (auto& socket : sockets) EXPECT_EQ(offLoop([&] { return shownNumber(socket->next()); }), 2);
  EXPECT_EQ(gate_.readAgain(), 0);

  sql("UPDATE cloud_meta SET value = '9000000000000000000' WHERE name = 'changes_pruned_through' RETURNING 1");
  ASSERT_EQ(shownNumber(opened(sockets, "member", documentWatch(1, path))), 2);
  commitNumber(path, 3);
  for (auto& socket : sockets) EXPECT_EQ(offLoop([&] { return shownNumber(socket->next()); }), 3);
  sql("UPDATE cloud_meta SET value = '0' WHERE name = 'changes_pruned_through' RETURNING 1");
  commitNumber(path, 4);
  for (auto& socket : sockets) EXPECT_EQ(offLoop([&] { return shownNumber(socket->next()); }), 4);
}

// A server that fell behind the pruned log reads its watches again a batch per turn, and commits go on meanwhile.
// Every watch jumps once, over what the log lost; from there each shows every commit, those made between the
// turns included, whichever batch it was read in and whatever it watches.
TEST_F(CloudServerWatchReadsTest, WatchesReadAgainAfterThePrunedLogShowEveryLaterCommit) {
  constexpr int kBatch = PgCloudWatches::kReloadBatch;
  const std::vector<std::string> members{"first", "second"};
  const auto commitBoth = [&](std::int64_t n) {
    std::vector<CloudWrite> writes;
    for (const auto& member : members) writes.push_back(CloudWrite::setDocument("users/" + member + "/s/d", {{"g", 1}, {"n", n}}));
    ASSERT_TRUE(documents_->commit(writes, {}, CloudCaller::server()).first);
  };
  commitBoth(0);
  // Of each kind, on each member's socket: more watches than a batch holds.
  const auto frameOf = [](int id, const std::string& member) {
    const std::string collection = "users/" + member + "/s";
    if (id % 3 == 0) return documentWatch(id, collection + "/d");
    if (id % 3 == 1) return queryWatch(id, collection);
    cloud::CloudQuery filtered;
    filtered.collection = collection;
    filtered.where("g", cloud::CloudQuery::Op::equal, cloud::CloudValue(std::int64_t{1}));
    return jsonCompactText(Json{{"type", "watch"}, {"id", id}, {"query", cloud::cloudQueryToWire(filtered)}});
  };
  constexpr int kPerSocket = kBatch / 2 + 4;
  std::vector<std::unique_ptr<RawWatchSocket>> sockets;
  offLoop([&] {
    for (const auto& member : members) {
      sockets.push_back(std::make_unique<RawWatchSocket>(url(), tokenOf(member)));
      for (int id = 0; id < kPerSocket; ++id) sockets.back()->send(frameOf(id, member));
      for (int id = 0; id < kPerSocket; ++id) EXPECT_EQ(shownNumber(sockets.back()->next()), 0);
    }
  });

  // The log says it lost the next commit: the server reads every watch again. The last read of the first batch
  // is held while three more commits land, between the batches; the log keeps them.
  gate_.holdFirst(1, ReadStep::readAgain, kBatch - 1);
  sql("UPDATE cloud_meta SET value = (SELECT last_value + 1 FROM change_sequence)::text WHERE name = "
      "'changes_pruned_through' RETURNING 1");
  commitBoth(1);
  ASSERT_TRUE(runLoopUntil([&] { return gate_.held() == 1; }));
  for (std::int64_t n = 2; n <= 4; ++n) commitBoth(n);
  gate_.release();
  commitBoth(5);

  const auto shown = offLoop([&] {
    std::vector<std::vector<std::int64_t>> all;
    for (auto& socket : sockets) {
      std::map<std::int64_t, std::vector<std::int64_t>> byWatch;
      int finished = 0;
      while (finished < kPerSocket) {
        const auto frame = socket->next();
        const auto n = shownNumber(frame);
        if (!n) break;
        auto& values = byWatch[frame->value("id", std::int64_t{-1})];
        values.push_back(*n);
        if (*n == 5) ++finished;
      }
      for (auto& [id, values] : byWatch) all.push_back(std::move(values));
    }
    return all;
  });
  ASSERT_EQ(shown.size(), members.size() * kPerSocket);
  EXPECT_EQ(gate_.readAgain(), static_cast<int>(members.size()) * kPerSocket);
  // Read again at the commit the log lost, then every one after it.
  for (std::size_t i = 0; i < shown.size(); ++i) EXPECT_EQ(shown[i], (std::vector<std::int64_t>{1, 2, 3, 4, 5})) << "watch " << i;
}


// A limited query's page that lost track of its matches is read again within the catch-up of the commit that took
// them. A database failure in that read once left the watch marked read through the commit with its matches
// cleared, and the catch-up's next try skipped the commit: the page that lost its documents was never sent, and
// another watch the commit had changed before the failure was never sent it either. The next try reads the page
// and sends both watches that commit once, then every commit after it.
class CloudServerWatchCatchUpDropTest : public CloudServerWatchReadsTest {
 protected:
  CloudServerWatchCatchUpDropTest() { limits_.catchUpReadsDropped = 1; }
};

TEST_F(CloudServerWatchCatchUpDropTest, AReadAgainThatLosesItsConnectionIsTriedAgainAndTheCommitShowsOnce) {
  const std::string collection = "users/member/s";
  constexpr int kDocuments = 20;
  // Of a limit-1 page the watch holds seventeen (its page and sixteen after it): one commit removes them all.
  constexpr int kRemoved = 17;
  const auto idOf = [](int i) { return std::string(i < 10 ? "d0" : "d") + std::to_string(i); };
  std::vector<CloudWrite> writes;
  for (int i = 0; i < kDocuments; ++i) writes.push_back(CloudWrite::setDocument(collection + "/" + idOf(i), {{"n", i}}));
  ASSERT_TRUE(documents_->commit(writes, {}, CloudCaller::server()).first);
  std::vector<std::unique_ptr<RawWatchSocket>> sockets;
  const auto ids = [](const std::optional<Json>& frame) {
    std::vector<std::string> shown;
    if (!frame || frame->value("type", "") != "snapshot") return std::vector<std::string>{"not a snapshot"};
    for (const auto& document : frame->at("documents")) shown.push_back(document.value("id", ""));
    return shown;
  };
  // The whole collection first, so that the commit has changed it when the page's read fails.
  const auto whole = opened(sockets, "member", queryWatch(1, collection));
  ASSERT_EQ(ids(whole).size(), static_cast<std::size_t>(kDocuments));
  const auto page = offLoop([&] {
    sockets[0]->send(jsonCompactText(Json{{"type", "watch"}, {"id", 2}, {"query", Json{{"collection", collection}, {"limit", 1}}}}));
    return sockets[0]->next();
  });
  ASSERT_EQ(ids(page), std::vector<std::string>{"d00"});

  // One snapshot of each watch, by watch.
  const auto nextOfEach = [&] {
    return offLoop([&] {
      std::map<std::int64_t, std::optional<Json>> shown;
      for (int n = 0; n < 2; ++n) {
        auto frame = sockets[0]->next();
        if (!frame) break;
        shown[frame->value("id", std::int64_t{-1})] = std::move(frame);
      }
      return shown;
    });
  };
  writes.clear();
  for (int i = 0; i < kRemoved; ++i) writes.push_back(CloudWrite::removeDocument(collection + "/" + idOf(i)));
  ASSERT_TRUE(documents_->commit(writes, {}, CloudCaller::server()).first);
  const std::vector<std::string> left{"d17", "d18", "d19"};
  auto shown = nextOfEach();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(ids(shown[1]), left);
  EXPECT_EQ(ids(shown[2]), std::vector<std::string>{"d17"});
  // Each follows the next commit, once.
  ASSERT_TRUE(documents_->commit({CloudWrite::setDocument(collection + "/d17", {{"n", 100}})}, {}, CloudCaller::server()).first);
  shown = nextOfEach();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(ids(shown[1]), left);
  EXPECT_EQ(shownNumber(shown[2]), 100);
  const auto last = offLoop([&] {
    sockets[0]->send(jsonCompactText(Json{{"type", "watch"}, {"id", 3}, {"document", collection + "/d17"}}));
    return sockets[0]->next();
  });
  EXPECT_EQ(last ? last->value("id", 0) : 0, 3) << "a snapshot the watches owed came after";
  EXPECT_EQ(shownNumber(last), 100);
}

// Stopping the watches once left their thread running a moment longer with its usage counts, connections and
// sockets gone: a heartbeat then due read the usage counts through a null pointer (a read at address 0x40, the
// counts' connection). After a stop, nothing more is done on that thread, however soon its timers are due.
TEST_F(CloudServerWatchReadsTest, WatchesStoppedWhileTheirTimersAreDueDoNothingMore) {
  auto limits = limits_;
  limits.heartbeatMs = 0;
  limits.pruneIntervalMs = 0;
  const auto conninfo = quorvane::testing::PostgresCluster::shared().conninfo(database);
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    PgCloudWatches watches(conninfo, *auth_, *pool_, *threads_, limits);
    ASSERT_TRUE(runLoopUntil([&] { return sql("SELECT count(*) FROM watch_servers") != "1"; }));
    watches.stop();
  }
  // The fixture's own watches go on.
  std::vector<std::unique_ptr<RawWatchSocket>> sockets;
  EXPECT_EQ(shownNumber(opened(sockets, "member", documentWatch(1, "users/member/s/a"))), -1);
}

}  // namespace
}  // namespace quorvane::cloud_server
