/*
 * Turns a due check into a conditional download, has the text validated on a worker pool, and
 * writes it to the cache store only if it is newer than the cached entry. Control runs from
 * refreshIfDue through refreshResultIfDue, the single flight, attempt and refresh to
 * applyDownload, and a TrackCatalogRefreshResult travels back the same way. Two times hold it
 * back: the stored check time, which outlives the object, and lastAttemptMs_, which lives in
 * memory only. A network error or a failed cache write leaves the check unrecorded, so the next
 * try waits for the short gap and not for a day.
 */
#include "core/features/tracks/data/track_catalog_refresher.h"

#include "core/features/tracks/data/track_catalog_json.h"
#include "core/features/tracks/data/track_catalog_text.h"
#include "core/platform/async/settled.h"
#include "core/platform/async/worker_pool.h"
#include "core/platform/json/json_text.h"
#include "core/platform/json/json_value.h"
#include "core/platform/logging/app_log.h"
#include "core/platform/observability/app_observability.h"
#include "core/platform/observability/performance_monitor.h"

namespace quorvane {

namespace {

const AppLogger& refreshLog() { return AppLog::of("track_catalog"); }

// An absent version is logged as null, so the field stays present in the entry.
LogValue optionalVersion(const std::optional<std::int64_t>& version) {
  return version ? LogValue(*version) : LogValue(nullptr);
}

}  // namespace

// Each check relies on the ones before it, and the first failure ends the run. Fields read up to
// then stay set: a text that fails with "tracks_missing" still carries both versions, so a caller
// must test unsupportedSchema and failureCategory before it uses catalogVersion.
TrackCatalogDownloadValidation validateTrackCatalogDownload(std::string_view text) {
  TrackCatalogDownloadValidation result;
  // Returns a copy of the shared result, so a flag set before the call, such as quietFailure,
  // travels with the category.
  const auto fail = [&result](std::string category) {
    result.failureCategory = std::move(category);
    return result;
  };
  // Text nested too deeply gives no root either, and so also ends as "not_json".
  const std::optional<Json> root = parseJsonText(text, kTrackCatalogMaxDepth);
  if (!root) {
    result.quietFailure = true;
    return fail("not_json");
  }
  if (!root->is_object()) return fail("root_not_object");
  const std::optional<std::int64_t> schema = jsonInteger(jsonMemberOrNull(*root, "schemaVersion"));
  if (!schema) return fail("schema_version_missing");
  result.schemaVersion = schema;
  // A newer schema is not a failure, so no category is set. The test must stay ahead of the
  // version and tracks checks, or a format this build does not know could be reported as broken.
  if (*schema > kTrackCatalogSchemaVersion) {
    result.unsupportedSchema = true;
    return result;
  }
  const std::optional<std::int64_t> version = jsonInteger(jsonMemberOrNull(*root, "catalogVersion"));
  if (!version || *version <= 0) return fail("catalog_version_missing");
  result.catalogVersion = version;
  const auto tracks = root->find("tracks");
  if (tracks == root->end() || !tracks->is_array() || tracks->empty()) return fail("tracks_missing");
  // The catalogue is built only to prove that it can be, then dropped. Catching everything turns a
  // throw from the reader into a category.
  try {
    (void)trackCatalogFromJson(*root);
  } catch (...) {
    return fail("expand_failed");
  }
  return result;
}

TrackCatalogRefresher::TrackCatalogRefresher(std::shared_ptr<TrackCatalogCacheStore> store,
                                             std::shared_ptr<IoRemoteTrackCatalogClient> client,
                                             PreferencesStore::Ptr preferences, std::shared_ptr<Clock> clock,
                                             std::string lastCheckedAtKey)
    : store_(std::move(store)),
      client_(std::move(client)),
      preferences_(std::move(preferences)),
      clock_(std::move(clock)),
      lastCheckedAtKey_(std::move(lastCheckedAtKey)) {}

std::int64_t TrackCatalogRefresher::nowMs() const { return clock_ ? clock_->nowMs() : Clock::current().nowMs(); }

// A missing value counts as never checked. A check 23 hours ago gives 82,800,000 ms, below the
// interval of 86,400,000, so none is due; at exactly 24 hours one is.
bool TrackCatalogRefresher::checkIsDue() const {
  const std::optional<std::int64_t> last = preferences_->getInt(lastCheckedAtKey_);
  if (!last) return true;
  const std::int64_t elapsed = nowMs() - *last;
  // A clock set back makes the check due rather than postponing it indefinitely.
  return !(elapsed >= 0 && elapsed < kCheckInterval.count());
}

// The same window test as checkIsDue, but on a time kept in memory: a new refresher has none, so
// its first attempt is allowed at once.
bool TrackCatalogRefresher::attemptIsAllowed() const {
  if (!lastAttemptMs_) return true;
  const std::int64_t elapsed = nowMs() - *lastAttemptMs_;
  return !(elapsed >= 0 && elapsed < kMinimumAttemptGap.count());
}

void TrackCatalogRefresher::recordCheck() {
  // A failed store is only logged. The check may then come due again early, but the attempt gap
  // still spaces the tries.
  if (!preferences_->setInt(lastCheckedAtKey_, nowMs())) {
    refreshLog().warning("Catalog check time could not be stored");
  }
}

QCoro::Task<std::optional<std::int64_t>> TrackCatalogRefresher::refreshIfDue() {
  auto refreshing = refreshResultIfDue();
  const TrackCatalogRefreshResult result = co_await std::move(refreshing);
  // Up to date, failed and unsupported schema all become none here; a caller that must tell them
  // apart needs refreshResultIfDue.
  if (result.status == TrackCatalogRefreshStatus::updated) co_return result.catalogVersion;
  co_return std::nullopt;
}

QCoro::Task<TrackCatalogRefreshResult> TrackCatalogRefresher::refreshResultIfDue() {
  if (!checkIsDue()) co_return TrackCatalogRefreshResult{TrackCatalogRefreshStatus::notDue, std::nullopt};
  // The gap applies only when no refresh is running. The running one has just stamped
  // lastAttemptMs_, so testing it here would turn a second caller away with notDue instead of
  // letting it go through the flight.
  if (!flight_.isRunning()) {
    if (!attemptIsAllowed()) co_return TrackCatalogRefreshResult{TrackCatalogRefreshStatus::notDue, std::nullopt};
    // Stamped before the work starts, so failed attempts count too: after a network error at
    // minute 0, a call at minute 10 gives notDue and one at minute 15 tries again.
    lastAttemptMs_ = nowMs();
  }
  // The work uses this after it has been suspended, so the refresher must stay alive until the
  // flight ends.
  auto running = flight_.run([this] { return attempt(); });
  TrackCatalogRefreshResult result = co_await std::move(running);
  co_return result;
}

// Exceptions stop here: settle turns a throw from refresh, such as a failed cache write, into an
// outcome, which is reported as non-fatal and answered with failed.
QCoro::Task<TrackCatalogRefreshResult> TrackCatalogRefresher::attempt() {
  auto tracing = PerformanceMonitor::trace("track_catalog_refresh", [this] { return refresh(); });
  Settled<TrackCatalogRefreshResult> outcome = co_await settle(std::move(tracing));
  if (!outcome.failed()) co_return std::move(outcome).get();
  auto reporting = AppObservability::recordNonFatal(outcome.error, StackTrace{}, "refresh_unexpected_failure",
                                                    "track_catalog");
  co_await std::move(reporting);
  co_return TrackCatalogRefreshResult{TrackCatalogRefreshStatus::failed, std::nullopt};
}

QCoro::Task<TrackCatalogRefreshResult> TrackCatalogRefresher::refresh() {
  auto readingStatus = store_->readStatus();
  TrackCatalogCacheStatus status = co_await std::move(readingStatus);
  std::optional<TrackCatalogCacheMetadata> metadata = status.metadata;
  // Metadata without its catalogue file must not supply an entity tag: the server could answer
  // "not modified", and the missing body would not be restored.
  if (status.metadata && !status.catalogFileExists) {
    const TrackCatalogCacheMetadata orphaned = *status.metadata;
    // Clearing depends on the metadata just read, so an entry written in the meantime is kept. If
    // nothing was cleared, the status is read again, and its metadata counts only if the file is
    // there now.
    auto clearing = store_->clearIfMetadataMatches(orphaned);
    const bool cleared = co_await std::move(clearing);
    metadata.reset();
    if (!cleared) {
      auto rereading = store_->readStatus();
      TrackCatalogCacheStatus again = co_await std::move(rereading);
      if (again.catalogFileExists) metadata = again.metadata;
    }
    refreshLog().warning("Catalog metadata had no cache body; requesting a full repair",
                         {{"catalogVersion", orphaned.catalogVersion}, {"orphanedMetadataCleared", cleared}});
  }

  // Without a usable tag the request is unconditional and asks for the full body.
  std::optional<std::string> tag = metadata ? usableEntityTag(metadata->etag) : std::nullopt;
  auto fetching = client_->fetch(std::move(tag));
  RemoteTrackCatalogResult download = co_await std::move(fetching);
  const std::optional<std::int64_t> cachedVersion =
      metadata ? std::optional<std::int64_t>(metadata->catalogVersion) : std::nullopt;

  switch (download.status) {
    case RemoteTrackCatalogStatus::notModified:
      recordCheck();
      refreshLog().info("Catalog check: not modified", {{"cachedCatalogVersion", optionalVersion(cachedVersion)}});
      co_return TrackCatalogRefreshResult{TrackCatalogRefreshStatus::upToDate, std::nullopt};
    case RemoteTrackCatalogStatus::httpError:
      recordCheck();
      refreshLog().warning("Catalog check failed",
                           {{"category", "http_" + std::to_string(download.statusCode.value_or(0))}});
      co_return TrackCatalogRefreshResult{TrackCatalogRefreshStatus::failed, std::nullopt};
    // The one status that records no check: a device that is offline now can try again after the
    // attempt gap instead of a day later.
    case RemoteTrackCatalogStatus::networkError:
      refreshLog().debug("Catalog check skipped", {{"category", "network"}});
      co_return TrackCatalogRefreshResult{TrackCatalogRefreshStatus::failed, std::nullopt};
    case RemoteTrackCatalogStatus::tooLarge:
      recordCheck();
      refreshLog().warning("Catalog check failed", {{"category", "too_large"}});
      co_return TrackCatalogRefreshResult{TrackCatalogRefreshStatus::failed, std::nullopt};
    case RemoteTrackCatalogStatus::notPublished:
      // Checked for the day: the catalogue the application carries is the newest there is.
      recordCheck();
      refreshLog().info("No track catalogue is published on this cloud; the built-in catalogue stays in use.");
      co_return TrackCatalogRefreshResult{TrackCatalogRefreshStatus::upToDate, std::nullopt};
    case RemoteTrackCatalogStatus::success:
      break;
  }
  auto applying = applyDownload(std::move(metadata), std::move(download));
  TrackCatalogRefreshResult applied = co_await std::move(applying);
  co_return applied;
}

QCoro::Task<TrackCatalogRefreshResult> TrackCatalogRefresher::applyDownload(
    std::optional<TrackCatalogCacheMetadata> cached, RemoteTrackCatalogResult download) {
  // The body is passed without a move because it is needed again below for the size and the write.
  auto validating = WorkerPool::shared().run(
      [](std::string text) { return validateTrackCatalogDownload(text); }, download.body);
  const TrackCatalogDownloadValidation validation = co_await std::move(validating);

  // Must come before catalogVersion is read: on this path neither a version nor a failure category
  // is set.
  if (validation.unsupportedSchema) {
    recordCheck();
    refreshLog().info("Catalog update skipped: unsupported schema",
                      {{"schemaVersion", validation.schemaVersion.value_or(0)}, {"supported", kTrackCatalogSchemaVersion}});
    co_return TrackCatalogRefreshResult{TrackCatalogRefreshStatus::appUpdateRequired, std::nullopt};
  }
  if (validation.failureCategory) {
    // A broken text still counts as a check, so it is not downloaded again until the interval has
    // passed.
    recordCheck();
    if (validation.quietFailure) {
      refreshLog().warning("Catalog check failed", {{"category", *validation.failureCategory}});
    } else {
      // Made only to give the report an error to carry; it is not thrown.
      const auto error = std::make_exception_ptr(TrackCatalogFormatError("Downloaded track catalog failed validation"));
      refreshLog().reportable(error, StackTrace{}, "catalog_download_invalid", std::nullopt,
                              {{"category", *validation.failureCategory}});
    }
    co_return TrackCatalogRefreshResult{TrackCatalogRefreshStatus::failed, std::nullopt};
  }

  const std::int64_t downloaded = *validation.catalogVersion;
  // An equal version is not newer: with 12 cached, a download of 12 or 11 is dropped and 13 goes
  // on to the write.
  if (cached && cached->catalogVersion >= downloaded) {
    recordCheck();
    refreshLog().info("Catalog update skipped: not newer than cache",
                      {{"downloadedCatalogVersion", downloaded}, {"cachedCatalogVersion", cached->catalogVersion}});
    co_return TrackCatalogRefreshResult{TrackCatalogRefreshStatus::upToDate, std::nullopt};
  }

  // The version taken to be in use before this write: the cached one if this build reads its
  // schema, but no lower than the built-in one. With built-in 5, a cached 8 gives 8 and a cached 3
  // gives 5; a cached schema that is too new gives 0, then 5.
  std::int64_t effective = cached && cached->schemaVersion <= kTrackCatalogSchemaVersion ? cached->catalogVersion : 0;
  if (effective < kBuiltInTrackCatalogVersion + 1) effective = kBuiltInTrackCatalogVersion;

  TrackCatalogCacheMetadata metadata;
  metadata.catalogVersion = downloaded;
  metadata.schemaVersion = *validation.schemaVersion;
  metadata.etag = usableEntityTag(download.etag);
  metadata.fetchedAt = DateTime::fromEpochMilliseconds(nowMs(), false);
  const auto bytes = QString::fromUtf8(download.body.data(), static_cast<qsizetype>(download.body.size())).size();
  auto writing = store_->write(std::move(download.body), metadata);
  co_await std::move(writing);  // a failed write escapes: the check stays unrecorded
  recordCheck();
  refreshLog().info("Catalog updated", {{"fromCatalogVersion", optionalVersion(cached ? std::optional<std::int64_t>(
                                                                                          cached->catalogVersion)
                                                                                    : std::nullopt)},
                                        {"toCatalogVersion", downloaded},
                                        {"effectiveCatalogVersion", effective},
                                        {"bytes", static_cast<std::int64_t>(bytes)}});
  // The text is cached even if it does not beat the catalogue in use. With built-in 20, nothing
  // cached and a download of 18, the file is written but the result is upToDate, so no update is
  // announced.
  if (effective >= downloaded) co_return TrackCatalogRefreshResult{TrackCatalogRefreshStatus::upToDate, std::nullopt};
  refreshLog().info("Catalog update ready for same-launch activation",
                    {{"fromCatalogVersion", effective}, {"toCatalogVersion", downloaded}});
  co_return TrackCatalogRefreshResult{TrackCatalogRefreshStatus::updated, downloaded};
}

}  // namespace quorvane
