#pragma once

// Which earlier sessions may supply all-time sector bests for the live sector
// strip, which of their laps count, and how their sector bests are formed.
// Every time is compared as an instant: session start readings go through
// the session's own UTC offset first.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/features/lap_timing/domain/lap_outliers.h"
#include "core/features/samples/domain/gps_table_rows.h"
#include "core/features/session/domain/session_recording_summary.h"
#include "core/features/session/domain/track_layout_catalog.h"
#include "core/features/tracks/domain/track_sector_split_line.h"
#include "core/platform/time/date_time.h"

namespace quorvane::lap_timing {

// Empty (no entries, incomplete, 0 and 0) when no history is available.
struct LiveSectorHistory {
  std::vector<OptionalSectorMicros> sectorBestMicros;
  bool complete = false;
  std::int64_t scannedSessions = 0;
  std::int64_t donorSessions = 0;

  bool operator==(const LiveSectorHistory&) const = default;
};

// One earlier session's re-timing, as plain data for a worker.
struct LiveSectorHistoryTimingRequest {
  std::vector<TrackSectorSplitLine> splitLines;
  SessionRecordingSummary session;
  samples::GpsSampleListPtr gpsRows;
  DateTime cutoff;  // the current session's start instant
  std::int64_t sectorCount = 0;
};

bool isCompatibleSectorHistorySession(const TrackLayoutCatalog& catalog, const SessionRecordingSummary& candidate,
                                      const std::string& carId, const std::string& currentSessionKey,
                                      const std::optional<std::string>& layoutId, const DateTime& cutoff,
                                      const std::string& trackId);

// `sessionStartedAt` is the start instant of the lap's session.
bool isCausalHistoryLap(const SessionLapSummary& lap, const DateTime& cutoff, const DateTime& sessionStartedAt);
bool hasOnlyCausalLaps(const SessionRecordingSummary& session, const DateTime& cutoff);

// Per lap number, the lap's section durations over its recorded span (split
// lines + 1 entries, absent where not timed), for the listed laps.
std::map<std::int64_t, std::vector<OptionalSectorMicros>> sectorDurationsMicrosForLaps(
    const samples::GpsSampleListPtr& gpsRows, const std::set<std::int64_t>& lapNumbers,
    const std::vector<TrackSectorSplitLine>& splitLines, const SessionRecordingSummary& session);

std::vector<OptionalSectorMicros> historicalSectorBestMicros(const DateTime& cutoff,
                                                             const samples::GpsSampleListPtr& gpsRows,
                                                             const std::vector<TrackSectorSplitLine>& splitLines,
                                                             std::int64_t sectorCount,
                                                             const SessionRecordingSummary& session);

}  // namespace quorvane::lap_timing
