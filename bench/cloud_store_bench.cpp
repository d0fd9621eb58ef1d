// The embedded cloud document store: 1,000 documents of 8 KB written one
// transaction each (a read, then a set), the whole collection read back, and
// how soon a watch on a 50-document page of them hears a change.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <optional>

#include "bench/support/run_to_end.h"
#include "core/features/cloud/data/embedded_cloud.h"
#include "core/features/cloud/data/embedded_document_store.h"
#include "core/platform/logging/app_log.h"

using namespace quorvane;
using namespace quorvane::cloud;

namespace {

using quorvane::bench::runToEnd;

constexpr int kDocuments = 1000;
constexpr std::size_t kPayloadBytes = 8 * 1024;
const char* const kCollection = "users/bench/laps";

QCoreApplication& application() {
  static int argc = 1;
  static char name[] = "cloud_store_bench";
  static char* argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
  return app;
}

CloudMap lapDocument(int index, int rank) {
  return CloudMap{{"index", index}, {"rank", rank}, {"at", CloudValue::serverTime()},
                  {"samples", std::string(kPayloadBytes, static_cast<char>('a' + index % 26))}};
}

struct BenchCloud {
  QTemporaryDir dir;
  std::shared_ptr<EmbeddedCloud> cloud;
  std::unique_ptr<EmbeddedDocumentStore> store;

  BenchCloud() {
    application();
    cloud = EmbeddedCloud::open(std::filesystem::path(dir.path().toStdString()) / "cloud");
    cloud->setSignedInUid("bench");
    store = std::make_unique<EmbeddedDocumentStore>(cloud);
  }

  void setThroughTransaction(int index, int rank) {
    const std::string path = std::string(kCollection) + "/lap" + std::to_string(index);
    runToEnd(store->runTransaction([path, index, rank](CloudTransaction& tx) -> QCoro::Task<void> {
      co_await tx.get(path);
      tx.set(path, lapDocument(index, rank));
    }));
  }

  void fill() {
    for (int i = 0; i < kDocuments; ++i) setThroughTransaction(i, i);
  }
};

void BM_TransactionCommits(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    BenchCloud bench;
    state.ResumeTiming();
    bench.fill();
  }
  state.SetItemsProcessed(state.iterations() * kDocuments);
  state.counters["commits_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations() * kDocuments), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TransactionCommits)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_ReadWholeCollection(benchmark::State& state) {
  BenchCloud bench;
  bench.fill();
  std::size_t documents = 0;
  for (auto _ : state) {
    documents = runToEnd(bench.store->getCollection(kCollection)).documents.size();
    benchmark::DoNotOptimize(documents);
  }
  if (documents != kDocuments) state.SkipWithError("collection incomplete");
}
BENCHMARK(BM_ReadWholeCollection)->Unit(benchmark::kMillisecond);

// From the commit's start until the page watch's callback has run.
void BM_PageWatchHearsACommit(benchmark::State& state) {
  BenchCloud bench;
  bench.fill();
  CloudQuery page;
  page.collection = kCollection;
  page.order("rank").take(50);
  int heard = 0;
  auto watch = bench.store->watchQuery(page, {[&](const QuerySnapshot&) { ++heard; }, {}});
  while (heard == 0) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  int round = 0;
  for (auto _ : state) {
    QElapsedTimer timer;
    timer.start();
    const int before = heard;
    // Moves a lap to the top of the page, so every commit changes the page.
    bench.setThroughTransaction(round % kDocuments, -1 - round);
    while (heard == before) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
    ++round;
  }
}
BENCHMARK(BM_PageWatchHearsACommit)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
