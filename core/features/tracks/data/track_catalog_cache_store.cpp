/*
 * Keeps the downloaded catalogue and its metadata as a pair of files and puts each operation on
 * them through one serial queue. Each read or clear does its metadata check and the file work that
 * follows inside a single queued job, so a write queued by another caller cannot land between the
 * two. The private helpers do not queue themselves and are called from inside those jobs.
 */
#include "core/features/tracks/data/track_catalog_cache_store.h"

#include <system_error>

#include "core/features/tracks/data/track_catalog_text.h"
#include "core/platform/async/atomic_write_string.h"
#include "core/platform/storage/regular_file.h"
#include "core/platform/paths/private_storage.h"

namespace quorvane {

namespace {

// Metadata is a few dozen bytes; a larger file is not ours and reads as absent.
constexpr std::uintmax_t kMetadataMaxBytes = 64 * 1024;

// The error_code overload reports a failed removal instead of throwing, and a file that is already
// gone is no error.
void removeIgnoringErrors(const std::filesystem::path& file) {
  std::error_code ignored;
  std::filesystem::remove(file, ignored);
}

// Parameters are taken by value because the coroutine suspends at each await and must own its
// paths and texts until both files are written.
QCoro::Task<void> writeCacheFiles(std::filesystem::path directory, std::filesystem::path catalog,
                                  std::filesystem::path metadata, std::string body, std::string metadataText) {
  createPrivateFolders(directory);
  auto writingCatalog = atomicWriteString(std::move(catalog), std::move(body));
  co_await std::move(writingCatalog);
  auto writingMetadata = atomicWriteString(std::move(metadata), std::move(metadataText));
  co_await std::move(writingMetadata);
}

}  // namespace

std::optional<TrackCatalogCacheMetadata> TrackCatalogCacheStore::readMetadata() const {
  const RegularFileRead read = readRegularFile(metadataFile(), kMetadataMaxBytes);
  // A missing file, an oversized one and a failed read all end here as no metadata, which the
  // callers treat as having no usable copy.
  if (read.status != RegularFileStatus::read) return std::nullopt;
  return trackCatalogCacheMetadataFromJson(read.bytes);
}

// Each file on its own: a file that cannot be removed leaves the other to be tried.
void TrackCatalogCacheStore::clear() const {
  removeIgnoringErrors(catalogFile());
  removeIgnoringErrors(metadataFile());
}

QCoro::Task<void> TrackCatalogCacheStore::write(std::string text, TrackCatalogCacheMetadata metadata) {
  // Tasks are bound before they are awaited: g++ 12 destroys a lambda with non-trivial captures
  // twice when it is a temporary of the awaited expression.
  auto writing = queue_.run([directory = directory_, catalog = catalogFile(), meta = metadataFile(),
                             body = std::move(text), metaText = trackCatalogCacheMetadataToJson(metadata)] {
    return writeCacheFiles(directory, catalog, meta, body, metaText);
  });
  co_await std::move(writing);
}

QCoro::Task<TrackCatalogCacheStatus> TrackCatalogCacheStore::readStatus() {
  // The job works through this store, so the store must outlive the awaited task.
  auto reading = queue_.run([this] {
    std::error_code error;
    const bool exists = std::filesystem::exists(catalogFile(), error);
    return TrackCatalogCacheStatus{readMetadata(), exists && !error};
  });
  co_return co_await std::move(reading);
}

QCoro::Task<TrackCatalogCacheEntry> TrackCatalogCacheStore::readEntryIfMetadataWins() {
  auto reading = queue_.run([this] {
    TrackCatalogCacheEntry entry{readMetadata(), std::nullopt, false};
    // Absent or losing metadata ends the job before the catalogue file is opened; the entry still
    // carries whatever metadata was read.
    if (!entry.metadata || !cachedTrackCatalogWins(*entry.metadata)) return entry;
    RegularFileRead read = readRegularFile(catalogFile(), kTrackCatalogMaxBytes);
    if (read.status == RegularFileStatus::read) entry.text = std::move(read.bytes);
    // Kept apart from a missing text, so the caller can tell an oversized file from an absent or
    // unreadable one.
    entry.textTooLarge = read.status == RegularFileStatus::tooLarge;
    return entry;
  });
  co_return co_await std::move(reading);
}

QCoro::Task<bool> TrackCatalogCacheStore::clearIfMetadataMatches(TrackCatalogCacheMetadata expected) {
  auto clearing = queue_.run([this, expected = std::move(expected)] {
    // Absent metadata counts as a mismatch, so nothing is deleted when the metadata file is
    // missing or malformed.
    if (!isSameTrackCatalogCacheMetadata(readMetadata(), expected)) return false;
    clear();
    return true;
  });
  co_return co_await std::move(clearing);
}

QCoro::Task<bool> TrackCatalogCacheStore::clearUnlessMetadataReplaced(TrackCatalogCacheMetadata expected) {
  auto clearing = queue_.run([this, expected = std::move(expected)] {
    const auto current = readMetadata();
    // Unlike the stricter clear above, absent metadata goes on to the deletion, which removes a
    // catalogue file left without readable metadata. Only readable metadata that differs from the
    // expected record stops it.
    if (current && !isSameTrackCatalogCacheMetadata(current, expected)) return false;
    clear();
    return true;
  });
  co_return co_await std::move(clearing);
}

}  // namespace quorvane
