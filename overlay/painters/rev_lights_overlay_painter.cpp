#include "overlay/painters/rev_lights_overlay_painter.h"

#include <QHash>
#include <QImage>
#include <QPainterPath>
#include <QPen>

#include <algorithm>
#include <cmath>

namespace quorvane::video_overlay {

using overlay_layouts::RevLightsLedShape;
using session_video::kRevLightsLedCount;
using session_video::RevLightsZone;

namespace {

constexpr QRgb kUnlit = 0xFF161B21;
constexpr QRgb kGloss = 0x47FFFFFF;
constexpr QRgb kRim = 0x40000000;

QRgb zoneColour(RevLightsZone zone) {
  switch (zone) {
    case RevLightsZone::green: return overlay_colors::kGain;
    case RevLightsZone::amber: return overlay_colors::kAmber;
    case RevLightsZone::red: return overlay_colors::kLoss;
  }
  return overlay_colors::kGain;
}

QPainterPath ledShape(const QRectF& cell, RevLightsLedShape shape, double* cornerRadius) {
  QPainterPath path;
  const double m = std::min(cell.width(), cell.height());
  if (shape == RevLightsLedShape::circle) {
    path.addEllipse(cell.center(), m / 2, m / 2);
    *cornerRadius = m / 2;
  } else {
    *cornerRadius = 0.28 * m;
    path.addRoundedRect(cell, *cornerRadius, *cornerRadius);
  }
  return path;
}

void drawLedIn(QPainter& painter, const QRectF& cell, RevLightsLedShape shape, QRgb colour, bool gloss) {
  const double m = std::min(cell.width(), cell.height());
  double corner = 0;
  const QPainterPath path = ledShape(cell, shape, &corner);
  painter.fillPath(path, QColor::fromRgba(colour));
  if (gloss) {
    QPainterPath highlight;
    if (shape == RevLightsLedShape::circle) {
      const QPointF centre(cell.center().x(), cell.center().y() - 0.17 * m);
      highlight.addEllipse(centre, 0.2 * m, 0.3 * m);
    } else {
      const QRectF band(cell.left() + 0.16 * cell.width(), cell.top() + 0.14 * cell.height(),
                        cell.width() * (1 - 2 * 0.16), cell.height() * (0.46 - 0.14));
      highlight.addRoundedRect(band, 0.7 * corner, 0.7 * corner);
    }
    painter.fillPath(highlight, QColor::fromRgba(kGloss));
  }
  painter.strokePath(path, QPen(QColor::fromRgba(kRim), 0.06 * m));
}

// A LED's look at a quarter-pixel offset, rendered once per thread: a frame draws up to 30 filled and stroked
// shapes that repeat from frame to frame.
struct LedSpriteKey {
  RevLightsLedShape shape{};
  double width = 0;
  double height = 0;
  QRgb colour = 0;
  bool gloss = false;
  int subX = 0;
  int subY = 0;
  bool operator==(const LedSpriteKey&) const = default;
};

size_t qHash(const LedSpriteKey& key, size_t seed = 0) {
  return qHashMulti(seed, static_cast<int>(key.shape), key.width, key.height, key.colour, key.gloss, key.subX,
                    key.subY);
}

struct LedSprite {
  QImage image;
  QPoint offset;  // of the image's top left from the cell's whole-pixel corner
};

const LedSprite& ledSprite(const LedSpriteKey& key) {
  thread_local QHash<LedSpriteKey, LedSprite> sprites;
  if (const auto found = sprites.constFind(key); found != sprites.cend()) return *found;
  // Looks change only with the widget's size: a few hundred cover any playback.
  if (sprites.size() >= 512) sprites.clear();
  const int margin = static_cast<int>(std::ceil(0.03 * std::min(key.width, key.height))) + 2;
  LedSprite sprite;
  sprite.offset = QPoint(-margin, -margin);
  sprite.image = QImage(static_cast<int>(std::ceil(key.width)) + 2 * margin + 1,
                        static_cast<int>(std::ceil(key.height)) + 2 * margin + 1, QImage::Format_ARGB32_Premultiplied);
  sprite.image.fill(Qt::transparent);
  QPainter painter(&sprite.image);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF cell(margin + static_cast<double>(key.subX) / kQuarterPixelSteps,
                    margin + static_cast<double>(key.subY) / kQuarterPixelSteps, key.width, key.height);
  drawLedIn(painter, cell, key.shape, key.colour, key.gloss);
  painter.end();
  return *sprites.insert(key, std::move(sprite));
}

void drawLed(QPainter& painter, const QRectF& rect, RevLightsLedShape shape, int index, QRgb colour, bool gloss) {
  const QRectF cell = revLightsCellOf(rect, index);
  if (!(cell.width() > 0) || !(cell.height() > 0)) return;
  const QPointF corner = painter.deviceTransform().map(cell.topLeft());
  // Sprites only for cells of a sensible size at a sensible place; anything else is drawn directly.
  constexpr double kMaxSprite = 512;
  if (!drawsOnRasterWithoutScaling(painter) || cell.width() > kMaxSprite || cell.height() > kMaxSprite ||
      !(std::abs(corner.x()) < 1e6) || !(std::abs(corner.y()) < 1e6)) {
    drawLedIn(painter, cell, shape, colour, gloss);
    return;
  }
  const auto [x, subX] = quarterPixelSplit(corner.x());
  const auto [y, subY] = quarterPixelSplit(corner.y());
  const LedSprite& sprite = ledSprite({shape, cell.width(), cell.height(), colour, gloss, subX, subY});
  const QPoint redirection = painterRedirection(painter);
  painter.save();
  painter.resetTransform();
  painter.drawImage(QPoint(x, y) + sprite.offset - redirection, sprite.image);
  painter.restore();
}

}  // namespace

RevLightsColours revLightsColours(double rpm, double maxRpm, std::int64_t telemetryMs) {
  RevLightsColours colours{};
  const double fraction = session_video::revLightsRpmFraction(rpm, maxRpm);
  if (session_video::revLightsAtShiftPoint(fraction)) {
    if (session_video::revLightsFlashOn(telemetryMs)) colours.fill(overlay_colors::kAccent);
    return colours;
  }
  const int lit = session_video::revLightsLitCount(fraction);
  for (int i = 0; i < lit && i < kRevLightsLedCount; ++i) {
    colours[static_cast<std::size_t>(i)] = zoneColour(session_video::revLightsZoneForLed(i));
  }
  return colours;
}

double revLightsCurrentRpm(const video_overlay::SessionVideoOverlayFrame& frame) {
  if (!frame.revs) return 0;
  bool ok = false;
  const double rpm = OverlayPaintContext::metricValueOf(QString::fromStdString(*frame.revs)).trimmed().toDouble(&ok);
  return ok && std::isfinite(rpm) ? rpm : 0;
}

QRectF revLightsCellOf(const QRectF& rect, int index) {
  const double pitch = rect.width() / kRevLightsLedCount;
  const double left = rect.left() + index * pitch + 0.08 * pitch;
  const double right = rect.left() + (index + 1) * pitch - 0.08 * pitch;
  const double top = rect.top() + 0.1 * rect.height();
  const double bottom = rect.bottom() - 0.1 * rect.height();
  return {left, top, right - left, bottom - top};
}

void RevLightsOverlayPainter::drawChrome(const OverlayPaintContext& context,
                                         const SessionVideoLayoutWidget& widget) const {
  const QRectF rect = context.rectOf(widget);
  context.fillBackground(rect, widget.background, 0.5 * rect.height());
  for (int i = 0; i < kRevLightsLedCount; ++i) {
    drawLed(context.painter(), rect, widget.revLightsConfig.shape, i, kUnlit, false);
  }
}

void RevLightsOverlayPainter::drawValues(const OverlayPaintContext& context, const SessionVideoLayoutWidget& widget,
                                         const video_overlay::SessionVideoOverlayFrame& frame) const {
  const QRectF rect = context.rectOf(widget);
  const RevLightsColours colours = revLightsColours(revLightsCurrentRpm(frame), maxRpm_, frame.telemetryMs);
  for (int i = 0; i < kRevLightsLedCount; ++i) {
    if (const auto& colour = colours[static_cast<std::size_t>(i)]) {
      drawLed(context.painter(), rect, widget.revLightsConfig.shape, i, *colour, true);
    }
  }
}

}  // namespace quorvane::video_overlay
