#pragma once

#include <optional>
#include <string_view>

namespace quorvane::overlay_layouts {

// The layouts that ship with the application; their ids are "builtin:" followed by a slug.
struct BuiltInVideoOverlayLayout {
  static constexpr std::string_view kIdPrefix = "builtin:";

  static constexpr bool isBuiltInId(std::optional<std::string_view> layoutId) {
    return layoutId && layoutId->starts_with(kIdPrefix);
  }
};

}  // namespace quorvane::overlay_layouts
