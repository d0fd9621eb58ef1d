#pragma once

#include <QMetaObject>
#include <QObject>
#include <QCoro/QCoroTask>
#include <memory>
#include <string_view>

#include "core/features/tracks/data/track_catalog_refresher.h"

namespace quorvane::desktop {

// The backend origin this build downloads the published catalogue from over HTTPS; empty reads it
// from the embedded backend's object storage.
std::string_view desktopTrackCatalogOrigin();

// Keeps the cached catalogue fresh while the application runs: one refresh right after the root
// view is shown and one whenever the application comes back to the foreground (the refresher
// spaces them and skips them while the day's check is done).
class DesktopTrackCatalogRefresh {
 public:
  explicit DesktopTrackCatalogRefresh(std::shared_ptr<TrackCatalogRefresher> refresher)
      : refresher_(std::move(refresher)) {}
  ~DesktopTrackCatalogRefresh();
  DesktopTrackCatalogRefresh(const DesktopTrackCatalogRefresh&) = delete;
  DesktopTrackCatalogRefresh& operator=(const DesktopTrackCatalogRefresh&) = delete;

  // Listens for the application's return to the foreground, then refreshes once.
  void start();
  // One refresh; never fails.
  QCoro::Task<void> refreshNow();

 private:
  std::shared_ptr<TrackCatalogRefresher> refresher_;
  QMetaObject::Connection resumeListener_;
};

}  // namespace quorvane::desktop
