#pragma once

#include <QCoro/QCoroTask>
#include <filesystem>
#include <optional>
#include <string>

#include "core/features/tracks/data/track_catalog_cache_metadata.h"
#include "core/platform/async/serial_queue.h"

namespace quorvane {

struct TrackCatalogCacheEntry {
  std::optional<TrackCatalogCacheMetadata> metadata;
  // Read only when the metadata wins over the built-in catalogue; none when the file is missing
  // or unreadable.
  std::optional<std::string> text;
  // The catalogue file is larger than any catalogue may be; it was not read.
  bool textTooLarge = false;
};

struct TrackCatalogCacheStatus {
  std::optional<TrackCatalogCacheMetadata> metadata;
  bool catalogFileExists = false;
};

// The last downloaded catalogue, kept between launches in "track_catalog.json" beside its metadata
// "track_catalog_meta.json". Every decision is made from the metadata; the clears compare it first,
// so a reader never deletes a copy that a newer write has just put in place. Operations run one at
// a time in call order (a failed one never stops those behind it). Files that are missing,
// unreadable or malformed read as absent. One store per process, created by start-up and used on
// the main loop; operations are virtual so that tests can watch the loader's calls.
class TrackCatalogCacheStore {
 public:
  static constexpr const char* kFolderName = "track_catalog";
  static constexpr const char* kCatalogFileName = "track_catalog.json";
  static constexpr const char* kMetadataFileName = "track_catalog_meta.json";

  explicit TrackCatalogCacheStore(std::filesystem::path directory) : directory_(std::move(directory)) {}
  virtual ~TrackCatalogCacheStore() = default;
  TrackCatalogCacheStore(const TrackCatalogCacheStore&) = delete;
  TrackCatalogCacheStore& operator=(const TrackCatalogCacheStore&) = delete;

  // The store of "track_catalog/" under the application-support directory.
  static std::filesystem::path folderIn(const std::filesystem::path& applicationSupport) {
    return applicationSupport / kFolderName;
  }

  const std::filesystem::path& directory() const { return directory_; }

  // Writes the catalogue text first and its metadata second, each atomically, so metadata on disk
  // never names a catalogue whose text is not there yet.
  virtual QCoro::Task<void> write(std::string text, TrackCatalogCacheMetadata metadata);
  virtual QCoro::Task<TrackCatalogCacheStatus> readStatus();
  // The metadata, and the catalogue text only when that metadata wins over the built-in catalogue.
  virtual QCoro::Task<TrackCatalogCacheEntry> readEntryIfMetadataWins();
  // Clears only when the metadata on disk is the expected one; true when it cleared.
  virtual QCoro::Task<bool> clearIfMetadataMatches(TrackCatalogCacheMetadata expected);
  // Clears unless other metadata replaced the expected one meanwhile (no metadata clears too); true
  // when it cleared.
  virtual QCoro::Task<bool> clearUnlessMetadataReplaced(TrackCatalogCacheMetadata expected);

 private:
  std::filesystem::path catalogFile() const { return directory_ / kCatalogFileName; }
  std::filesystem::path metadataFile() const { return directory_ / kMetadataFileName; }
  std::optional<TrackCatalogCacheMetadata> readMetadata() const;
  void clear() const;

  std::filesystem::path directory_;
  SerialQueue queue_;
};

}  // namespace quorvane
