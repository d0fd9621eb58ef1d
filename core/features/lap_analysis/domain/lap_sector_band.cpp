/*
 * Picks how the delta strip is cut and turns split line crossings into consecutive bands that
 * together span the whole lap.
 */
#include "core/features/lap_analysis/domain/lap_sector_band.h"

#include <algorithm>

namespace quorvane::lap_analysis {

std::optional<LapDeltaSegmentation> resolveLapDeltaSegmentation(bool cornersAvailable,
                                                                LapDeltaSegmentation preferred,
                                                                bool sectorsAvailable) {
  const auto available = [&](LapDeltaSegmentation segmentation) {
    return segmentation == LapDeltaSegmentation::corners ? cornersAvailable : sectorsAvailable;
  };
  if (available(preferred)) return preferred;
  if (cornersAvailable) return LapDeltaSegmentation::corners;
  if (sectorsAvailable) return LapDeltaSegmentation::sectors;
  return std::nullopt;
}

std::vector<LapSectorBand> lapSectorBands(double totalMetres, const std::vector<std::optional<double>>& crossings,
                                          std::size_t lineCount) {
  // Written as a negated comparison so that a NaN total is refused too.
  if (lineCount == 0 || !(totalMetres > 0)) return {};
  std::vector<double> inside;
  for (const auto& crossing : crossings) {
    if (crossing && *crossing > 0 && *crossing < totalMetres) inside.push_back(*crossing);
  }
  // Too few usable crossings give no bands at all rather than bands with wrong numbers.
  if (inside.size() < lineCount) return {};
  std::sort(inside.begin(), inside.end());
  // With the start and finish added, n crossings make n + 1 bands. A 4000 m lap crossed at 1000
  // and 3000 has edges 0, 1000, 3000, 4000 and bands 0 to 0.25, 0.25 to 0.75 and 0.75 to 1.
  std::vector<double> edges{0};
  edges.insert(edges.end(), inside.begin(), inside.end());
  edges.push_back(totalMetres);
  std::vector<LapSectorBand> bands;
  for (std::size_t i = 1; i < edges.size(); ++i) {
    bands.push_back({static_cast<int>(i), edges[i - 1] / totalMetres, edges[i] / totalMetres});
  }
  return bands;
}

}  // namespace quorvane::lap_analysis
