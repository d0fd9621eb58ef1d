// On-demand restore: opening a session whose telemetry lives only in the cloud downloads its streams into the
// session's folder, one restore per session at a time; a local change meanwhile wins.

#include "desktop/platform/syncing_session_recording_repository.h"

#include <utility>

#include "core/features/cloud/data/cloud_failure_classification.h"
#include "core/features/cloud/domain/cloud_error.h"
#include "core/platform/async/settled.h"
#include "core/platform/database/error_text.h"
#include "core/platform/database/state_error.h"
#include "desktop/platform/syncing_session_recording_repository_shared.h"

namespace quorvane::desktop {

using namespace syncing_repository;

// The stored row is asked before the caller's copy, which may be older than a restore that has
// finished since. The passed session decides only when no row exists under its storage key.
QCoro::Task<bool> SyncingSessionRecordingRepository::needsTelemetryRestore(SessionRecordingSummary session) {
  auto stored = co_await c_.local->loadSessionByStorageKey(session.storageKey());
  const SessionRecordingSummary& current = stored ? *stored : session;
  co_return current.hasUndownloadedCloudTelemetry();
}

// Hands back the stored row when nothing is left to download, and otherwise the result of
// restoreTelemetry. A failed restore reaches the caller as an exception, while a refused one
// returns the row as it stands.
QCoro::Task<SessionRecordingSummary> SyncingSessionRecordingRepository::ensureTelemetryDownloaded(
    SessionRecordingSummary session) {
  auto stored = co_await c_.local->loadSessionByStorageKey(session.storageKey());
  SessionRecordingSummary current = stored ? *stored : session;
  if (!current.hasUndownloadedCloudTelemetry()) co_return current;
  // Nothing is downloaded signed out or for another account's session.
  const auto uid = c_.syncState->activeUserId();
  const std::string key = current.storageKey();
  // Refusal is silent: the row comes back with its telemetry still undownloaded, so a caller
  // cannot take a normal return as proof that the files are there.
  if (!uid || !isActiveUserFor(uid) || c_.syncState->sessionOwnerUserId(key) != uid) co_return current;
  // Keyed by storage key, so that opening the same session twice does not start two downloads into
  // one folder. The row is captured by value because the task may outlast this call's locals.
  auto restoring = telemetryDownloads_.run(key, [this, current] { return restoreTelemetry(current); });
  co_return co_await std::move(restoring);
}

// Wraps restoreTelemetryStreams with the bookkeeping around it: a failure is logged, reported,
// passed to the pull callback and then rethrown, while a success clears the session's retry state.
// Without a cloud store or payload store it throws at once, before any user check.
QCoro::Task<SessionRecordingSummary> SyncingSessionRecordingRepository::restoreTelemetry(SessionRecordingSummary session) {
  if (!c_.cloud || !c_.payloads) {
    throw db::StateError("This session's telemetry is only in the cloud, and no cloud store is available.");
  }
  const auto uid = c_.syncState->activeUserId();
  if (!uid) co_return session;
  const std::string key = session.storageKey();
  syncLog().info("On-demand telemetry download requested for opened session.", {{"session_id", session.id}});
  // The error is captured as a value instead of caught, because the reporting below has to be
  // awaited and C++ forbids co_await inside a catch handler.
  auto restoring = settle(restoreTelemetryStreams(session, *uid));
  auto outcome = co_await std::move(restoring);
  if (outcome.failed()) {
    syncLog().warning("Session telemetry on-demand pull failed.",
                      {{"session_id", session.id},
                       {"on_demand", true},
                       {"type", db::errorTypeName(outcome.error)},
                       {"code", cloud::cloudFailureCode(outcome.error).value_or("none")}});
    auto reporting = reportCloudPullFailure(outcome.error, LogFields{{"session_id", session.id}, {"on_demand", true}},
                                            "session_telemetry_on_demand_pull_failed",
                                            StackTrace{"SyncingSessionRecordingRepository.restoreTelemetry"}, *uid);
    co_await std::move(reporting);
    if (c_.onCloudPullOutcome) c_.onCloudPullOutcome(outcome.error);
    std::rethrow_exception(outcome.error);
  }
  // Both maps are keyed by the session id, not by the storage key used for revisions and
  // ownership. They are cleared before the timer is armed again, so that it is set without this
  // session's entries.
  telemetryPullFailures_.erase(session.id);
  telemetryPullRetryAtMicros_.erase(session.id);
  armTelemetryRetryTimer();
  co_return std::move(outcome).get();
}

// Downloads stream by stream, then writes the session row once at the end. Whenever the account
// stops matching or a local change came in, the session passed in is returned unchanged and no row
// is written.
QCoro::Task<SessionRecordingSummary> SyncingSessionRecordingRepository::restoreTelemetryStreams(
    SessionRecordingSummary session, std::string uid) {
  const std::string key = session.storageKey();
  // Read before the first download and compared again under storeMutex_ before the row is saved;
  // reading it later would hide a local change made during the transfers.
  const std::int64_t revision = c_.syncState->revision(key);
  const auto streams = session.normalizedTelemetryStreams();
  if (streams.empty() || !canUseSessionForUser(key, uid)) co_return session;
  // Takes one entry for each stream, in order, whether downloaded or not, because it replaces the
  // row's whole stream list; a skipped stream left out here would vanish from the session.
  std::vector<SessionTelemetryStreamSummary> kept;
  for (const auto& stream : streams) {
    if (!stream.storagePath) {
      kept.push_back(stream);
      continue;
    }
    // Another account signed in meanwhile: nothing restored for the old one is used.
    if (!canUseSessionForUser(key, uid)) co_return session;
    // The download goes to a temporary file and reaches its final place only through commit, so a
    // transfer that breaks off halfway leaves no partial file posing as telemetry.
    auto staging = c_.payloads->stageTelemetryPayload(key, stream);
    std::unique_ptr<session::StagedTelemetryPayload> staged = co_await std::move(staging);
    auto downloading = PerformanceMonitor::trace(
        "session_sync_telemetry_download",
        [this, file = staged->temporaryFile(), stream, uid] {
          return c_.cloud->downloadTelemetryStreamToFile(file, stream, uid);
        },
        telemetryStreamAttributes(stream), telemetryStreamMetrics(stream, std::nullopt));
    auto downloaded = co_await settle(std::move(downloading));
    std::optional<SessionTelemetryStreamSummary> restored;
    std::exception_ptr failure = downloaded.error;
    // The account is checked again after the transfer, since a sign-out during it must keep the
    // downloaded file from being committed. A failed commit is treated below just like a failed
    // download.
    if (!downloaded.failed() && canUseSessionForUser(key, uid)) {
      auto committing = staged->commit(std::move(downloaded).get());
      auto committed = co_await settle(std::move(committing));
      if (committed.failed()) failure = committed.error;
      else restored = std::move(committed).get();
    }
    // Reached after a commit, a failure or an account change alike, and placed before the return
    // and the rethrow below so that neither skips the cleanup.
    auto discarding = staged->discard();
    co_await std::move(discarding);
    if (!canUseSessionForUser(key, uid)) co_return session;
    if (failure) {
      // Any other failure ends the whole restore, including for streams already committed: their
      // files stay, but the row is not updated.
      if (cloud::cloudFailureCode(failure) != "object_storage/" + std::string(cloud::cloud_code::objectNotFound)) {
        std::rethrow_exception(failure);
      }
      // A missing object does not fail the restore: the stream keeps its storage path and stays without a file.
      syncLog().warning("session_telemetry_storage_object_missing. " + db::errorTypeName(failure),
                        {{"session_id", session.id}});
      kept.push_back(stream);
      continue;
    }
    kept.push_back(restored ? *restored : stream);
  }
  // The index row's time becomes the cloud-saved time, so that later pulls compare against it.
  std::optional<DateTime> cloudUpdatedAt;
  // A failed lookup is reported but does not fail the restore, since the streams are already in
  // place and only the cloud time is missing.
  auto referencing = c_.cloud->loadSessionReference(session.id, uid);
  auto referenced = co_await settle(std::move(referencing));
  if (referenced.failed()) {
    auto reporting = reportCloudPullFailure(referenced.error, LogFields{{"session_id", session.id}, {"on_demand", true}},
                                            "session_on_demand_updated_at_lookup_failed",
                                            StackTrace{"SyncingSessionRecordingRepository.restoreTelemetryStreams"}, uid);
    co_await std::move(reporting);
  } else if (auto reference = std::move(referenced).get()) {
    cloudUpdatedAt = reference->updatedAt;
  }
  SessionRecordingSummary updated = session;
  updated.telemetryStreams = std::move(kept);
  updated.firebaseSaveState = SessionFirebaseSaveState::saved;
  // The saved time is the cloud's if the lookup gave one, else the one the row already had, else
  // the time the session stopped.
  if (cloudUpdatedAt) updated.firebaseSavedAt = cloudUpdatedAt;
  else if (!updated.firebaseSavedAt) updated.firebaseSavedAt = session.stoppedAt;
  updated.cloudTelemetryPendingDownload = false;
  bool stored = false;
  // The check and the save share one hold of storeMutex_, so a save that takes the same mutex
  // cannot slip between them. The flag is captured by reference, which holds because the task is
  // awaited before this frame ends.
  auto storing = storeMutex_.run([this, key, uid, revision, updated, &stored]() -> QCoro::Task<void> {
    // A local change of the session meanwhile wins; the files written stay for a later restore.
    if (c_.syncState->revision(key) != revision || !canUseSessionForUser(key, uid)) co_return;
    co_await c_.local->saveSessionAuthoringTelemetryPresence(updated);
    stored = true;
  });
  co_await std::move(storing);
  if (!stored) co_return session;
  notifySessionsChanged();
  co_return updated;
}

}  // namespace quorvane::desktop
