// quorvane-server on PostgreSQL through the app's HTTP client: 1,000 documents of 8 KB committed one after another
// (goal: 250 commits a second at least), and again one transaction each (a read, then a set), a page query of 50 ordered documents over a collection of 100,000 (and of 10 over 20,000 beside one too wide for
// the field index), a large object
// downloaded into a file, and the community's queries (the global and friends' boards of one layout, a page of a
// feed). The server runs as its own process on a throwaway cluster (as in the tests), on 127.0.0.1. Also the check
// of a member's ID token every document and object request makes (goal: 20 µs at most), and the time from a commit
// through one server to the snapshot of a watch held on another (goal: a median of 50 ms at most), and a sync pass
// of the application's session repository over 1,000 sessions with nothing owed (goal: 1 s at most), and how fast
// one and three servers of one database drain the community's queued backend jobs. Also how long another member's
// one-field watch waits for its first snapshot beside members flooding the server with watches of wide documents
// (goal: a median of 50 ms and 250 ms at the slowest).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/run_to_end.h"
#include "core/features/community/backend/community_backend_functions.h"
#include "core/features/cloud/data/remote_cloud_connection.h"
#include "core/features/cloud/data/remote_cloud_document_store.h"
#include "core/features/cloud/data/remote_cloud_object_storage.h"
#include "core/features/cloud/data/hs256_jwt.h"
#include "core/features/session/data/firestore_session_recording_cloud_store.h"
#include "core/platform/preferences/preferences_store.h"
#include "desktop/platform/desktop_session_stores.h"
#include "server/auth/server_tokens.h"
#include "server/cloud/pg_cloud_documents.h"
#include "tests/support/cloud_server_process.h"
#include "tests/support/fake_sign_in.h"
#include "tests/support/postgres_cluster.h"
#include "tests/support/raw_watch_socket.h"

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
std::string idTokenOf(const std::string& uid) {
  pg::PgConnection connection(
      quorvane::testing::PostgresCluster::shared().conninfo(quorvane::testing::sharedCloudDatabase()));
  const cloud_server::ServerTokens tokens(cloud_server::SigningKeys::load(connection));
  CloudAuthUser user;
  user.uid = uid;
  return tokens.mintIdToken(user, "password").token;
}

RemoteCloudTokenSource memberToken(const std::string& uid) {
  std::string token = idTokenOf(uid);
  return [token]() -> QCoro::Task<std::optional<std::string>> {
    return [](std::string given) -> QCoro::Task<std::optional<std::string>> { co_return given; }(token);
  };
}

// The median of `values`; 0 for none.
double medianOf(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Empties the shared server's database once no reader holds its tables: the backends of a server that just ended
// may still be finishing a read of wide documents.
void clearWhenFree() {
  for (int tries = 0;; ++tries) {
    try {
      return quorvane::testing::clearSharedCloudServer();
    } catch (const std::runtime_error&) {
      if (tries == 60) throw;
      std::this_thread::sleep_for(std::chrono::seconds(1));
    }
  }
}

double millisecondsSince(const QElapsedTimer& timer) { return static_cast<double>(timer.nsecsElapsed()) / 1e6; }

// 1,000 documents of 8 KB, each its own commit, one after another through one server.
void BM_ServerSequentialCommits(benchmark::State& state) {
  auto* running = server();
  if (running == nullptr) return state.SkipWithError("quorvane-server did not start");
  RemoteCloudDocumentStore store(running->url(), memberToken("bench"));
  std::vector<double> rates;
  for (auto _ : state) {
    state.PauseTiming();
    quorvane::testing::clearSharedCloudServer();
    state.ResumeTiming();
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < kDocuments; ++i) {
      runToEnd(store.set("users/bench/laps/lap" + std::to_string(i),
                         CloudMap{{"index", i}, {"at", CloudValue::serverTime()},
                                  {"samples", std::string(kPayloadBytes, static_cast<char>('a' + i % 26))}}));
    }
    rates.push_back(kDocuments * 1000.0 / millisecondsSince(timer));
  }
  state.counters["median_commits_per_s"] = medianOf(rates);
}
BENCHMARK(BM_ServerSequentialCommits)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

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

