#include "core/features/lap_timing/domain/day_optimal_lap_scope.h"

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

}  // namespace quorvane::lap_timing
