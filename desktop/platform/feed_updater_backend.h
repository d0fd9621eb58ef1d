#pragma once

#include <QObject>
#include <QTimer>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/platform/async/single_flight.h"
#include "desktop/platform/auto_updater_backend.h"
#include "desktop/platform/desktop_update_feed.h"

class QNetworkAccessManager;

namespace quorvane::desktop {

// What a check the user started found, for the result dialog.
struct DesktopUpdateCheckOutcome {
  enum class Kind { updateAvailable, upToDate, failed };
  Kind kind = Kind::failed;
  std::optional<DesktopAppcastItem> item;  // with updateAvailable
  std::string currentVersion;             // the running build's display version
};

struct FeedUpdaterOptions {
  std::string buildId;          // compared with the feed's versions
  std::string displayVersion;   // the running build's version as people know it
  // Shows the result of a check the user started; nothing is shown without it.
  std::function<void(const DesktopUpdateCheckOutcome&)> presentUserCheck;
  std::chrono::milliseconds transferTimeout{30'000};
};

// The update framework of this host, which has none of its own: it fetches the appcast over https (or
// http on loopback), at most 1 MiB, follows redirects only to such addresses, picks the newest release
// newer than this build and tells its listeners. It announces; it never downloads or runs anything, since
// the package manager installs the application.
class FeedUpdaterBackend : public QObject, public AutoUpdaterBackend {
  Q_OBJECT

 public:
  explicit FeedUpdaterBackend(FeedUpdaterOptions options, QObject* parent = nullptr);
  ~FeedUpdaterBackend() override;

  QCoro::Task<void> setFeedURL(std::string address) override;
  QCoro::Task<void> setScheduledCheckInterval(int seconds) override;
  // Completes once the check has ended and its listeners were told; a call while a check runs joins it.
  QCoro::Task<void> checkForUpdates(bool inBackground) override;
  void addListener(AutoUpdaterListener* listener) override;

  std::optional<std::chrono::seconds> scheduledInterval() const;

 private:
  QCoro::Task<void> runCheck();
  QCoro::Task<QByteArray> fetch(QUrl address);
  void checkOnSchedule();

  FeedUpdaterOptions options_;
  QNetworkAccessManager* network_;
  QTimer schedule_;
  QUrl feed_;
  std::vector<AutoUpdaterListener*> listeners_;
  SingleFlight<void> checking_;
  bool userWaiting_ = false;
};

}  // namespace quorvane::desktop
