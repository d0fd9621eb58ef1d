#include "core/features/corners/domain/braking_point.h"

#include <algorithm>

namespace quorvane::corners {

std::optional<double> brakingPointMetres(const std::vector<std::pair<double, double>>& speedProfile, double fromMetres,
                                         double toMetres) {
  std::vector<std::pair<double, double>> inRange;
  for (const auto& point : speedProfile) {
    if (point.first >= fromMetres && point.first <= toMetres) inRange.push_back(point);
  }
  if (inRange.size() <= 2) return std::nullopt;
  // Only a strictly faster sample raises the top speed, so a NaN reading never becomes it.
  double top = 0;
  for (const auto& point : inRange) {
    if (point.second > top) top = point.second;
  }
  if (!(top > 0)) return std::nullopt;
  std::optional<double> farthest;
  for (const auto& point : inRange) {
    if (point.second >= 0.98 * top && (!farthest || point.first > *farthest)) farthest = point.first;
  }
  return farthest;
}

}  // namespace quorvane::corners
