#pragma once

#include <QPointF>
#include <vector>

namespace quorvane::desktop {

// A long trace (x increasing) thinned for drawing: per device-pixel column only its lowest and highest
// point, in the order they came, so one polyline has at most two vertices a column and still shows every
// peak. `devicePixelRatio` turns logical x into device columns.
std::vector<QPointF> thinTraceByPixelColumn(const std::vector<QPointF>& points, double devicePixelRatio);

}  // namespace quorvane::desktop
