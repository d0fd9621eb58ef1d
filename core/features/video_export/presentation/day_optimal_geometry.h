#pragma once

// The map geometry of a day's optimal lap: one outline and one fitting shared by every contributing session,
// so the routes cut from several sessions land on the same drawing.

#include <cstdint>
#include <utility>
#include <vector>

#include "core/features/playback/presentation/session_playback_data.h"
#include "core/features/session/domain/session_recording_summary.h"
#include "core/features/video_overlay/domain/session_video_overlay_points.h"
#include "core/features/video_overlay/presentation/session_video_overlay_frame_source.h"

namespace quorvane::video_export {

// One output window of a day-optimal video and the session whose GPS rows feed its route.
struct DayOptimalRouteWindow {
  playback::SessionPlaybackData::Ptr data;
  std::int64_t telemetryStartMs = 0;
  std::int64_t telemetryEndMs = 0;
  std::int64_t outputStartMs = 0;
};

// The closed outline of the session's fastest timed lap over its positioned rows; empty without one.
std::vector<TrackOutlinePoint> bestLapOutlineOf(const playback::SessionPlaybackData& data, const SessionRecordingSummary& summary);

// The geometry session's best-lap outline and the fitting over it; without an outline, the fitting over the
// positioned rows of every given session in turn.
video_overlay::SessionVideoSharedGeometry buildDayOptimalSharedGeometryFrame(const std::vector<playback::SessionPlaybackData::Ptr>& sessions,
                                                              const playback::SessionPlaybackData& geometryData,
                                                              const SessionRecordingSummary& geometrySummary);

struct DayOptimalCompositeGeometry {
  std::vector<video_overlay::SessionVideoOutlinePoint> outline;
  std::vector<video_overlay::SessionVideoRoutePoint> route;  // on the output clock
};

// The fitted outline and, window by window, each session's route rows placed on the output clock. No route
// when the fitting is unusable.
DayOptimalCompositeGeometry buildDayOptimalCompositeGeometry(const playback::SessionPlaybackData& geometryData,
                                                             const SessionRecordingSummary& geometrySummary,
                                                             const std::vector<DayOptimalRouteWindow>& windows);

}  // namespace quorvane::video_export
