#pragma once

// Sector split lines for a session: the catalogue's lines for its layout when it has
// some, else two lines estimated on straights near a third and two thirds of the lap
// from the session's corner model and its fastest lap's fixes. Also the session sector
// analysis that bundles what a sector view needs: traces, named corner analysis, split
// lines and the optimal lap. Synchronous computation, safe on a worker; only
// `resolveSectorSplitLines` hands its result out as a task.

#include <optional>
#include <string>
#include <vector>

#include <QCoro/QCoroTask>

#include "core/features/corners/domain/coaching_lap_trace.h"
#include "core/features/corners/domain/session_corner_analysis.h"
#include "core/features/corners/domain/track_corner_model.h"
#include "core/features/lap_timing/domain/sector_split_timing.h"
#include "core/features/lap_timing/domain/session_optimal_lap_analysis.h"
#include "core/features/samples/domain/gps_table_rows.h"
#include "core/features/samples/domain/obd_sample_table.h"
#include "core/features/session/domain/session_lap_summary.h"
#include "core/features/session/domain/session_recording_summary.h"
#include "core/features/tracks/domain/test_track.h"
#include "core/features/tracks/domain/track_corner_reference.h"
#include "core/features/tracks/domain/track_named_corner.h"
#include "core/features/tracks/domain/track_sector_split_line.h"

namespace quorvane::lap_timing {

// Width of an estimated line, the catalogue's default.
inline constexpr double kEstimatedSplitLineWidthMetres = 14;

// The catalogue lines of the session's layout in sector order; none (not an empty list)
// when no catalogue track matches or it has no segments.
std::optional<std::vector<TrackSectorSplitLine>> curatedSectorSplitLinesFromTracks(
    const std::vector<TestTrackPtr>& tracks, const SessionRecordingSummary& session);

// Fractions of the lap (at most two, ascending) at the middles of the straights chosen
// for a third and two thirds of a lap of `lapLengthMetres`.
std::vector<double> sectorCutFractions(const std::vector<corners::ModelCorner>& corners, double lapLengthMetres);

// Lines at the given fractions of the distance the fixes travel.
std::vector<TrackSectorSplitLine> estimatedSectorSplitLines(const std::vector<double>& fractions,
                                                            const std::vector<SectorTimingFix>& fixes);

// Two estimated lines for the session, or an empty list when it cannot be done.
std::vector<TrackSectorSplitLine> estimateSectorSplitLinesForSession(const samples::GpsSampleListPtr& gpsSamples,
                                                                     const std::vector<SessionLapSummary>& laps,
                                                                     const corners::TrackCornerModel& cornerModel,
                                                                     const corners::RecordedCoachingLapTraces& traces);

// The estimated lines; an empty list without a corner model. May be handed to a worker by the caller.
QCoro::Task<std::vector<TrackSectorSplitLine>> resolveSectorSplitLines(
    std::optional<corners::TrackCornerModel> cornerModel, samples::GpsSampleListPtr gpsSamples,
    std::vector<SessionLapSummary> laps, corners::RecordedCoachingLapTraces traces);

struct SessionSectorAnalysis {
  corners::RecordedCoachingLapTraces traces;
  corners::SessionCornerAnalysis cornerAnalysis;  // with its corner names
  std::vector<TrackSectorSplitLine> splitLines;   // may be empty
  SessionOptimalLapAnalysis optimalLap;
};

// Given split lines are used as they are, even an empty list; without them the lines are
// estimated from the session's corner model.
SessionSectorAnalysis analyzeSessionSectors(const CoastProfile& coastProfile,
                                            const TrackCornerReference* cornerReference,
                                            const std::optional<std::vector<TrackSectorSplitLine>>& splitLines,
                                            const samples::GpsSampleListPtr& gpsSamples,
                                            const std::vector<SessionLapSummary>& laps,
                                            const samples::TelemetrySampleListPtr& obdSamples,
                                            VehicleType vehicleType,
                                            const std::vector<TrackNamedCorner>& namedCorners = {});

}  // namespace quorvane::lap_timing
