/*
 * Gives the two layout orientations their text names and turns such a name back into the
 * enumerator, with both directions reading one shared table.
 */
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "core/features/overlay_layouts/domain/overlay_wire_names.h"

namespace quorvane::overlay_layouts {

// The frame an overlay layout is made for.
enum class VideoOverlayLayoutOrientation { landscape, portrait };

// Entries stand in the order of the enumerators, so a new orientation needs its name at the
// matching position.
inline constexpr std::array<std::string_view, 2> kVideoOverlayLayoutOrientationNames = {"landscape", "portrait"};

constexpr std::string_view wireName(VideoOverlayLayoutOrientation orientation) {
  return wireNameIn(kVideoOverlayLayoutOrientationNames, orientation);
}

constexpr std::optional<VideoOverlayLayoutOrientation> videoOverlayLayoutOrientationFromWireName(
    std::string_view text) {
  return enumFromWireName<VideoOverlayLayoutOrientation>(kVideoOverlayLayoutOrientationNames, text);
}

}  // namespace quorvane::overlay_layouts
