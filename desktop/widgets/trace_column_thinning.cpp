/*
 * Walks the trace once, grouping consecutive points that fall in the same device column and
 * keeping the extremes of each group.
 */
#include "desktop/widgets/trace_column_thinning.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace quorvane::desktop {

std::vector<QPointF> thinTraceByPixelColumn(const std::vector<QPointF>& points, double devicePixelRatio) {
  const double ratio = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
  std::vector<QPointF> thinned;
  std::size_t i = 0;
  while (i < points.size()) {
    // At ratio 2, x values 10.0 and 10.4 share column 20, while 10.5 starts column 21.
    const double column = std::floor(points[i].x() * ratio);
    std::size_t low = i;
    std::size_t high = i;
    std::size_t j = i + 1;
    for (; j < points.size() && std::floor(points[j].x() * ratio) == column; ++j) {
      if (points[j].y() < points[low].y()) low = j;
      if (points[j].y() > points[high].y()) high = j;
    }
    const std::size_t first = std::min(low, high);
    const std::size_t second = std::max(low, high);
    thinned.push_back(points[first]);
    // A flat or single-point column has low equal to high and yields one vertex.
    if (second != first) thinned.push_back(points[second]);
    i = j;
  }
  return thinned;
}

}  // namespace quorvane::desktop
