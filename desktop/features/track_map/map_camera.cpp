/*
 * Converts between latitude/longitude, zoom-0 world pixels and view pixels. Positions go through
 * mercatorWorldPoint into world space, where fitMapCamera measures a box and picks the centre and
 * zoom that show it. MapProjection then scales and turns world offsets into view pixels, and
 * worldAt runs the same steps backwards.
 */
#include "desktop/features/track_map/map_camera.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "core/features/track_maps/domain/web_mercator.h"

namespace quorvane::desktop {
namespace map_camera {
namespace {

constexpr double kTileSize = 256;

double radians(double degrees) { return degrees * std::numbers::pi / 180; }

}  // namespace
}  // namespace map_camera

using namespace map_camera;

QPointF mercatorWorldPoint(double latitude, double longitude) {
  const auto world = track_maps::webMercatorPoint(latitude, longitude, kTileSize);
  return {world.x, world.y};
}

TrackOutlinePoint mercatorLatLon(QPointF world) {
  const double longitude = world.x() / kTileSize * 360 - 180;
  // World y runs downwards: y = 0 gives n = π and about 85.05° north, y = 128 gives n = 0 and the
  // equator, y = 256 gives about 85.05° south.
  const double n = std::numbers::pi * (1 - 2 * world.y() / kTileSize);
  const double latitude = std::atan(std::sinh(n)) * 180 / std::numbers::pi;
  return {latitude, longitude};
}

std::optional<MapGeoBounds> mapBoundsOf(const std::vector<TrackOutlinePoint>& points) {
  if (points.size() < 2) return std::nullopt;
  // Starting from inverted infinities lets the first point set all four edges.
  MapGeoBounds b{-std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
                 -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()};
  for (const auto& p : points) {
    b.north = std::max(b.north, p.latitude);
    b.south = std::min(b.south, p.latitude);
    b.east = std::max(b.east, p.longitude);
    b.west = std::min(b.west, p.longitude);
  }
  return b;
}

double clampMapZoom(double zoom) {
  // std::clamp would hand a NaN straight back. NaN fails the comparison and so becomes the lowest
  // zoom, as negative infinity does.
  if (!std::isfinite(zoom)) return zoom > 0 ? kTrackMapMaxZoom : kTrackMapMinZoom;
  return std::clamp(zoom, kTrackMapMinZoom, kTrackMapMaxZoom);
}

MapCamera fitMapCamera(const MapGeoBounds& bounds, QSizeF viewSize, double margin, double rotationDegrees,
                       double maxZoom) {
  const QPointF northWest = mercatorWorldPoint(bounds.north, bounds.west);
  const QPointF southEast = mercatorWorldPoint(bounds.south, bounds.east);
  const double w = std::abs(southEast.x() - northWest.x());
  const double h = std::abs(southEast.y() - northWest.y());
  // The box the turned bounds take on screen.
  const double c = std::abs(std::cos(radians(rotationDegrees)));
  const double s = std::abs(std::sin(radians(rotationDegrees)));
  // For example, a 4 × 2 box turned by 90° has c = 0 and s = 1 and takes 2 × 4.
  const double turnedWidth = w * c + h * s;
  const double turnedHeight = w * s + h * c;
  // At least one pixel stays available when the margins eat up the view, which keeps the scale
  // positive for log2.
  const double availableWidth = std::max(viewSize.width() - 2 * margin, 1.0);
  const double availableHeight = std::max(viewSize.height() - 2 * margin, 1.0);
  // A box without width and height leaves the scale infinite, so maxZoom decides. Otherwise the
  // tighter axis wins: 1024 free pixels over 0.25 world pixels give scale 4096, which is zoom 12.
  double scale = std::numeric_limits<double>::infinity();
  if (turnedWidth > 0) scale = std::min(scale, availableWidth / turnedWidth);
  if (turnedHeight > 0) scale = std::min(scale, availableHeight / turnedHeight);
  const double zoom = clampMapZoom(std::min(std::log2(scale), maxZoom));
  // The middle is taken in world pixels, not degrees, because Mercator stretches latitudes
  // unevenly and the box would otherwise sit off centre.
  return {mercatorLatLon((northWest + southEast) / 2), zoom, rotationDegrees};
}

// The derived values are computed once here, so projecting a point needs no further trigonometry
// for the turn. They depend on the camera alone, which is why equality compares just camera and
// view size.
MapProjection::MapProjection(MapCamera camera, QSizeF viewSize)
    : camera_(camera),
      viewSize_(viewSize),
      centreWorld_(mercatorWorldPoint(camera.centre.latitude, camera.centre.longitude)),
      scale_(std::exp2(camera.zoom)),
      cos_(std::cos(radians(camera.rotationDegrees))),
      sin_(std::sin(radians(camera.rotationDegrees))) {}

QPointF MapProjection::project(double latitude, double longitude) const {
  return projectWorld(mercatorWorldPoint(latitude, longitude));
}

QPointF MapProjection::worldAt(QPointF viewPoint) const {
  const double x = viewPoint.x() - viewSize_.width() / 2;
  const double y = viewPoint.y() - viewSize_.height() / 2;
  // The inverse turn.
  const double dx = x * cos_ + y * sin_;
  const double dy = -x * sin_ + y * cos_;
  return {centreWorld_.x() + dx / scale_, centreWorld_.y() + dy / scale_};
}

}  // namespace quorvane::desktop
