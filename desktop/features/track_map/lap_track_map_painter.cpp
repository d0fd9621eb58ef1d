/*
 * Draws the lap scene in two layers: highlight, sector ticks, start line, trails and heading
 * arrows below, the cars above. paintLapTrackMap() projects the outline through the cache and
 * hands the lower layer to LapTrackMapCache::paintUnderCars(), which either runs the drawing or
 * reuses its picture. The cache keeps Mercator points per shared list and projects them again when
 * the camera differs. For reuse to work, callers keep passing the same lists, and replace a list
 * instead of editing its points.
 */
#include "desktop/features/track_map/lap_track_map_painter.h"

#include <QPainter>
#include <QPainterPathStroker>
#include <QPolygonF>
#include <cmath>

#include "core/features/gps/domain/geodesy.h"
#include "core/features/tracks/domain/track_travel_direction.h"
#include "desktop/widgets/track_travel_arrow.h"

namespace quorvane::desktop {
namespace lap_track_map_painter {
namespace {

// View pixels, except kArrowStepMetres, which is a distance on the ground. Zooming the map
// therefore leaves the size of the markers alone.
constexpr double kHighlightWidth = 5;
constexpr double kSectorTickHalfLength = 5;
constexpr double kStartLineHalfLength = 7;
constexpr double kArrowLength = 20;
constexpr double kArrowStepMetres = 5;
constexpr double kArrowBarbBack = 6;
constexpr double kArrowBarbSide = 3.6;

QColor withOpacity(QColor colour, double opacity) {
  colour.setAlphaF(static_cast<float>(colour.alphaF() * opacity));
  return colour;
}

double lengthOf(QPointF v) { return std::hypot(v.x(), v.y()); }

void paintHighlight(QPainter& painter, const LapTrackMapScene& scene, const MapProjection& projection,
                    const std::vector<QPointF>& outline, LapTrackMapCache& cache) {
  if (!scene.windowStart || !scene.windowEnd) return;
  const int i = nearestProjectedIndex(outline, projection.project(*scene.windowStart));
  const int j = nearestProjectedIndex(outline, projection.project(*scene.windowEnd));
  // A stretch that crosses the start of the outline is not highlighted.
  if (i >= j) return;
  painter.fillPath(cache.highlightOf(scene.outline, projection, i, j), scene.windowColour);
}

void paintSectorTicks(QPainter& painter, const LapTrackMapScene& scene, const MapProjection& projection,
                      const std::vector<QPointF>& outline) {
  const int last = static_cast<int>(outline.size()) - 1;
  painter.setPen(QPen(withOpacity(scene.markerColour, 0.65), 1.5, Qt::SolidLine, Qt::RoundCap));
  for (const auto& sector : scene.sectorPositions) {
    const QPointF m = projection.project(sector);
    // The direction at the vertex comes from its two neighbours, clamped at the ends: at index 0
    // it runs from point 0 to point 1. The outline must hold at least two points, which
    // paintLapTrackMap() checks.
    const int a = nearestProjectedIndex(outline, m);
    QPointF d = outline[static_cast<std::size_t>(std::min(a + 1, last))] -
                outline[static_cast<std::size_t>(std::max(a - 1, 0))];
    double length = lengthOf(d);
    // Neighbours that project to the same place give no direction; the substitute makes the tick
    // vertical and avoids dividing by zero.
    if (length < 0.001) {
      d = QPointF(1, 0);
      length = 1;
    }
    // The unit direction turned by a quarter. For d = (3, 4) the length is 5 and across is (-0.8,
    // 0.6), so the tick reaches 4 px horizontally and 3 px vertically to each side of m.
    const QPointF across(-d.y() / length, d.x() / length);
    painter.drawLine(m - kSectorTickHalfLength * across, m + kSectorTickHalfLength * across);
  }
}

void paintStartLine(QPainter& painter, const LapTrackMapScene& scene, const MapProjection& projection,
                    const std::vector<QPointF>& outline) {
  const QPointF start = scene.startPosition ? projection.project(*scene.startPosition) : outline.front();
  std::vector<TrackPicturePoint> picture;
  picture.reserve(outline.size());
  for (const auto& p : outline) picture.push_back({p.x(), p.y()});
  const auto unit = trackTravelUnitAt(picture, {start.x(), start.y()});
  // Without a travel direction the line is drawn vertical and the arrow is left out.
  const QPointF across = unit ? QPointF(-unit->y, unit->x) : QPointF(0, 1);
  painter.setPen(QPen(scene.markerColour, 2.5, Qt::SolidLine, Qt::SquareCap));
  painter.drawLine(start - kStartLineHalfLength * across, start + kStartLineHalfLength * across);
  if (unit) paintTrackTravelArrow(painter, start, scene.markerColour, QPointF(unit->x, unit->y));
}

// Vertices closer than this to the last kept one add nothing a 1 px line can show.
constexpr double kTrailVertexSpacing = 1.0;

void paintTrails(QPainter& painter, const LapTrackMapScene& scene, const MapProjection& projection,
                 LapTrackMapCache& cache) {
  for (const auto& car : scene.cars) {
    // A line needs two points; the check also keeps an empty list away from lineOf(), which reads
    // the last point.
    if (!car.trail || car.trail->size() < 2) continue;
    QPen pen(withOpacity(car.colour, 0.75), 1, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin);
    // The painter is not scaled, so a cosmetic pen is the same 1 px line, drawn by the raster engine's
    // thin-line path instead of the general stroker.
    pen.setCosmetic(true);
    painter.setPen(pen);
    painter.drawPolyline(cache.lineOf(car.trail, projection));
  }
}

void paintRotationArrows(QPainter& painter, const LapTrackMapScene& scene, const MapProjection& projection) {
  if (!scene.arrows) return;
  for (const auto& arrow : *scene.arrows) {
    const QPointF a = projection.project(arrow.latitude, arrow.longitude);
    // The heading becomes a view direction by projecting a second point 5 m ahead, so the arrow
    // turns with the camera. Its drawn length is fixed afterwards and does not depend on those 5
    // m.
    const auto ahead = gps::destinationPoint(arrow.latitude, arrow.longitude, arrow.headingDegrees, kArrowStepMetres);
    const QPointF v = projection.project(ahead.latitude, ahead.longitude) - a;
    const double length = lengthOf(v);
    // Written as a negation so that a NaN length is skipped as well as one near zero.
    if (!(length >= 1e-6)) continue;
    const QPointF u = v / length;
    const QPointF side(-u.y(), u.x());
    const QPointF tip = a + kArrowLength * u;
    painter.setPen(QPen(arrow.colour, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawLine(a, tip);
    const QPointF chevron[] = {tip - kArrowBarbBack * u + kArrowBarbSide * side, tip,
                               tip - kArrowBarbBack * u - kArrowBarbSide * side};
    painter.drawPolyline(chevron, 3);
  }
}

void paintCars(QPainter& painter, const LapTrackMapScene& scene, const MapProjection& projection) {
  painter.setPen(Qt::NoPen);
  for (const auto& car : scene.cars) {
    if (!car.position) continue;
    const QPointF c = projection.project(*car.position);
    // The ring is a larger disc under the car's own: radius 5.5 below 4.5 leaves 1 px showing.
    // With no pen set, the radii are the full drawn size.
    if (car.emphasised) {
      painter.setBrush(scene.ringColour);
      painter.drawEllipse(c, 5.5, 5.5);
      painter.setBrush(car.colour);
      painter.drawEllipse(c, 4.5, 4.5);
    } else {
      painter.setBrush(car.colour);
      painter.drawEllipse(c, 4.0, 4.0);
    }
  }
}

// Order counts, since later cars are painted on top. Trails are compared by pointer, so a copied
// list with equal points counts as changed.
bool sameCars(const std::vector<LapTrackMapCar>& a, const std::vector<LapTrackMapCar>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto& x = a[i];
    const auto& y = b[i];
    if (x.trail != y.trail || x.colour != y.colour || x.emphasised != y.emphasised) return false;
    if (x.position.has_value() != y.position.has_value()) return false;
    if (x.position && (x.position->latitude != y.position->latitude || x.position->longitude != y.position->longitude))
      return false;
  }
  return true;
}

template <typename List>
bool sameList(const std::weak_ptr<const List>& kept, const std::shared_ptr<const List>& list) {
  return kept.lock() == list;
}

bool samePosition(const std::optional<TrackOutlinePoint>& a, const std::optional<TrackOutlinePoint>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || (a->latitude == b->latitude && a->longitude == b->longitude);
}

bool sameSectors(const std::vector<TrackOutlinePoint>& a, const std::vector<TrackOutlinePoint>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].latitude != b[i].latitude || a[i].longitude != b[i].longitude) return false;
  }
  return true;
}

}  // namespace
}  // namespace lap_track_map_painter

