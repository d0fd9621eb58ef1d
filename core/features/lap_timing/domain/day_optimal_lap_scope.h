#pragma once

// Which sessions make one day's optimal lap: those of one track layout, one car and one local calendar day.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/features/session/domain/session_recording_summary.h"
#include "core/features/session/domain/track_layout_catalog.h"

namespace quorvane::lap_timing {

struct DayOptimalLapScope {
  std::string trackId;
  std::optional<std::string> layoutId;
  std::string carId;
  std::int64_t year = 0;
  int month = 0;
  int day = 0;

  // The scope of the session's day: its track, its car and the local date it started on. A session without a
  // layout id takes the layout of the catalogue's track for its track id, when the catalogue names one.
  static DayOptimalLapScope forSession(const SessionRecordingSummary& session, const TrackLayoutCatalog& catalog);
  // The same track layout (directly or resolved through the catalogue), the same car id and the same local
  // calendar date.
  bool includesSession(const SessionRecordingSummary& session, const TrackLayoutCatalog& catalog) const;
  // "day-optimal::<track>:<layout or empty>:<car>:<yyyy-mm-dd>", the day analysis's key in its cache.
  std::string cacheKey() const;

  bool operator==(const DayOptimalLapScope&) const = default;
};

// The sessions of the anchor's day among `sessions` (account-hidden ones left out), in their order, with the
// anchor appended once at the end when it belongs to its own day and is not among them.
std::vector<SessionRecordingSummary> dayOptimalCandidates(const SessionRecordingSummary& anchor,
                                                          const std::vector<SessionRecordingSummary>& sessions,
                                                          const TrackLayoutCatalog& catalog);

}  // namespace quorvane::lap_timing
