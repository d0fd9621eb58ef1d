#pragma once

// Reading a whole catalogue document from its text, as it comes built in, downloaded or cached.

#include <cstddef>
#include <string_view>

#include "core/features/tracks/data/track_catalog_json.h"

namespace quorvane {

// The largest catalogue text accepted from the network or the cache.
inline constexpr std::size_t kTrackCatalogMaxBytes = 10'485'760;
// Far deeper than any catalogue (a corner reference sits about eight levels down).
inline constexpr int kTrackCatalogMaxDepth = 64;

// The catalogue in `text`: at most kTrackCatalogMaxBytes of well-formed UTF-8 holding a JSON object
// nested at most kTrackCatalogMaxDepth deep, read by trackCatalogFromJson. Anything else fails with
// TrackCatalogFormatError (or the reader's TrackCatalogTypeError).
TrackCatalog trackCatalogFromText(std::string_view text);

}  // namespace quorvane