using namespace lap_track_map_painter;

int nearestProjectedIndex(const std::vector<QPointF>& points, QPointF target) {
  int best = -1;
  double bestDistance = 0;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const double dx = points[i].x() - target.x();
    const double dy = points[i].y() - target.y();
    const double distance = dx * dx + dy * dy;
    // Squared distances order the points just as real ones do. The strict comparison keeps the
    // first of equals, so on a closed outline whose last point repeats the first, that place
    // yields index 0.
    if (best < 0 || distance < bestDistance) {
      best = static_cast<int>(i);
      bestDistance = distance;
    }
  }
  return best;
}

// Converts a list to Mercator on its first use; the list must not be null. unordered_map keeps
// references to elements valid while others are added or erased, so the outline points held by
// paintLapTrackMap() survive the entries that trails add here.
LapTrackMapCache::Entry& LapTrackMapCache::entryOf(const TrackOutline& list) {
  auto found = entries_.find(list.get());
  // The address alone is not enough: a new list can be allocated where an old one was freed, and
  // must not take over its points.
  if (found != entries_.end() && found->second.list.lock() == list) return found->second;
  // Lists that are gone leave with the next new one.
  std::erase_if(entries_, [](const auto& entry) { return entry.second.list.expired(); });
  Entry entry;
  entry.list = list;
  entry.world.reserve(list->size());
  for (const auto& p : *list) entry.world.push_back(mercatorWorldPoint(p.latitude, p.longitude));
  return entries_.insert_or_assign(list.get(), std::move(entry)).first->second;
}

