#pragma once

// Overlay layout widgets for tests: one of a kind at a z-index and normalised bounds.

#include <cstdint>

#include "core/features/overlay_layouts/domain/session_video_layout_widget.h"

namespace quorvane::testing {

inline overlay_layouts::SessionVideoLayoutWidget overlayWidgetAt(overlay_layouts::OverlayWidgetType type,
                                                                 std::int64_t zIndex,
                                                                 overlay_layouts::OverlayBoundsPlacement bounds) {
  overlay_layouts::SessionVideoLayoutWidget widget;
  widget.type = type;
  widget.zIndex = zIndex;
  widget.placement = bounds;
  return widget;
}

}  // namespace quorvane::testing
