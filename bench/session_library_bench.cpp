// The session library as the sessions page meets it: a closed library opened by its first list read, and
// list reads of an open one, over 1,000 sessions of 30 laps and four streams each, saved through the real
// repository. Goals on the 2-core CI machine: first list ≤ 200 ms, warm list ≤ 80 ms.

#include <benchmark/benchmark.h>

#include <QTemporaryDir>
#include <filesystem>

#include "bench/support/qt_benchmark_main.h"
#include "bench/support/run_to_end.h"
#include "core/platform/preferences/preferences_store.h"
#include "desktop/features/session_library/zizad_ariva_session_library.h"
#include "tests/support/generated_session_library.h"

namespace {

using namespace quorvane;
using namespace quorvane::desktop;

constexpr int kSessions = 1000;
constexpr int kLaps = 30;

struct Fixture {
  QTemporaryDir dir;
  std::filesystem::path root{dir.path().toStdString()};
};

ZizadArivaSessionLibrary::Config configFor(const std::filesystem::path& root) {
  return {root, std::make_shared<InMemoryPreferencesStore>(), nullptr, nullptr, nullptr, nullptr};
}

Fixture& fixture() {
  static Fixture* made = [] {
    auto* f = new Fixture;
    ZizadArivaSessionLibrary library(configFor(f->root));
    auto stores = bench::runToEnd(library.openStores());
    bench::runToEnd(testing::generateSessionLibrary(*stores.sessions, kSessions, kLaps));
    bench::runToEnd(library.close());
    return f;
  }();
  return *made;
}

void BM_ClosedLibraryToFirstList(benchmark::State& state) {
  const auto root = fixture().root;
  for (auto _ : state) {
    ZizadArivaSessionLibrary library(configFor(root));
    auto sessions = bench::runToEnd(library.loadSessions());
    benchmark::DoNotOptimize(sessions);
    state.PauseTiming();
    if (sessions.size() != kSessions) state.SkipWithError("the generated library is incomplete");
    bench::runToEnd(library.close());
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ClosedLibraryToFirstList)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WarmList(benchmark::State& state) {
  ZizadArivaSessionLibrary library(configFor(fixture().root));
  bench::runToEnd(library.loadSessions());
  for (auto _ : state) {
    auto sessions = bench::runToEnd(library.loadSessions());
    benchmark::DoNotOptimize(sessions);
  }
  bench::runToEnd(library.close());
}
BENCHMARK(BM_WarmList)->Unit(benchmark::kMillisecond)->UseRealTime();

// The step beneath: the catalogue's own read of every row, without the repository's bookkeeping.
void BM_StepCatalogueRead(benchmark::State& state) {
  ZizadArivaSessionLibrary library(configFor(fixture().root));
  auto stores = bench::runToEnd(library.openStores());
  for (auto _ : state) {
    auto sessions = bench::runToEnd(stores.catalogue->loadSessions());
    benchmark::DoNotOptimize(sessions);
  }
  bench::runToEnd(library.close());
}
BENCHMARK(BM_StepCatalogueRead)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return quorvane::bench::runBenchmarksInQtApplication(argc, argv, [] { fixture(); }); }
