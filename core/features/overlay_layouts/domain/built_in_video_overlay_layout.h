#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/features/overlay_layouts/domain/session_video_layout_document.h"
#include "core/features/overlay_layouts/domain/video_overlay_layout_orientation.h"

namespace quorvane::overlay_layouts {

// A layout that ships with the application; its id is "builtin:" followed by its slug, and its document
// carries that id and the layout's orientation.
struct BuiltInVideoOverlayLayout {
  static constexpr std::string_view kIdPrefix = "builtin:";

  std::string slug;
  VideoOverlayLayoutOrientation orientation = VideoOverlayLayoutOrientation::landscape;
  SessionVideoLayoutDocumentPtr document;

  std::string id() const { return idFor(slug); }

  static std::string idFor(std::string_view slug) { return std::string(kIdPrefix) + std::string(slug); }

  static constexpr bool isBuiltInId(std::optional<std::string_view> layoutId) {
    return layoutId && layoutId->starts_with(kIdPrefix);
  }
};

}  // namespace quorvane::overlay_layouts
