#include <QApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "core/platform/async/worker_pool.h"
#include "core/platform/channels/channel_hub.h"
#include "core/platform/memory/allocator_tuning.h"
#include "core/platform/process/termination_signals.h"
#include "runner/app_delegate.h"
#include "runner/channels/host_media_workers.h"
#include "runner/host_command_line.h"
#include "runner/main_window.h"

namespace {

// How long an ended program waits for the work still running on its workers. The window is gone by then;
// only the next start, which finds the data folder still locked, would notice a longer wait. A quit the
// system asked for counts it from the request, so the wait in the window and this one are one end wait.
constexpr std::chrono::seconds kEndWait = quorvane::host::MainWindow::kEndWait;

// The window, its channels and the application library, from the first frame to the quit. `endRequestedAt`
// tells when the system asked the program to end, if it did.
int runWindow(std::optional<std::chrono::steady_clock::time_point>& endRequestedAt) {
  quorvane::channels::ChannelHub hub;
  quorvane::host::MainWindow window(hub.hostEnd());
  window.setUp();

  quorvane::host::AppDelegate delegate(window);
  if (!delegate.applicationWillFinishLaunching()) return 0;
  window.setFrameSavingAllowed([&delegate] { return !delegate.applicationRefusedToStart(); });

  if (!delegate.loadApplication(&hub.appEnd())) return 1;
  window.show();
  const int status = QApplication::exec();
  endRequestedAt = window.endRequestedAt();
  return status;
}

}  // namespace

int main(int argc, char* argv[]) {
  // Before anything allocates: session loads reuse their large arrays instead of faulting in fresh pages.
  quorvane::memory::keepLargeBlocksForReuse();
  // --help and --version answer without a display and without touching the data folder.
  if (const auto answered = quorvane::host::answerHostCommandLine(argc, argv)) return *answered;
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Quorvane"));
  QApplication::setOrganizationDomain(QStringLiteral("quorvane.com"));
  QApplication::setDesktopFileName(QStringLiteral("com.quorvane.desktop"));
  QApplication::setQuitOnLastWindowClosed(true);
  quorvane::quitOnTerminationSignals();

  std::optional<std::chrono::steady_clock::time_point> endRequestedAt;
  const int status = runWindow(endRequestedAt);
  // No worker thread may still be running as the application object and the statics go: a job handing back
  // its result wakes the application's event dispatcher, and media work reads what teardown frees. Work that
  // outlasts the wait ends with the process, which then skips the teardown it would race.
  // The application library keeps pools of its own, apart from the host's.
  const auto deadline = endRequestedAt.value_or(std::chrono::steady_clock::now()) + kEndWait;
  const auto left = [&] {
    return std::max(std::chrono::milliseconds(0),
                    std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()));
  };
  const bool application = quorvane::host::AppDelegate::finishApplicationWork(left());
  const bool pools = quorvane::WorkerPool::finishAll(left());
  const bool media = quorvane::host::HostMediaWorkers::finishLeftWork(left());
  if (!application || !pools || !media) {
    std::fflush(nullptr);
    std::_Exit(status);
  }
  return status;
}
