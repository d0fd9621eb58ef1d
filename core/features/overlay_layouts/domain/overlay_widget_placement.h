#pragma once

#include <variant>

namespace quorvane::overlay_layouts {

// A widget's box as fractions of the video frame: x and width of its width, y and height of its height,
// origin at the top left.
struct OverlayBoundsPlacement {
  double x = 0.0;
  double y = 0.0;
  double width = 0.0;
  double height = 0.0;

  bool operator==(const OverlayBoundsPlacement&) const = default;
};

// The widget sits at its kind's default rectangle for the current frame size.
struct OverlayFormulaPlacement {
  bool operator==(const OverlayFormulaPlacement&) const = default;
};

// A formula placement equals every other formula placement and no bounds placement.
using OverlayWidgetPlacement = std::variant<OverlayFormulaPlacement, OverlayBoundsPlacement>;

inline const OverlayBoundsPlacement* boundsOf(const OverlayWidgetPlacement& placement) {
  return std::get_if<OverlayBoundsPlacement>(&placement);
}

}  // namespace quorvane::overlay_layouts