// A page of 10 ordered documents over 20,000 small ones and one of 10,001 fields, which has no index rows (any
// member can put such a document where every member reads, its own profile): the index serves the small ones and the
// wide one is read by its order key alone (goal: 60 ms at most; it was 547–730 ms when the whole collection was
// decoded, against 37 ms without the wide one).
void BM_ServerPageQueryBesideAWideDocument(benchmark::State& state) {
  auto* running = server();
  if (running == nullptr) return state.SkipWithError("quorvane-server did not start");
  RemoteCloudDocumentStore store(running->url(), memberToken("bench"));
  quorvane::testing::clearSharedCloudServer();
  constexpr int kSmall = 20'000;
  for (int first = 0; first < kSmall; first += 500) {
    std::vector<CloudWrite> batch;
    for (int i = first; i < first + 500; ++i) {
      batch.push_back(CloudWrite::setDocument("users/bench/profiles/p" + std::to_string(i),
                                              CloudMap{{"score", (i * 7919) % kSmall}, {"name", "member " + std::to_string(i)}}));
    }
    runToEnd(store.commit(std::move(batch)));
  }
  CloudMap wide{{"score", 5}};
  for (int i = 0; i < 10'001; ++i) wide.set("f" + std::to_string(i), i);
  runToEnd(store.set("users/bench/profiles/wide", wide));
  CloudQuery query;
  query.collection = "users/bench/profiles";
  query.order("score").take(10);
  std::size_t found = 0;
  for (auto _ : state) found = runToEnd(store.query(query)).documents.size();
  if (found != 10) state.SkipWithError("the page did not hold 10 documents");
}
BENCHMARK(BM_ServerPageQueryBesideAWideDocument)->Unit(benchmark::kMillisecond)->Iterations(30)->UseRealTime();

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
  state.counters["median_ms"] = medianOf(latenciesMs);
}
BENCHMARK(BM_ServerCommitToSnapshotAcrossServers)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);

// Members each holding 20 documents of 100,000 fields send whole-collection watches of them, every one refused (past
// the member's budget), as `state.range(1)` says: 0, six frames at once, again once all are answered; 1, one frame
// at a time; 2, a heavy frame and a light one (a watch of a missing document) in turn. `state.range(0)` members
// flood. Meanwhile another member opens a one-field document watch every 0.2-0.3 s: from its frame until its first
// snapshot (goal: a median of 50 ms and 250 ms at the slowest). The server's watches may hold 512 MiB, 64 MiB a
// member, so that the flood's reads at once stay within a shared machine's memory; each is still refused.
// The light member's watch of its small document, asked again every 200–300 ms and timed until its snapshot:
// each iteration's time, and every latency in milliseconds.
std::vector<double> timeLightWatches(benchmark::State& state, quorvane::testing::RawWatchSocket& watching) {
  std::mt19937 random(7);
  std::uniform_int_distribution<int> pause(200, 300);
  std::vector<double> latenciesMs;
  std::int64_t id = 0;
  for (auto _ : state) {
    std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
    QElapsedTimer timer;
    timer.start();
    watching.send(jsonCompactText(Json{{"type", "watch"}, {"id", ++id}, {"document", "users/light/s/one"}}));
    const auto answer = watching.next();
    const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    if (!answer || answer->value("type", "") != "snapshot") {
      state.SkipWithError("the light watch was not answered");
      break;
    }
    latenciesMs.push_back(seconds * 1000);
    state.SetIterationTime(seconds);
    watching.send(jsonCompactText(Json{{"type", "unwatch"}, {"id", id}}));
  }
  return latenciesMs;
}

