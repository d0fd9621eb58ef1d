/*
 * Decides whether a grid is compact and turns column measures into slots laid side by side from x
 * = 0.
 */
#include "desktop/widgets/desktop_grid_rules.h"

#include <algorithm>

namespace quorvane::desktop {

bool isDesktopGridCompact(double availableWidth, double textScale, double compactWidth) {
  const double scale = textScale > 0 ? textScale : 1.0;
  // Larger text uses up width: 600 at scale 1.5 counts as 400. A width equal to the limit is not
  // compact.
  return availableWidth / scale < compactWidth;
}

std::vector<DesktopGridSlot> desktopGridColumnSlots(const std::vector<DesktopGridColumnMeasure>& columns, bool compact,
                                                    double rowWidth) {
  const auto flexOf = [compact](const DesktopGridColumnMeasure& c) {
    return std::max(0, compact && c.compactFlex ? *c.compactFlex : c.flex);
  };
  double fixed = 0;
  int flexTotal = 0;
  for (const auto& c : columns) {
    if (compact && c.hideWhenCompact) continue;
    if (c.width) {
      fixed += std::max(0.0, *c.width);
    } else {
      flexTotal += flexOf(c);
    }
  }
  const double free = std::max(0.0, rowWidth - fixed);
  std::vector<DesktopGridSlot> columnSlots;
  columnSlots.reserve(columns.size());
  double x = 0;
  for (const auto& c : columns) {
    if (compact && c.hideWhenCompact) {
      // A hidden column still gets an empty slot, so slot and column indexes match.
      columnSlots.push_back({false, x, 0});
      continue;
    }
    // With a row of 500, one fixed column of 100 and flexes 1 and 3, the free 400 splits into 100
    // and 300.
    const double w = c.width ? std::max(0.0, *c.width) : (flexTotal > 0 ? free * flexOf(c) / flexTotal : 0.0);
    columnSlots.push_back({true, x, w});
    x += w;
  }
  return columnSlots;
}

}  // namespace quorvane::desktop