const std::vector<QPointF>& LapTrackMapCache::pointsOf(const TrackOutline& list, const MapProjection& projection) {
  Entry& entry = entryOf(list);
  // An unset projection differs from any real one, so a new entry is filled on its first use. The
  // returned points stay those of this camera until a call with another one overwrites them.
  if (entry.pointsProjection != projection) {
    entry.points.clear();
    entry.points.reserve(entry.world.size());
    for (const QPointF& world : entry.world) entry.points.push_back(projection.projectWorld(world));
    entry.pointsProjection = projection;
  }
  return entry.points;
}

const QPolygonF& LapTrackMapCache::lineOf(const TrackOutline& list, const MapProjection& projection) {
  Entry& entry = entryOf(list);
  if (entry.lineProjection != projection) {
    entry.line.clear();
    entry.line.reserve(static_cast<qsizetype>(entry.world.size()));
    for (const QPointF& world : entry.world) {
      const QPointF point = projection.projectWorld(world);
      // The distance is measured from the last kept vertex, not the previous one, so small steps
      // add up until they count. Points at x = 0, 0.4, 0.9, 1.2 and 1.5 px keep 0 and 1.2, and 1.5
      // is added back below as the end.
      if (!entry.line.isEmpty()) {
        const QPointF d = point - entry.line.back();
        if (d.x() * d.x() + d.y() * d.y() < kTrailVertexSpacing * kTrailVertexSpacing) continue;
      }
      entry.line.append(point);
    }
    // The line keeps its true last point.
    const QPointF last = projection.projectWorld(entry.world.back());
    if (entry.line.back() != last) entry.line.append(last);
    entry.lineProjection = projection;
  }
  return entry.line;
}

const QPainterPath& LapTrackMapCache::highlightOf(const TrackOutline& outline, const MapProjection& projection,
                                                  int i, int j) {
  if (highlight_.outline == outline.get() && highlight_.projection == projection && highlight_.i == i &&
      highlight_.j == j) {
    return highlight_.path;
  }
  // Both indexes must lie within the outline, and j is included. The stroke is kept as a filled
  // shape, so a frame with the same camera and window needs no new stroking.
  const auto& points = pointsOf(outline, projection);
  QPainterPath line;
  line.moveTo(points[static_cast<std::size_t>(i)]);
  for (int k = i + 1; k <= j; ++k) line.lineTo(points[static_cast<std::size_t>(k)]);
  QPainterPathStroker stroker;
  stroker.setWidth(kHighlightWidth);
  stroker.setCapStyle(Qt::RoundCap);
  stroker.setJoinStyle(Qt::RoundJoin);
  highlight_ = {outline.get(), projection, i, j, stroker.createStroke(line)};
  // Where the stroke folds over itself (tight bends) it is still one even layer.
  highlight_.path.setFillRule(Qt::WindingFill);
  return highlight_.path;
}

LapTrackMapCache::LayerKey LapTrackMapCache::LayerKey::of(const LapTrackMapScene& scene,
                                                          const MapProjection& projection, QSize pixels,
                                                          qreal ratio) {
  // Car positions, emphasised flags and the ring colour are left out because paintCars() draws
  // them above the kept picture; with them in the key each cursor move would discard it. Any new
  // input drawn under the cars has to be added both here and in matches().
  LayerKey key{.projection = projection,
               .pixels = pixels,
               .pixelRatio = ratio,
               .outline = scene.outline,
               .markerColour = scene.markerColour,
               .startPosition = scene.startPosition,
               .sectorPositions = scene.sectorPositions,
               .windowStart = scene.windowStart,
               .windowEnd = scene.windowEnd,
               .windowColour = scene.windowColour,
               .arrows = scene.arrows};
  for (const auto& car : scene.cars) {
    key.trails.push_back(car.trail);
    key.trailColours.push_back(car.colour);
  }
  return key;
}

