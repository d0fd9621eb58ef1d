#pragma once

// Which laps may serve as a reference for an analysed lap, the fastest of them, and the two lists of
// candidate sessions offered when a comparison lap is added: the driver's own and friends' shared ones.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <qcoro/qcorotask.h>

#include "core/features/session/domain/session_lap_summary.h"
#include "core/features/session/domain/session_recording_summary.h"
#include "core/features/session/domain/track_layout_catalog.h"
#include "core/platform/time/date_time.h"

namespace quorvane::session {

class SessionStreamSource;

struct CommunityProfile {
  std::string displayName;
};

// The members sharing sessions with the signed-in member and what they share.
class DataShareRepository {
 public:
  virtual ~DataShareRepository() = default;
  // Empty when signed out.
  virtual QCoro::Task<std::vector<std::string>> loadInboundSharerUids() = 0;
  // Newest first; may fail.
  virtual QCoro::Task<std::vector<SessionRecordingSummary>> loadSharedSessions(std::string memberUid) = 0;
  virtual std::shared_ptr<SessionStreamSource> playbackDataSourceFor(const std::string& memberUid) = 0;
};

class CommunityProfileRepository {
 public:
  virtual ~CommunityProfileRepository() = default;
  // None for a member without a profile; may fail.
  virtual QCoro::Task<std::optional<CommunityProfile>> loadProfile(std::string memberUid) = 0;
};

// One friend's shared sessions usable as references, newest first, and the fastest lap among them.
struct FriendReferenceSessions {
  std::string friendUid;
  std::optional<CommunityProfile> profile;
  std::vector<SessionRecordingSummary> sessions;
  std::shared_ptr<SessionStreamSource> source;
  SessionLapSummary bestLap;
  SessionRecordingSummary bestLapSession;

  // The profile's name trimmed, else the member id.
  std::string displayName() const;
};

// Every sharer failed to read.
class ReferenceSharersUnreadable : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

bool isReferenceCompatibleSession(const TrackLayoutCatalog& catalog, const SessionRecordingSummary& candidate,
                                  const SessionRecordingSummary& analysed);
// The candidate's timed laps with a positive time, in order, without the analysed lap itself.
std::vector<SessionLapSummary> selectableReferenceLaps(const SessionRecordingSummary& candidate,
                                                       const SessionRecordingSummary& analysed,
                                                       const SessionLapSummary& analysedLap);
// The earliest of the quickest; none for no laps.
std::optional<SessionLapSummary> fastestReferenceLap(const std::vector<SessionLapSummary>& laps);
std::optional<std::pair<SessionLapSummary, SessionRecordingSummary>> fastestSelectableReferenceLap(
    const std::vector<SessionRecordingSummary>& candidates, const SessionRecordingSummary& analysed,
    const SessionLapSummary& analysedLap);

using SessionListLoader = std::function<QCoro::Task<std::vector<SessionRecordingSummary>>()>;

// The library's sessions on the analysed layout with a selectable lap, newest first; the analysed
// session itself only when asked, and once.
QCoro::Task<std::vector<SessionRecordingSummary>> loadOwnedReferenceSessions(
    SessionRecordingSummary analysed, bool includeAnalysedSession, SessionLapSummary analysedLap,
    SessionListLoader loadSessions, const TrackLayoutCatalog& catalog);

// Every sharer loads at once; a failing sharer is logged and left out, and only when all fail does the
// load fail (ReferenceSharersUnreadable). Results fastest first.
QCoro::Task<std::vector<FriendReferenceSessions>> loadFriendReferenceSessions(
    SessionRecordingSummary analysed, DataShareRepository& shares, std::string analysedOwnerUid,
    SessionLapSummary analysedLap, CommunityProfileRepository& profiles, const TrackLayoutCatalog& catalog);

// "09:05": hour and minute as the value holds them, 24-hour.
std::string formatSessionHistoryTime(const DateTime& time);

}  // namespace quorvane::session
