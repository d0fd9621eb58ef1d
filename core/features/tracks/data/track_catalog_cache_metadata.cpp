/*
 * Turns the cache's version record into JSON text and back, and supplies the comparisons made on
 * it. The cache store parses the text, asks whether that copy wins before it opens the larger
 * catalogue file, and compares two records before it deletes anything. Nothing here keeps state or
 * touches a file.
 */
#include "core/features/tracks/data/track_catalog_cache_metadata.h"

#include "core/platform/json/json_text.h"
#include "core/platform/json/json_value.h"

namespace quorvane {

namespace {

// The metadata is a handful of keys; anything deeper is not ours.
constexpr int kMetadataMaxDepth = 4;

bool sameFetchTime(const std::optional<DateTime>& a, const std::optional<DateTime>& b) {
  if (a.has_value() != b.has_value()) return false;
  // Both are present or both absent by now, so testing one is enough before the dereferences
  // below.
  if (!a) return true;
  return a->isUtc() == b->isUtc() && a->microsecondsSinceEpoch() == b->microsecondsSinceEpoch();
}

}  // namespace

bool cachedTrackCatalogWins(const TrackCatalogCacheMetadata& metadata) {
  // With the constants at 38 and 1, version 39 in format 1 wins, version 38 loses the tie to the
  // built-in catalogue, and version 50 in format 2 loses because its format is too new.
  return metadata.schemaVersion <= kTrackCatalogSchemaVersion && metadata.catalogVersion > kBuiltInTrackCatalogVersion;
}

std::string trackCatalogCacheMetadataToJson(const TrackCatalogCacheMetadata& metadata) {
  Json json = Json::object();
  json["catalogVersion"] = metadata.catalogVersion;
  json["schemaVersion"] = metadata.schemaVersion;
  if (metadata.etag) json["etag"] = *metadata.etag;
  if (metadata.fetchedAt) json["fetchedAt"] = metadata.fetchedAt->toLocal().toIso8601String();
  return jsonCompactText(json);
}

std::optional<TrackCatalogCacheMetadata> trackCatalogCacheMetadataFromJson(std::string_view text) {
  const std::optional<Json> root = parseJsonText(text, kMetadataMaxDepth);
  if (!root || !root->is_object()) return std::nullopt;
  const auto catalogVersion = jsonInteger(jsonMemberOrNull(*root, "catalogVersion"));
  const auto schemaVersion = jsonInteger(jsonMemberOrNull(*root, "schemaVersion"));
  // The win rule needs both versions, so losing either one rejects the record; a bad etag or fetch
  // time below is only dropped.
  if (!catalogVersion || !schemaVersion) return std::nullopt;
  TrackCatalogCacheMetadata metadata{*catalogVersion, *schemaVersion, std::nullopt, std::nullopt};
  if (const std::string* etag = jsonText(jsonMemberOrNull(*root, "etag"))) metadata.etag = *etag;
  if (const std::string* fetchedAt = jsonText(jsonMemberOrNull(*root, "fetchedAt"))) {
    metadata.fetchedAt = DateTime::parse(*fetchedAt);
  }
  return metadata;
}

bool isSameTrackCatalogCacheMetadata(const std::optional<TrackCatalogCacheMetadata>& current,
                                     const TrackCatalogCacheMetadata& expected) {
  return current && current->catalogVersion == expected.catalogVersion &&
         current->schemaVersion == expected.schemaVersion && current->etag == expected.etag &&
         sameFetchTime(current->fetchedAt, expected.fetchedAt);
}

}  // namespace quorvane