void BM_ServerLightWatchBesideHeavyFloods(benchmark::State& state) {
  const int members = static_cast<int>(state.range(0));
  const int shape = static_cast<int>(state.range(1));
  if (server() == nullptr) return state.SkipWithError("quorvane-server did not start");
  clearWhenFree();
  quorvane::testing::CloudServerOptions options;
  options.serveArguments = {"--max-watch-memory", QString::number(512ll << 20), "--max-watch-memory-per-member",
                            QString::number(64ll << 20)};
  quorvane::testing::CloudServerProcess running(quorvane::testing::sharedCloudDatabase(), options);
  if (!running.running()) return state.SkipWithError("the budgeted quorvane-server did not start");
  {
    RemoteCloudDocumentStore store(running.url(), memberToken("bench"));
    CloudMap wide;
    for (int i = 0; i < 100'000; ++i) wide.set("f" + std::to_string(i), i);
    runToEnd(store.set("users/bench/t/wide", wide));
    RemoteCloudDocumentStore light(running.url(), memberToken("light"));
    runToEnd(light.set("users/light/s/one", CloudMap{{"n", 1}}));
  }
  // Each flooding member's 20 documents, copies of the one committed, made by the database itself.
  quorvane::testing::PostgresCluster::shared().execute(
      quorvane::testing::sharedCloudDatabase(),
      "INSERT INTO documents (path, collection, id, data, version, update_time, unindexed) SELECT 'users/flood' || m "
      "|| '/s/d' || i, 'users/flood' || m || '/s', 'd' || i, t.data, t.version, t.update_time, t.unindexed FROM "
      "documents t, generate_series(0, " + std::to_string(members - 1) + ") m, generate_series(0, 19) i WHERE t.path = "
      "'users/bench/t/wide'");
  std::vector<std::string> tokens;
  for (int m = 0; m < members; ++m) tokens.push_back(idTokenOf("flood" + std::to_string(m)));
  const auto lightToken = idTokenOf("light");

  std::atomic<bool> stopping{false};
  std::atomic<int> refused{0};
  std::vector<std::thread> flood;
  for (int m = 0; m < members; ++m) {
    flood.emplace_back([&, m] {
      quorvane::testing::RawWatchSocket socket(running.url(), tokens[static_cast<std::size_t>(m)]);
      const auto collection = "users/flood" + std::to_string(m) + "/s";
      const auto heavy = [&](std::int64_t id) {
        return jsonCompactText(Json{{"type", "watch"}, {"id", id}, {"query", Json{{"collection", collection}}}});
      };
      std::int64_t id = 0;
      while (!stopping.load()) {
        const int frames = shape == 0 ? 6 : 1;
        for (int n = 0; n < frames; ++n) socket.send(heavy(++id));
        for (int n = 0; n < frames; ++n) {
          const auto answer = socket.next();
          if (!answer) return;
          if (answer->value("type", "") == "error") ++refused;
        }
        if (shape == 2 && !stopping.load()) {
          socket.send(jsonCompactText(Json{{"type", "watch"}, {"id", ++id}, {"document", collection + "/missing"}}));
          if (!socket.next()) return;
          socket.send(jsonCompactText(Json{{"type", "unwatch"}, {"id", id}}));
        }
      }
    });
  }
  quorvane::testing::RawWatchSocket watching(running.url(), lightToken);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const std::vector<double> latenciesMs = timeLightWatches(state, watching);
  stopping = true;
  for (auto& thread : flood) thread.join();
  state.counters["median_ms"] = medianOf(latenciesMs);
  state.counters["max_ms"] = latenciesMs.empty() ? 0 : *std::max_element(latenciesMs.begin(), latenciesMs.end());
  // The first is the member's first watch, before it is known for light frames.
  state.counters["first_ms"] = latenciesMs.empty() ? 0 : latenciesMs.front();
  state.counters["flood_refused"] = refused.load();
}
BENCHMARK(BM_ServerLightWatchBesideHeavyFloods)
    ->ArgsProduct({{8, 16, 32}, {0, 1}})
    ->Args({16, 2})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(40);

// One member holds a watch of a document of 100,000 fields that is committed again and again, while it opens fresh
// watches of it one after another; another member opens a one-field document watch every 0.2-0.3 s: from its frame
// until its first snapshot (goal as above; 1.7 ms with nothing beside it).
void BM_ServerLightWatchBesideAChangingWideDocument(benchmark::State& state) {
  auto* running = server();
  if (running == nullptr) return state.SkipWithError("quorvane-server did not start");
  clearWhenFree();
  RemoteCloudDocumentStore store(running->url(), memberToken("wide"));
  CloudMap wide;
  for (int i = 0; i < 100'000; ++i) wide.set("f" + std::to_string(i), i);
  runToEnd(store.set("users/wide/s/d", wide));
  {
    RemoteCloudDocumentStore light(running->url(), memberToken("light"));
    runToEnd(light.set("users/light/s/one", CloudMap{{"n", 1}}));
  }
  const auto wideToken = idTokenOf("wide");
  std::atomic<bool> stopping{false};
  // Committed through the database as a server's commit is (its change log and notification), from a thread of
  // its own.
  std::thread writer([&] {
    pg::PgPool pool(quorvane::testing::PostgresCluster::shared().conninfo(quorvane::testing::sharedCloudDatabase()), 1);
    cloud_server::PgCloudDocuments documents(pool);
    for (std::int64_t round = 0; !stopping.load(); ++round) {
      auto changed = wide;
      changed.set("round", round);
      documents.commit({CloudWrite::setDocument("users/wide/s/d", changed)}, {}, cloud_server::CloudCaller::server());
    }
  });
  std::thread opener([&] {
    quorvane::testing::RawWatchSocket held(running->url(), wideToken);
    held.send(jsonCompactText(Json{{"type", "watch"}, {"id", 0}, {"document", "users/wide/s/d"}}));
    quorvane::testing::RawWatchSocket socket(running->url(), wideToken);
    for (std::int64_t id = 1; !stopping.load(); ++id) {
      socket.send(jsonCompactText(Json{{"type", "watch"}, {"id", id}, {"document", "users/wide/s/d"}}));
      // Its first snapshot, past those of commits before it.
      while (true) {
        const auto frame = socket.next();
        if (!frame) return;
        if (frame->value("id", std::int64_t{-1}) == id) break;
      }
      socket.send(jsonCompactText(Json{{"type", "unwatch"}, {"id", id}}));
    }
  });
  quorvane::testing::RawWatchSocket watching(running->url(), idTokenOf("light"));
  const std::vector<double> latenciesMs = timeLightWatches(state, watching);
  stopping = true;
  writer.join();
  opener.join();
  state.counters["median_ms"] = medianOf(latenciesMs);
  state.counters["max_ms"] = latenciesMs.empty() ? 0 : *std::max_element(latenciesMs.begin(), latenciesMs.end());
}
BENCHMARK(BM_ServerLightWatchBesideAChangingWideDocument)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);

// 2,000 queued session jobs of 50 members, as members' commits leave them, drained by `state.range(0)` servers of
// one database of their own: from the queue's notification until the queue is empty (every server hears it and
// takes jobs none other holds). The sessions are gone, so each job is the backend's read and clean-up of one.
void BM_ServerJobDrain(benchmark::State& state) {
  constexpr int kJobs = 2000;
  if (server() == nullptr) return state.SkipWithError("quorvane-server did not start");
  auto& cluster = quorvane::testing::PostgresCluster::shared();
  const std::string database = "jobs_" + std::to_string(::getpid()) + "_" + std::to_string(state.range(0));
  cluster.execute("postgres", "DROP DATABASE IF EXISTS \"" + database + "\" WITH (FORCE)");
  cluster.createDatabase(database);
  std::vector<double> rates;
  {
    std::vector<std::unique_ptr<quorvane::testing::CloudServerProcess>> servers;
    for (int i = 0; i < state.range(0); ++i) {
      servers.push_back(std::make_unique<quorvane::testing::CloudServerProcess>(database));
      if (!servers.back()->running()) return state.SkipWithError("a quorvane-server did not start");
    }
    pg::PgConnection connection(cluster.conninfo(database));
    for (auto _ : state) {
      QElapsedTimer timer;
      timer.start();
      connection.exec(
          "WITH queued AS (INSERT INTO cloud_jobs(function, path) SELECT $1, 'users/m' || (n % 50) || '/sessions/s' || n "
          "FROM generate_series(1, $2) AS n) SELECT pg_notify('quorvane_jobs', '')",
          {std::string(community::CommunityBackendFunctions::kSessionFunction), std::to_string(kJobs)});
      while (connection.exec("SELECT count(*) FROM cloud_jobs").int64(0, 0) > 0 && timer.elapsed() < 300'000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      }
      rates.push_back(kJobs * 1000.0 / millisecondsSince(timer));
    }
  }
  cluster.execute("postgres", "DROP DATABASE IF EXISTS \"" + database + "\" WITH (FORCE)");
  state.counters["median_jobs_per_s"] = medianOf(rates);
}
BENCHMARK(BM_ServerJobDrain)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The peak of this process's resident memory (VmHWM), in bytes; 0 where the system does not tell.
std::int64_t peakResidentBytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stoll(line.substr(6)) * 1024;
  }
  return 0;
}

