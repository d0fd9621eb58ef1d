/*
 * Paints a row of LEDs in two layers that share the cell rectangles of revLightsCellOf. drawChrome
 * lays down the whole row unlit; drawValues parses the frame's revs text, turns it into one
 * optional colour per LED and paints the coloured ones over the unlit ones. An LED without a
 * colour is skipped, so the chrome below it stays visible. The flash phase comes from the frame's
 * telemetry time, not from a clock.
 */
#include "overlay/features/video_overlay/presentation/painter/rev_lights_overlay_painter.h"

#include <QPainterPath>
#include <QPen>

#include <algorithm>
#include <cmath>

namespace quorvane::video_overlay {

using overlay_layouts::RevLightsLedShape;
using session_video::kRevLightsLedCount;
using session_video::RevLightsZone;

namespace {

// Read as 0xAARRGGBB, the gloss is about 28% opaque and the rim about 25%. QColor::fromRgba keeps
// this alpha, which the QColor(QRgb) constructor would drop.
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

// Also hands back the corner radius, from which drawLed rounds the highlight. A 20 × 40 cell gives
// 5.6 for the rounded shape, or a centred circle of radius 10.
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

void drawLed(QPainter& painter, const QRectF& rect, RevLightsLedShape shape, int index, QRgb colour, bool gloss) {
  const QRectF cell = revLightsCellOf(rect, index);
  // Written as a negation so that a NaN size is turned away along with zero and negative ones.
  if (!(cell.width() > 0) || !(cell.height() > 0)) return;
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
      // The band runs from 14% to 46% of the cell's height and stays 16% of its width away from
      // either side.
      const QRectF band(cell.left() + 0.16 * cell.width(), cell.top() + 0.14 * cell.height(),
                        cell.width() * (1 - 2 * 0.16), cell.height() * (0.46 - 0.14));
      highlight.addRoundedRect(band, 0.7 * corner, 0.7 * corner);
    }
    painter.fillPath(highlight, QColor::fromRgba(kGloss));
  }
  painter.strokePath(path, QPen(QColor::fromRgba(kRim), 0.06 * m));
}

}  // namespace

RevLightsColours revLightsColours(double rpm, double maxRpm, std::int64_t telemetryMs) {
  RevLightsColours colours{};
  const double fraction = session_video::revLightsRpmFraction(rpm, maxRpm);
  if (session_video::revLightsAtShiftPoint(fraction)) {
    // In the off phase the array goes back empty, so the unlit cells show and the whole row
    // blinks.
    if (session_video::revLightsFlashOn(telemetryMs)) colours.fill(overlay_colors::kAccent);
    return colours;
  }
  const int lit = session_video::revLightsLitCount(fraction);
  // The second bound keeps the index inside the array whatever the lit count is.
  for (int i = 0; i < lit && i < kRevLightsLedCount; ++i) {
    colours[static_cast<std::size_t>(i)] = zoneColour(session_video::revLightsZoneForLed(i));
  }
  return colours;
}

double revLightsCurrentRpm(const session::SessionVideoOverlayFrame& frame) {
  if (!frame.revs) return 0;
  bool ok = false;
  const double rpm = OverlayPaintContext::metricValueOf(QString::fromStdString(*frame.revs)).trimmed().toDouble(&ok);
  return ok && std::isfinite(rpm) ? rpm : 0;
}

QRectF revLightsCellOf(const QRectF& rect, int index) {
  // With a pitch of 50, a cell is 42 wide and neighbours lie 8 apart.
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
                                         const session::SessionVideoOverlayFrame& frame) const {
  const QRectF rect = context.rectOf(widget);
  const RevLightsColours colours = revLightsColours(revLightsCurrentRpm(frame), maxRpm_, frame.telemetryMs);
  for (int i = 0; i < kRevLightsLedCount; ++i) {
    if (const auto& colour = colours[static_cast<std::size_t>(i)]) {
      drawLed(context.painter(), rect, widget.revLightsConfig.shape, i, *colour, true);
    }
  }
}

}  // namespace quorvane::video_overlay
