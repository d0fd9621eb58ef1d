#pragma once

// Where a session's sector times come from: the track's split lines crossed by each timed lap's GPS fixes,
// or, without lines, the sections of the session's optimal-lap analysis. The result is the snapshot that
// overlays and the session review colour sectors by, with the lines that produced it.

#include <cstdint>
#include <optional>
#include <vector>

#include "core/features/lap_timing/domain/session_optimal_lap_analysis.h"
#include "core/features/samples/domain/gps_table_rows.h"
#include "core/features/session_video/domain/session_video_sector_timing.h"
#include "core/features/tracks/domain/track_sector_split_line.h"

namespace quorvane::session_video {

struct SessionVideoSectorTimingBasis {
  SessionVideoSectorTimingSnapshot snapshot;
  std::vector<TrackSectorSplitLine> splitLines;  // empty when the sectors came from the optimal-lap analysis
};

// The sector times of the session's first lap with this number, timed from all the GPS samples: one entry
// per section between the lines (lines + 1), none where not timed, and all none for a lap that is missing,
// has no positive duration or no recorded timing span.
SectorMicrosList sectorDurationsMicrosForLap(const samples::GpsSampleListPtr& gpsRows, std::int64_t lapNumber,
                                             const std::vector<TrackSectorSplitLine>& splitLines,
                                             const SessionRecordingSummary& session);

// With lines, every timed lap of positive duration timed across them; without, the analysis's per-lap
// sections. The session best is the fastest clean lap's list (timed, no missed sector, every sector timed,
// not an outlier; ties to the earlier end) and the optimal the best of each sector over the clean laps. No
// all-time references. None when there is not at least one sector.
std::optional<SessionVideoSectorTimingBasis> buildSessionVideoSectorTimingBasis(
    const std::vector<TrackSectorSplitLine>& splitLines, const samples::GpsSampleListPtr& gpsRows,
    const lap_timing::SessionOptimalLapAnalysis* optimalLap, const SessionRecordingSummary& session);

}  // namespace quorvane::session_video
