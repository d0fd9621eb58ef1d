#pragma once

// The application's one entry to the satellite chase view: created once at start-up with the tile folder,
// it chooses the imagery, owns the tile cache (pruned daily from start-up on), hands out the export's frame
// pre-renderer and makes live chase map layers. A layer paints the chase map at the current playback time
// into a painter it is handed (the overlay preview stacks it between its painter bands) and asks the tile
// cache for what it is missing; it says when it wants a repaint.

#include <QObject>
#include <QSizeF>
#include <QString>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "core/features/corners/domain/corner_speed_markers.h"
#include "core/features/settings/domain/display_units.h"
#include "desktop/features/chase_map/chase_map_scene.h"
#include "desktop/features/chase_map/chase_map_tile_cache.h"

class QPainter;

namespace quorvane::desktop {

class DesktopChaseFramePrerenderer;

struct ChaseMapLayerSpec {
  // Used as the route only while the session route has fewer than 2 samples.
  samples::GpsSampleListPtr windowedRoute;
  samples::GpsSampleListPtr sessionRoute;
  std::int64_t positionMs = 0;  // the playback position when the layer was given these settings
  std::shared_ptr<const std::vector<corners::CornerSpeedMarker>> cornerMarkers;
  SpeedUnit speedUnit = SpeedUnit::kmh;
  VehicleType vehicleType = VehicleType::car;
  QString labelCaption;
  double labelScale = 1;
  Qt::LayoutDirection direction = Qt::LeftToRight;
};

class DesktopChaseMapLayer : public QObject {
  Q_OBJECT

 public:
  DesktopChaseMapLayer(std::shared_ptr<ChaseMapTileCache> tileCache, ChaseMapLayerSpec spec);
  ~DesktopChaseMapLayer() override;

  // Bakes the corner labels again only when the markers (by identity), unit, caption, scale or direction
  // changed.
  void setSpec(ChaseMapLayerSpec spec);
  // The overlay frame now shown; none falls back to the settings' position.
  void setTelemetryMs(std::optional<std::int64_t> telemetryMs);
  // Draws nothing for a size that is not finite and positive or a route without a position.
  void paint(QPainter& painter, QSizeF size, double devicePixelRatio);

  const ChaseBakedLabels& labels() const { return labels_; }
  int labelVersion() const { return labelVersion_; }
  const ChaseMapScene* scene() const { return scene_.get(); }

 signals:
  void repaintNeeded();

 private:
  void bakeLabelsIfNeeded();
  const ChaseMapScene& sceneFor(QSizeF size);

  std::shared_ptr<ChaseMapTileCache> tileCache_;
  ChaseMapLayerSpec spec_;
  std::optional<std::int64_t> telemetryMs_;
  ChaseBakedLabels labels_;
  int labelVersion_ = 0;
  bool baked_ = false;
  ChaseMapLayerSpec bakedFor_;

  samples::GpsSampleListPtr route_;
  std::shared_ptr<const track_maps::RouteWindower> windower_;
  std::unique_ptr<ChaseBearingTrack> bearingTrack_;
  std::unique_ptr<ChaseMapScene> scene_;
  QSizeF sceneSize_;
  VehicleType sceneVehicle_ = VehicleType::car;
  const void* sceneMarkers_ = nullptr;
  int sceneLabelVersion_ = -1;
};

class DesktopChaseMap {
 public:
  // Without a tile folder tiles are kept in memory only. `origin` and `token` are the build's imagery
  // settings (see chase_map_tile_cache.h).
  static std::shared_ptr<DesktopChaseMap> create(std::optional<std::filesystem::path> tileFolder, const QString& origin,
                                                 const QString& token,
                                                 ChaseMapTileCache::Options options = {});

  const std::shared_ptr<ChaseMapTileCache>& tileCache() const { return tileCache_; }
  // Made on first use and kept.
  std::shared_ptr<DesktopChaseFramePrerenderer> prerenderer();
  std::unique_ptr<DesktopChaseMapLayer> layerFor(ChaseMapLayerSpec spec) const;

 private:
  explicit DesktopChaseMap(std::shared_ptr<ChaseMapTileCache> tileCache) : tileCache_(std::move(tileCache)) {}

  std::shared_ptr<ChaseMapTileCache> tileCache_;
  std::shared_ptr<DesktopChaseFramePrerenderer> prerenderer_;
};

// "chase_map_tiles" in the application's cache folder.
inline constexpr const char* kChaseMapTileFolderName = "chase_map_tiles";
// Bytes of tile files kept on disk (1 GiB when unset).
inline constexpr const char* kChaseMapDiskBudgetPreference = "desktop.chaseMap.diskBudgetBytes";

}  // namespace quorvane::desktop
