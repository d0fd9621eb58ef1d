#pragma once

#include <QRectF>
#include <QSizeF>
#include <QTransform>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "exportkit/media/media_asset.h"
#include "exportkit/media/media_time.h"
#include "exportkit/models/track_video_camera_sources.h"
#include "exportkit/models/track_video_overlay_widget_settings.h"

// Where footage lands in an export frame: orientation of a track, placement of the main footage (zoom, pan,
// cover or letterbox), the bars around it, camera tiles and dissolve opacity. Rectangles are pixels of the
// frame with the origin at the top left.
namespace quorvane::exportkit {

// The picture orientation (1 up … 8 left, as cameras tag stills) a track's display matrix stands for; 1
// for anything but the eight exact quarter-turn and mirror matrices.
int exifOrientation(const AffineTransform& transform);

// How a decoded picture of `width` × `height` is turned upright (orientation), mirrored and turned by extra
// clockwise quarter turns: the map from the picture's pixels to the prepared footage's, which starts at
// (0, 0) and is `size` big.
struct FootagePreparation {
  QTransform transform;
  QSizeF size;
};
FootagePreparation prepareFootage(int width, int height, int orientation, bool mirror, std::int64_t quarterTurns);

// The main footage's settings an export frame is drawn with.
struct MainFootagePlacement {
  QSizeF renderSize;
  double zoomScale = 1.0;
  double panX = 0.0, panY = 0.0;
};

// Where the main footage lands: cover of the frame, or contain when `footage` has another aspect ratio
// (by 0.01 or more); zoomed by the zoom clamped to 1…8 and panned by at most the overhang.
QRectF placedBackgroundRect(const MainFootagePlacement& placement, std::optional<QSizeF> footage);
// The parts of `frame` that `placed` leaves uncovered (top, bottom, left, right), each at least 0.5 px.
std::vector<QRectF> barsAround(const QRectF& placed, const QRectF& frame);

// One camera tile as the compositor gets it: which composition track, where and how.
struct TrackVideoCameraCompositionSource {
  std::string sourceId;
  std::int32_t sourceTrackID = 0;
  QRectF rect;
  TrackVideoCameraOverlayFit fit = TrackVideoCameraOverlayFit::cover;
  bool mirrorImage = false;
  std::int64_t rotationQuarterTurns = 0;
  double zoomScale = 1.0;
  double panX = 0.0, panY = 0.0;
  int zSlot = 0;
  AffineTransform preferredTransform;
  TrackVideoOverlayWidgetBackground background;
  std::int64_t footageEndMs = 0;  // composition milliseconds where the footage ends
};

// A camera tile's footage placed for drawing: `placedRect` holds the whole prepared footage, `clip` the tile.
struct CameraDraw {
  QRectF placedRect;
  QRectF clip;
  int orientation = 1;
  int quarterTurns = 0;
  bool mirror = false;
  std::optional<double> backdropOpacity;  // a black backdrop behind the tile
};
CameraDraw cameraDraw(const TrackVideoCameraCompositionSource& source, int bufferWidth, int bufferHeight);
// A black backdrop of the background's opacity, unless it is the untouched default plate or hidden.
std::optional<double> cameraBackdropOpacity(const TrackVideoOverlayWidgetBackground& background);

// Milliseconds of a frame's composition time since `start`: rounded half away from zero, 0 before the start
// or for a time that is not numeric.
std::int64_t compositionMilliseconds(MediaTime compositionTime, MediaTime start = MediaTime::zero());
// The outgoing footage's opacity at `compositionMs`: 1 − elapsed ÷ duration while 0 ≤ elapsed < duration,
// none otherwise (and for a duration below 1).
std::optional<double> dissolveOpacity(std::int64_t compositionStartMs, std::int64_t durationMs,
                                      std::int64_t compositionMs);

}  // namespace quorvane::exportkit
