#pragma once

#include <QCoro/QCoroTask>
#include <optional>
#include <string>

namespace quorvane::desktop {

// A release as the update framework reports it.
struct DesktopUpdateItem {
  std::string version;         // the build id
  std::string displayVersion;  // "0.4.0"
};

// What the update framework says went wrong, or why there is no update.
struct DesktopUpdaterError {
  std::optional<std::string> message;
};

// Called by the update framework on the main loop.
class AutoUpdaterListener {
 public:
  virtual ~AutoUpdaterListener() = default;
  virtual void onUpdaterUpdateAvailable(const DesktopUpdateItem& item) = 0;
  virtual void onUpdaterUpdateNotAvailable(const DesktopUpdaterError& error) = 0;
  virtual void onUpdaterError(const DesktopUpdaterError& error) = 0;
  virtual void onUpdaterBeforeQuitForUpdate(const DesktopUpdateItem& item) = 0;
};

// The software-update framework the updater drives: it reads the appcast feed and tells its listeners what
// it found. Each call fails by throwing.
class AutoUpdaterBackend {
 public:
  virtual ~AutoUpdaterBackend() = default;
  virtual QCoro::Task<void> setFeedURL(std::string address) = 0;
  virtual QCoro::Task<void> setScheduledCheckInterval(int seconds) = 0;
  // Checks the feed now. A check the user started (`inBackground` false) also shows its result.
  virtual QCoro::Task<void> checkForUpdates(bool inBackground) = 0;
  // The listener stays registered for the backend's life; it must outlive the backend's checks.
  virtual void addListener(AutoUpdaterListener* listener) = 0;
};

}  // namespace quorvane::desktop
