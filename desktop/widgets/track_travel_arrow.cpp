/*
 * Builds a triangular arrowhead from a point and a direction, then fills it without leaving
 * painter settings changed.
 */
#include "desktop/widgets/track_travel_arrow.h"

#include <QPainter>
#include <QPainterPath>

namespace quorvane::desktop {

void paintTrackTravelArrow(QPainter& painter, QPointF point, const QColor& colour, QPointF unit) {
  const QPointF base = point + 5 * unit;
  const QPointF tip = base + 9 * unit;
  // Turning the unit vector a quarter gives the normal: from (0, 0) along (1, 0), the corners are
  // (5, 5) and (5, -5), the tip (14, 0).
  fillTrackArrowhead(painter, base, colour, QPointF(-unit.y(), unit.x()), tip);
}

void fillTrackArrowhead(QPainter& painter, QPointF base, const QColor& colour, QPointF normal, QPointF tip) {
  QPainterPath triangle;
  triangle.moveTo(tip);
  triangle.lineTo(base + 5 * normal);
  triangle.lineTo(base - 5 * normal);
  triangle.closeSubpath();
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.fillPath(triangle, colour);
  painter.restore();
}

}  // namespace quorvane::desktop
