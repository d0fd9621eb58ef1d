#include <QApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>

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
// only the next start, which finds the data folder still locked, would notice a longer wait.
constexpr std::chrono::seconds kEndWait{10};

// The window, its channels and the application library, from the first frame to the quit.
int runWindow() {
  quorvane::channels::ChannelHub hub;
  quorvane::host::MainWindow window(hub.hostEnd());
  window.setUp();

  quorvane::host::AppDelegate delegate(window);
  if (!delegate.applicationWillFinishLaunching()) return 0;
  window.setFrameSavingAllowed([&delegate] { return !delegate.applicationRefusedToStart(); });

  if (!delegate.loadApplication(&hub.appEnd())) return 1;
  window.show();
  return QApplication::exec();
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

  const int status = runWindow();
  // No worker thread may still be running as the application object and the statics go: a job handing back
  // its result wakes the application's event dispatcher, and media work reads what teardown frees. Work that
  // outlasts the wait ends with the process, which then skips the teardown it would race.
  // The application library keeps pools of its own, apart from the host's.
  const auto deadline = std::chrono::steady_clock::now() + kEndWait;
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
