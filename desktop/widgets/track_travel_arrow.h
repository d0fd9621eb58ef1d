#pragma once

#include <QColor>
#include <QPointF>

class QPainter;

namespace quorvane::desktop {

// A filled arrowhead just ahead of `point` along the unit direction `unit`: its 10-unit base lies 5 units
// ahead of the point and its tip 9 units beyond the base.
void paintTrackTravelArrow(QPainter& painter, QPointF point, const QColor& colour, QPointF unit);

// The triangle tip → base + 5·normal → base − 5·normal, filled and anti-aliased.
void fillTrackArrowhead(QPainter& painter, QPointF base, const QColor& colour, QPointF normal, QPointF tip);

}  // namespace quorvane::desktop
