#pragma once

// Where the name boxes of a track picture's corners go: inside the picture, never over each other, and over
// as little of the drawn outline as possible. Pure picture geometry; the caller measures and projects.

#include <optional>
#include <vector>

#include "core/features/tracks/domain/track_outline_fit.h"

namespace quorvane {

struct LabelBox {
  double x = 0;  // as a request, the anchor; as a result or bounds, the top-left corner
  double y = 0;
  double width = 0;
  double height = 0;

  bool operator==(const LabelBox&) const = default;
};

// One answer per label, in label order: the chosen box, or none when no allowed place is left. Earlier
// labels choose first; later ones avoid them.
std::vector<std::optional<LabelBox>> placeCornerLabels(const LabelBox& bounds, const std::vector<LabelBox>& labels,
                                                       const std::vector<TrackPicturePoint>& outline);

}  // namespace quorvane
