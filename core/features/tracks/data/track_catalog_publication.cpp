/*
 * Checks a catalogue text and uploads it only if it passes. The check runs the same validation as
 * a download, turns the first problem into a readable TrackCatalogPublicationError, and returns
 * the catalogue's version on success.
 */
#include "core/features/tracks/data/track_catalog_publication.h"

#include "core/features/tracks/data/remote_track_catalog_client.h"
#include "core/features/tracks/data/track_catalog_cache_metadata.h"
#include "core/features/tracks/data/track_catalog_refresher.h"
#include "core/features/tracks/data/track_catalog_text.h"
#include "core/platform/text/valid_utf8.h"

namespace quorvane {

std::int64_t checkTrackCatalogForPublication(std::string_view text) {
  using Error = TrackCatalogPublicationError;
  // The cache store reads back at most this many bytes, so a larger catalogue could not be loaded
  // from the cache.
  if (text.size() > kTrackCatalogMaxBytes) {
    throw Error("the catalogue is larger than " + std::to_string(kTrackCatalogMaxBytes) + " bytes");
  }
  if (!isValidUtf8(text)) throw Error("the file is not valid UTF-8 text");
  const TrackCatalogDownloadValidation validation = validateTrackCatalogDownload(text);
  if (validation.unsupportedSchema) {
    throw Error("schemaVersion: " + std::to_string(*validation.schemaVersion) + " is newer than this build reads (" +
                std::to_string(kTrackCatalogSchemaVersion) + ")");
  }
  if (const auto& category = validation.failureCategory) {
    if (*category == "not_json") throw Error("the file is not JSON (or nests too deeply)");
    if (*category == "root_not_object") throw Error("the catalogue must be a JSON object");
    if (*category == "schema_version_missing") throw Error("schemaVersion: an integer is required");
    if (*category == "catalog_version_missing") throw Error("catalogVersion: an integer above 0 is required");
    if (*category == "tracks_missing") throw Error("tracks: a non-empty array of venues is required");
    // Any other category means the tracks did not read, so the text is parsed again just to obtain
    // the exception's message.
    try {
      (void)trackCatalogFromText(text);
    } catch (const std::exception& error) {
      throw Error(std::string("tracks: ") + error.what());
    }
    throw Error("tracks: the catalogue does not read");
  }
  // Parsing skips unpublished venues and layouts without an error, so a catalogue made only of
  // drafts gets this far with no tracks.
  if (trackCatalogFromText(text).tracks.empty()) {
    throw Error("tracks: no readable venue (a venue needs \"id\", \"name\" and a published layout with an \"id\")");
  }
  // Running applications ignore a cached copy that is not newer than their own: with 38 built in,
  // 38 is refused and 39 passes.
  if (*validation.catalogVersion <= kBuiltInTrackCatalogVersion) {
    throw Error("catalogVersion: " + std::to_string(*validation.catalogVersion) +
                " must be above the built-in catalogue's " + std::to_string(kBuiltInTrackCatalogVersion));
  }
  return *validation.catalogVersion;
}

QCoro::Task<cloud::CloudObjectMetadata> publishTrackCatalog(std::shared_ptr<cloud::CloudObjectStorage> storage,
                                                            std::string text) {
  (void)checkTrackCatalogForPublication(text);
  std::vector<std::uint8_t> bytes(text.begin(), text.end());
  auto putting = storage->put(std::string(kRemoteTrackCatalogPath), std::move(bytes), "application/json", {});
  co_return co_await std::move(putting);
}

}  // namespace quorvane
