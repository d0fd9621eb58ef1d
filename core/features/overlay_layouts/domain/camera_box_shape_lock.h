#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "core/features/overlay_layouts/domain/overlay_wire_names.h"

namespace quorvane::overlay_layouts {

// The aspect lock of a camera box: free, or held at 16:9 or 9:16.
enum class CameraBoxAspect { free, landscape, portrait };

inline constexpr std::array<std::string_view, 3> kCameraBoxAspectNames = {"free", "landscape", "portrait"};

constexpr std::string_view wireName(CameraBoxAspect aspect) { return wireNameIn(kCameraBoxAspectNames, aspect); }

// `free` for any other text, and for none.
constexpr CameraBoxAspect cameraBoxAspectFromWireName(std::optional<std::string_view> text) {
  if (!text) return CameraBoxAspect::free;
  return enumFromWireName<CameraBoxAspect>(kCameraBoxAspectNames, *text).value_or(CameraBoxAspect::free);
}

}  // namespace quorvane::overlay_layouts
