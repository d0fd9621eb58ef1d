#pragma once

// The direction of travel along a drawn track polyline, in drawing units (pixels after projection).

#include <optional>
#include <vector>

#include "core/features/tracks/domain/track_outline_fit.h"

namespace quorvane {

// The unit direction of travel at `point`: from the start of the nearest segment (the first of equal
// distances) to the first later vertex at least 1 unit away, or, near the end, from the last earlier vertex
// at least 1 unit before the polyline's end towards that end. None below two points or when every vertex
// lies within 1 unit.
std::optional<TrackPicturePoint> trackTravelUnitAt(const std::vector<TrackPicturePoint>& points,
                                                   TrackPicturePoint point);

}  // namespace quorvane
