#pragma once

// Finds timed laps that passed a sector split line more than once: when the
// car crosses the start/finish line outside its gate no crossing is seen and
// two laps merge into one. The check only reads and logs.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/features/lap_timing/domain/sector_split_timing.h"
#include "core/features/samples/domain/gps_table_rows.h"
#include "core/features/session/domain/session_lap_summary.h"
#include "core/features/tracks/domain/track_segment.h"
#include "core/features/tracks/domain/track_start_finish_line.h"

namespace quorvane::lap_timing {

struct LapSectorCompleteness {
  std::int64_t lap = 0;
  // The most counted crossings of any one split line during the lap.
  std::int64_t maxSplitLineCrossings = 0;
  // With two or more crossings: the nearest forward pass of the start/finish
  // line's extension, metres from its centre, when within 150 m.
  std::optional<double> crossedExtendedLineAtMetres;

  bool operator==(const LapSectorCompleteness&) const = default;
};

struct MissedStartFinishLogContext {
  std::string layoutId;
  std::string sessionId;
  std::string trackId;
  std::string trigger;
};

// One result per timed lap, in the order of `laps`; empty without segments.
std::vector<LapSectorCompleteness> analyzeLapSectorCompleteness(const samples::GpsSampleListPtr& gpsRows,
                                                                const std::vector<SessionLapSummary>& laps,
                                                                const std::vector<TrackSegment>& segments,
                                                                const TrackStartFinishLine& startFinishLine);

// Logs a warning on "sector_integrity" for every lap with a line crossed more
// than once. Never throws.
void logMissedStartFinishCrossings(const MissedStartFinishLogContext& context, const samples::GpsSampleListPtr& gpsRows,
                                   const std::vector<SessionLapSummary>& laps,
                                   const std::vector<TrackSegment>& segments,
                                   const TrackStartFinishLine& startFinishLine);

// Counted crossings per line; a crossing within 20 s of the line's last counted one is ignored.
std::vector<std::int64_t> splitLineCrossingCounts(const std::vector<SectorTimingFix>& fixes,
                                                  const std::vector<TrackSectorSplitLine>& splitLines);

std::optional<double> nearestStartFinishExtensionCrossingMetres(const std::vector<SectorTimingFix>& fixes,
                                                               const TrackStartFinishLine& startFinishLine);

}  // namespace quorvane::lap_timing
