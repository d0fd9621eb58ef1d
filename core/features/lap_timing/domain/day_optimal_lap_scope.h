#pragma once

// Which sessions make one day's optimal lap: those of one track layout, one car and one local calendar day.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/features/session/domain/session_recording_summary.h"

namespace quorvane::lap_timing {

struct DayOptimalLapScope {
  std::string trackId;
  std::optional<std::string> layoutId;
  std::string carId;
  std::int64_t year = 0;
  int month = 0;
  int day = 0;

  // The scope of the session's day: its track and layout, its car and the local date it started on.
  static DayOptimalLapScope forSession(const SessionRecordingSummary& session);
  // The same track layout, the same car id and the same local calendar date.
  bool includesSession(const SessionRecordingSummary& session) const;
  // "day-optimal::<track>:<layout or empty>:<car>:<yyyy-mm-dd>", the day analysis's key in its cache.
  std::string cacheKey() const;

  bool operator==(const DayOptimalLapScope&) const = default;
};

// The sessions of the anchor's day among `sessions` (account-hidden ones left out), in their order, with the
// anchor appended once at the end when it belongs to its own day and is not among them.
std::vector<SessionRecordingSummary> dayOptimalCandidates(const SessionRecordingSummary& anchor,
                                                          const std::vector<SessionRecordingSummary>& sessions);

}  // namespace quorvane::lap_timing
