/*
 * Turns a moment of a session into a chase map picture in two stages. ChaseMapScene fixes zoom,
 * route window and corner geometry once for a view size; frameAt then projects what is near the
 * car at a given time into a ChaseMapFrame. paintChaseMapFrame draws such a frame from cached
 * tiles and label images baked beforehand, without touching the scene. Labels are baked first,
 * because the scene constructor takes icon ids. ChaseBearingTrack smooths bearings over time and
 * keeps state between requests, so their order matters to its cost.
 */
#include "desktop/features/chase_map/chase_map_scene.h"

#include <QPainter>
#include <QPainterPath>
#include <QTransform>
#include <algorithm>
#include <cmath>
#include <set>

#include "desktop/features/chase_map/chase_map_tile_cache.h"
#include "desktop/features/video/flyover_speed_label_image.h"

namespace quorvane::desktop {
namespace tm = track_maps;

namespace {

constexpr double kReferenceOverlayHeight = 324;
// Lines are cut at this depth, because the perspective division grows without bound towards zero
// and mirrors points behind the camera.
constexpr double kInFrontDepth = 0.05;
constexpr double kLabelMinDepth = 1e-6;
constexpr int kAncestorLevels = 6;

const QColor kBackground(0x0A, 0x0D, 0x10);
const QColor kRouteColour(0x2D, 0xD4, 0xBF);
const QColor kCarRing(0xE8, 0xED, 0xF2);
const QColor kBrakingColour(0xE5, 0x48, 0x4D);
const QColor kPowerColour(0x30, 0xD1, 0x58);

// Reduces the column-major 4x4 matrix to a 3x3 one. Ground points have z = 0, so the third column
// drops out, and the third row goes because painting needs no z. The entries m[3], m[7] and m[15]
// stay, as they carry the perspective.
QTransform groundToScreen(const tm::ChaseCameraProjection& projection) {
  const auto m = projection.groundToScreenMatrix();
  return QTransform(m[0], m[1], m[3], m[4], m[5], m[7], m[12], m[13], m[15]);
}

// Returns nullopt when the geometry or its coordinate array is absent, but skips single malformed
// elements, so the result can also be an empty list.
std::optional<std::vector<tm::ChaseLonLat>> pairsOf(const std::optional<nlohmann::ordered_json>& feature) {
  if (!feature) return std::nullopt;
  const auto geometry = feature->find("geometry");
  if (geometry == feature->end() || !geometry->is_object()) return std::nullopt;
  const auto coordinates = geometry->find("coordinates");
  if (coordinates == geometry->end() || !coordinates->is_array()) return std::nullopt;
  std::vector<tm::ChaseLonLat> out;
  for (const auto& element : *coordinates) {
    if (element.is_array() && element.size() > 1 && element[0].is_number() && element[1].is_number()) {
      out.push_back({element[0].get<double>(), element[1].get<double>()});
    }
  }
  return out;
}

// Pairs hold longitude first while groundPoint takes latitude first, hence the swapped indices.
ChaseGroundRun groundRunOf(const std::vector<tm::ChaseLonLat>& pairs, const tm::ChaseCameraProjection& projection) {
  ChaseGroundRun run;
  run.reserve(pairs.size());
  for (const auto& p : pairs) run.push_back(projection.groundPoint(p[1], p[0]));
  return run;
}

// The painter must already carry the ground transform: width is in ground units, so lines thin out
// with distance. All parts share one path, so a translucent colour blends once where they overlap.
void paintLines(QPainter& painter, const std::vector<ChaseGroundRun>& runs, const tm::ChaseCameraProjection& projection,
                QColor colour, double width) {
  if (runs.empty()) return;
  QPainterPath path;
  for (const auto& run : runs) {
    for (const auto& part : chaseRunInFront(run, projection)) {
      path.moveTo(part[0].x, part[0].y);
      for (std::size_t i = 1; i < part.size(); ++i) path.lineTo(part[i].x, part[i].y);
    }
  }
  if (path.isEmpty()) return;
  QPen pen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  painter.strokePath(path, pen);
}

void paintTiles(QPainter& painter, const ChaseMapFrame& frame, const std::vector<tm::ChaseTileKey>& tiles,
                bool highDensity, ChaseMapTileCache& cache, ChaseMapPaintStats* stats) {
  if (stats) stats->tilesRequested += static_cast<std::int64_t>(tiles.size());
  const auto& window = frame.projection.visibleGround();
  const bool flag = cache.highDensityFor(highDensity);
  for (const auto& key : tiles) {
    const QImage* image = nullptr;
    tm::ChaseTileKey found = key;
    // Falls back to coarser tiles while the exact one is not cached. Each step halves x and y:
    // zoom 16, x 5, y 9 leads to zoom 15, x 2, y 4. The search ends at zoom 0 or six levels up.
    for (int level = 0; level <= kAncestorLevels && found.zoom >= 0; ++level) {
      image = cache.lookup({found, flag});
      if (image) break;
      if (found.zoom == 0) break;
      found = {found.zoom - 1, found.x >> 1, found.y >> 1};
    }
    if (!image) {
      if (stats) ++stats->tilesMissing;
      continue;
    }
    if (!window) continue;
    const auto r = frame.projection.tileRect(key);
    const auto clipped = tm::clipConvexPolygon(
        {{r.left, r.top}, {r.left + r.size, r.top}, {r.left + r.size, r.top + r.size}, {r.left, r.top + r.size}}, *window);
    // A tile outside the visible ground raises tilesRequested but neither drawn counter, so the
    // statistics need not add up.
    if (clipped.empty()) continue;
    if (stats) ++(found == key ? stats->tilesDrawnExact : stats->tilesDrawnFromAncestor);
    // The fill covers only the requested tile, but the brush is laid out over the rect of the tile
    // actually found. That makes the matching section of an ancestor show, enlarged, instead of
    // the whole ancestor squeezed in.
    const auto own = frame.projection.tileRect(found);
    QBrush brush(*image);
    QTransform shader;
    shader.translate(own.left, own.top);
    shader.scale(own.size / image->width(), own.size / image->height());
    brush.setTransform(shader);
    QPolygonF polygon;
    for (const auto& p : clipped) polygon << QPointF(p.x, p.y);
    QPainterPath path;
    path.addPolygon(polygon);
    path.closeSubpath();
    painter.fillPath(path, brush);
  }
}

}  // namespace

// Scales linearly from 1 at height 324: 648 gives 2, while 1080 would give 3.33 and is held at 3.
// A height that is not finite or not positive gives 1.
double chaseOverlayScaleForViewHeight(double viewHeight) {
  if (!std::isfinite(viewHeight) || viewHeight <= 0) return 1;
  return std::clamp(viewHeight / kReferenceOverlayHeight, 0.3, 3.0);
}

// The fallback windower is built from route_, since the parameter has been moved from by then;
// route_ must therefore stay declared before windower_.
ChaseMapScene::ChaseMapScene(const std::vector<corners::CornerSpeedMarker>& markers,
                             const std::map<std::size_t, std::string>& iconIds, samples::GpsSampleListPtr route,
                             VehicleType vehicle, QSizeF viewSize, std::shared_ptr<const tm::RouteWindower> windower)
    : route_(std::move(route)),
      windower_(windower ? std::move(windower) : std::make_shared<const tm::RouteWindower>(route_)),
      viewSize_(viewSize),
      overlayScale_(chaseOverlayScaleForViewHeight(viewSize.height())) {
  const double follow = tm::chaseFollowZoomForViewHeight(viewSize.height());
  zoom_ = tm::chaseBaseZoomForVehicle(vehicle, follow);
  window_ = tm::chaseRouteWindowMetres(windower_->firstLatitude().value_or(0), viewSize.height(), zoom_);
  const double g = tm::chaseGroundDistanceScaleForZoom(follow, zoom_);
  std::vector<double> distances;
  distances.reserve(markers.size());
  // Every marker gets a distance, 0 on a route too short to measure, so that distances stays
  // aligned with markers by index.
  for (const auto& marker : markers) {
    distances.push_back(windower_->length() >= 1 ? windower_->arcAtElapsed(marker.elapsedMs, false) : 0.0);
  }
  cornerItems_ = tm::buildCornerOverlayItems(markers, iconIds, distances, tm::kChaseLabelDistanceMetres * g,
                                             tm::kChaseLeaderGapMetres * g);
  cornerGeometry_.reserve(cornerItems_.size());
  // Parsed once here so that frameAt reads no JSON. Entries share their index with cornerItems_,
  // which frameAt relies on.
  for (const auto& item : cornerItems_) cornerGeometry_.push_back(geometryOf(item));
}

// A label needs both an icon id and a numeric position; if either is unusable it stays unset while
// the ticks and leader are kept.
ChaseMapScene::CornerGeometry ChaseMapScene::geometryOf(const tm::CornerOverlayItem& item) {
  CornerGeometry g;
  g.brakingTick = pairsOf(item.brakingTickFeature);
  g.powerTick = pairsOf(item.powerTickFeature);
  g.leader = pairsOf(item.leaderFeature);
  if (item.labelFeature) {
    const auto& f = *item.labelFeature;
    const auto geometry = f.find("geometry");
    const auto properties = f.find("properties");
    if (geometry != f.end() && geometry->is_object() && properties != f.end() && properties->is_object()) {
      const auto coordinates = geometry->find("coordinates");
      const auto icon = properties->find("icon");
      if (coordinates != geometry->end() && coordinates->is_array() && coordinates->size() > 1 &&
          (*coordinates)[0].is_number() && (*coordinates)[1].is_number() && icon != properties->end() &&
          icon->is_string()) {
        g.label = std::pair{icon->get<std::string>(),
                            tm::ChaseLonLat{(*coordinates)[0].get<double>(), (*coordinates)[1].get<double>()}};
      }
    }
  }
  return g;
}

// Gives nullopt when the route yields no position at that time. The camera is centred on the
// interpolated position, and only route runs and corners within window_ are projected.
std::optional<ChaseMapFrame> ChaseMapScene::frameAt(std::int64_t timeMs, double bearingDegrees) const {
  const auto position = tm::interpolatedRoutePosition(route_, timeMs);
  if (!position) return std::nullopt;
  ChaseMapFrame frame{timeMs,
                      tm::ChaseCameraProjection(bearingDegrees, position->latitude, position->longitude,
                                                viewSize_.height(), viewSize_.width(), zoom_),
                      overlayScale_,
                      {},
                      {},
                      {},
                      {},
                      {}};
  const auto& projection = frame.projection;
  if (windower_->length() > 1) {
    for (const auto& run : windower_->coordinateRunsAt(timeMs, window_.aheadMetres, window_.behindMetres)) {
      frame.routeRuns.push_back(groundRunOf(run, projection));
    }
  }
  if (!cornerItems_.empty()) {
    const double s = windower_->arcAtElapsed(timeMs);
    for (const auto index : tm::activeCornerIndices(cornerItems_, window_, s)) {
      const auto& g = cornerGeometry_[index];
      if (g.brakingTick) frame.brakingTicks.push_back(groundRunOf(*g.brakingTick, projection));
      if (g.powerTick) frame.powerTicks.push_back(groundRunOf(*g.powerTick, projection));
      if (g.leader) frame.leaders.push_back(groundRunOf(*g.leader, projection));
      if (g.label) frame.labels.push_back({projection.groundPoint(g.label->second[1], g.label->second[0]), g.label->first});
    }
  }
  return frame;
}

// Splits a run wherever it passes behind the cut-off depth: points in front, behind, then in front
// again can give two parts. Parts with fewer than two points are dropped, so callers may read
// part[0].
std::vector<ChaseGroundRun> chaseRunInFront(const ChaseGroundRun& run, const tm::ChaseCameraProjection& projection) {
  std::vector<ChaseGroundRun> parts;
  if (run.size() < 2) return parts;
  const auto inFront = [](double w) { return w >= kInFrontDepth; };  // NaN counts as behind
  ChaseGroundRun current;
  double wp = projection.depthAt(run[0]);
  if (inFront(wp)) current.push_back(run[0]);
  for (std::size_t i = 1; i < run.size(); ++i) {
    const auto& p = run[i - 1];
    const auto& q = run[i];
    const double wq = projection.depthAt(q);
    if (inFront(wp) != inFront(wq)) {
      // Takes depth as linear along the segment: from 0.25 to -0.15, f = (0.05 - 0.25) / (-0.15 -
      // 0.25) = 0.5, so the cut lies halfway.
      const double f = (kInFrontDepth - wp) / (wq - wp);
      current.push_back({p.x + (q.x - p.x) * f, p.y + (q.y - p.y) * f});
      if (!inFront(wq)) {
        if (current.size() >= 2) parts.push_back(std::move(current));
        // The vector may have been moved from, and clear puts it back into a known empty state
        // before reuse.
        current.clear();
      }
    }
    if (inFront(wq)) current.push_back(q);
    wp = wq;
  }
  if (current.size() >= 2) parts.push_back(std::move(current));
  return parts;
}

// Paints back to front: tiles, route, car, ticks and leaders, labels. Clip and ground transform
// are combined with what the painter already has, so a caller's translation and clip still apply.
void paintChaseMapFrame(QPainter& painter, const ChaseMapFrame& frame, const std::vector<tm::ChaseTileKey>& tiles,
                        const std::map<std::string, ChaseLabelImage>& labelImages, bool highDensity,
                        ChaseMapTileCache& tileCache, ChaseMapPaintStats* stats) {
  const double s = frame.overlayScale;
  const auto& projection = frame.projection;
  const double w = projection.viewWidth(), h = projection.viewHeight();
  const QTransform ground = groundToScreen(projection);
  painter.save();
  painter.setClipRect(QRectF(0, 0, w, h), Qt::IntersectClip);
  painter.fillRect(QRectF(0, 0, w, h), kBackground);

  painter.save();
  painter.setTransform(ground, true);
  // Antialiased edges of neighbouring tiles would each blend with the background and leave visible
  // seams.
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
  paintTiles(painter, frame, tiles, highDensity, tileCache, stats);
  painter.setRenderHint(QPainter::Antialiasing, true);
  QColor route = kRouteColour;
  route.setAlphaF(0.95);
  paintLines(painter, frame.routeRuns, projection, route, 3 * s);
  painter.restore();

  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setPen(Qt::NoPen);
  // The camera follows the car, so its marker sits at the view centre, drawn in screen space to
  // stay round.
  const QPointF centre(w / 2, h / 2);
  painter.setBrush(kCarRing);
  painter.drawEllipse(centre, 11 * s, 11 * s);
  painter.setBrush(kRouteColour);
  painter.drawEllipse(centre, 9 * s, 9 * s);
  painter.restore();

  painter.save();
  painter.setTransform(ground, true);
  painter.setRenderHint(QPainter::Antialiasing, true);
  paintLines(painter, frame.brakingTicks, projection, kBrakingColour, 3 * s);
  paintLines(painter, frame.powerTicks, projection, kPowerColour, 3 * s);
  QColor leader = kCarRing;
  leader.setAlphaF(0.8);
  paintLines(painter, frame.leaders, projection, leader, 1.5 * s);
  painter.restore();

  painter.save();
  painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
  for (const auto& label : frame.labels) {
    const auto image = labelImages.find(label.iconId);
    if (image == labelImages.end() || image->second.image.isNull()) continue;
    const auto at = projection.groundToScreen(label.anchor);
    if (!at || !(at->depth > kLabelMinDepth)) continue;
    // Labels shrink with distance but stay readable: depth 1 gives 1, depth 0.25 gives 2.5, far
    // away tends to 0.5, and below about 0.14 the limit of 4 applies.
    const double k = std::clamp(0.5 / at->depth + 0.5, 0.0, 4.0);
    const double ratio = image->second.pixelRatio;
    const double lw = image->second.image.width() / ratio * k;
    const double lh = image->second.image.height() / ratio * k;
    painter.drawImage(QRectF(at->x - lw / 2, at->y - lh / 2, lw, lh), image->second.image);
  }
  painter.restore();
  painter.restore();
}

// Keeps the two buckets before the newest one, because bearingAt still needs the lower bucket
// after the upper one has been computed.
void ChaseBearingTrack::remember(std::int64_t bucketMs, double bearing) {
  lastBucketMs_ = bucketMs;
  buckets_[bucketMs] = bearing;
  buckets_.erase(buckets_.begin(), buckets_.lower_bound(bucketMs - 2 * kBucketMs));
}

// The smoother carries state, so buckets must be fed to it in order. With bucket 7 last, a request
// for 9 feeds 8 and then 9; a request for 10, or for an earlier bucket no longer held, starts
// afresh.
double ChaseBearingTrack::atBucket(std::int64_t b) {
  if (const auto found = buckets_.find(b); found != buckets_.end()) return found->second;
  if (lastBucketMs_ && *lastBucketMs_ < b && b - *lastBucketMs_ <= 2 * kBucketMs) {
    double bearing = 0;
    for (auto m = *lastBucketMs_ + kBucketMs; m <= b; m += kBucketMs) {
      bearing = smoother_.bearingFor(route_, m);
      remember(m, bearing);
    }
    return buckets_.at(b);
  }
  smoother_ = tm::ChaseBearingSmoother();
  buckets_.clear();
  double bearing = 0;
  // Feeds a stretch of route before b so the new smoother has settled by then. kWarmUpMs has to be
  // a multiple of kBucketMs for the last step to land on b.
  for (auto m = b - kWarmUpMs; m <= b; m += kBucketMs) bearing = smoother_.bearingFor(route_, m);
  remember(b, bearing);
  return bearing;
}

double ChaseBearingTrack::bearingAt(std::int64_t timeMs) {
  // Floor, unlike integer division, also rounds negative times down, so the blend fraction below
  // stays from 0 up to but not including 1.
  const std::int64_t b = static_cast<std::int64_t>(std::floor(static_cast<double>(timeMs) / kBucketMs)) * kBucketMs;
  const double from = atBucket(b);
  // Asked for after the lower bucket, so that the smoother moves forward by one step instead of
  // restarting.
  const double to = atBucket(b + kBucketMs);
  return tm::smoothBearingDegrees(from, to, static_cast<double>(timeMs - b) / kBucketMs);
}

// Uses a fresh track per call, so results do not depend on earlier calls. Ascending, closely
// spaced times are cheapest, since larger jumps repeat the warm-up.
std::vector<double> chaseBearingsForFrames(const samples::GpsSampleListPtr& route, const std::vector<std::int64_t>& timesMs) {
  ChaseBearingTrack track(route);
  std::vector<double> out;
  out.reserve(timesMs.size());
  for (const auto t : timesMs) out.push_back(track.bearingAt(t));
  return out;
}

// Speed text "87 km/h" with gear 3 and no usable name gives "quorvane-chase-corner-87_km_h-3"; a
// missing gear becomes x. Caption, direction and scale are not part of the id, so ids are
// comparable only within one bake.
std::string chaseCornerLabelImageId(const std::string& speedText, const std::optional<std::string>& gearText,
                                    const std::optional<std::string>& name) {
  std::string speed = speedText;
  for (auto& c : speed) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (!plain) c = '_';
  }
  const std::optional<QString> qName = name ? std::optional<QString>(QString::fromStdString(*name)) : std::nullopt;
  const std::string namePart = flyoverCornerLabelIdPart(qName).toStdString();
  std::string id = "quorvane-chase-corner-" + speed + "-" + gearText.value_or("x");
  if (namePart != "x") id += "-" + namePart;
  return id;
}

