#pragma once

// Which orientation of overlay layout fits a session's footage.

#include <optional>
#include <string>
#include <vector>

#include "core/features/overlay_layouts/domain/video_overlay_layout_orientation.h"
#include "core/features/session_video/domain/session_video_segment.h"

namespace quorvane::video_export {

using overlay_layouts::VideoOverlayLayoutOrientation;

// The distinct camera source ids of the clips: the known ids in their fixed order of preference, then the
// others as first seen; just "gopro" when no clip names a camera.
std::vector<std::string> recordedCameraSourceIds(const std::vector<session_video::SessionVideoSegment>& clips);

// Portrait or landscape from the clip's measured size and quarter turns; none without a size or for a
// square picture.
std::optional<VideoOverlayLayoutOrientation> videoLayoutOrientationOfClip(const session_video::SessionVideoSegment& clip);

// The background clip's own orientation when known; else portrait when every camera (the background's
// alone, when it names one) is a phone; else landscape.
VideoOverlayLayoutOrientation defaultVideoLayoutOrientationFor(
    std::vector<std::string> cameraSourceIds, const session_video::SessionVideoSegment* backgroundClip = nullptr);

}  // namespace quorvane::video_export
