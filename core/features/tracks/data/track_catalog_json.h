#pragma once

// Reading the catalogue document {"tracks": [venue, ...]} into track records.
// Malformed optional items are skipped without a word; a missing required
// value fails the whole document with TrackCatalogFormatError and a value of
// the wrong type with TrackCatalogTypeError. There is no partial catalogue.

#include <optional>
#include <vector>

#include "core/features/tracks/data/track_catalog_errors.h"
#include "core/features/tracks/domain/test_track.h"
#include "core/platform/json/json_value.h"

namespace quorvane {

// Venues in order, each venue's default layouts first, then its others.
TrackCatalog trackCatalogFromJson(const Json& root);

// All four numbers are required; the centre is "center" {"lat", "lng"} when
// that is an object, else "latitude" and "longitude".
TrackStartFinishLine trackStartFinishLineFromJson(const Json& line);

// None without centre or bearing; the width defaults to 14 metres.
std::optional<TrackSectorSplitLine> trackSectorSplitLineMaybeFromJson(const Json& line);
Json trackSectorSplitLineToJson(const TrackSectorSplitLine& line);

// Each reads any value; anything but a non-empty array gives an empty list.
std::vector<TrackSegment> trackSegmentListFromJson(const Json& value);  // by sector index
std::vector<TrackNamedCorner> trackNamedCornerListFromJson(const Json& value);
std::vector<TrackNamedStraight> trackNamedStraightListFromJson(const Json& value);

}  // namespace quorvane
