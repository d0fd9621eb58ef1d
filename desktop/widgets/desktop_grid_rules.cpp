#include "desktop/widgets/desktop_grid_rules.h"

#include <algorithm>
#include <numeric>

namespace quorvane::desktop {

std::vector<std::size_t> desktopGridSortOrder(std::size_t n,
                                              const std::function<bool(std::size_t, std::size_t)>& before) {
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::vector<std::size_t> scratch(n);
  // Bottom-up merge: every loop is bounded by the run ends, whatever before() answers.
  for (std::size_t width = 1; width < n; width *= 2) {
    for (std::size_t lo = 0; lo < n; lo += 2 * width) {
      const std::size_t mid = std::min(lo + width, n);
      const std::size_t hi = std::min(lo + 2 * width, n);
      std::size_t i = lo, j = mid, k = lo;
      while (i < mid && j < hi) scratch[k++] = before(order[j], order[i]) ? order[j++] : order[i++];
      while (i < mid) scratch[k++] = order[i++];
      while (j < hi) scratch[k++] = order[j++];
    }
    order.swap(scratch);
  }
  return order;
}

bool isDesktopGridCompact(double availableWidth, double textScale, double compactWidth) {
  const double scale = textScale > 0 ? textScale : 1.0;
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
      columnSlots.push_back({false, x, 0});
      continue;
    }
    const double w = c.width ? std::max(0.0, *c.width) : (flexTotal > 0 ? free * flexOf(c) / flexTotal : 0.0);
    columnSlots.push_back({true, x, w});
    x += w;
  }
  return columnSlots;
}

}  // namespace quorvane::desktop
