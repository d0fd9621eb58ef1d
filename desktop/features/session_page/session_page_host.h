#pragma once

// What a host of the session page needs around it: a frame that lends the one kept page to a level screen
// and takes it back when that screen goes, and the sessions' routes read once each.

#include <QPointer>
#include <QWidget>
#include <map>
#include <memory>
#include <string>

#include "core/features/session/data/session_stream_store.h"
#include "desktop/features/session_page/session_detail_page.h"

namespace quorvane::desktop {

// Shows the kept page while it lives. When the host drops it, the page returns to `keeper` hidden, with
// its state, instead of going with it.
class SessionDetailPageHost final : public QWidget {
  Q_OBJECT

 public:
  SessionDetailPageHost(SessionDetailPage* page, QWidget* keeper, QWidget* parent = nullptr);
  ~SessionDetailPageHost() override;

  SessionDetailPage* page() const { return page_; }

 private:
  QPointer<SessionDetailPage> page_;
  QPointer<QWidget> keeper_;
};

// Each session's GPS rows, read once through the library's stream source on first use and kept for the
// run; a failed read is logged and leaves the route empty.
class SessionRouteSamplesCache final : public QObject {
  Q_OBJECT

 public:
  explicit SessionRouteSamplesCache(std::shared_ptr<session::SessionStreamSource> streams, QObject* parent = nullptr);

  SessionRouteSamples* routeFor(const SessionRecordingSummary& session);

 private:
  std::shared_ptr<session::SessionStreamSource> streams_;
  std::map<std::string, QPointer<SessionRouteSamples>> routes_;
};

}  // namespace quorvane::desktop
