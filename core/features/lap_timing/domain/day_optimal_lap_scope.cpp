#include "core/features/lap_timing/domain/day_optimal_lap_scope.h"

#include <algorithm>
#include <cstdio>

namespace quorvane::lap_timing {

DayOptimalLapScope DayOptimalLapScope::forSession(const SessionRecordingSummary& session) {
  const DateTime local = session.startedAt.toLocal();
  return {session.trackId, session.layoutId, session.carId, local.year(), local.month(), local.day()};
}

bool DayOptimalLapScope::includesSession(const SessionRecordingSummary& session) const {
  return forSession(session) == *this;
}

std::string DayOptimalLapScope::cacheKey() const {
  char date[24];
  std::snprintf(date, sizeof date, "%04lld-%02d-%02d", static_cast<long long>(year), month, day);
  return "day-optimal::" + trackId + ":" + layoutId.value_or("") + ":" + carId + ":" + date;
}

std::vector<SessionRecordingSummary> dayOptimalCandidates(const SessionRecordingSummary& anchor,
                                                          const std::vector<SessionRecordingSummary>& sessions) {
  const auto scope = DayOptimalLapScope::forSession(anchor);
  std::vector<SessionRecordingSummary> kept;
  for (const auto& session : accountVisibleSessions(sessions)) {
    if (scope.includesSession(session)) kept.push_back(session);
  }
  const bool listed = std::any_of(kept.begin(), kept.end(), [&](const SessionRecordingSummary& session) {
    return session.storageKey() == anchor.storageKey();
  });
  if (scope.includesSession(anchor) && !listed) kept.push_back(anchor);
  return kept;
}

}  // namespace quorvane::lap_timing
