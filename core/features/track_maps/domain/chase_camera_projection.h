#pragma once

// The camera of the chase map for one frame: it hangs behind and above the car, pitched 60° from straight
// down at 1.5 view heights from the point it looks at, and looks along the bearing. Ground points are Web
// Mercator world pixels (512-pixel tiles) relative to the camera centre, x east and y south. The projection
// maps latitude/longitude to the ground, the ground to the view and back, and chooses the tiles that cover
// the visible ground: the target zoom near the camera, coarser ones towards the horizon.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quorvane::track_maps {

struct ChaseGroundPoint {
  double x = 0;
  double y = 0;
  bool operator==(const ChaseGroundPoint&) const = default;
};

struct ChaseTileKey {
  int zoom = 0;
  std::int64_t x = 0;
  std::int64_t y = 0;
  bool operator==(const ChaseTileKey&) const = default;
  // "zoom/x/y".
  std::string toString() const;
};

struct ChaseTileRect {
  double left = 0;
  double top = 0;
  double size = 0;
};

// A point of the view mapped from the ground; only when its depth is above 1e-6.
struct ChaseViewPoint {
  double x = 0;
  double y = 0;
  double depth = 0;
};

inline constexpr double kChaseCameraPitchDegrees = 60;
inline constexpr double kChaseCameraDistanceInViewHeights = 1.5;
inline constexpr double kChaseTileSize = 512;

class ChaseCameraProjection {
 public:
  ChaseCameraProjection(double bearingDegrees, double centreLatitude, double centreLongitude, double viewHeight,
                        double viewWidth, double zoom);

  double zoom() const { return zoom_; }
  double viewWidth() const { return width_; }
  double viewHeight() const { return height_; }
  double worldSize() const { return worldSize_; }
  double centreWorldX() const { return centreX_; }
  double centreWorldY() const { return centreY_; }

  ChaseGroundPoint groundPoint(double latitude, double longitude) const;
  // 1 across the view through the centre, above 1 ahead, 0 or less at or behind the camera.
  double depthAt(ChaseGroundPoint point) const;
  std::optional<ChaseViewPoint> groundToScreen(ChaseGroundPoint point) const;
  // Column-major 4×4; drop row and column 3 for a 2-D projective transform.
  std::array<double, 16> groundToScreenMatrix() const;
  // None at or above the horizon.
  std::optional<ChaseGroundPoint> groundPointAtScreen(double viewX, double viewY) const;
  // The view's corners pushed 2 px outwards, mapped to the ground; kept once computed.
  const std::optional<std::vector<ChaseGroundPoint>>& visibleGround() const;
  // Ascending zooms from target − 3 up to the target.
  std::vector<ChaseTileKey> coveringTiles(int requestedZoom) const;
  ChaseTileRect tileRect(const ChaseTileKey& key) const;

 private:
  int desiredZoomFor(const std::vector<ChaseGroundPoint>& polygon, int targetZoom) const;
  void visitTile(const ChaseTileKey& key, int target, const std::vector<ChaseGroundPoint>& window,
                 std::vector<ChaseTileKey>& out) const;

  double zoom_;
  double width_;
  double height_;
  double worldSize_;
  double cosBearing_;
  double sinBearing_;
  double cosPitch_;
  double sinPitch_;
  double distance_;
  double k_;
  double centreX_;
  double centreY_;
  mutable bool frontWindowComputed_ = false;
  mutable std::optional<std::vector<ChaseGroundPoint>> frontWindow_;
};

// Sutherland–Hodgman: the part of the subject inside the convex clip polygon (either orientation); empty when
// less than a triangle is left.
std::vector<ChaseGroundPoint> clipConvexPolygon(const std::vector<ChaseGroundPoint>& subject,
                                                const std::vector<ChaseGroundPoint>& clip);

}  // namespace quorvane::track_maps

template <>
struct std::hash<quorvane::track_maps::ChaseTileKey> {
  std::size_t operator()(const quorvane::track_maps::ChaseTileKey& key) const noexcept {
    std::size_t h = std::hash<std::int64_t>{}(key.x);
    h = h * 1000003u ^ std::hash<std::int64_t>{}(key.y);
    return h * 1000003u ^ static_cast<std::size_t>(key.zoom);
  }
};