// A 64 MiB object downloaded into a file: the client streams it to disk, so the process's peak resident memory
// grows by far less than the object (the counter `peak_growth_MiB`; the goal is under 16).
void BM_ServerObjectDownloadToFile(benchmark::State& state) {
  auto* running = server();
  if (running == nullptr) return state.SkipWithError("quorvane-server did not start");
  quorvane::testing::clearSharedCloudServer();
  constexpr std::int64_t kObjectBytes = 64 * 1'048'576;
  RemoteCloudObjectStorage objects(running->url(), memberToken("bench"));
  runToEnd(objects.put("users/bench/clips/clip.mp4", std::vector<std::uint8_t>(kObjectBytes, 0x5a), "video/mp4", {}));
  QTemporaryDir folder;
  const auto file = std::filesystem::path(folder.path().toStdString()) / "clip.mp4";
  std::int64_t growth = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Resets the peak to the present resident size.
    std::ofstream("/proc/self/clear_refs") << "5";
    const auto before = peakResidentBytes();
    state.ResumeTiming();
    const auto metadata = runToEnd(objects.writeToFile("users/bench/clips/clip.mp4", file));
    state.PauseTiming();
    growth = std::max(growth, peakResidentBytes() - before);
    if (metadata.size != kObjectBytes || std::filesystem::file_size(file) != static_cast<std::uintmax_t>(kObjectBytes)) {
      state.SkipWithError("the file does not hold the object");
    }
    state.ResumeTiming();
  }
  state.counters["peak_growth_MiB"] = static_cast<double>(growth) / 1'048'576.0;
}
BENCHMARK(BM_ServerObjectDownloadToFile)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The community's boards and feed as the app asks for them, over collections the server's own work filled: 100,000
// leaderboard entries of 5,000 members on 40 layouts (nine in ten public), and 100,000 activity events of 1,000
// authors. A member reads, as the community screens do.
constexpr int kCommunityMembers = 5000;
constexpr int kFeedAuthors = 1000;
constexpr int kTracks = 10;
constexpr int kLayoutsPerTrack = 4;
constexpr std::size_t kFriends = 30;