bool LapTrackMapCache::LayerKey::matches(const LapTrackMapScene& scene, const MapProjection& view, QSize size,
                                         qreal ratio) const {
  if (!(view == projection && size == pixels && ratio == pixelRatio &&
        sameList(outline, scene.outline) && sameList(arrows, scene.arrows) && markerColour == scene.markerColour &&
        windowColour == scene.windowColour && samePosition(startPosition, scene.startPosition) &&
        samePosition(windowStart, scene.windowStart) && samePosition(windowEnd, scene.windowEnd) &&
        sameSectors(sectorPositions, scene.sectorPositions) && trails.size() == scene.cars.size())) {
    return false;
  }
  for (std::size_t i = 0; i < trails.size(); ++i) {
    if (!sameList(trails[i], scene.cars[i].trail) || trailColours[i] != scene.cars[i].colour) return false;
  }
  return true;
}

void LapTrackMapCache::paintUnderCars(QPainter& painter, const LapTrackMapScene& scene,
                                      const MapProjection& projection,
                                      const std::function<void(QPainter&)>& paintUnder) {
  const QPaintDevice* device = painter.device();
  // The picture is drawn back at the origin with plain blending. A painter that is moved, faded or
  // blending otherwise would apply its settings to the picture as a whole instead of to each
  // shape, so it gets the drawing itself.
  const bool plain = device != nullptr && painter.worldTransform().isIdentity() && painter.opacity() == 1.0 &&
                     painter.compositionMode() == QPainter::CompositionMode_SourceOver;
  if (!plain) {
    layerKey_.reset();
    layer_ = QImage();
    paintUnder(painter);
    return;
  }
  const QSize pixels(device->width(), device->height());
  const qreal ratio = device->devicePixelRatioF();
  // First frame with these inputs: remember them, free the old picture and paint directly. With
  // the inputs unchanged, frame 2 builds the picture and draws it, and later frames just draw it.
  if (!layerKey_ || !layerKey_->matches(scene, projection, pixels, ratio)) {
    layerKey_ = LayerKey::of(scene, projection, pixels, ratio);
    layer_ = QImage();
    paintUnder(painter);
    return;
  }
  if (layer_.isNull()) {
    // Sized in device pixels: a widget of 800 x 600 at ratio 2 gets an image of 1600 x 1200, which
    // the ratio set on it maps back to 800 x 600 when drawn.
    layer_ = QImage((QSizeF(pixels) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    layer_.setDevicePixelRatio(ratio);
    layer_.fill(Qt::transparent);
    QPainter picture(&layer_);
    // A new painter starts with default hints, pen and brush; taking over the caller's makes the
    // picture match direct painting.
    picture.setRenderHints(painter.renderHints());
    picture.setPen(painter.pen());
    picture.setBrush(painter.brush());
    paintUnder(picture);
  }
  painter.drawImage(QPointF(0, 0), layer_);
}

void paintLapTrackMap(QPainter& painter, const LapTrackMapScene& scene, const MapProjection& projection,
                      LapTrackMapCache* cache) {
  if (!scene.outline || scene.outline->size() < 2) return;
  // Without a caller's cache this one lives for a single call, so the drawing runs directly and no
  // picture is made.
  LapTrackMapCache fresh;
  LapTrackMapCache& c = cache ? *cache : fresh;
  const std::vector<QPointF>& outline = c.pointsOf(scene.outline, projection);

  painter.save();
  // Set before paintUnderCars(), which copies the hints and the brush to the picture's painter.
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setBrush(Qt::NoBrush);
  c.paintUnderCars(painter, scene, projection, [&](QPainter& under) {
    paintHighlight(under, scene, projection, outline, c);
    paintSectorTicks(under, scene, projection, outline);
    paintStartLine(under, scene, projection, outline);
    under.setBrush(Qt::NoBrush);
    paintTrails(under, scene, projection, c);
    paintRotationArrows(under, scene, projection);
  });
  paintCars(painter, scene, projection);
  painter.restore();
}

bool lapTrackMapNeedsRepaint(const LapTrackMapScene& before, const MapProjection& beforeProjection,
                             const LapTrackMapScene& after, const MapProjection& afterProjection) {
  // Unlike LayerKey, this takes in car positions, emphasised flags and the ring colour, since it
  // answers for the cars as well as for what lies under them.
  return !(beforeProjection == afterProjection && before.outline == after.outline && sameCars(before.cars, after.cars) &&
           sameSectors(before.sectorPositions, after.sectorPositions) && before.arrows == after.arrows &&
           samePosition(before.windowStart, after.windowStart) && samePosition(before.windowEnd, after.windowEnd) &&
           samePosition(before.startPosition, after.startPosition) && before.outlineColour == after.outlineColour &&
           before.markerColour == after.markerColour && before.ringColour == after.ringColour &&
           before.windowColour == after.windowColour);
}

}  // namespace quorvane::desktop
