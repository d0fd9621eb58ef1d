#include "desktop/features/session_page/session_page_host.h"

#include <QVBoxLayout>

#include "core/platform/async/settled.h"
#include "core/platform/database/error_text.h"
#include "core/platform/logging/app_log.h"

namespace quorvane::desktop {

SessionDetailPageHost::SessionDetailPageHost(SessionDetailPage* page, QWidget* keeper, QWidget* parent)
    : QWidget(parent), page_(page), keeper_(keeper) {
  setObjectName(QStringLiteral("desktop-session-page-host"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  page->setParent(this);
  layout->addWidget(page);
  page->show();
}

SessionDetailPageHost::~SessionDetailPageHost() {
  // Taken out before the children go: the page outlives the screen that showed it. A page already lent to
  // the next host (one session switched for another, this host deleted later) stays where it is.
  if (page_ && keeper_ && page_->parentWidget() == this) {
    page_->hide();
    page_->setParent(keeper_);
  }
}

SessionRouteSamplesCache::SessionRouteSamplesCache(std::shared_ptr<session::SessionStreamSource> streams,
                                                   QObject* parent)
    : QObject(parent), streams_(std::move(streams)) {}

SessionRouteSamples* SessionRouteSamplesCache::routeFor(const SessionRecordingSummary& session) {
  auto& route = routes_[session.storageKey()];
  if (route) return route;
  route = new SessionRouteSamples(this);
  if (!streams_) {
    route->settleWithoutValue();
    return route;
  }
  [](QPointer<SessionRouteSamples> target, std::shared_ptr<session::SessionStreamSource> streams,
     SessionRecordingSummary session) -> QCoro::Task<void> {
    auto rows = co_await settle(streams->loadGpsSamples(session));
    if (!target) co_return;
    if (rows.error) {
      AppLog::of("desktop.sessions")
          .warning("Could not read the session's route.", {{"sessionId", session.id}, {"type", db::errorTypeName(rows.error)}});
      target->settleWithoutValue();
      co_return;
    }
    target->setValue(std::move(*rows.value));
  }(route, streams_, session);
  return route;
}

}  // namespace quorvane::desktop
