#pragma once

// The stored corner reference inside a catalogue layout: {"version",
// "vehicleType", "lapLengthMetres", "lapsObserved", "corners", "boundaries",
// "path"}, each corner a compact text ("L 120 155.5 190.3 0.0125 84.2 g3") and
// the path an encoded polyline.

#include <optional>
#include <string>
#include <string_view>

#include "core/features/tracks/domain/track_corner_reference.h"
#include "core/platform/json/json_value.h"

namespace quorvane {

// None unless every part reads; the reader never throws.
TrackCornerReferencePtr trackCornerReferenceMaybeFromJson(const Json& value);
Json trackCornerReferenceToJson(const TrackCornerReference& reference);

// "L"/"R", entry, apex and exit with one decimal, peak curvature with five, the
// apex speed or "-", then "g<group>" and "w" when they apply.
std::string encodeTrackCornerReferenceCorner(const TrackCornerReferenceCorner& corner);
std::optional<TrackCornerReferenceCorner> decodeTrackCornerReferenceCorner(std::string_view text);

}  // namespace quorvane
