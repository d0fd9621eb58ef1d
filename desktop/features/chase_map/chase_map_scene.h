#pragma once

// The drawing model both chase views share. A scene is built once for a route, a view size, a vehicle and
// a set of corner labels; `frameAt` turns a playback time and a camera bearing into a frame (the projection
// and every shape in ground coordinates); `paintChaseMapFrame` draws a frame over the tiles the cache holds,
// standing in an ancestor tile (up to 6 levels up) for one not yet loaded. `ChaseBearingTrack` gives a
// smoothed camera bearing that stays the same whether times advance frame by frame or jump.

#include <QImage>
#include <QSizeF>
#include <QString>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/features/corners/domain/corner_speed_markers.h"
#include "core/features/settings/domain/display_units.h"
#include "core/features/track_maps/domain/chase_camera_projection.h"
#include "core/features/track_maps/domain/chase_corner_overlay.h"
#include "core/features/track_maps/domain/chase_route_windower.h"

class QPainter;

namespace quorvane::desktop {

class ChaseMapTileCache;

using track_maps::ChaseGroundPoint;
using ChaseGroundRun = std::vector<ChaseGroundPoint>;

struct ChaseMapLabel {
  ChaseGroundPoint anchor;
  std::string iconId;
};

struct ChaseMapFrame {
  std::int64_t elapsedMs = 0;
  track_maps::ChaseCameraProjection projection;
  double overlayScale = 1;
  std::vector<ChaseGroundRun> routeRuns;
  std::vector<ChaseGroundRun> brakingTicks;
  std::vector<ChaseGroundRun> powerTicks;
  std::vector<ChaseGroundRun> leaders;
  std::vector<ChaseMapLabel> labels;
};

inline constexpr double kChaseLabelPixelRatio = 3;

struct ChaseLabelImage {
  QImage image;
  double pixelRatio = kChaseLabelPixelRatio;
};

// `iconIds` maps a marker's index to its image id; several markers may share one image.
struct ChaseBakedLabels {
  std::map<std::size_t, std::string> iconIds;
  std::map<std::string, ChaseLabelImage> images;
};
using ChaseBakedLabelsPtr = std::shared_ptr<const ChaseBakedLabels>;

struct ChaseMapPaintStats {
  std::int64_t tilesRequested = 0;
  std::int64_t tilesDrawnExact = 0;
  std::int64_t tilesDrawnFromAncestor = 0;
  std::int64_t tilesMissing = 0;
};

double chaseOverlayScaleForViewHeight(double viewHeight);

class ChaseMapScene {
 public:
  // Without a windower the scene indexes the route itself.
  ChaseMapScene(const std::vector<corners::CornerSpeedMarker>& markers, const std::map<std::size_t, std::string>& iconIds,
                samples::GpsSampleListPtr route, VehicleType vehicle, QSizeF viewSize,
                std::shared_ptr<const track_maps::RouteWindower> windower = nullptr);

  // None when the route has no position fix.
  std::optional<ChaseMapFrame> frameAt(std::int64_t timeMs, double bearingDegrees) const;

  double zoom() const { return zoom_; }
  double overlayScale() const { return overlayScale_; }
  track_maps::ChaseRouteWindow window() const { return window_; }
  QSizeF viewSize() const { return viewSize_; }
  const std::vector<track_maps::CornerOverlayItem>& cornerItems() const { return cornerItems_; }

 private:
  struct CornerGeometry {
    std::optional<std::vector<track_maps::ChaseLonLat>> brakingTick;
    std::optional<std::vector<track_maps::ChaseLonLat>> powerTick;
    std::optional<std::vector<track_maps::ChaseLonLat>> leader;
    std::optional<std::pair<std::string, track_maps::ChaseLonLat>> label;
  };
  static CornerGeometry geometryOf(const track_maps::CornerOverlayItem& item);

  samples::GpsSampleListPtr route_;
  std::shared_ptr<const track_maps::RouteWindower> windower_;
  QSizeF viewSize_;
  double overlayScale_;
  double zoom_;
  track_maps::ChaseRouteWindow window_;
  std::vector<track_maps::CornerOverlayItem> cornerItems_;
  std::vector<CornerGeometry> cornerGeometry_;
};

// `tiles` come from the frame projection's coveringTiles at the imagery's maximum zoom.
void paintChaseMapFrame(QPainter& painter, const ChaseMapFrame& frame, const std::vector<track_maps::ChaseTileKey>& tiles,
                        const std::map<std::string, ChaseLabelImage>& labelImages, bool highDensity,
                        ChaseMapTileCache& tileCache, ChaseMapPaintStats* stats = nullptr);

// The part of a run in front of the camera's depth-0.05 plane, cut exactly at the crossing.
std::vector<ChaseGroundRun> chaseRunInFront(const ChaseGroundRun& run, const track_maps::ChaseCameraProjection& projection);

class ChaseBearingTrack {
 public:
  static constexpr std::int64_t kBucketMs = 100;
  static constexpr std::int64_t kWarmUpMs = 2000;

  explicit ChaseBearingTrack(samples::GpsSampleListPtr route) : route_(std::move(route)) {}
  // Degrees in [0, 360).
  double bearingAt(std::int64_t timeMs);

 private:
  double atBucket(std::int64_t bucketMs);
  void remember(std::int64_t bucketMs, double bearing);

  samples::GpsSampleListPtr route_;
  track_maps::ChaseBearingSmoother smoother_;
  std::optional<std::int64_t> lastBucketMs_;
  std::map<std::int64_t, double> buckets_;
};

std::vector<double> chaseBearingsForFrames(const samples::GpsSampleListPtr& route, const std::vector<std::int64_t>& timesMs);

// "quorvane-chase-corner-<speed>-<gear or x>[-<name part>]".
std::string chaseCornerLabelImageId(const std::string& speedText, const std::optional<std::string>& gearText,
                                    const std::optional<std::string>& name);

// One image per distinct label (rendered at 3 px per unit, times the label scale); a label that does not
// render gets no icon, and neither does a later corner with the same id.
ChaseBakedLabels bakeChaseCornerLabels(const std::vector<corners::CornerSpeedMarker>& markers, const QString& caption,
                                       SpeedUnit unit, Qt::LayoutDirection direction, double labelScale);

}  // namespace quorvane::desktop
