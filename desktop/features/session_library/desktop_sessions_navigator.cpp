/*
 * Passes a request to open a session to the attached page, or keeps its id until a page with an
 * opener attaches.
 */
#include "desktop/features/session_library/desktop_sessions_navigator.h"

#include "l10n/labels/domain_labels.h"

namespace quorvane::desktop {

void DesktopSessionsNavigator::openSession(const std::string& sessionId) {
  if (opener_) {
    // A copy: the opener may detach its page while it runs.
    auto opener = opener_;
    opener(sessionId);
    return;
  }
  pendingId_ = sessionId;
}

QCoro::Task<void> DesktopSessionsNavigator::readySession(std::string sessionId) {
  if (!readier_) co_return;
  // A copy: the page may detach while it readies the session.
  auto readier = readier_;
  co_await readier(sessionId);
}

void DesktopSessionsNavigator::attach(const void* owner, Opener opener, Readier readier) {
  owner_ = owner;
  opener_ = std::move(opener);
  readier_ = std::move(readier);
  if (pendingId_ && opener_) {
    // The id is cleared before the call, so an opener that attaches again cannot open the same
    // session twice.
    const std::string id = *std::exchange(pendingId_, std::nullopt);
    auto call = opener_;
    call(id);
  }
}

void DesktopSessionsNavigator::detach(const void* owner) {
  // If a new page attaches before the old one detaches, the old page's late call must not remove
  // the new page's callbacks.
  if (owner != owner_) return;
  owner_ = nullptr;
  opener_ = nullptr;
  readier_ = nullptr;
}

std::string sessionLapTrailLabel(const l10n::AppLocalizations& texts, const SessionLapSummary& lap) {
  if (lap.type == SessionLapType::timed) return texts.liveLapNumber(lap.number);
  return l10n::sessionLapTypeLabel(texts, lap.type);
}

}  // namespace quorvane::desktop
