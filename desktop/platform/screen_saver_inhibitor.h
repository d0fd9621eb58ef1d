#pragma once

#include <QDBusConnection>
#include <optional>

#include "core/platform/power/screen_wake_lock.h"

namespace quorvane::desktop {

// The desktop's screen wake lock: the freedesktop screen saver's Inhibit (which answers a cookie) and
// UnInhibit with that cookie, on the session bus. Without a session bus or the service the lock cannot
// be had; that is logged once and the wake lock then only counts its holders.
class ScreenSaverInhibitor final : public ScreenWakeLockPlatform {
 public:
  explicit ScreenSaverInhibitor(QDBusConnection bus = QDBusConnection::sessionBus()) : bus_(std::move(bus)) {}

  QCoro::Task<void> enable() override;
  QCoro::Task<void> disable() override;

 private:
  void noteUnavailable(const QString& why);

  QDBusConnection bus_;
  std::optional<quint32> cookie_;
  bool unavailableLogged_ = false;
};

}  // namespace quorvane::desktop
