#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <functional>
#include <optional>
#include <string>

#include "core/features/session/domain/session_lap_summary.h"
#include "l10n/app_localizations.h"

namespace quorvane::desktop {

// How the rest of the application asks the sessions page to open a session.
// An id asked for while no page listens waits (the latest one only) and opens
// as soon as a page attaches.
class DesktopSessionsNavigator {
 public:
  using Opener = std::function<void(const std::string& sessionId)>;
  // Readies the session's page before another destination hands it over; ends when it is ready.
  using Readier = std::function<QCoro::Task<void>(const std::string& sessionId)>;

  void openSession(const std::string& sessionId);
  // Ends once the attached page has readied the session (at once without a page or a readier).
  QCoro::Task<void> readySession(std::string sessionId);
  // `owner` names the attaching page, so that a page detaches only itself.
  void attach(const void* owner, Opener opener, Readier readier = {});
  void detach(const void* owner);

  const std::optional<std::string>& pendingId() const { return pendingId_; }

 private:
  const void* owner_ = nullptr;
  Opener opener_;
  Readier readier_;
  std::optional<std::string> pendingId_;
};

// A lap in a breadcrumb: "Lap 3" for a timed lap, the lap type's word otherwise.
std::string sessionLapTrailLabel(const l10n::AppLocalizations& texts, const SessionLapSummary& lap);

}  // namespace quorvane::desktop
