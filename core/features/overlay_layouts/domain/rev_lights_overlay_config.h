/*
 * Holds the rev-lights setting, a single LED shape, and turns that shape into its stored name and
 * back through one shared name array.
 */
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "core/features/overlay_layouts/domain/overlay_wire_names.h"

namespace quorvane::overlay_layouts {

// The LED shape of the rev-lights overlay.
enum class RevLightsLedShape { rectangle, circle };

// The enum value is the index into this array, so the names must stay in the enumerators' order:
// circle has value 1 and reads the second name.
inline constexpr std::array<std::string_view, 2> kRevLightsLedShapeNames = {"rectangle", "circle"};

constexpr std::string_view wireName(RevLightsLedShape shape) { return wireNameIn(kRevLightsLedShapeNames, shape); }

// None when the text names no shape.
constexpr std::optional<RevLightsLedShape> revLightsLedShapeFromWireName(std::optional<std::string_view> text) {
  // An absent text and an unknown one both give none, so a caller can't tell them apart.
  if (!text) return std::nullopt;
  return enumFromWireName<RevLightsLedShape>(kRevLightsLedShapeNames, *text);
}

// The rev-lights widget's settings.
struct RevLightsOverlayConfig {
  RevLightsLedShape shape = RevLightsLedShape::rectangle;

  bool isDefault() const { return shape == RevLightsLedShape::rectangle; }
  RevLightsOverlayConfig copyWith(std::optional<RevLightsLedShape> newShape = std::nullopt) const {
    return {newShape.value_or(shape)};
  }
  bool operator==(const RevLightsOverlayConfig&) const = default;
};

}  // namespace quorvane::overlay_layouts
