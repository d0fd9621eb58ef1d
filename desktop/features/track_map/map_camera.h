#pragma once

// The camera of the tiled track map: Web Mercator world pixels (256 × 2^zoom across the world), a fractional
// zoom, and a turn of the whole drawing about the view's centre. Screen = turn(world − centre) + view centre,
// the turn being clockwise on screen for a positive angle, which is the same sense in which the outline best
// fit turns a picture, so its angle turns the map the same way.

#include <QPointF>
#include <QSizeF>
#include <optional>
#include <vector>

#include "core/features/tracks/domain/track_outline.h"

namespace quorvane::desktop {

inline constexpr double kTrackMapMinZoom = 10;
inline constexpr double kTrackMapMaxZoom = 19;

// Mercator pixels of a latitude/longitude at zoom 0 (the world is 256 px across); latitudes are held inside
// the projection's ±85.05°.
QPointF mercatorWorldPoint(double latitude, double longitude);
TrackOutlinePoint mercatorLatLon(QPointF worldAtZoomZero);

struct MapGeoBounds {
  double north = 0;
  double south = 0;
  double east = 0;
  double west = 0;

  bool contains(const MapGeoBounds& other) const {
    return other.south >= south && other.north <= north && other.west >= west && other.east <= east;
  }
  bool operator==(const MapGeoBounds&) const = default;
};

// The smallest box holding every point; none below two points.
std::optional<MapGeoBounds> mapBoundsOf(const std::vector<TrackOutlinePoint>& points);

struct MapCamera {
  TrackOutlinePoint centre;
  double zoom = kTrackMapMinZoom;
  double rotationDegrees = 0;

  bool operator==(const MapCamera& other) const {
    return centre.latitude == other.centre.latitude && centre.longitude == other.centre.longitude &&
           zoom == other.zoom && rotationDegrees == other.rotationDegrees;
  }
};

double clampMapZoom(double zoom);

// The camera that shows the bounds, turned by the rotation, inside the view with `margin` free on every side,
// at a zoom of at most `maxZoom` (fractional) and at least the map's lowest zoom.
MapCamera fitMapCamera(const MapGeoBounds& bounds, QSizeF viewSize, double margin, double rotationDegrees,
                       double maxZoom = kTrackMapMaxZoom);

// Latitude/longitude to view pixels for one camera and view size. Cheap to copy; equal projections give equal
// pictures, so a drawing layer may compare them to decide whether to draw again.
class MapProjection {
 public:
  MapProjection() = default;
  MapProjection(MapCamera camera, QSizeF viewSize);

  QPointF project(double latitude, double longitude) const;
  QPointF project(const TrackOutlinePoint& point) const { return project(point.latitude, point.longitude); }
  // A world point (zoom 0 Mercator pixels) in view pixels: the camera's affine part alone, for points whose
  // world position is kept between frames.
  QPointF projectWorld(QPointF world) const {
    const double dx = (world.x() - centreWorld_.x()) * scale_;
    const double dy = (world.y() - centreWorld_.y()) * scale_;
    return {dx * cos_ - dy * sin_ + viewSize_.width() / 2, dx * sin_ + dy * cos_ + viewSize_.height() / 2};
  }
  // The world point (zoom 0 Mercator pixels) under a view pixel.
  QPointF worldAt(QPointF viewPoint) const;

  const MapCamera& camera() const { return camera_; }
  QSizeF viewSize() const { return viewSize_; }
  // View pixels per zoom-0 world pixel.
  double scale() const { return scale_; }
  QPointF centreWorld() const { return centreWorld_; }

  bool operator==(const MapProjection& other) const {
    return camera_ == other.camera_ && viewSize_ == other.viewSize_;
  }

 private:
  MapCamera camera_;
  QSizeF viewSize_;
  QPointF centreWorld_;
  double scale_ = 1;
  double cos_ = 1;
  double sin_ = 0;
};

}  // namespace quorvane::desktop
