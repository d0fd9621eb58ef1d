// Opening a stored one-hour 25 Hz session (GPS, OBD and heart rate; the files of bench/session_open_bench.cpp)
// from the sessions page of the running application to its shown session page: the telemetry loaded through
// the library, the review's analysis done, the page rebuilt and drawn (offscreen, 1440 × 900). Each
// iteration is a fresh start of the application in this process (not timed), then the timed open.
// BM_OpenToShownSessionPage measures the first open of the file, the GPS speed lag, the channels' calibration
// and brake estimate and the maps' outlines worked out afresh; BM_ReopenToShownSessionPage a later open, all
// taken from the earlier one, as a reopen of the session in one run meets them; its argument is the session's length in hours (1 or 4,
// 30 laps an hour). Each reopen also times the session's own three loads through the file store, untimed for the
// open (loads_ms), and answers the open against them (x_loads); BM_LoadSessionFiles times those loads alone.
// Run it as `taskset -c 13,14 build/bin/session_page_open_bench`.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QPixmap>
#include <QVBoxLayout>
#include <QWidget>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "bench/support/run_fixture.h"
#include "bench/support/offscreen_benchmark_main.h"
#include "bench/support/hour_session_files.h"
#include "bench/support/run_until.h"
#include "bench/support/run_to_end.h"
#include "core/features/playback/presentation/prepared_channels_cache.h"
#include "core/features/session/data/file_session_recording_repository.h"
#include "core/features/session/data/gps_speed_lag_cache.h"
#include "core/features/tracks/domain/track_outline.h"
#include "core/platform/channels/channel_hub.h"
#include "core/platform/diagnostics/app_log_sinks.h"
#include "core/platform/diagnostics/diagnostic_log.h"
#include "core/platform/observability/app_observability.h"
#include "core/platform/observability/performance_monitor.h"
#include "core/platform/secrets/secret_store.h"
#include "desktop/app/desktop_startup.h"
#include "desktop/app/quorvane_desktop_app.h"
#include "desktop/features/session_library/sessions_page.h"
#include "desktop/features/session_page/session_detail_page.h"
#include "desktop/features/session_review/session_review_model.h"
#include "desktop/shell/desktop_shell.h"
#include "tests/support/generated_session_library.h"
#include "tests/support/temp_home.h"

namespace {

using namespace quorvane;
using namespace quorvane::desktop;

// The stored sessions by their length in hours.
std::string sessionIdOf(int hours) { return hours == 1 ? "hour" : std::to_string(hours) + "-hours"; }
constexpr int kLapsPerHour = 30;

QCoro::Task<std::shared_ptr<SecretStore>> giveSecrets(std::shared_ptr<SecretStore> secrets) { co_return secrets; }

using bench::runUntil;
using session::FileSessionRecordingRepository;

// One start of the application in this process, as bench/app_startup_bench.cpp makes it.
class OneStart {
 public:
  explicit OneStart(std::shared_ptr<SecretStore> keyring) {
    DiagnosticLog::setInstance(&log_);
    new QVBoxLayout(&view_);
    view_.layout()->setContentsMargins(0, 0, 0, 0);
    view_.resize(1440, 900);
    DesktopStartupOptions options;
    options.locks = &locks_;
    options.quit = [] {};
    options.openSecrets = [keyring](std::string) { return giveSecrets(keyring); };
    startup_ = new DesktopStartup(hub_.appEnd(), view_, std::move(options));
  }

  ~OneStart() {
    if (startup_->services()) startup_->closeStores(std::chrono::minutes(1));
    bench::runToEnd(log_.whenWritesSettled());
    uninstallAppLogging();
    DiagnosticLog::setInstance(nullptr);
    PerformanceMonitor::setRecorder(nullptr);
    AppObservability::resetForTesting();
  }

  // The sessions page once it lists the library; null when the start did not get there.
  SessionsPage* runToSessionsPage() {
    if (bench::runToEnd(startup_->run()) != DesktopStartup::Outcome::started) return nullptr;
    view_.show();
    SessionsPage* page = nullptr;
    runUntil([&] {
      auto* root = qobject_cast<QuorvaneDesktopApp*>(startup_->rootView());
      if (root == nullptr || root->shell() == nullptr) return false;
      page = qobject_cast<SessionsPage*>(root->shell()->page(DesktopDestination::sessions));
      return page != nullptr && !page->state().isLoading() && page->state().hasData();
    });
    return page;
  }

  DesktopStartup& startup() { return *startup_; }
  QWidget& view() { return view_; }

