// The application's start as a returning member meets it: the start-up sequence in this process, from the
// host's view to the sessions page with its track-day rows shown (offscreen, 1200 × 800), over a data folder
// of 1,000 stored sessions saved through the real repository, each with its session folder of small stream
// files. Goal on 2 cores (taskset -c 6,7): ≤ 300 ms.
// The step beneath: the walk that makes the data folder its owner's alone, over the same folder.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "bench/support/run_fixture.h"
#include "bench/support/library_stream_files.h"
#include "bench/support/offscreen_benchmark_main.h"
#include "bench/support/run_to_end.h"
#include "core/platform/channels/channel_hub.h"
#include "core/platform/diagnostics/app_log_sinks.h"
#include "core/platform/diagnostics/diagnostic_log.h"
#include "core/platform/observability/app_observability.h"
#include "core/platform/observability/performance_monitor.h"
#include "core/platform/paths/private_storage.h"
#include "core/platform/secrets/secret_store.h"
#include "desktop/app/desktop_startup.h"
#include "desktop/app/quorvane_desktop_app.h"
#include "desktop/features/session_library/session_library_view_model.h"
#include "desktop/features/session_library/sessions_page.h"
#include "desktop/shell/desktop_shell.h"
#include "tests/support/generated_session_library.h"
#include "tests/support/temp_home.h"

namespace {

using namespace quorvane;
using namespace quorvane::desktop;
namespace fs = std::filesystem;

constexpr int kSessions = 1000;
constexpr int kLaps = 30;

QCoro::Task<std::shared_ptr<SecretStore>> giveSecrets(std::shared_ptr<SecretStore> secrets) { co_return secrets; }

// Runs the main loop until `done` holds; false when it did not within a minute.
template <typename Pred>
bool runUntil(Pred done) {
  QElapsedTimer waited;
  waited.start();
  while (!done()) {
    if (waited.elapsed() > 60'000) return false;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  return true;
}

// The sessions page of a started application once it shows its first list, laid out; null until then.
SessionsPage* shownSessionsPage(DesktopStartup& startup) {
  auto* root = qobject_cast<QuorvaneDesktopApp*>(startup.rootView());
  if (root == nullptr || root->shell() == nullptr) return nullptr;
  auto* page = qobject_cast<SessionsPage*>(root->shell()->page(DesktopDestination::sessions));
  if (page == nullptr || page->state().isLoading()) return nullptr;
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  return page;
}

// One start of the application in this process: its own host view, channel pipe, diagnostic log and lock
// holder, and the keyring the launches of one desktop account share.
class OneStart {
 public:
  explicit OneStart(std::shared_ptr<SecretStore> keyring) {
    DiagnosticLog::setInstance(&log_);
    new QVBoxLayout(&view_);
    view_.resize(1200, 800);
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

  // Runs start-up and shows the window; the sessions page once it has its rows, else null.
  SessionsPage* runToSessionsPage() {
    if (bench::runToEnd(startup_->run()) != DesktopStartup::Outcome::started) return nullptr;
    view_.show();
    SessionsPage* page = nullptr;
    runUntil([&] { return (page = shownSessionsPage(*startup_)) != nullptr; });
    return page;
  }

  DesktopStartup& startup() { return *startup_; }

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
};

// The member signs in once through the embedded backend (the device link approves on its second poll);
// the sessions are saved under that member, so every later start restores the member and lists them.
// Made once for the run; the data folder goes when the run ends.
bench::RunFixture<Fixture> runFixture;

Fixture& fixture() {
  return runFixture.get([](Fixture& f) {
    OneStart first(f.keyring);
    if (first.runToSessionsPage() == nullptr) {
      std::fprintf(stderr, "the first start did not reach the sessions page\n");
      std::exit(1);
    }
    auto& sessions = *first.startup().services()->sessionStores.sessions;
    bench::runToEnd(testing::generateSessionLibrary(sessions, kSessions, kLaps));
    for (int i = 0; i < kSessions; ++i) bench::writeLibraryStreamFiles(f.home.path(), i, kLaps);
  });
}

std::int64_t entriesUnder(const fs::path& root) {
  std::int64_t count = 0;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) ++count;
  return count;
}

void BM_StartToShownSessionsPage(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) {
    auto start = std::make_unique<OneStart>(f.keyring);
    SessionsPage* page = start->runToSessionsPage();
    state.PauseTiming();
    if (page == nullptr) {
      state.SkipWithError("the sessions page did not show");
    } else if (page->viewModel()->sessions().size() != kSessions) {
      state.SkipWithError("the sessions page does not list every stored session");
    }
    start.reset();
    state.ResumeTiming();
  }
  state.counters["entries"] = static_cast<double>(entriesUnder(f.home.path()));
}
BENCHMARK(BM_StartToShownSessionsPage)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

void BM_StepDataFolderToOwner(benchmark::State& state) {
  const auto root = fixture().home.path();
  for (auto _ : state) {
    auto done = restrictToOwner(root);
    benchmark::DoNotOptimize(done);
  }
}
BENCHMARK(BM_StepDataFolderToOwner)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return quorvane::bench::runBenchmarksOffscreen(argc, argv, [] { fixture(); }, [] { runFixture.reset(); });
}
