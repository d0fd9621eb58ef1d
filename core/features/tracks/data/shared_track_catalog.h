#pragma once

// The catalogue the running process uses, loaded once: the copy the refresh cached when it is newer
// than the built-in catalogue, else the built-in one. A catalogue downloaded while the application
// runs is used from the next launch on.

#include <QCoro/QCoroTask>
#include <memory>
#include <optional>
#include <vector>

#include "core/features/tracks/data/asset_track_catalog.h"
#include "core/features/tracks/data/runtime_track_catalog.h"
#include "core/features/tracks/data/track_catalog_cache_store.h"
#include "core/platform/async/single_flight.h"

namespace quorvane {

struct TrackCatalogSnapshot {
  std::vector<TestTrackPtr> tracks;
};

// Loads the effective catalogue once. Concurrent first calls share one load; the first success is
// kept for the life of the object; a failure (the built-in catalogue unreadable) is not, so the
// next call tries again. A cached copy that cannot be used never fails the load: it is cleared
// (unless a newer write replaced it meanwhile) and the built-in catalogue is served. Main loop only;
// the cached text is parsed on a worker.
class TrackCatalogLoader {
 public:
  explicit TrackCatalogLoader(AssetTrackCatalog asset = AssetTrackCatalog());

  // The process's loader, over the built-in catalogue.
  static TrackCatalogLoader& shared();

  // Assigned once by start-up before anything loads; without a store only the built-in catalogue
  // is used.
  void setCacheStore(std::shared_ptr<TrackCatalogCacheStore> store) { state_->store = std::move(store); }

  QCoro::Task<TrackCatalogSnapshot> loadSnapshot();
  QCoro::Task<std::vector<TestTrackPtr>> loadTracks();

 private:
  struct State {
    AssetTrackCatalog asset;
    std::shared_ptr<TrackCatalogCacheStore> store;
    std::optional<TrackCatalogSnapshot> loaded;
    SingleFlight<TrackCatalogSnapshot> flight;
  };

  static QCoro::Task<TrackCatalogSnapshot> loadEffective(std::shared_ptr<State> state);
  static QCoro::Task<std::optional<TrackCatalogSnapshot>> loadCached(std::shared_ptr<TrackCatalogCacheStore> store);

  std::shared_ptr<State> state_;
};

// The process loader's catalogue.
QCoro::Task<std::vector<TestTrackPtr>> loadSharedTrackCatalog();
QCoro::Task<TrackCatalogSnapshot> loadSharedTrackCatalogSnapshot();

// Fills the registry from the loader once; never fails. When something else filled the registry
// meanwhile it is left alone; when the load fails it stays empty and layouts are named from what
// the sessions store.
QCoro::Task<void> populateRuntimeTrackCatalog(TrackCatalogLoader& loader, std::shared_ptr<RuntimeTrackCatalog> catalog);
// The same for the process's loader and registry.
QCoro::Task<void> populateRuntimeTrackCatalog();

}  // namespace quorvane
