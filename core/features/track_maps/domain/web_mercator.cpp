#include "core/features/track_maps/domain/web_mercator.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quorvane::track_maps {

WebMercatorPoint webMercatorPoint(double latitude, double longitude, double worldSize) {
  const double phi = std::clamp(latitude, -kWebMercatorMaxLatitude, kWebMercatorMaxLatitude) * std::numbers::pi / 180;
  const double x = (longitude / 360 + 0.5) * worldSize;
  // ln(tan(φ/2 + π/4)) written as atanh(sin φ): one sine and one logarithm per point.
  const double y = worldSize * (0.5 - std::atanh(std::sin(phi)) / (2 * std::numbers::pi));
  return {x, y};
}

}  // namespace quorvane::track_maps
