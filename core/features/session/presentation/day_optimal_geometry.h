#pragma once

// The map geometry of a day's optimal lap: one outline and one fitting shared by every contributing session,
// so the routes cut from several sessions land on the same drawing.

#include <cstdint>
#include <utility>
#include <vector>

#include "core/features/session/domain/session_recording_summary.h"
#include "core/features/session/domain/session_video_overlay_points.h"
#include "core/features/session/presentation/session_playback_data.h"
#include "core/features/session/presentation/session_video_overlay_frame_source.h"

namespace quorvane::session {

// One output window of a day-optimal video and the session whose GPS rows feed its route.
struct DayOptimalRouteWindow {
  SessionPlaybackData::Ptr data;
  std::int64_t telemetryStartMs = 0;
  std::int64_t telemetryEndMs = 0;
  std::int64_t outputStartMs = 0;
};

// The closed outline of the session's fastest timed lap over its positioned rows; empty without one.
std::vector<TrackOutlinePoint> bestLapOutlineOf(const SessionPlaybackData& data, const SessionRecordingSummary& summary);

// The geometry session's best-lap outline and the fitting over it; without an outline, the fitting over the
// positioned rows of every given session in turn.
SessionVideoSharedGeometry buildDayOptimalSharedGeometryFrame(const std::vector<SessionPlaybackData::Ptr>& sessions,
                                                              const SessionPlaybackData& geometryData,
                                                              const SessionRecordingSummary& geometrySummary);

struct DayOptimalCompositeGeometry {
  std::vector<SessionVideoOutlinePoint> outline;
  std::vector<SessionVideoRoutePoint> route;  // on the output clock
};

// The fitted outline and, window by window, each session's route rows placed on the output clock. No route
// when the fitting is unusable.
DayOptimalCompositeGeometry buildDayOptimalCompositeGeometry(const SessionPlaybackData& geometryData,
                                                             const SessionRecordingSummary& geometrySummary,
                                                             const std::vector<DayOptimalRouteWindow>& windows);

}  // namespace quorvane::session
