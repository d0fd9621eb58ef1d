#pragma once

// The extra cameras of a single-session export: for each camera widget of the layout, the chapter files of
// that camera's recording and where each plays against the clip, so that the host can compose its tile. A
// camera that cannot be placed is left out with one log line saying why; nothing here fails an export.

#include <vector>

#include "core/features/overlay_layouts/domain/session_video_layout_document.h"
#include "core/features/session_video/domain/session_video_export_spec.h"
#include "core/features/video_export/data/export_clip_resolution.h"

namespace quorvane::video_export {

// In widget order; each camera source id once, the main camera and the background recording never.
std::vector<session_video::SessionVideoExportSource> cameraSourcesFor(
    const VideoExportClip& clip, const overlay_layouts::SessionVideoLayoutDocument& layout,
    const session_video::SessionVideoAlignment& alignment, const ExportFootage& footage);

}  // namespace quorvane::video_export
