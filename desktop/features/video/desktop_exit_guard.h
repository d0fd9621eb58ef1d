#pragma once

#include <QCoro/QCoroTask>
#include <chrono>
#include <functional>

#include "core/platform/channels/method_channel.h"

namespace quorvane::desktop {

// Why the application is about to end: the user or the system quits, or the updater ends it to install.
enum class DesktopExitReason { quit, update };

// The application's end of com.quorvane.desktop/app_exit. When the host says
// the computer is powering off, the next quit request goes ahead without the
// quit confirmation.
class DesktopExitGuard {
 public:
  static constexpr const char* kChannelName = "com.quorvane.desktop/app_exit";

  explicit DesktopExitGuard(channels::BinaryMessenger& messenger);
  ~DesktopExitGuard();

  bool systemIsShuttingDown() const { return systemShuttingDown_; }

  // What closes the stores at quit (the session library's close for quit); none until it is set.
  void setStoreRelease(std::function<QCoro::Task<void>()> release) { storeRelease_ = std::move(release); }
  // Runs the store release and turns the event loop until it ends or `limit` passed; true when it ended.
  // A quit never waits longer: a store still closing is left to the process's end.
  bool releaseStores(std::chrono::milliseconds limit);
  // The quit confirmation: true means quit. The root view sets it while it lives; none quits without asking.
  using Gate = std::function<QCoro::Task<bool>(DesktopExitReason)>;
  void setGate(Gate gate) { gate_ = std::move(gate); }
  const Gate& gate() const { return gate_; }

 private:
  void handle(const channels::MethodCall& call, channels::MethodResult result);

  channels::MethodChannel channel_;
  bool systemShuttingDown_ = false;
  std::function<QCoro::Task<void>()> storeRelease_;
  Gate gate_;
};

}  // namespace quorvane::desktop
