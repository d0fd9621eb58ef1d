/*
 * Paints the sync control icons as vector shapes, with no image assets. One paint callback sets up
 * a shared pen, an empty brush and a common circle, then switches on the icon to draw its shape.
 * Coordinates are fractions of the icon size, so a shape keeps its proportions at any size. Filled
 * icons change the pen or brush for themselves, which affects nothing else because each call
 * paints a single icon.
 */
#include "desktop/features/session_video/sync_control_icons.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

#include "desktop/theme/desktop_icons.h"

namespace quorvane::desktop {

QIcon syncControlIcon(SyncControlIcon icon, const QColor& color, int size) {
  // Everything is captured by value, so the callback doesn't depend on this call's arguments
  // staying alive.
  return desktopPaintedIcon(size, [icon, color, size](QPainter& p) {
    const double s = size;
    // The stroke is a twelfth of the size but at least 1.2: size 24 gives 2, while size 12 would
    // give 1 and is raised to 1.2.
    const double stroke = std::max(1.2, s / 12);
    p.setPen(QPen(color, stroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    const QRectF circle(s * 0.12, s * 0.12, s * 0.76, s * 0.76);
    const QPointF c(s / 2, s / 2);
    // There is no default branch, so a new enumerator without a case here would give a blank icon.
    switch (icon) {
      case SyncControlIcon::pencil: {
        QPainterPath path;
        path.moveTo(s * 0.2, s * 0.8);
        path.lineTo(s * 0.25, s * 0.6);
        path.lineTo(s * 0.65, s * 0.2);
        path.lineTo(s * 0.8, s * 0.35);
        path.lineTo(s * 0.4, s * 0.75);
        path.closeSubpath();
        p.drawPath(path);
        break;
      }
      case SyncControlIcon::zoomIn:
      case SyncControlIcon::zoomOut: {
        // The lens is centred at 0.39 with radius 0.25, so its rim crosses the diagonal near
        // 0.567; the handle starts at 0.56 to join it without a gap.
        p.drawEllipse(QRectF(s * 0.14, s * 0.14, s * 0.5, s * 0.5));
        p.drawLine(QPointF(s * 0.56, s * 0.56), QPointF(s * 0.84, s * 0.84));
        p.drawLine(QPointF(s * 0.28, s * 0.39), QPointF(s * 0.5, s * 0.39));
        if (icon == SyncControlIcon::zoomIn) p.drawLine(QPointF(s * 0.39, s * 0.28), QPointF(s * 0.39, s * 0.5));
        break;
      }
      case SyncControlIcon::info:
      case SyncControlIcon::errorCircle:
        p.drawEllipse(circle);
        if (icon == SyncControlIcon::info) {
          p.drawLine(QPointF(c.x(), s * 0.45), QPointF(c.x(), s * 0.7));
          // With a round-capped pen a point comes out as a dot as wide as the stroke.
          p.drawPoint(QPointF(c.x(), s * 0.32));
        } else {
          p.drawLine(QPointF(c.x(), s * 0.3), QPointF(c.x(), s * 0.55));
          p.drawPoint(QPointF(c.x(), s * 0.68));
        }
        break;
      case SyncControlIcon::checkCircle:
      case SyncControlIcon::checkCircleFilled: {
        const bool filled = icon == SyncControlIcon::checkCircleFilled;
        if (filled) {
          p.setBrush(color);
          p.drawEllipse(circle);
          // The pen changes only after the disc is drawn, so its rim keeps the icon colour. The
          // tick then needs this translucent black, as in the icon colour it would vanish into the
          // disc.
          p.setPen(QPen(QColor(0, 0, 0, 200), stroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        } else {
          p.drawEllipse(circle);
        }
        p.drawPolyline(QPolygonF({QPointF(s * 0.32, s * 0.52), QPointF(s * 0.45, s * 0.65), QPointF(s * 0.7, s * 0.38)}));
        break;
      }
      case SyncControlIcon::crossedCircle:
        p.drawEllipse(circle);
        // The ends lie about 0.354 from the centre, inside the circle's radius of 0.38, so the
        // slash doesn't poke out.
        p.drawLine(QPointF(s * 0.25, s * 0.75), QPointF(s * 0.75, s * 0.25));
        break;
      case SyncControlIcon::clock:
        p.drawEllipse(circle);
        p.drawPolyline(QPolygonF({QPointF(c.x(), s * 0.28), c, QPointF(s * 0.66, s * 0.62)}));
        break;
      case SyncControlIcon::minusCircle:
        p.drawEllipse(circle);
        p.drawLine(QPointF(s * 0.3, c.y()), QPointF(s * 0.7, c.y()));
        break;
      case SyncControlIcon::emptyCircle:
        p.drawEllipse(circle);
        break;
      case SyncControlIcon::play: {
        p.setBrush(color);
        // Without an outline the triangle keeps its exact corners; a stroke would widen and round
        // it.
        p.setPen(Qt::NoPen);
        p.drawPolygon(QPolygonF({QPointF(s * 0.3, s * 0.2), QPointF(s * 0.8, c.y()), QPointF(s * 0.3, s * 0.8)}));
        break;
      }
      case SyncControlIcon::pause:
        p.setBrush(color);
        p.setPen(Qt::NoPen);
        // The bars span 0.28 to 0.42 and 0.58 to 0.72, which leaves the pair centred on 0.5.
        p.drawRect(QRectF(s * 0.28, s * 0.2, s * 0.14, s * 0.6));
        p.drawRect(QRectF(s * 0.58, s * 0.2, s * 0.14, s * 0.6));
        break;
      case SyncControlIcon::chevronLeft:
        p.drawPolyline(QPolygonF({QPointF(s * 0.62, s * 0.22), QPointF(s * 0.34, c.y()), QPointF(s * 0.62, s * 0.78)}));
        break;
      case SyncControlIcon::chevronRight:
        // Mirrors the left chevron around 0.5: 0.62 becomes 0.38 and 0.34 becomes 0.66. Change
        // both together to keep them a pair.
        p.drawPolyline(QPolygonF({QPointF(s * 0.38, s * 0.22), QPointF(s * 0.66, c.y()), QPointF(s * 0.38, s * 0.78)}));
        break;
      case SyncControlIcon::sparkle: {
        QPainterPath star;
        star.moveTo(c.x(), s * 0.1);
        // Each curve runs from tip to tip with the centre as its control point, which pulls the
        // sides inward. The first passes through (0.6, 0.4) halfway, only 0.1 from the centre on
        // each axis.
        star.quadTo(c.x(), c.y(), s * 0.9, c.y());
        star.quadTo(c.x(), c.y(), c.x(), s * 0.9);
        star.quadTo(c.x(), c.y(), s * 0.1, c.y());
        star.quadTo(c.x(), c.y(), c.x(), s * 0.1);
        p.setBrush(color);
        p.drawPath(star);
        break;
      }
      case SyncControlIcon::videoCamera:
        p.drawRoundedRect(QRectF(s * 0.1, s * 0.3, s * 0.55, s * 0.4), s * 0.06, s * 0.06);
        // The lens begins at 0.65, exactly where the body's right edge ends (0.1 + 0.55).
        p.drawPolygon(QPolygonF({QPointF(s * 0.65, s * 0.45), QPointF(s * 0.9, s * 0.32), QPointF(s * 0.9, s * 0.68),
                                 QPointF(s * 0.65, s * 0.55)}));
        break;
      case SyncControlIcon::equaliser:
        for (int i = 0; i < 4; ++i) {
          const double x = s * (0.2 + 0.2 * i);
          // Bars rise from a baseline at 0.8, since y grows downwards: even ones reach up to 0.3,
          // odd ones to 0.5.
          const double h = s * (i % 2 == 0 ? 0.5 : 0.3);
          p.drawLine(QPointF(x, s * 0.8), QPointF(x, s * 0.8 - h));
        }
        break;
      case SyncControlIcon::warning:
        p.drawPolygon(QPolygonF({QPointF(c.x(), s * 0.12), QPointF(s * 0.9, s * 0.85), QPointF(s * 0.1, s * 0.85)}));
        p.drawLine(QPointF(c.x(), s * 0.4), QPointF(c.x(), s * 0.6));
        p.drawPoint(QPointF(c.x(), s * 0.72));
        break;
      case SyncControlIcon::volumeOff:
        // The speaker stops at 0.5, leaving the right side free for the cross.
        p.drawPolygon(QPolygonF({QPointF(s * 0.12, s * 0.38), QPointF(s * 0.3, s * 0.38), QPointF(s * 0.5, s * 0.2),
                                 QPointF(s * 0.5, s * 0.8), QPointF(s * 0.3, s * 0.62), QPointF(s * 0.12, s * 0.62)}));
        p.drawLine(QPointF(s * 0.62, s * 0.38), QPointF(s * 0.86, s * 0.62));
        p.drawLine(QPointF(s * 0.86, s * 0.38), QPointF(s * 0.62, s * 0.62));
        break;
    }
  });
}

}  // namespace quorvane::desktop
