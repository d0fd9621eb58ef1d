#pragma once

// Paths as text in the Encoded Polyline Algorithm Format with five decimal
// places: each coordinate's difference from the previous point's in 5-bit
// groups, one printable character per group.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/features/gps/domain/geodesy.h"

namespace quorvane {

std::string encodePolyline(const std::vector<gps::GeoPoint>& points);

// None for text that is not a whole path: a character below '?', text ending
// inside a value, or a latitude without its longitude.
std::optional<std::vector<gps::GeoPoint>> decodePolyline(std::string_view text);

}  // namespace quorvane
