/*
 * Works out where pictures land in an export frame, as plain calculations without shared mutable
 * state. Main footage and camera tiles go through the same placeInBox, which fits, zooms and pans,
 * and barsAround finds what a placed rectangle leaves uncovered. Other helpers build the upright
 * transform and turn frame times into a dissolve opacity.
 */
#include "exportkit/render/track_video_frame_geometry.h"

#include <algorithm>
#include <cmath>

namespace quorvane::exportkit {
namespace {

double clampedZoom(double zoom) {
  // std::clamp would pass a NaN through, so it is caught first.
  if (!std::isfinite(zoom)) return 1.0;
  return std::clamp(zoom, 1.0, 8.0);
}

// The pan offset of one axis: the pan clamped to the half overhang, 0 when the drawn side is smaller.
double panOffset(double pan, double drawn, double frame) {
  // Pan is a fraction of the frame side. Drawn 1500 wide in a frame of 1000, m is 0.25, so a pan
  // of 0.4 is cut to 0.25 and moves the picture 250 px, just to its edge.
  const double m = frame > 0 && drawn > 0 ? (drawn / frame - 1.0) * 0.5 : 0.0;
  // Must come before the clamp, which is undefined when the lower bound exceeds the upper.
  if (m < 0 || !std::isfinite(pan)) return 0.0;
  return std::clamp(pan, -m, m);
}

// Content of `content` size scaled into `box` (cover or contain), zoomed and panned.
QRectF placeInBox(const QRectF& box, QSizeF content, bool cover, double zoom, double panX, double panY) {
  const double sx = box.width() / content.width();
  const double sy = box.height() / content.height();
  // A 2000 × 1000 picture in a 1000 × 1000 box has sx 0.5 and sy 1: cover draws it 2000 × 1000,
  // contain 1000 × 500.
  const double scale = clampedZoom(zoom) * (cover ? std::max(sx, sy) : std::min(sx, sy));
  const QSizeF drawn = content * scale;
  const double ox = panOffset(panX, drawn.width(), box.width());
  const double oy = panOffset(panY, drawn.height(), box.height());
  return {box.x() + (box.width() - drawn.width()) * 0.5 + ox * box.width(),
          box.y() + (box.height() - drawn.height()) * 0.5 + oy * box.height(), drawn.width(), drawn.height()};
}

}  // namespace

int exifOrientation(const AffineTransform& t) {
  struct Row {
    double a, b, c, d;
    int orientation;
  };
  static constexpr Row kRows[] = {{1, 0, 0, 1, 1},  {-1, 0, 0, -1, 3}, {0, 1, -1, 0, 6}, {0, -1, 1, 0, 8},
                                  {-1, 0, 0, 1, 2}, {1, 0, 0, -1, 4},  {0, 1, 1, 0, 5},  {0, -1, -1, 0, 7}};
  for (const Row& row : kRows) {
    // The comparison is exact, so a matrix with any scale or slight rotation falls through to 1.
    if (t.a == row.a && t.b == row.b && t.c == row.c && t.d == row.d) return row.orientation;
  }
  return 1;
}

FootagePreparation prepareFootage(int width, int height, int orientation, bool mirror, std::int64_t quarterTurns) {
  const double w = width, h = height;
  // QTransform(m11, m12, m21, m22, dx, dy) maps (x, y) to (m11 x + m21 y + dx, m12 x + m22 y + dy).
  QTransform t;
  QSizeF size(w, h);
  // The offsets bring the turned picture back to (0, 0). Orientation 6 at 1920 × 1080 maps (x, y)
  // to (1080 − y, x), and the size becomes 1080 × 1920.
  switch (orientation) {
    case 2: t = QTransform(-1, 0, 0, 1, w, 0); break;
    case 3: t = QTransform(-1, 0, 0, -1, w, h); break;
    case 4: t = QTransform(1, 0, 0, -1, 0, h); break;
    case 5: t = QTransform(0, 1, 1, 0, 0, 0), size = {h, w}; break;
    case 6: t = QTransform(0, 1, -1, 0, h, 0), size = {h, w}; break;
    case 7: t = QTransform(0, -1, -1, 0, h, w), size = {h, w}; break;
    case 8: t = QTransform(0, -1, 1, 0, 0, w), size = {h, w}; break;
    default: break;
  }
  // The right-hand transform applies after t, so the mirror acts on the upright picture and the
  // turns below on the mirrored one.
  if (mirror) t *= QTransform(-1, 0, 0, 1, size.width(), 0);
  // The second modulo handles negative counts: -1 becomes 3.
  const int turns = static_cast<int>(((quarterTurns % 4) + 4) % 4);
  for (int i = 0; i < turns; ++i) {
    t *= QTransform(0, 1, -1, 0, size.height(), 0);
    size.transpose();
  }
  return {t, size};
}

QRectF placedBackgroundRect(const MainFootagePlacement& placement, std::optional<QSizeF> footage) {
  const QSizeF r = placement.renderSize;
  const QRectF frame(QPointF(0, 0), r);
  QSizeF content = r;
  bool cover = true;
  // Ratios closer than 0.01 keep the render size as content, so the footage fills the frame,
  // slightly stretched, without thin bars: 1366 × 768 in 1920 × 1080 differs by about 0.001.
  if (footage && footage->width() > 0 && footage->height() > 0 && r.width() > 0 && r.height() > 0 &&
      std::fabs(footage->width() / footage->height() - r.width() / r.height()) >= 0.01) {
    content = *footage;
    cover = false;
  }
  if (content.width() <= 0 || content.height() <= 0) return frame;
  return placeInBox(frame, content, cover, placement.zoomScale, placement.panX, placement.panY);
}

std::vector<QRectF> barsAround(const QRectF& placed, const QRectF& frame) {
  const QRectF i = placed.intersected(frame);
  if (i.isEmpty()) return {frame};
  // The side bars span only the picture's height, so no corner is covered twice. A 1080 × 607.5
  // picture centred in 1080 × 1920 leaves two bars 656.25 high; its sides have no width and are
  // dropped.
  const QRectF candidates[] = {
      {frame.left(), frame.top(), frame.width(), i.top() - frame.top()},
      {frame.left(), i.bottom(), frame.width(), frame.bottom() - i.bottom()},
      {frame.left(), i.top(), i.left() - frame.left(), i.height()},
      {i.right(), i.top(), frame.right() - i.right(), i.height()},
  };
  std::vector<QRectF> bars;
  for (const QRectF& bar : candidates) {
    if (bar.width() >= 0.5 && bar.height() >= 0.5) bars.push_back(bar);
  }
  return bars;
}

std::optional<double> cameraBackdropOpacity(const TrackVideoOverlayWidgetBackground& background) {
  if (!background.visible) return std::nullopt;
  if (background.opacity == TrackVideoOverlayWidgetBackground::kDefaultOpacity && !background.cornerRadiusFraction) {
    return std::nullopt;
  }
  return background.opacity;
}

CameraDraw cameraDraw(const TrackVideoCameraCompositionSource& source, int bufferWidth, int bufferHeight) {
  CameraDraw draw;
  draw.orientation = exifOrientation(source.preferredTransform);
  const std::int64_t turns = source.rotationQuarterTurns;
  const bool sideways = draw.orientation >= 5;
  const bool oddTurns = turns % 2 != 0;
  QSizeF shown(bufferWidth, bufferHeight);
  // Orientations 5 to 8 and odd turns each swap the sides, and together they cancel out: 1920 ×
  // 1080 with orientation 6 and one turn stays as it is.
  if (sideways != oddTurns) shown.transpose();
  const QRectF& tile = source.rect;
  draw.placedRect = shown.width() > 0 && shown.height() > 0
                        ? placeInBox(tile, shown, source.fit == TrackVideoCameraOverlayFit::cover, source.zoomScale,
                                     source.panX, source.panY)
                        : tile;
  draw.clip = tile;
  draw.quarterTurns = static_cast<int>(((turns % 4) + 4) % 4);
  draw.mirror = source.mirrorImage;
  draw.backdropOpacity = cameraBackdropOpacity(source.background);
  return draw;
}

std::int64_t compositionMilliseconds(MediaTime compositionTime, MediaTime start) {
  if (!compositionTime.isNumeric() || !start.isNumeric()) return 0;
  const MediaTime since = compositionTime - start;
  if (!since.isNumeric() || since < MediaTime::zero()) return 0;
  return since.roundedMs();
}

std::optional<double> dissolveOpacity(std::int64_t compositionStartMs, std::int64_t durationMs,
                                      std::int64_t compositionMs) {
  if (durationMs < 1) return std::nullopt;
  const std::int64_t elapsed = compositionMs - compositionStartMs;
  // Starting at 1000 ms for 500 ms, the opacity is 1 at 1000 and 0.5 at 1250; at 1500 there is
  // none, so 0 itself is never returned.
  if (elapsed < 0 || elapsed >= durationMs) return std::nullopt;
  return 1.0 - static_cast<double>(elapsed) / static_cast<double>(durationMs);
}

}  // namespace quorvane::exportkit