 private:
  DiagnosticLog log_;
  channels::ChannelHub hub_;
  SingleInstanceLock::Holder locks_;
  QWidget view_;
  DesktopStartup* startup_ = nullptr;  // owned by the view
};

struct Fixture {
  testing::TempHome home;
  std::shared_ptr<SecretStore> keyring = std::make_shared<InMemorySecretStore>();
  int hours = 1;
  SessionRecordingSummary session;
  bool ready = false;
};

bench::RunFixture<Fixture> runFixture;

// The member signs in once through the embedded backend; the session of `hours` is saved under that member with
// thirty laps an hour, its files beside it. The library holds that session alone (another one's files would be
// read for its card while the measured one opens), so a benchmark of another length makes the fixture anew.
Fixture& fixture(int hours = 1) {
  static int madeFor = 0;
  if (madeFor != hours) runFixture.reset();
  madeFor = hours;
  return runFixture.get([hours](Fixture& f) {
    OneStart first(f.keyring);
    bench::runToEnd(first.startup().run());
    auto* root = qobject_cast<QuorvaneDesktopApp*>(first.startup().rootView());
    first.view().show();
    if (root != nullptr && runUntil([&] { return root->shell() != nullptr; })) {
      SessionRecordingSummary session = testing::generatedLibrarySession(0, kLapsPerHour * hours);
      session.id = sessionIdOf(hours);
      session = bench::writeHourSessionFiles(f.home.path(), std::move(session), hours * bench::kHourSessionSeconds);
      bench::runToEnd(first.startup().services()->sessionStores.sessions->saveImportedSession(session));
      f.hours = hours;
      f.session = session;
      f.ready = true;
    }
  });
}

// The shown session page: the review has analysed the loaded rows, and what that changed is laid out.
bool sessionPageShown(SessionsPage& page, const std::string& sessionId) {
  auto* detail = page.findChild<SessionDetailPage*>();
  if (detail == nullptr || !detail->isVisible()) return false;
  auto* review = detail->state().existingReviewModel(sessionId);
  if (review == nullptr || !review->report() || !review->analysedData() || !review->analysedData()->gps ||
      review->analysedData()->gps->empty()) {
    return false;
  }
  return true;
}

QCoro::Task<std::size_t> loadSession(FileSessionRecordingRepository* repository, SessionRecordingSummary summary) {
  auto gps = repository->loadGpsSamples(summary);
  auto obd = repository->loadObdSamples(summary);
  auto heartRate = repository->loadHeartRateSamples(summary);
  std::size_t rows = (co_await std::move(gps))->size();
  rows += (co_await std::move(obd))->size();
  rows += (co_await std::move(heartRate))->size();
  co_return rows;
}

// The session's own three loads through the file store, as the page's open starts them, in milliseconds.
double timedLoads(const Fixture& f) {
  FileSessionRecordingRepository repository(f.home.path());
  const auto started = std::chrono::steady_clock::now();
  const std::size_t rows = bench::runToEnd(loadSession(&repository, f.session));
  benchmark::DoNotOptimize(rows);
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
}

void BM_LoadSessionFiles(benchmark::State& state) {
  auto& f = fixture(static_cast<int>(state.range(0)));
  if (!f.ready) {
    state.SkipWithError("the first start did not sign in");
    return;
  }
  for (auto _ : state) {
    FileSessionRecordingRepository repository(f.home.path());
    benchmark::DoNotOptimize(bench::runToEnd(loadSession(&repository, f.session)));
  }
}
BENCHMARK(BM_LoadSessionFiles)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

void openToShownSessionPage(benchmark::State& state, bool keepEarlierOpen, int hours) {
  auto& f = fixture(hours);
  if (!f.ready) {
    state.SkipWithError("the first start did not sign in");
    return;
  }
  const std::string sessionId = sessionIdOf(hours);
  double analysedMs = 0;
  double drawnMs = 0;
  double loadsMs = 0;
  double openedMs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    if (keepEarlierOpen) loadsMs += timedLoads(f);
    if (!keepEarlierOpen) {
      session::GpsSpeedLagCache::shared().clear();
      playback::PreparedChannelsCache::shared().clear();
      KeptTrackOutlines::shared().clear();
    }
    auto start = std::make_unique<OneStart>(f.keyring);
    SessionsPage* page = start->runToSessionsPage();
    if (page == nullptr) {
      state.SkipWithError("the sessions page did not show");
      return;
    }
    QCoreApplication::sendPostedEvents();
    state.ResumeTiming();
    const auto opened = std::chrono::steady_clock::now();
    // As the navigator opens a session by its id.
    if (page->state().openSessionById(sessionId) == SessionsPageState::OpenById::opened) page->refresh();
    const bool shown = runUntil([&] { return sessionPageShown(*page, sessionId); });
    const auto analysed = std::chrono::steady_clock::now();
    // The rebuild the analysis asked for, then the drawing of the whole window.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    const QPixmap drawn = start->view().grab();
    benchmark::DoNotOptimize(drawn.cacheKey());
    state.PauseTiming();
    analysedMs += std::chrono::duration<double, std::milli>(analysed - opened).count();
    drawnMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - analysed).count();
    openedMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - opened).count();
    if (!shown) {
      state.SkipWithError("the session page did not show the loaded session");
      return;
    }
    start.reset();
    state.ResumeTiming();
  }
  // Where the time went: to the review's analysed rows, then the rebuild and the drawing.
  state.counters["analysed_ms"] = benchmark::Counter(analysedMs, benchmark::Counter::kAvgIterations);
  state.counters["drawn_ms"] = benchmark::Counter(drawnMs, benchmark::Counter::kAvgIterations);
  if (keepEarlierOpen && loadsMs > 0) {
    // The session's loads timed between the opens of this run, and the open as a multiple of them.
    state.counters["loads_ms"] = benchmark::Counter(loadsMs, benchmark::Counter::kAvgIterations);
    state.counters["x_loads"] = openedMs / loadsMs;
  }
}

void BM_OpenToShownSessionPage(benchmark::State& state) {
  openToShownSessionPage(state, false, static_cast<int>(state.range(0)));
}
BENCHMARK(BM_OpenToShownSessionPage)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

void BM_ReopenToShownSessionPage(benchmark::State& state) {
  openToShownSessionPage(state, true, static_cast<int>(state.range(0)));
}
BENCHMARK(BM_ReopenToShownSessionPage)
    ->Arg(1)
    ->Arg(4)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
  return quorvane::bench::runBenchmarksOffscreen(argc, argv, [] { fixture(); }, [] { runFixture.reset(); });
}
