/*
 * Filters a corner list down to plain numbered turns in list order; entry and exit points stay
 * unset because each result is built afresh and not copied.
 */
#include "core/features/tracks/domain/track_named_corner.h"

namespace quorvane {

std::vector<TrackNamedCorner> officialTurnCorners(const std::vector<TrackNamedCorner>& corners) {
  std::vector<TrackNamedCorner> official;
  for (const auto& corner : corners) {
    if (!corner.turn) continue;
    TrackNamedCorner plain;
    plain.name = "T" + *corner.turn;
    plain.direction = corner.direction;
    plain.latitude = corner.latitude;
    plain.longitude = corner.longitude;
    official.push_back(std::move(plain));
  }
  return official;
}

}  // namespace quorvane
