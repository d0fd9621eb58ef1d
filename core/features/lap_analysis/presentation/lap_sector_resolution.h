#pragma once

// The sector work of the lap analysis, a pure function of copied inputs so that it may run on a worker:
// the session's coaching traces and corner model, its split lines (the catalogue's curated lines, else
// lines estimated from its corners) and the sector bands of the subject lap.

#include <memory>
#include <optional>
#include <vector>

#include "core/features/corners/domain/coaching_lap_trace.h"
#include "core/features/corners/domain/track_corner_model.h"
#include "core/features/lap_analysis/domain/lap_sector_band.h"
#include "core/features/playback/presentation/session_playback_data.h"
#include "core/features/session/domain/session_lap_summary.h"
#include "core/features/tracks/domain/test_track.h"
#include "core/features/tracks/domain/track_sector_split_line.h"

namespace quorvane::lap_analysis {

struct LapSectorResolutionInputs {
  playback::SessionPlaybackData::Ptr playback;
  std::vector<SessionLapSummary> laps;
  // The session's catalogue track, when the catalogue has it: its corner reference fits the corners.
  TestTrackPtr catalogTrack;
  // None or empty: the lines are estimated.
  std::optional<std::vector<TrackSectorSplitLine>> curatedLines;
  std::optional<SessionLapSummary> subjectLap;
};

struct LapSectorResolution {
  std::vector<TrackSectorSplitLine> lines;
  std::vector<LapSectorBand> bands;
  std::optional<corners::TrackCornerModel> cornerModel;
  std::shared_ptr<const corners::RecordedCoachingLapTraces> traces;
};

LapSectorResolution resolveLapSectors(LapSectorResolutionInputs inputs);

}  // namespace quorvane::lap_analysis
