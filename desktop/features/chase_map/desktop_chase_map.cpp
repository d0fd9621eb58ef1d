/*
 * Sets up the tile cache shared by the export renderer and the live layers, and paints a layer for
 * the current playback time. Setting changes pass through setSpec, which refreshes the labels,
 * while route, bearings and scene are rebuilt lazily by the next paint. Painting asks the cache
 * for the visible tiles and draws with what it has; the cache's changed signal then leads to
 * another repaint.
 */
#include "desktop/features/chase_map/desktop_chase_map.h"

#include <QPainter>
#include <cmath>

#include "core/platform/database/error_text.h"
#include "core/platform/logging/app_log.h"
#include "desktop/features/chase_map/chase_map_log.h"
#include "desktop/features/chase_map/desktop_chase_frame_prerenderer.h"

namespace quorvane::desktop {
namespace {

// The test is strictly greater, so a screen at exactly 1.25 still uses standard tiles.
constexpr double kHighDensityAbove = 1.25;

}  // namespace

std::shared_ptr<DesktopChaseMap> DesktopChaseMap::create(std::optional<std::filesystem::path> tileFolder,
                                                         const QString& origin, const QString& token,
                                                         ChaseMapTileCache::Options options) {
  auto imagery = ChaseMapImagery::forToken(origin, token);
  // Logged before imagery and folder are moved into the cache. Of the token, only its presence is
  // recorded.
  chaseMapLog().info("Desktop chase map resolved.", {{"source", imagery.sourceName},
                                             {"mapboxToken", !token.trimmed().isEmpty()},
                                             {"diskCache", tileFolder.has_value()}});
  auto cache = std::make_shared<ChaseMapTileCache>(std::move(tileFolder), std::move(imagery), std::move(options));
  cache->pruneDisk();
  // The constructor is private, so std::make_shared cannot reach it.
  return std::shared_ptr<DesktopChaseMap>(new DesktopChaseMap(std::move(cache)));
}

std::shared_ptr<DesktopChaseFramePrerenderer> DesktopChaseMap::prerenderer() {
  if (!prerenderer_) prerenderer_ = std::make_shared<DesktopChaseFramePrerenderer>(tileCache_);
  return prerenderer_;
}

std::unique_ptr<DesktopChaseMapLayer> DesktopChaseMap::layerFor(ChaseMapLayerSpec spec) const {
  return std::make_unique<DesktopChaseMapLayer>(tileCache_, std::move(spec));
}

DesktopChaseMapLayer::DesktopChaseMapLayer(std::shared_ptr<ChaseMapTileCache> tileCache, ChaseMapLayerSpec spec)
    : tileCache_(std::move(tileCache)) {
  // Tiles that arrive later trigger a repaint through this signal, and paint then picks them up.
  connect(tileCache_.get(), &ChaseMapTileCache::changed, this, &DesktopChaseMapLayer::repaintNeeded);
  setSpec(std::move(spec));
}

// The layer passes itself as the viewer with each tile request, so it has to withdraw before its
// address becomes invalid.
DesktopChaseMapLayer::~DesktopChaseMapLayer() { tileCache_->releaseViewer(this); }

void DesktopChaseMapLayer::setSpec(ChaseMapLayerSpec spec) {
  spec_ = std::move(spec);
  bakeLabelsIfNeeded();
  emit repaintNeeded();
}

// An unchanged time is dropped, so repeated ticks on the same frame cause no repaint.
void DesktopChaseMapLayer::setTelemetryMs(std::optional<std::int64_t> telemetryMs) {
  if (telemetryMs == telemetryMs_) return;
  telemetryMs_ = telemetryMs;
  emit repaintNeeded();
}

void DesktopChaseMapLayer::bakeLabelsIfNeeded() {
  if (baked_ && bakedFor_.cornerMarkers == spec_.cornerMarkers && bakedFor_.speedUnit == spec_.speedUnit &&
      bakedFor_.labelCaption == spec_.labelCaption && bakedFor_.labelScale == spec_.labelScale &&
      bakedFor_.direction == spec_.direction) {
    return;
  }
  // Set before the attempt, so a failing bake is not repeated until one of the compared inputs
  // changes; until then the labels from the last successful bake stay in place.
  baked_ = true;
  bakedFor_ = spec_;
  const auto markers = spec_.cornerMarkers ? *spec_.cornerMarkers : std::vector<corners::CornerSpeedMarker>{};
  try {
    labels_ = bakeChaseCornerLabels(markers, spec_.labelCaption, spec_.speedUnit, spec_.direction, spec_.labelScale);
    // sceneFor compares this number, so new labels also force a new scene.
    ++labelVersion_;
    chaseMapLog().debug("Chase preview corner labels baked.", {{"corners", static_cast<std::int64_t>(markers.size())},
                                                       {"labelled", static_cast<std::int64_t>(labels_.iconIds.size())},
                                                       {"source", tileCache_->imagery().sourceName}});
  } catch (...) {
    chaseMapLog().warning("Chase preview corner labels failed to bake.",
                  {{"error", db::errorTypeName(std::current_exception())}});
  }
}

// Keeps two levels of cached work: windower and bearing track depend on the route alone, the scene
// also on size, vehicle, markers and labels. Resizing therefore rebuilds the scene but not the
// route data.
const ChaseMapScene& DesktopChaseMapLayer::sceneFor(QSizeF size) {
  auto route = spec_.sessionRoute && spec_.sessionRoute->size() > 1 ? spec_.sessionRoute : spec_.windowedRoute;
  // The windower test covers the first call with a null route, where route and route_ are equal
  // although nothing has been built.
  if (route != route_ || !windower_) {
    route_ = route;
    windower_ = std::make_shared<const track_maps::RouteWindower>(route_);
    bearingTrack_ = std::make_unique<ChaseBearingTrack>(route_);
    scene_.reset();
  }
  if (!scene_ || sceneSize_ != size || sceneVehicle_ != spec_.vehicleType ||
      sceneMarkers_ != spec_.cornerMarkers.get() || sceneLabelVersion_ != labelVersion_) {
    const auto markers = spec_.cornerMarkers ? *spec_.cornerMarkers : std::vector<corners::CornerSpeedMarker>{};
    scene_ = std::make_unique<ChaseMapScene>(markers, labels_.iconIds, route_, spec_.vehicleType, size, windower_);
    sceneSize_ = size;
    sceneVehicle_ = spec_.vehicleType;
    sceneMarkers_ = spec_.cornerMarkers.get();
    sceneLabelVersion_ = labelVersion_;
  }
  return *scene_;
}

void DesktopChaseMapLayer::paint(QPainter& painter, QSizeF size, double devicePixelRatio) {
  if (!std::isfinite(size.width()) || !std::isfinite(size.height()) || size.width() <= 0 || size.height() <= 0) return;
  const bool highDensity = (devicePixelRatio > 0 ? devicePixelRatio : 1) > kHighDensityAbove;
  // Must come before bearingTrack_ is used, because sceneFor creates the track and replaces it
  // when the route changes.
  const auto& scene = sceneFor(size);
  const std::int64_t t = telemetryMs_.value_or(spec_.positionMs);
  const auto frame = scene.frameAt(t, bearingTrack_->bearingAt(t));
  if (!frame) return;
  const auto& imagery = tileCache_->imagery();
  const auto tiles = imagery.available() ? frame->projection.coveringTiles(imagery.maxZoom) : std::vector<ChaseTileKey>{};
  // Also called with an empty list when there is no imagery.
  tileCache_->request(tiles, highDensity, this);
  paintChaseMapFrame(painter, *frame, tiles, labels_.images, highDensity, *tileCache_);
}

}  // namespace quorvane::desktop
