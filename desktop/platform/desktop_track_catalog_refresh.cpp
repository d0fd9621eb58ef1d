/*
 * Triggers a catalogue refresh at start and again each time the application becomes active, and
 * logs the version when one was downloaded. Both triggers drop the task that refreshNow returns,
 * so a failure is reported inside that coroutine instead of reaching a caller.
 */
#include "desktop/platform/desktop_track_catalog_refresh.h"

#include <QGuiApplication>

#include "core/platform/async/settled.h"
#include "core/platform/logging/app_log.h"
#include "core/platform/observability/app_observability.h"

#ifndef QUORVANE_TRACK_CATALOG_ORIGIN
#define QUORVANE_TRACK_CATALOG_ORIGIN ""
#endif

namespace quorvane::desktop {

std::string_view desktopTrackCatalogOrigin() { return QUORVANE_TRACK_CATALOG_ORIGIN; }

// The connection's context is the application, not this object, so Qt would not drop it when this
// object goes; the lambda would then call through a dangling pointer.
DesktopTrackCatalogRefresh::~DesktopTrackCatalogRefresh() { QObject::disconnect(resumeListener_); }

void DesktopTrackCatalogRefresh::start() {
  if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    resumeListener_ = QObject::connect(application, &QGuiApplication::applicationStateChanged, application,
                                       [this](Qt::ApplicationState state) {
                                         if (state == Qt::ApplicationActive) refreshNow();
                                       });
  }
  refreshNow();
}

QCoro::Task<void> DesktopTrackCatalogRefresh::refreshNow() {
  // Settling keeps a failed refresh from throwing here, so it can be reported with an awaited
  // call.
  auto refreshing = settle(refresher_->refreshIfDue());
  Settled<std::optional<std::int64_t>> outcome = co_await std::move(refreshing);
  if (outcome.failed()) {
    auto reporting = AppObservability::recordNonFatal(outcome.error, StackTrace{}, "desktop_catalog_refresh_failed",
                                                      "track_catalog");
    co_await std::move(reporting);
    co_return;
  }
  const std::optional<std::int64_t> version = std::move(outcome).get();
  if (version) {
    AppLog::of("track_catalog")
        .info("Downloaded a newer track catalogue; it applies at the next launch.", {{"catalogVersion", *version}});
  }
}

}  // namespace quorvane::desktop
