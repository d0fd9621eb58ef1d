#pragma once

#include "core/platform/channels/method_channel.h"

namespace quorvane::desktop {

// The application's end of com.quorvane.desktop/app_exit. When the host says
// the computer is powering off, the next quit request goes ahead without the
// quit confirmation.
class DesktopExitGuard {
 public:
  static constexpr const char* kChannelName = "com.quorvane.desktop/app_exit";

  explicit DesktopExitGuard(channels::BinaryMessenger& messenger);
  ~DesktopExitGuard();

  bool systemIsShuttingDown() const { return systemShuttingDown_; }

 private:
  void handle(const channels::MethodCall& call, channels::MethodResult result);

  channels::MethodChannel channel_;
  bool systemShuttingDown_ = false;
};

}  // namespace quorvane::desktop
