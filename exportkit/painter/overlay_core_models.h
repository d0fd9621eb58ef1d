#pragma once

// The export's request models as the overlay drawing core takes them, so the export draws every widget with
// the same code as the application's previews.

#include "core/features/overlay_layouts/domain/session_video_layout_widget.h"
#include "core/features/video_overlay/domain/session_video_overlay_frame.h"
#include "core/features/video_overlay/domain/session_video_overlay_points.h"
#include "exportkit/models/track_video_overlay_frame.h"
#include "exportkit/models/track_video_overlay_layout.h"
#include "exportkit/models/track_video_track_text.h"

namespace quorvane::exportkit {

// The widget's kind, place, plate and settings. A metric value shows its first metric, speed when it has none.
overlay_layouts::SessionVideoLayoutWidget coreLayoutWidget(const TrackVideoOverlayWidget& widget);

// The most finished laps a lap log shows (five rows, the first the lap in progress).
inline constexpr std::size_t kLapLogEntriesShown = 4;

// The frame's readouts and numbers. An absent session-best text becomes the empty text, which the core's
// readouts leave out as they leave out every absent text. The lap log keeps the entries a log can show; the
// sector comparisons are not carried over (each sector widget picks its own, coreSectorComparison), and the
// sector progress is carried when there is one.
video_overlay::SessionVideoOverlayFrame coreOverlayFrame(const TrackVideoOverlayFrame& frame);

lap_timing::SessionVideoSectorStatus coreSectorStatus(TrackVideoSectorState state);
video_overlay::SessionVideoSectorComparison coreSectorComparison(const TrackVideoSectorComparison& comparison);
video_overlay::SessionVideoSectorProgress coreSectorProgress(const TrackVideoSectorProgress& progress);

// The track/date text without its clock (the caller picks the time) and the intro title text.
video_overlay::SessionVideoTrackDateText coreTrackDateText(const TrackVideoTrackDateText& text);
video_overlay::SessionVideoIntroTitleText coreIntroTitleText(const TrackVideoIntroTitleText& text);

}  // namespace quorvane::exportkit