std::string memberUid(int i) { return "member" + std::to_string(i); }

void seedCommunity() {
  static bool seeded = false;
  if (seeded) return;
  quorvane::testing::clearSharedCloudServer();
  pg::PgPool pool(quorvane::testing::PostgresCluster::shared().conninfo(quorvane::testing::sharedCloudDatabase()), 1);
  cloud_server::PgCloudDocuments documents(pool);
  std::vector<CloudWrite> batch;
  const auto flush = [&] {
    documents.commit(batch, {}, cloud_server::CloudCaller::server());
    batch.clear();
  };
  for (int i = 0; i < kQueriedDocuments; ++i) {
    // Member i % 5000 on layout i / 5000 of 20: each member holds one entry on each of 20 layouts.
    const int member = i % kCommunityMembers;
    const int layout = (i / kCommunityMembers + member) % (kTracks * kLayoutsPerTrack);
    const std::string trackId = "track" + std::to_string(layout / kLayoutsPerTrack);
    const std::string layoutId = "layout" + std::to_string(layout % kLayoutsPerTrack);
    CloudMap entry{{"uid", memberUid(member)},
                   {"displayName", "Driver " + std::to_string(member)},
                   {"handle", "driver" + std::to_string(member)},
                   {"trackId", trackId},
                   {"layoutId", layoutId},
                   {"trackName", "Circuit " + trackId},
                   {"carName", "Car " + std::to_string(member % 17)},
                   {"bestLapMs", std::int64_t{60'000 + (i * 7919) % 60'000}},
                   {"sessionId", "session" + std::to_string(i)},
                   {"gpsNominalSampleRateHz", std::int64_t{10}},
                   {"isPublic", member % 10 != 0},
                   {"achievedAt", CloudValue(CloudTimestamp{1'700'000'000'000'000 + std::int64_t{i} * 1'000'000})}};
    batch.push_back(CloudWrite::setDocument("leaderboardEntries/" + memberUid(member) + "__" + trackId + "__" + layoutId,
                                            std::move(entry)));
    if (batch.size() == 500) flush();
  }
  for (int i = 0; i < kQueriedDocuments; ++i) {
    const int author = i % kFeedAuthors;
    CloudMap event{{"authorUid", memberUid(author)},
                   {"displayName", "Driver " + std::to_string(author)},
                   {"handle", "driver" + std::to_string(author)},
                   {"sessionId", "session" + std::to_string(i)},
                   {"trackId", "track" + std::to_string(i % kTracks)},
                   {"trackName", "Circuit " + std::to_string(i % kTracks)},
                   {"carName", "Car " + std::to_string(author % 17)},
                   {"lapCount", std::int64_t{12}},
                   {"bestLapMs", std::int64_t{60'000 + (i * 7919) % 60'000}},
                   {"occurredAt", CloudValue(CloudTimestamp{1'700'000'000'000'000 + std::int64_t{i} * 60'000'000})}};
    batch.push_back(CloudWrite::setDocument("activityEvents/event" + std::to_string(i), std::move(event)));
    if (batch.size() == 500) flush();
  }
  if (!batch.empty()) flush();
  // A live database has its statistics and its visibility map (autovacuum keeps both); a freshly filled one gets
  // them now.
  pool.acquire()->script("VACUUM ANALYZE");
  seeded = true;
}

CloudList friendUids(int step) {
  CloudList uids;
  for (std::size_t i = 0; i < kFriends; ++i) uids.emplace_back(memberUid(static_cast<int>(i) * step + 3));
  return uids;
}

// Runs one community query per iteration; `expected` documents in the answer, or the figure is no figure.
void runCommunityQuery(benchmark::State& state, const CloudQuery& query, std::size_t expected) {
  auto* running = server();
  if (running == nullptr) return state.SkipWithError("quorvane-server did not start");
  seedCommunity();
  RemoteCloudDocumentStore store(running->url(), memberToken(memberUid(3)));
  std::size_t found = 0;
  std::vector<double> answersMs;
  for (auto _ : state) {
    QElapsedTimer timer;
    timer.start();
    found = runToEnd(store.query(query)).documents.size();
    answersMs.push_back(millisecondsSince(timer));
  }
  state.counters["median_ms"] = medianOf(answersMs);
  if (found != expected) state.SkipWithError(("the answer held " + std::to_string(found) + " documents").c_str());
}

// The global board of one layout: its public entries, fastest first, 50 of them.
void BM_ServerGlobalLeaderboard(benchmark::State& state) {
  CloudQuery query;
  query.collection = "leaderboardEntries";
  query.where("trackId", CloudQuery::Op::equal, std::string("track3"))
      .where("layoutId", CloudQuery::Op::equal, std::string("layout1"))
      .where("isPublic", CloudQuery::Op::equal, true)
      .order("bestLapMs")
      .take(50);
  runCommunityQuery(state, query, 50);
}
BENCHMARK(BM_ServerGlobalLeaderboard)->Unit(benchmark::kMillisecond)->Iterations(50)->UseRealTime();

// The friends' board of one layout: 30 members' entries (those on the layout), fastest first.
void BM_ServerFriendsLeaderboard(benchmark::State& state) {
  CloudQuery query;
  query.collection = "leaderboardEntries";
  query.where("trackId", CloudQuery::Op::equal, std::string("track3"))
      .where("layoutId", CloudQuery::Op::equal, std::string("layout1"))
      .where("uid", CloudQuery::Op::in, CloudValue(friendUids(1)))
      .order("bestLapMs")
      .take(50);
  // How many of the friends (members 3 to 32) hold an entry on that layout, as the seeding placed them.
  std::size_t expected = 0;
  for (std::size_t i = 0; i < kFriends; ++i) {
    const int member = static_cast<int>(i) + 3;
    for (int slot = 0; slot < kQueriedDocuments / kCommunityMembers; ++slot) {
      expected += (slot + member) % (kTracks * kLayoutsPerTrack) == 3 * kLayoutsPerTrack + 1 ? 1 : 0;
    }
  }
  runCommunityQuery(state, query, std::min<std::size_t>(expected, 50));
}
BENCHMARK(BM_ServerFriendsLeaderboard)->Unit(benchmark::kMillisecond)->Iterations(50)->UseRealTime();

// A page of the feed of 30 authors: their newest 20 events.
void BM_ServerFeedPage(benchmark::State& state) {
  CloudQuery query;
  query.collection = "activityEvents";
  query.where("authorUid", CloudQuery::Op::in, CloudValue(friendUids(7))).order("occurredAt", true).take(20);
  runCommunityQuery(state, query, 20);
}
BENCHMARK(BM_ServerFeedPage)->Unit(benchmark::kMillisecond)->Iterations(50)->UseRealTime();

// Last, as its saves start the community's backend work, which a clearing of the database must not meet: one
// install of the application signed in to the server, whose 1,000 sessions all stand in the member's cloud as
// they do locally: the session repository of the application, on the app's remote clients.
struct ServerSyncFixture {
  static constexpr const char* kUid = "bench-driver";
  static constexpr int kSessions = 1000;
  QTemporaryDir folder;
  std::shared_ptr<RemoteCloudDocumentStore> documents;
  std::shared_ptr<RemoteCloudObjectStorage> objects;
  std::shared_ptr<session::FirestoreSessionRecordingCloudStore> sessionCloud;
  std::shared_ptr<quorvane::testing::FakeAuthRepository> auth = std::make_shared<quorvane::testing::FakeAuthRepository>();
  desktop::DesktopSessionStores stores;

  explicit ServerSyncFixture(const QUrl& url) {
    quorvane::testing::clearSharedCloudServer();
    const std::filesystem::path root(folder.path().toStdString());
    documents = std::make_shared<RemoteCloudDocumentStore>(url, memberToken(kUid));
    objects = std::make_shared<RemoteCloudObjectStorage>(url, memberToken(kUid));
    sessionCloud = std::make_shared<session::FirestoreSessionRecordingCloudStore>(documents, objects);
    stores = runToEnd(desktop::DesktopSessionStores::open(root / "home", std::make_shared<InMemoryPreferencesStore>(),
                                                          auth, sessionCloud));
    auth->signIn(kUid);
    const DateTime savedAt = DateTime::utc(2026, 8, 2, 9, 0, 0);
    for (int i = 0; i < kSessions; ++i) {
      SessionRecordingSummary session;
      session.id = "s" + std::to_string(i);
      session.trackId = "track";
      session.carName = "car";
      session.startedAt = DateTime::utc(2026, 8, 1, 10, 0, 0);
      session.stoppedAt = DateTime::utc(2026, 8, 1, 10, 30, 0);
      const auto saved = runToEnd(sessionCloud->saveSession(false, session, savedAt, kUid, {}));
      runToEnd(stores.mirror->saveSessionAuthoringTelemetryPresence(saved.session));
      runToEnd(stores.syncState->rememberSessionOwner(saved.session.id, std::string(kUid), saved.session.id));
      runToEnd(stores.syncState->rememberSessionCloudHash(saved.session.id, saved.session.id, saved.summaryHash, kUid));
    }
    // The first pass settles what the install knows; the measured ones find nothing owed either way.
    runToEnd(stores.sessions->refreshSessionsFromCloud());
    // The backend work the saves queued is done before anything is measured (at most two minutes).
    pg::PgConnection connection(
        quorvane::testing::PostgresCluster::shared().conninfo(quorvane::testing::sharedCloudDatabase()));
    QElapsedTimer waited;
    waited.start();
    while (connection.exec("SELECT count(*) FROM cloud_jobs").int64(0, 0) > 0 && waited.elapsed() < 120'000) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    }
  }
};

// A whole sync pass (notes read, deletions, pull and push) of the application's session repository over the
// server, with nothing owed either way.
void BM_ServerSyncPassWithNothingOwed(benchmark::State& state) {
  auto* running = server();
  if (running == nullptr) return state.SkipWithError("quorvane-server did not start");
  // Left to the end of the process: its stores answer on the application's loop, gone by the time statics are.
  static auto* fixture = new ServerSyncFixture(running->url());
  std::vector<double> passesMs;
  for (auto _ : state) {
    QElapsedTimer timer;
    timer.start();
    runToEnd(fixture->stores.sessions->refreshSessionsFromCloud());
    passesMs.push_back(millisecondsSince(timer));
  }
  state.counters["median_ms"] = medianOf(passesMs);
  if (runToEnd(fixture->stores.sessions->loadSessions()).size() != std::size_t{ServerSyncFixture::kSessions}) {
    state.SkipWithError("the install does not hold its 1,000 sessions");
  }
}
BENCHMARK(BM_ServerSyncPassWithNothingOwed)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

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
