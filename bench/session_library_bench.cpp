// The session library as the sessions page meets it: a closed library opened by its first list read, and
// list reads of an open one, over 1,000 sessions of 30 laps and four streams each, saved through the real
// repository. Goals on the 2-core CI machine: first list ≤ 200 ms, warm list ≤ 80 ms.
// The sessions page over the same 1,000 sessions: track-day rows (grouping, best-lap index, rows, sort)
// ≤ 5 ms, a re-sort ≤ 2 ms, fastest-lap entries ≤ 5 ms, the library's list to the laid-out page (offscreen,
// 1280 × 800) ≤ 50 ms, and a closed library to the laid-out track days ≤ 300 ms.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <filesystem>

#include "bench/support/offscreen_benchmark_main.h"
#include "bench/support/run_to_end.h"
#include "core/platform/preferences/preferences_store.h"
#include "desktop/features/session_library/session_library_view_model.h"
#include "desktop/features/session_library/sessions_page.h"
#include "desktop/features/session_library/zizad_ariva_session_library.h"
#include "desktop/shell/desktop_shell_layout_store.h"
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

SessionRecordingListPtr generatedList() {
  static const auto list = [] {
    auto sessions = std::make_shared<SessionRecordingList>();
    for (int i = 0; i < kSessions; ++i) {
      auto s = testing::generatedLibrarySession(i, kLaps);
      s.carId = "car-" + std::to_string(i % 5);
      s.carName = "Car " + std::to_string(i % 5);
      sessions->push_back(std::move(s));
    }
    return SessionRecordingListPtr(sessions);
  }();
  return list;
}

void BM_TrackDayRows(benchmark::State& state) {
  const auto catalog = std::make_shared<RuntimeTrackCatalog>();
  for (auto _ : state) {
    SessionsPageState page(catalog);
    page.setLibrary(generatedList(), false, false);
    benchmark::DoNotOptimize(page.rows().data());
  }
}
BENCHMARK(BM_TrackDayRows)->Unit(benchmark::kMillisecond);

void BM_TrackDayResort(benchmark::State& state) {
  SessionsPageState page(std::make_shared<RuntimeTrackCatalog>());
  page.setLibrary(generatedList(), false, false);
  page.rows();
  for (auto _ : state) {
    page.pressDayHeader(SessionTableColumn::track);
    benchmark::DoNotOptimize(page.rows().data());
  }
}
BENCHMARK(BM_TrackDayResort)->Unit(benchmark::kMillisecond);

void BM_FastestLapEntries(benchmark::State& state) {
  const auto catalog = std::make_shared<RuntimeTrackCatalog>();
  for (auto _ : state) {
    SessionsPageState page(catalog);
    page.setLibrary(generatedList(), false, false);
    benchmark::DoNotOptimize(page.recordEntries().data());
  }
}
BENCHMARK(BM_FastestLapEntries)->Unit(benchmark::kMillisecond);

// Runs the loop until the page has its first list on screen.
bool untilLoaded(SessionsPage& page) {
  QElapsedTimer waited;
  waited.start();
  while (page.state().isLoading() && waited.elapsed() < 30'000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  return !page.state().isLoading();
}

void BM_LibraryListToLaidOutPage(benchmark::State& state) {
  auto library = std::make_shared<ZizadArivaSessionLibrary>(configFor(fixture().root));
  InMemoryPreferencesStore prefs;
  DesktopShellLayoutStore layoutStore(prefs);
  SessionsPage page({library, nullptr, nullptr, &layoutStore});
  page.resize(1280, 800);
  page.show();
  if (!untilLoaded(page)) state.SkipWithError("the library did not load");
  for (auto _ : state) {
    // What a library change hands the page: the view model's list, made into the page's rows and tables.
    emit page.viewModel()->changed();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  }
  page.viewModel()->dispose();
  bench::runToEnd(library->close());
}
BENCHMARK(BM_LibraryListToLaidOutPage)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ClosedLibraryToLaidOutTrackDays(benchmark::State& state) {
  InMemoryPreferencesStore prefs;
  DesktopShellLayoutStore layoutStore(prefs);
  for (auto _ : state) {
    auto library = std::make_shared<ZizadArivaSessionLibrary>(configFor(fixture().root));
    auto page = std::make_unique<SessionsPage>(SessionsPageInputs{library, nullptr, nullptr, &layoutStore});
    page->resize(1280, 800);
    page->show();
    if (!untilLoaded(*page)) state.SkipWithError("the library did not load");
    state.PauseTiming();
    page.reset();
    bench::runToEnd(library->close());
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ClosedLibraryToLaidOutTrackDays)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  return quorvane::bench::runBenchmarksOffscreen(argc, argv, [] { fixture(); });
}
