#include <QApplication>

#include "core/platform/channels/channel_hub.h"
#include "core/platform/memory/allocator_tuning.h"
#include "core/platform/process/termination_signals.h"
#include "runner/app_delegate.h"
#include "runner/host_command_line.h"
#include "runner/main_window.h"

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
