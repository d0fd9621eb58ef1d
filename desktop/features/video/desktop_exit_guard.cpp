#include "desktop/features/video/desktop_exit_guard.h"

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

}  // namespace quorvane::desktop
