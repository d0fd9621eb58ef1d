#include "desktop/features/video/desktop_exit_guard.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <memory>

#include "core/platform/logging/app_log.h"

namespace quorvane::desktop {

DesktopExitGuard::DesktopExitGuard(channels::BinaryMessenger& messenger) : channel_(messenger, kChannelName) {
  channel_.setMethodCallHandler(
      [this](const channels::MethodCall& call, channels::MethodResult result) { handle(call, std::move(result)); });
}

DesktopExitGuard::~DesktopExitGuard() { channel_.setMethodCallHandler({}); }

void DesktopExitGuard::handle(const channels::MethodCall& call, channels::MethodResult result) {
  if (call.method != "systemWillPowerOff") {
    result.notImplemented();
    return;
  }
  systemShuttingDown_ = true;
  AppLog::of("desktop.exit_guard").info("The computer is shutting down; quitting without asking.");
  result.success();
}

bool DesktopExitGuard::releaseStores(std::chrono::milliseconds limit) {
  if (!storeRelease_) return true;
  auto released = std::make_shared<bool>(false);
  [](std::function<QCoro::Task<void>()> release, std::shared_ptr<bool> released) -> QCoro::Task<void> {
    try {
      co_await release();
    } catch (const std::exception& error) {
      AppLog::of("desktop.exit_guard").warning("The stores did not close cleanly.", {{"error", error.what()}});
    }
    *released = true;
  }(storeRelease_, released);
  QElapsedTimer waited;
  waited.start();
  while (!*released && waited.elapsed() < limit.count()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  if (!*released) AppLog::of("desktop.exit_guard").warning("The stores were still closing when the application quit.");
  return *released;
}

}  // namespace quorvane::desktop
