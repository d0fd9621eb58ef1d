/*
 * Decides which track list the process works with and fills the runtime catalogue from it. A load
 * tries the cache store first and falls back to the built-in asset when there is no store or its
 * entry is not usable. The result is kept in state shared with the running load, and later calls
 * answer from it. An unusable cache entry is cleared on the way, so it need not fail again on the
 * next load.
 */
#include "core/features/tracks/data/shared_track_catalog.h"

#include "core/features/tracks/data/track_catalog_non_fatal.h"
#include "core/features/tracks/data/track_catalog_text.h"
#include "core/platform/async/settled.h"
#include "core/platform/async/worker_pool.h"
#include "core/platform/database/error_text.h"
#include "core/platform/logging/app_log.h"

namespace quorvane {

namespace {

const AppLogger& catalogLog() { return AppLog::of("track_catalog"); }

// Runs on the worker pool. An oversized text is thrown as a format error so that it takes the same
// clearing and reporting path as text that does not parse.
TrackCatalogSnapshot parseCachedCatalog(const std::string& text, bool tooLarge) {
  if (tooLarge) {
    throw TrackCatalogFormatError("track catalog is larger than " + std::to_string(kTrackCatalogMaxBytes) + " bytes");
  }
  return TrackCatalogSnapshot{trackCatalogFromText(text).tracks};
}

}  // namespace

TrackCatalogLoader::TrackCatalogLoader(AssetTrackCatalog asset) : state_(std::make_shared<State>()) {
  state_->asset = std::move(asset);
}

TrackCatalogLoader& TrackCatalogLoader::shared() {
  static TrackCatalogLoader loader;
  return loader;
}

// After the first successful load this answers from memory and touches neither store nor asset.
QCoro::Task<TrackCatalogSnapshot> TrackCatalogLoader::loadSnapshot() {
  const auto state = state_;
  if (state->loaded) {
    TrackCatalogSnapshot kept = *state->loaded;  // a copy: co_return of the member would move it out
    co_return kept;
  }
  // The lambda owns a reference to the state, not to the loader, so a load under way does not
  // depend on the loader staying alive.
  auto loading = state->flight.run([state] { return loadEffective(state); });
  co_return co_await std::move(loading);
}

QCoro::Task<std::vector<TestTrackPtr>> TrackCatalogLoader::loadTracks() {
  auto loading = loadSnapshot();
  const TrackCatalogSnapshot snapshot = co_await std::move(loading);
  co_return snapshot.tracks;
}

QCoro::Task<TrackCatalogSnapshot> TrackCatalogLoader::loadEffective(std::shared_ptr<State> state) {
  // Every awaited result goes into a fresh local: g++ 12 miscompiles a braced temporary around a
  // co_await.
  if (state->store) {
    auto readingCache = loadCached(state->store);
    std::optional<TrackCatalogSnapshot> cached = co_await std::move(readingCache);
    if (cached) {
      state->loaded = *cached;
      co_return *cached;
    }
  }
  // If the asset load throws, loaded stays empty, and a later call starts again from the cache
  // instead of keeping the failure.
  auto readingAsset = state->asset.loadTracks();
  std::vector<TestTrackPtr> tracks = co_await std::move(readingAsset);
  TrackCatalogSnapshot snapshot;
  snapshot.tracks = std::move(tracks);
  state->loaded = snapshot;
  co_return snapshot;
}

// The cached catalogue when its metadata wins and its text parses; none when the built-in one is to
// be served, after clearing what could not be used.
QCoro::Task<std::optional<TrackCatalogSnapshot>> TrackCatalogLoader::loadCached(
    std::shared_ptr<TrackCatalogCacheStore> store) {
  auto reading = store->readEntryIfMetadataWins();
  TrackCatalogCacheEntry entry = co_await std::move(reading);
  if (!entry.metadata || !cachedTrackCatalogWins(*entry.metadata)) co_return std::nullopt;
  // This copy identifies the entry that was read. Clearing is asked for against it, so a newer
  // entry stored in the meantime is not the one thrown away.
  const TrackCatalogCacheMetadata metadata = *entry.metadata;

  // Metadata without text has nothing to parse. An oversized text is let through, because the
  // parse step turns it into an error that gets reported.
  if (!entry.text && !entry.textTooLarge) {
    auto clearing = store->clearUnlessMetadataReplaced(metadata);
    const bool cleared = co_await std::move(clearing);
    catalogLog().warning("Catalog cache body missing; serving bundle",
                         {{"catalogVersion", metadata.catalogVersion}, {"staleMetadataCleared", cleared}});
    co_return std::nullopt;
  }

  // The empty fallback text is not parsed: text can be absent here only when it was too large, and
  // the parser checks that flag first.
  auto parsing = WorkerPool::shared().run(&parseCachedCatalog, std::move(entry.text).value_or(std::string()),
                                          entry.textTooLarge);
  // Settling turns a failed parse into a value. The recovery below has to await, and C++ does not
  // allow co_await inside a catch handler.
  Settled<TrackCatalogSnapshot> parsed = co_await settle(std::move(parsing));
  if (!parsed.failed()) {
    catalogLog().info("Catalog loaded from cache", {{"catalogVersion", metadata.catalogVersion}});
    co_return std::move(parsed).get();
  }

  // Clearing comes before reporting because the report states whether the entry was cleared. False
  // is logged as a cache replaced in the meantime, and the built-in list is served either way.
  auto clearing = store->clearUnlessMetadataReplaced(metadata);
  const bool cleared = co_await std::move(clearing);
  auto reporting = reportTrackCatalogNonFatal(parsed.error, "cache_expand_failed", {{"stale_cache_cleared", cleared}});
  co_await std::move(reporting);
  catalogLog().warning(cleared ? "Cached catalog unusable; cleared, serving bundle"
                               : "Stale catalog parse failed after cache replacement; serving bundle",
                       {{"catalogVersion", metadata.catalogVersion}});
  co_return std::nullopt;
}

QCoro::Task<std::vector<TestTrackPtr>> loadSharedTrackCatalog() { return TrackCatalogLoader::shared().loadTracks(); }

QCoro::Task<TrackCatalogSnapshot> loadSharedTrackCatalogSnapshot() {
  return TrackCatalogLoader::shared().loadSnapshot();
}

QCoro::Task<void> populateRuntimeTrackCatalog(TrackCatalogLoader& loader, std::shared_ptr<RuntimeTrackCatalog> catalog) {
  auto loading = loader.loadTracks();
  Settled<std::vector<TestTrackPtr>> loaded = co_await settle(std::move(loading));
  // A failed load is logged and goes no further, so the caller's task still completes and the
  // catalogue stays as it was.
  if (loaded.failed()) {
    catalogLog().warning("Track catalogue load failed; layouts are named from sessions alone.",
                         {{"errorType", db::errorTypeName(loaded.error)}});
    co_return;
  }
  // Checked after the await, since the catalogue may have been filled while the load ran, and this
  // older result must not overwrite it.
  if (!catalog->tracks().empty()) {
    catalogLog().debug("Track catalogue already loaded; startup fill skipped.");
    co_return;
  }
  std::vector<TestTrackPtr> tracks = std::move(loaded).get();
  // Counted before the move, which leaves the vector without dependable contents for the log line.
  const auto count = tracks.size();
  catalog->replaceTracks(std::move(tracks));
  catalogLog().info("Track catalogue loaded.", {{"tracks", count}});
}

QCoro::Task<void> populateRuntimeTrackCatalog() {
  return populateRuntimeTrackCatalog(TrackCatalogLoader::shared(), RuntimeTrackCatalog::shared());
}

}  // namespace quorvane
