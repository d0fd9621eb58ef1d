#pragma once

// Keeps the cached catalogue up to date with the one the backend publishes: a check is due once a
// day, automatic attempts are at least 15 minutes apart, the download is conditional on the cached
// entity tag and validated whole off the main loop before anything is written. A newer catalogue
// is used from the next launch on.

#include <QCoro/QCoroTask>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/features/tracks/data/remote_track_catalog_client.h"
#include "core/features/tracks/data/track_catalog_cache_store.h"
#include "core/platform/async/single_flight.h"
#include "core/platform/preferences/preferences_store.h"
#include "core/platform/time/clock.h"

namespace quorvane {

enum class TrackCatalogRefreshStatus { notDue, upToDate, updated, appUpdateRequired, failed };

struct TrackCatalogRefreshResult {
  TrackCatalogRefreshStatus status = TrackCatalogRefreshStatus::failed;
  std::optional<std::int64_t> catalogVersion;  // updated only
};

// What validating a downloaded text found; valid when `failureCategory` is absent.
struct TrackCatalogDownloadValidation {
  std::optional<std::int64_t> catalogVersion;
  std::optional<std::int64_t> schemaVersion;
  std::optional<std::string> failureCategory;
  bool unsupportedSchema = false;
  // Only "not_json" (an error page served with 200): a warning, never an error report.
  bool quietFailure = false;
};

// Checks a downloaded catalogue text whole: JSON nested at most as deep as any catalogue, a format
// this build reads, a positive version and tracks that all read. Never fails.
TrackCatalogDownloadValidation validateTrackCatalogDownload(std::string_view text);

class TrackCatalogRefresher {
 public:
  static constexpr std::string_view kLastCheckedAtKey = "trackCatalog.lastCheckedAtMs";
  static constexpr std::chrono::milliseconds kCheckInterval = std::chrono::hours(24);
  static constexpr std::chrono::milliseconds kMinimumAttemptGap = std::chrono::minutes(15);

  // The time of the last check is kept in the preference `lastCheckedAtKey`: one of the cloud's own, as each
  // cloud publishes its own catalogue.
  TrackCatalogRefresher(std::shared_ptr<TrackCatalogCacheStore> store,
                        std::shared_ptr<IoRemoteTrackCatalogClient> client, PreferencesStore::Ptr preferences,
                        std::shared_ptr<Clock> clock = nullptr,
                        std::string lastCheckedAtKey = std::string(kLastCheckedAtKey));

  // The version of a newer catalogue this call wrote to the cache, else none. Never fails.
  QCoro::Task<std::optional<std::int64_t>> refreshIfDue();
  // The same with the whole result.
  QCoro::Task<TrackCatalogRefreshResult> refreshResultIfDue();

 private:
  bool checkIsDue() const;
  bool attemptIsAllowed() const;
  QCoro::Task<TrackCatalogRefreshResult> attempt();
  QCoro::Task<TrackCatalogRefreshResult> refresh();
  QCoro::Task<TrackCatalogRefreshResult> applyDownload(std::optional<TrackCatalogCacheMetadata> cached,
                                                       RemoteTrackCatalogResult download);
  void recordCheck();
  std::int64_t nowMs() const;

  std::shared_ptr<TrackCatalogCacheStore> store_;
  std::shared_ptr<IoRemoteTrackCatalogClient> client_;
  PreferencesStore::Ptr preferences_;
  std::shared_ptr<Clock> clock_;
  std::string lastCheckedAtKey_;
  std::optional<std::int64_t> lastAttemptMs_;
  SingleFlight<TrackCatalogRefreshResult> flight_;
};

}  // namespace quorvane
