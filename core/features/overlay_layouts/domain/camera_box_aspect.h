#pragma once

#include <optional>
#include <string_view>

namespace quorvane::overlay_layouts {

// The aspect of a camera widget's box: 16:9, 9:16, or none fixed. Wire names equal the value names.
enum class CameraBoxAspect { free, landscape, portrait };

constexpr std::string_view wireNameOf(CameraBoxAspect aspect) {
  switch (aspect) {
    case CameraBoxAspect::landscape:
      return "landscape";
    case CameraBoxAspect::portrait:
      return "portrait";
    case CameraBoxAspect::free:
      break;
  }
  return "free";
}

// The value of a wire name; `free` for none and for any other word.
constexpr CameraBoxAspect cameraBoxAspectFromWireName(std::optional<std::string_view> name) {
  if (name == "landscape") return CameraBoxAspect::landscape;
  if (name == "portrait") return CameraBoxAspect::portrait;
  return CameraBoxAspect::free;
}

}  // namespace quorvane::overlay_layouts
