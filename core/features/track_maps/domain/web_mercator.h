#pragma once

// Web Mercator, the plane every map of the application is drawn on: x grows east from longitude −180°, y
// grows south from latitude +85.05112878°, and the world is `worldSize` pixels across and down. The lap map
// uses 256-pixel tiles, the chase camera 512-pixel ones; both go through this one formula.

namespace quorvane::track_maps {

inline constexpr double kWebMercatorMaxLatitude = 85.05112878;

struct WebMercatorPoint {
  double x = 0;
  double y = 0;
};

// Latitudes beyond ±85.05112878° are held at that limit.
WebMercatorPoint webMercatorPoint(double latitude, double longitude, double worldSize);

}  // namespace quorvane::track_maps
