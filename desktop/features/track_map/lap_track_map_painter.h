#pragma once

// The drawing of compared laps over the track map: each lap's driven line in its colour, a car per lap, the
// start/finish line with the direction of travel, sector ticks, the highlighted stretch the charts show and
// per-corner heading arrows. All geometry comes through the map's projection; the view size is not used.

#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QPolygonF>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "core/features/tracks/domain/track_outline.h"
#include "desktop/features/track_map/map_camera.h"

class QPainter;

namespace quorvane::desktop {

struct LapTrackMapCar {
  // Where this lap's car stands; none (a fix without both coordinates) draws no car, only the trail.
  std::optional<TrackOutlinePoint> position;
  QColor colour;
  // The base lap's car wears a ring.
  bool emphasised = false;
  // The lap's driven line, one point per positioned GPS row; kept by the caller so it keeps its identity.
  TrackOutline trail;
};

struct LapTrackRotationArrow {
  double latitude = 0;
  double longitude = 0;
  // Course, degrees clockwise from north.
  double headingDegrees = 0;
  QColor colour;

  bool operator==(const LapTrackRotationArrow&) const = default;
};

using LapTrackRotationArrows = std::shared_ptr<const std::vector<LapTrackRotationArrow>>;

struct LapTrackMapScene {
  // The analysed lap's closed outline: the geometry the markers are placed on.
  TrackOutline outline;
  // Painted in order, later cars on top.
  std::vector<LapTrackMapCar> cars;
  // Only decides repaints; the laps show through their trails, not through a base line.
  QColor outlineColour;
  QColor markerColour;  // start/finish line, travel arrow, sector ticks
  QColor ringColour;    // ring of the emphasised car
  std::optional<TrackOutlinePoint> startPosition;
  // The centre of each sector line.
  std::vector<TrackOutlinePoint> sectorPositions;
  std::optional<TrackOutlinePoint> windowStart;
  std::optional<TrackOutlinePoint> windowEnd;
  QColor windowColour;
  LapTrackRotationArrows arrows;
};

// What a cursor frame can reuse from the last one: the Mercator positions of the outline and the driven
// lines (kept per list while the list lives), their view points for the current camera, the stroked
// highlight, and the picture of everything under the cars. Cursor frames come ten times a second while the
// camera mostly stays put and only the cars move, so a frame then draws that picture and the cars.
class LapTrackMapCache {
 public:
  // Every point of the list in view pixels.
  const std::vector<QPointF>& pointsOf(const TrackOutline& list, const MapProjection& projection);
  // The list as a line for a 1 px pen: vertices closer than a pixel to the last kept one left out.
  const QPolygonF& lineOf(const TrackOutline& list, const MapProjection& projection);
  // The outline between indexes i < j stroked with the highlight's pen.
  const QPainterPath& highlightOf(const TrackOutline& outline, const MapProjection& projection, int i, int j);
  std::size_t size() const { return entries_.size(); }
  // Runs `paintUnder` (what lies under the cars) on the painter, or draws the picture it made for the last
  // frame when that frame had the same inputs. The picture is made on the second frame in a row with the
  // same inputs, so frames with a new camera each time (dragging) paint straight through and keep none.
  // A painter that is transformed, translucent or not compositing over always paints straight through.
  void paintUnderCars(QPainter& painter, const LapTrackMapScene& scene, const MapProjection& projection,
                      const std::function<void(QPainter&)>& paintUnder);

 private:
  struct Entry {
    std::weak_ptr<const std::vector<TrackOutlinePoint>> list;
    std::vector<QPointF> world;
    std::optional<MapProjection> pointsProjection;
    std::vector<QPointF> points;
    std::optional<MapProjection> lineProjection;
    QPolygonF line;
  };
  struct Highlight {
    const void* outline = nullptr;
    std::optional<MapProjection> projection;
    int i = -1;
    int j = -1;
    QPainterPath path;
  };
  // Everything under the cars depends on; lists by identity, as the caller keeps them.
  struct LayerKey {
    MapProjection projection;
    QSize pixels;
    qreal pixelRatio = 1;
    std::weak_ptr<const std::vector<TrackOutlinePoint>> outline;
    std::vector<std::weak_ptr<const std::vector<TrackOutlinePoint>>> trails;
    std::vector<QColor> trailColours;
    QColor markerColour;
    std::optional<TrackOutlinePoint> startPosition;
    std::vector<TrackOutlinePoint> sectorPositions;
    std::optional<TrackOutlinePoint> windowStart;
    std::optional<TrackOutlinePoint> windowEnd;
    QColor windowColour;
    std::weak_ptr<const std::vector<LapTrackRotationArrow>> arrows;

    static LayerKey of(const LapTrackMapScene& scene, const MapProjection& projection, QSize pixels, qreal ratio);
    bool matches(const LapTrackMapScene& scene, const MapProjection& view, QSize size, qreal ratio) const;
  };
  Entry& entryOf(const TrackOutline& list);

  std::unordered_map<const void*, Entry> entries_;
  Highlight highlight_;
  std::optional<LayerKey> layerKey_;
  // Empty until the second frame with the same key.
  QImage layer_;
};

// `cache` may be null: everything is worked out afresh.
void paintLapTrackMap(QPainter& painter, const LapTrackMapScene& scene, const MapProjection& projection,
                      LapTrackMapCache* cache = nullptr);

// Whether a new scene or camera draws a different picture. Lists are compared by identity and length (the
// scene is rebuilt on every cursor move), every other input by value, colours, the start position and the
// emphasised flags included, so choosing another base lap moves the ring at once.
bool lapTrackMapNeedsRepaint(const LapTrackMapScene& before, const MapProjection& beforeProjection,
                             const LapTrackMapScene& after, const MapProjection& afterProjection);

// The index of the point nearest to `target`, the first of equal distances; -1 when there are none.
int nearestProjectedIndex(const std::vector<QPointF>& points, QPointF target);

}  // namespace quorvane::desktop
