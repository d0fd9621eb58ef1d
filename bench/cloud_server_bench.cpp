// quorvane-server on PostgreSQL through the app's HTTP client: 1,000 documents of 8 KB committed one transaction
// each (a read, then a set), and a page query of 50 ordered documents over a collection of 100,000. The server
// runs as its own process on a throwaway cluster (as in the tests), on 127.0.0.1. Also the check of a member's ID
// token every document and object request makes (goal: 20 µs at most), and the time from a commit through one
// server to the snapshot of a watch held on another (goal: a median of 50 ms at most).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <memory>
#include <vector>

#include "bench/support/run_to_end.h"
#include "core/features/cloud/data/remote_cloud_connection.h"
#include "core/features/cloud/data/remote_cloud_document_store.h"
#include "core/features/cloud/data/hs256_jwt.h"
#include "server/auth/server_tokens.h"
#include "tests/support/cloud_server_process.h"
#include "tests/support/postgres_cluster.h"

using namespace quorvane;
using namespace quorvane::cloud;

namespace {

using quorvane::bench::runToEnd;

constexpr int kDocuments = 1000;
constexpr int kQueriedDocuments = 100'000;
constexpr std::size_t kPayloadBytes = 8 * 1024;

QCoreApplication& application() {
  static int argc = 1;
  static char name[] = "cloud_server_bench";
  static char* argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
  return app;
}

// The server of this program, on a database of its own cluster.
quorvane::testing::CloudServerProcess* server() {
  application();
  ::setenv("QUORVANE_BIN_DIR", QUORVANE_BENCH_BIN_DIR, 0);
  auto* shared = &quorvane::testing::CloudServerProcess::shared();
  return shared->running() ? shared : nullptr;
}

// The ID token of the member `uid`, signed with the keys of the server's database.
RemoteCloudTokenSource memberToken(const std::string& uid) {
  pg::PgConnection connection(
      quorvane::testing::PostgresCluster::shared().conninfo(quorvane::testing::sharedCloudDatabase()));
  const cloud_server::ServerTokens tokens(cloud_server::SigningKeys::load(connection));
  CloudAuthUser user;
  user.uid = uid;
  std::string token = tokens.mintIdToken(user, "password").token;
  return [token]() -> QCoro::Task<std::optional<std::string>> {
    return [](std::string given) -> QCoro::Task<std::optional<std::string>> { co_return given; }(token);
  };
}

void BM_ServerTransactionCommits(benchmark::State& state) {
  auto* running = server();
  if (running == nullptr) return state.SkipWithError("quorvane-server did not start");
  RemoteCloudDocumentStore store(running->url(), memberToken("bench"));
  for (auto _ : state) {
    state.PauseTiming();
    quorvane::testing::clearSharedCloudServer();
    state.ResumeTiming();
    for (int i = 0; i < kDocuments; ++i) {
      const std::string path = "users/bench/laps/lap" + std::to_string(i);
      runToEnd(store.runTransaction([path, i](CloudTransaction& tx) -> QCoro::Task<void> {
        co_await tx.get(path);
        tx.set(path, CloudMap{{"index", i}, {"at", CloudValue::serverTime()},
                              {"samples", std::string(kPayloadBytes, static_cast<char>('a' + i % 26))}});
      }));
    }
  }
  state.counters["commits_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations() * kDocuments), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ServerTransactionCommits)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_ServerPageQuery(benchmark::State& state) {
  auto* running = server();
  if (running == nullptr) return state.SkipWithError("quorvane-server did not start");
  RemoteCloudDocumentStore store(running->url(), memberToken("bench"));
  quorvane::testing::clearSharedCloudServer();
  for (int first = 0; first < kQueriedDocuments; first += 500) {
    std::vector<CloudWrite> batch;
    for (int i = first; i < first + 500; ++i) {
      batch.push_back(CloudWrite::setDocument("users/bench/laps/lap" + std::to_string(i),
                                              CloudMap{{"lapTime", 60.0 + (i * 7919 % 100'000) / 1000.0}, {"index", i}}));
    }
    runToEnd(store.commit(std::move(batch)));
  }
  CloudQuery query;
  query.collection = "users/bench/laps";
  query.order("lapTime").take(50);
  std::size_t found = 0;
  for (auto _ : state) found = runToEnd(store.query(query)).documents.size();
  if (found != 50) state.SkipWithError("the page did not hold 50 documents");
}
BENCHMARK(BM_ServerPageQuery)->Unit(benchmark::kMillisecond)->Iterations(50)->UseRealTime();

// From the start of a commit made through a second server process until a document watch held on the first has
// delivered it: the change log's notification, the listening server's read and the WebSocket, end to end.
void BM_ServerCommitToSnapshotAcrossServers(benchmark::State& state) {
  auto* running = server();
  if (running == nullptr) return state.SkipWithError("quorvane-server did not start");
  quorvane::testing::CloudServerProcess second(quorvane::testing::sharedCloudDatabase());
  if (!second.running()) return state.SkipWithError("the second quorvane-server did not start");
  RemoteCloudDocumentStore watching(running->url(), memberToken("bench"));
  RemoteCloudDocumentStore writing(second.url(), memberToken("bench"));
  int heard = 0;
  auto watch = watching.watchDocument("users/bench/live/lap", {[&](const DocumentSnapshot&) { ++heard; }, {}});
  while (heard == 0) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  std::vector<double> latenciesMs;
  std::int64_t round = 0;
  for (auto _ : state) {
    QElapsedTimer timer;
    timer.start();
    const int before = heard;
    runToEnd(writing.set("users/bench/live/lap", CloudMap{{"round", ++round}}));
    while (heard == before) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    latenciesMs.push_back(seconds * 1000);
    state.SetIterationTime(seconds);
  }
  std::sort(latenciesMs.begin(), latenciesMs.end());
  if (!latenciesMs.empty()) state.counters["median_ms"] = latenciesMs[latenciesMs.size() / 2];
}
BENCHMARK(BM_ServerCommitToSnapshotAcrossServers)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);

// One check of a member's ID token as the server makes it for every request: signature, audience and expiry.
void BM_ServerTokenCheck(benchmark::State& state) {
  cloud_server::SigningKeys keys{secureRandomBytes(32), secureRandomBytes(32), secureRandomBytes(32)};
  const cloud_server::ServerTokens tokens(std::move(keys));
  CloudAuthUser user;
  user.uid = "0123456789abcdef0123456789ab";
  user.email = "driver@members.quorvane.invalid";
  user.displayName = "driver";
  const auto token = tokens.mintIdToken(user, "password").token;
  for (auto _ : state) benchmark::DoNotOptimize(tokens.verifyIdToken(token));
  if (!tokens.verifyIdToken(token)) state.SkipWithError("the token did not verify");
}
BENCHMARK(BM_ServerTokenCheck)->Unit(benchmark::kMicrosecond);

}  // namespace