// Markers with the same id share one image, and an id that failed is not tried again. iconIds is
// keyed by marker index; a marker whose image failed has no entry there.
ChaseBakedLabels bakeChaseCornerLabels(const std::vector<corners::CornerSpeedMarker>& markers, const QString& caption,
                                       SpeedUnit unit, Qt::LayoutDirection direction, double labelScale) {
  ChaseBakedLabels baked;
  std::set<std::string> failed;
  const QColor background = QColor::fromRgba(tm::kChaseCornerLabelBackgroundColor);
  for (std::size_t i = 0; i < markers.size(); ++i) {
    const auto& marker = markers[i];
    const std::string speed = formatSpeedWithUnit(unit, marker.speedKph);
    const std::optional<std::string> gear =
        marker.gear ? std::optional<std::string>(std::to_string(*marker.gear)) : std::nullopt;
    const std::string id = chaseCornerLabelImageId(speed, gear, marker.name);
    if (failed.count(id)) continue;
    if (baked.images.count(id)) {
      baked.iconIds[i] = id;
      continue;
    }
    const std::optional<QString> name =
        marker.name ? std::optional<QString>(QString::fromStdString(*marker.name)) : std::nullopt;
    const std::optional<QString> badge = gear ? std::optional<QString>(QString::fromStdString(*gear)) : std::nullopt;
    // The scale enters only the rendering ratio, while the stored pixelRatio stays unscaled. At
    // labelScale 2 the image has twice the pixels per side and is therefore painted twice as
    // large.
    const double ratio = kChaseLabelPixelRatio * (labelScale > 0 && std::isfinite(labelScale) ? labelScale : 1.0);
    const auto png = buildFlyoverSpeedLabelPng(background, name, badge, direction, caption,
                                               QString::fromStdString(speed), ratio);
    QImage image = png ? decodeImageBytes(png->pngBytes) : QImage();
    if (image.isNull()) {
      failed.insert(id);
      continue;
    }
    baked.images[id] = ChaseLabelImage{std::move(image), kChaseLabelPixelRatio};
    baked.iconIds[i] = id;
  }
  return baked;
}

}  // namespace quorvane::desktop
