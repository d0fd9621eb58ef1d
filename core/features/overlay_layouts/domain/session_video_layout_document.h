#pragma once

#include <string>
#include <vector>

#include "core/features/overlay_layouts/domain/session_video_layout_widget.h"
#include "core/features/overlay_layouts/domain/video_overlay_layout_orientation.h"

namespace quorvane::overlay_layouts {

// A driver's overlay layout: its widgets in document order.
struct SessionVideoLayoutDocument {
  std::string id;
  std::string name;
  std::vector<SessionVideoLayoutWidget> widgets;
  VideoOverlayLayoutOrientation orientation = VideoOverlayLayoutOrientation::landscape;

  bool operator==(const SessionVideoLayoutDocument&) const = default;
};

}  // namespace quorvane::overlay_layouts
