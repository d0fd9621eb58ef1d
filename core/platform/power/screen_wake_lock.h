#pragma once

#include <QCoro/QCoroTask>
#include <cstddef>
#include <memory>

namespace quorvane {

// The host's way of keeping the display awake.
class ScreenWakeLockPlatform {
 public:
  virtual ~ScreenWakeLockPlatform() = default;
  virtual QCoro::Task<void> enable() = 0;
  virtual QCoro::Task<void> disable() = 0;
};

// Keeps the display from sleeping while at least one part of the application holds the lock: a count of
// holders (told apart by address) over the host's lock, enabled for the first holder and disabled after
// the last. Host calls run one at a time in call order, so a release that follows a hold still waiting
// for its enable disables after it. Failures are logged (scope "screen_wake_lock"), never passed on.
// Main loop only.
class ScreenWakeLock {
 public:
  ScreenWakeLock() = delete;

  static QCoro::Task<void> hold(const void* holder);
  // Releasing a holder that does not hold the lock does nothing.
  static QCoro::Task<void> release(const void* holder);

  // The host lock in use; without one the lock only counts its holders.
  static void setPlatform(std::shared_ptr<ScreenWakeLockPlatform> platform);
  static std::size_t holderCount();
};

}  // namespace quorvane
