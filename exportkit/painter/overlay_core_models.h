#pragma once

// The export's request models as the overlay drawing core takes them, so the export draws every widget with
// the same code as the application's previews.

#include "core/features/overlay_layouts/domain/session_video_layout_widget.h"
#include "core/features/session/domain/session_video_overlay_frame.h"
#include "exportkit/models/track_video_overlay_frame.h"
#include "exportkit/models/track_video_overlay_layout.h"

namespace quorvane::exportkit {

// The widget's kind, place, plate and settings. A metric value shows its first metric, speed when it has none.
overlay_layouts::SessionVideoLayoutWidget coreLayoutWidget(const TrackVideoOverlayWidget& widget);

// The frame's readouts and numbers. An absent session-best text becomes the empty text, which the core's
// metric readouts leave out as they leave out every absent text. The lap log and the sector comparisons are
// not carried over.
session::SessionVideoOverlayFrame coreOverlayFrame(const TrackVideoOverlayFrame& frame);

}  // namespace quorvane::exportkit
