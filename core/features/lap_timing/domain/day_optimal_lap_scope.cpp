/*
 * Reduces a session to the track layout, car and local date it belongs to, then gathers the
 * sessions that match. The anchor session is turned into a scope first, and each visible session
 * is tested against that scope. The same catalogue serves both steps, so a layout filled in for
 * the anchor is compared under the same track data.
 */
#include "core/features/lap_timing/domain/day_optimal_lap_scope.h"

#include <algorithm>
#include <cstdio>

namespace quorvane::lap_timing {

DayOptimalLapScope DayOptimalLapScope::forSession(const SessionRecordingSummary& session,
                                                 const TrackLayoutCatalog& catalog) {
  const DateTime local = session.startedAt.toLocal();
  std::optional<std::string> layoutId = session.layoutId;
  // An empty layout id counts as absent. When the catalogue offers no layout either, the session's
  // own value stays as it was.
  if (!layoutId || layoutId->empty()) {
    const auto track = catalog.trackForLayout(session.trackId, std::nullopt);
    if (track && !track->layoutId.empty()) layoutId = track->layoutId;
  }
  return {session.trackId, std::move(layoutId), session.carId, local.year(), local.month(), local.day()};
}

bool DayOptimalLapScope::includesSession(const SessionRecordingSummary& session,
                                         const TrackLayoutCatalog& catalog) const {
  if (!session.isSameTrackLayout(catalog, trackId, layoutId)) return false;
  if (session.carId != carId) return false;
  const DateTime local = session.startedAt.toLocal();
  return local.year() == year && local.month() == month && local.day() == day;
}

std::string DayOptimalLapScope::cacheKey() const {
  char date[24];
  // Zero padding keeps the date at a fixed shape: 7 March 2025 becomes 2025-03-07.
  std::snprintf(date, sizeof date, "%04lld-%02d-%02d", static_cast<long long>(year), month, day);
  return "day-optimal::" + trackId + ":" + layoutId.value_or("") + ":" + carId + ":" + date;
}

std::vector<SessionRecordingSummary> dayOptimalCandidates(const SessionRecordingSummary& anchor,
                                                          const std::vector<SessionRecordingSummary>& sessions,
                                                          const TrackLayoutCatalog& catalog) {
  const auto scope = DayOptimalLapScope::forSession(anchor, catalog);
  std::vector<SessionRecordingSummary> kept;
  for (const auto& session : accountVisibleSessions(sessions)) {
    if (scope.includesSession(session, catalog)) kept.push_back(session);
  }
  const bool listed = std::any_of(kept.begin(), kept.end(), [&](const SessionRecordingSummary& session) {
    return session.storageKey() == anchor.storageKey();
  });
  // The visibility filter may have dropped the anchor, so it is added back here; matching by
  // storage key keeps it from appearing twice.
  if (scope.includesSession(anchor, catalog) && !listed) kept.push_back(anchor);
  return kept;
}

}  // namespace quorvane::lap_timing
