#pragma once

// What the catalogue cache says about the copy it holds, and the version rules that decide whether
// that copy is used instead of the catalogue built into the application.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/platform/time/date_time.h"

namespace quorvane {

// The catalogue built into the application counts as this version; a cached copy is used only when
// it is newer.
inline constexpr std::int64_t kBuiltInTrackCatalogVersion = 38;
// The newest catalogue format this build reads.
inline constexpr std::int64_t kTrackCatalogSchemaVersion = 1;

struct TrackCatalogCacheMetadata {
  std::int64_t catalogVersion = 0;
  std::int64_t schemaVersion = 0;
  std::optional<std::string> etag;
  std::optional<DateTime> fetchedAt;  // when the download was applied, local time
};

// Whether a cached copy with this metadata wins over the built-in catalogue: a format this build
// reads and a version above the built-in one.
bool cachedTrackCatalogWins(const TrackCatalogCacheMetadata& metadata);

// Compact JSON, keys "catalogVersion", "schemaVersion", then "etag" and "fetchedAt" when present,
// the fetch time as local ISO-8601 text without a zone.
std::string trackCatalogCacheMetadataToJson(const TrackCatalogCacheMetadata& metadata);

// None unless the text is a JSON object whose two versions are JSON integers (40, not 40.0 or
// "40"). An etag that is not a string and a fetch time that does not parse read as absent.
std::optional<TrackCatalogCacheMetadata> trackCatalogCacheMetadataFromJson(std::string_view text);

// Whether the metadata on disk is still the metadata a caller read earlier: versions and etag
// equal, and fetch times the same instant with the same zone flag (absent equals absent). An
// absent `current` is never the same.
bool isSameTrackCatalogCacheMetadata(const std::optional<TrackCatalogCacheMetadata>& current,
                                     const TrackCatalogCacheMetadata& expected);

}  // namespace quorvane
