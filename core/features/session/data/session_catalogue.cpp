#include "core/features/session/data/session_catalogue.h"

namespace quorvane::session {

QCoro::Task<std::optional<SessionRecordingSummary>> loadSessionCopy(SessionCatalogue& catalogue,
                                                                    SessionRecordingSummary summary) {
  const std::vector<SessionRecordingSummary> sessions = co_await catalogue.loadSessions();
  for (const SessionRecordingSummary& session : sessions) {
    if (session.storageKey() == summary.storageKey()) co_return session;
  }
  co_return std::nullopt;
}

}  // namespace quorvane::session
