#pragma once

// Sectors of the subject lap as fractions of its distance, and how the delta strip is cut.

#include <optional>
#include <vector>

namespace quorvane::lap_analysis {

struct LapSectorBand {
  int number = 0;  // from 1
  double startFraction = 0;
  double endFraction = 0;

  bool operator==(const LapSectorBand&) const = default;
};

enum class LapDeltaSegmentation { corners, sectors };

// The preferred segmentation when it is available, else corners, else sectors; none without either.
std::optional<LapDeltaSegmentation> resolveLapDeltaSegmentation(bool cornersAvailable,
                                                                LapDeltaSegmentation preferred,
                                                                bool sectorsAvailable);

// Bands over a lap of `totalMetres` from the distances at which it crossed each of `lineCount` split
// lines (missing crossings none). No bands for a non-positive total or when fewer crossings than lines
// lie strictly inside the lap.
std::vector<LapSectorBand> lapSectorBands(double totalMetres, const std::vector<std::optional<double>>& crossings,
                                          std::size_t lineCount);

}  // namespace quorvane::lap_analysis
