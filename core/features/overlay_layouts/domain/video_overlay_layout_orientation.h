#pragma once

namespace quorvane::overlay_layouts {

// The frame an overlay layout is made for.
enum class VideoOverlayLayoutOrientation { landscape, portrait };

}  // namespace quorvane::overlay_layouts
