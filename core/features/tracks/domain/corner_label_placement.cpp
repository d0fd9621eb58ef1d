/*
 * Places labels greedily: for each it tries up to 24 offsets around the anchor, drops those
 * outside the picture or over a box already placed, and keeps the one covering the fewest outline
 * points. Earlier choices are not revisited, so label order decides who gets the better place.
 */
#include "core/features/tracks/domain/corner_label_placement.h"

#include <array>
#include <cstddef>
#include <limits>

namespace quorvane {
namespace corner_label_placement {
namespace {

constexpr std::array<double, 3> kGaps{4, 10, 18};

// The offset from the anchor to the box's top-left corner of candidate `index` (0 … 23): for each gap,
// right, left, above, below, above right, below right, above left, below left.
std::pair<double, double> candidateOffset(std::size_t index, double w, double h) {
  // Index 13 gives 13 / 8 = 1, the gap of 10, and 13 % 8 = 5, below right.
  const double g = kGaps[index / 8];
  switch (index % 8) {
    case 0: return {g, -h / 2};
    case 1: return {-w - g, -h / 2};
    case 2: return {-w / 2, -h - g};
    case 3: return {-w / 2, g};
    case 4: return {g, -h - g};
    case 5: return {g, g};
    case 6: return {-w - g, -h - g};
    default: return {-w - g, g};
  }
}

bool inside(const LabelBox& box, const LabelBox& bounds) {
  return box.x >= bounds.x && box.y >= bounds.y && box.x + box.width <= bounds.x + bounds.width &&
         box.y + box.height <= bounds.y + bounds.height;
}

bool overlaps(const LabelBox& a, const LabelBox& b) {
  // Strict comparisons let boxes touch: one ending at x = 50 does not overlap one starting there.
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

std::size_t covered(const LabelBox& box, const std::vector<TrackPicturePoint>& outline) {
  std::size_t count = 0;
  for (const auto& p : outline) {
    // The margin of 2 also counts points just beside the box.
    if (p.x >= box.x - 2 && p.x <= box.x + box.width + 2 && p.y >= box.y - 2 && p.y <= box.y + box.height + 2) ++count;
  }
  return count;
}

}  // namespace
}  // namespace corner_label_placement

std::vector<std::optional<LabelBox>> placeCornerLabels(const LabelBox& bounds, const std::vector<LabelBox>& labels,
                                                       const std::vector<TrackPicturePoint>& outline) {
  using namespace corner_label_placement;
  std::vector<std::optional<LabelBox>> result;
  result.reserve(labels.size());
  std::vector<LabelBox> placed;
  for (const LabelBox& label : labels) {
    std::optional<LabelBox> best;
    std::size_t bestCoverage = std::numeric_limits<std::size_t>::max();
    for (std::size_t i = 0; i < kGaps.size() * 8; ++i) {
      const auto [dx, dy] = candidateOffset(i, label.width, label.height);
      const LabelBox candidate{label.x + dx, label.y + dy, label.width, label.height};
      if (!inside(candidate, bounds)) continue;
      bool free = true;
      for (const LabelBox& other : placed) {
        if (overlaps(candidate, other)) {
          free = false;
          break;
        }
      }
      if (!free) continue;
      const std::size_t coverage = covered(candidate, outline);
      // A tie keeps the earlier candidate, and with it the smaller gap or the preferred side.
      if (!best || coverage < bestCoverage) {
        best = candidate;
        bestCoverage = coverage;
      }
      // Nothing beats zero, so the remaining candidates are skipped.
      if (coverage == 0) break;
    }
    // A label without a place blocks no other, but still gets an entry so that results match
    // labels by index.
    if (best) placed.push_back(*best);
    result.push_back(best);
  }
  return result;
}

}  // namespace quorvane
