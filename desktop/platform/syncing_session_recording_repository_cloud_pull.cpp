// The cloud pull: one server read of the account's session index, a comparison of every row with the local
// copy, then document reads of the sessions that changed (six at a time), and the removal of local copies of
// sessions deleted elsewhere. A pull downloads no telemetry: a pulled session with telemetry in storage is
// marked pending download and restored when it is opened. Failed reads back off per session (2, 8, 30,
// 120 s) and park at the fifth; nothing already pulled is undone.

#include "desktop/platform/syncing_session_recording_repository.h"

#include <algorithm>
#include <array>
#include <utility>

#include "core/features/cloud/data/cloud_failure_classification.h"
#include "core/platform/async/drain_bounded.h"
#include "core/platform/async/settled.h"
#include "core/platform/database/error_text.h"
#include "desktop/platform/syncing_session_recording_repository_shared.h"

namespace quorvane::desktop {

namespace syncing_repository {
namespace {

// Waits after the first to fourth failed read of one cloud session.
constexpr std::array<std::int64_t, 4> kPullRetryDelaysSeconds = {2, 8, 30, 120};

// allByKey is keyed by this storage key while ownedById is keyed by the cloud id. pullCloudSession
// looks up allByKey with a cloud id, so a hit there means a local row already sits under that very
// key, whoever owns it.
std::string pulledKeyOf(const SessionRecordingSummary& session) { return session.storageKey(); }

// Every trace of a pull names the pull's extent; a pull always covers the whole account.
TraceAttributes cloudPullScopeAttributes() { return {{"scope", "full"}}; }

// Whether a pulled copy's telemetry still has to come down: some stream is in cloud storage and the local copy
// (none, or one still waiting for its own telemetry) has no file of it.
bool pulledTelemetryPendingDownload(const std::vector<SessionTelemetryStreamSummary>& streams,
                                    const SessionRecordingSummary* local) {
  // A session whose streams have no storage path has nothing to fetch, so it is not marked
  // pending, even when no local copy exists.
  const bool anyStored = std::any_of(streams.begin(), streams.end(), [](const auto& s) { return s.storagePath.has_value(); });
  if (!anyStored) return false;
  // A copy still waiting for its telemetry stays pending without looking at its streams, so a
  // repeated pull cannot clear the mark early.
  if (local == nullptr || local->cloudTelemetryPendingDownload) return true;
  const auto localStreams = local->normalizedTelemetryStreams();
  // Streams are matched by streamId. With streams A and B in storage and a local file for A only,
  // B makes this true; with files for both it is false. A cloud stream without a storage path is
  // ignored.
  return std::any_of(streams.begin(), streams.end(), [&](const SessionTelemetryStreamSummary& stream) {
    return stream.storagePath && std::none_of(localStreams.begin(), localStreams.end(), [&](const auto& kept) {
             return kept.streamId == stream.streamId && kept.localPath.has_value();
           });
  });
}

}  // namespace
}  // namespace syncing_repository

using namespace syncing_repository;

// An exception_ptr can only be examined by rethrowing it, hence the throw and catch. A null
// pointer, which runCloudPull passes for a good outcome, gives false, as does any other exception
// type.
bool isCloudPullCutShort(const std::exception_ptr& outcome) {
  if (!outcome) return false;
  try {
    std::rethrow_exception(outcome);
  } catch (const CloudPullCutShort&) {
    return true;
  } catch (...) {
  }
  return false;
}

// The counters and the first failure of one pull, shared by its workers.
struct SyncingSessionRecordingRepository::CloudPullRun {
  // The account the pull began for. The steps compare it with the active user after their waits,
  // because the user may sign out or switch while a read is under way.
  std::string uid;
  // A snapshot by cloud id, taken before the server read. It can be stale by the time a document
  // arrives, so code that writes or deletes loads the row again under storeMutex_.
  SessionsById ownedById;
  std::map<std::string, SessionRecordingSummary> allByKey;
  // Sessions whose cleared video offset is still owed to the cloud (queued or waiting for recovery): the
  // cloud copy's offset is the one being cleared, so the pull keeps the local alignment.
  std::set<std::string> offsetClearOwed;
  // Counts rows really written: a document that was missing, or one that lost to a newer local
  // save, is not included.
  int imported = 0;
  // Document reads begun; fewer than planned once a quit stopped the sweep.
  std::size_t started = 0;
  // Sessions that reached the failure limit during this run. The plan's own parked count covers
  // those that were already parked when the run was planned.
  int parked = 0;
  int failedRetryable = 0;
  // Set only by failures that may still be retried. A session that parks raises parked and leaves
  // this flag alone, which is why the completeness test in runCloudPull looks at both.
  bool failed = false;
  std::exception_ptr firstFailure;
};

std::vector<SessionRecordingSummary> SyncingSessionRecordingRepository::sessionsOwnedBy(
    const std::vector<SessionRecordingSummary>& sessions, const std::string& uid) const {
  std::vector<SessionRecordingSummary> owned;
  for (const auto& session : sessions) {
    // A session without a recorded owner does not match any uid and is left out, so callers get
    // rows explicitly tied to this account.
    if (c_.syncState->sessionOwnerUserId(session.storageKey()) == uid) owned.push_back(session);
  }
  return owned;
}

// Turns queued local deletions into cloud ids, so the pull neither brings those sessions back nor
// treats their tombstones as news. The id on the local row wins; once the row is gone, the id
// stored with the deletion is used, and an entry with neither adds nothing.
std::set<std::string> SyncingSessionRecordingRepository::pendingDeletionCloudSessionIds(
    const std::vector<PendingSessionDeletion>& deletions, const std::map<std::string, SessionRecordingSummary>& byKey,
    const std::string& uid) const {
  std::set<std::string> ids;
  for (const auto& deletion : deletions) {
    if (deletion.ownerUserId != uid) continue;
    if (auto local = byKey.find(deletion.localKey); local != byKey.end()) {
      ids.insert(local->second.id);
    } else if (deletion.sessionId) {
      ids.insert(*deletion.sessionId);
    }
  }
  return ids;
}

// Decides by hash first, then by time, then by save state. It is asked once while planning and
// again in storePulledSession on the freshly loaded row, so it must depend only on current state
// and have no side effects.
bool SyncingSessionRecordingRepository::shouldPullCloudSession(const session::CloudSessionReference& reference,
                                                               const SessionRecordingSummary* local) const {
  if (local == nullptr) return true;
  const auto& active = c_.syncState->activeUserId();
  // The hash can be used only with a signed-in user, a hash in the index row and a local save
  // time. Lacking one of these, the decision falls through to the checks below.
  if (active && reference.summaryHash && local->firebaseSavedAt) {
    const auto remembered = c_.syncState->sessionCloudHashForUser(*active, local->storageKey());
    // Without a remembered hash there is no proof that the local copy matches, so the document is
    // read again.
    if (!remembered) return true;
    // Equal hashes mean unchanged content, even if the index carries a later time. Different
    // hashes do not settle it: the time comparison below still has to favour the cloud.
    if (*remembered == *reference.summaryHash) return false;
  }
  if (local->firebaseSavedAt) {
    // Strictly later is required. For a local copy saved at 1,000 microseconds, a reference
    // stamped 1,000 is left alone and one stamped 1,001 is pulled, so a pull does not repeat on
    // its own timestamp.
    return reference.updatedAt.microsecondsSinceEpoch() > local->firebaseSavedAt->microsecondsSinceEpoch();
  }
  // A pending or not-saved copy holds local work that a pull must never overwrite.
  return local->firebaseSaveState == SessionFirebaseSaveState::saved;
}

SyncingSessionRecordingRepository::CloudPullPlan SyncingSessionRecordingRepository::planCloudSessionPull(
    const std::vector<session::CloudSessionReference>& references, const std::set<std::string>& pendingDeletionIds,
    const SessionsById& ownedById) const {
  CloudPullPlan plan;
  // Read once, so that the whole plan judges back-off against the same instant.
  const std::int64_t now = nowMicros();
  for (const auto& reference : references) {
    // Skipped before anything is counted, so deleted and pending-delete rows appear in none of the
    // plan's totals.
    if (reference.deleted || pendingDeletionIds.contains(reference.id)) continue;
    if (!reference.summaryHash) ++plan.missingSummaryHash;
    const auto owned = ownedById.find(reference.id);
    const SessionRecordingSummary* local = owned == ownedById.end() ? nullptr : &owned->second;
    bool deferred = false;
    // Parking is tested before back-off, and the two exclude each other: a session at the failure
    // limit counts as parked whatever its retry time says.
    if (auto failures = telemetryPullFailures_.find(reference.id);
        failures != telemetryPullFailures_.end() && failures->second >= kParkedCloudPullFailures) {
      ++plan.parked;
      deferred = true;
    } else if (auto retryAt = telemetryPullRetryAtMicros_.find(reference.id);
               retryAt != telemetryPullRetryAtMicros_.end() && now < retryAt->second) {
      ++plan.backingOff;
      deferred = true;
    }
    // Evaluated for deferred sessions too. Only a deferred session that has something to pull
    // raises heldBack, and heldBack is what stops the pull from counting as complete; a parked but
    // unchanged session does no harm.
    const bool wanted = shouldPullCloudSession(reference, local);
    if (deferred) {
      if (wanted) ++plan.heldBack;
    } else if (wanted) {
      plan.toPull.push_back(reference);
    } else {
      ++plan.skippedUnchanged;
    }
  }
  return plan;
}

// Fills gaps in the cloud streams from the local copy of the same stream, so that importing the
// document does not erase provenance known here. Streams that exist only locally are not added.
std::vector<SessionTelemetryStreamSummary> SyncingSessionRecordingRepository::healCaptureClock(
    std::vector<SessionTelemetryStreamSummary> cloudStreams, const SessionRecordingSummary* owned,
    const std::string& sessionId) const {
  if (owned == nullptr) return cloudStreams;
  const auto localStreams = owned->normalizedTelemetryStreams();
  if (localStreams.empty()) return cloudStreams;
  bool changed = false;
  for (auto& stream : cloudStreams) {
    auto local = std::find_if(localStreams.begin(), localStreams.end(),
                              [&](const SessionTelemetryStreamSummary& s) { return s.streamId == stream.streamId; });
    if (local == localStreams.end()) continue;
    // Only an absent field is filled. A value present in the cloud copy wins, even when it differs
    // from the local one.
    if (!stream.captureClock && local->captureClock) {
      stream.captureClock = local->captureClock;
      changed = true;
    }
    if (!stream.gpsTimeCalibration && local->gpsTimeCalibration) {
      stream.gpsTimeCalibration = local->gpsTimeCalibration;
      changed = true;
    }
  }
  if (changed) {
    syncLog().info("Healed stream provenance (capture clock or GPS time calibration) dropped from the cloud copy of "
                   "session " + sessionId + " (written by an app version that predates the field).");
  }
  return cloudStreams;
}

// Every gate guards against losing local work: the row must belong to this account, have no
// pending sync, be saved, and owe no telemetry upload. applyCloudDeletedSessions asks first on the
// snapshot and again on the reloaded row.
bool SyncingSessionRecordingRepository::shouldApplyCloudDelete(const session::CloudSessionReference& reference,
                                                               const SessionRecordingSummary& local,
                                                               const std::string& uid) const {
  if (!reference.deleted) return false;
  const std::string key = local.storageKey();
  if (c_.syncState->sessionOwnerUserId(key) != uid) return false;
  const auto pending = c_.syncState->pendingSessionIdsForUser(uid);
  if (std::find(pending.begin(), pending.end(), key) != pending.end()) return false;
  if (local.firebaseSaveState != SessionFirebaseSaveState::saved) return false;
  if (needsTelemetryUpload(local)) return false;
  // A tombstone stamped at the very instant of the save applies.
  return !local.firebaseSavedAt ||
         reference.updatedAt.microsecondsSinceEpoch() >= local.firebaseSavedAt->microsecondsSinceEpoch();
}

QCoro::Task<SyncingSessionRecordingRepository::CloudDeletionCounts>
SyncingSessionRecordingRepository::applyCloudDeletedSessions(std::vector<session::CloudSessionReference> tombstones,
                                                             SessionsById ownedById, std::string uid) {
  CloudDeletionCounts counts;
  const LogFields operation{{"operation", "apply_cloud_delete"}};
  for (const auto& tombstone : tombstones) {
    const auto owned = ownedById.find(tombstone.id);
    if (owned == ownedById.end() || !shouldApplyCloudDelete(tombstone, owned->second, uid)) continue;
    const std::string key = owned->second.storageKey();
    // Checked before asking for a lease, so that a cleanup already running is logged and counted
    // as its own reason. The deferral keeps the pull from counting as complete.
    if (c_.cleanupGuard->isCleanupActive(key)) {
      ++counts.deferred;
      syncLog().info("Cloud session deletion deferred for durable video cleanup.", operation);
      continue;
    }
    // The lease is held from here through the local delete. Each later way out of this iteration
    // must release it explicitly, as the early exits below do.
    auto lease = c_.cleanupGuard->tryAcquireCleanup(key);
    if (!lease) {
      ++counts.deferred;
      syncLog().info("Cloud session deletion deferred for active video work.", operation);
      continue;
    }
    // Without a probe there is no export check at all. With one, an unresolved answer is treated
    // like a running export: the deletion waits, since removing a session in mid-export cannot be
    // undone here.
    if (exportActivityProbe_) {
      auto asking = loadActiveVideoExportSessionIds();
      const auto exporting = co_await std::move(asking);
      if (!exporting) {
        ++counts.deferred;
        LogFields fields = operation;
        fields.set("errorType", "unresolved");
        syncLog().warning("Cloud session deletion deferred because export activity is unresolved.", fields);
        lease->release();
        continue;
      }
      if (exporting->contains(tombstone.id)) {
        ++counts.deferred;
        syncLog().info("Cloud session deletion deferred for an active video export.", operation);
        lease->release();
        continue;
      }
    }
    enum class Outcome { skipped, deleted, deferred } outcome = Outcome::skipped;
    // The checks are repeated inside the mutex because ownership, pending work or the row itself
    // may have changed during the waits above. The outcome is captured by reference, which works
    // because this frame awaits the task before reading it.
    auto applying = storeMutex_.run([this, key, uid, tombstone, &outcome]() -> QCoro::Task<void> {
      if (!canUseSessionForUser(key, uid)) co_return;
      const auto pending = c_.syncState->pendingSessionIdsForUser(uid);
      if (std::find(pending.begin(), pending.end(), key) != pending.end()) co_return;
      auto current = co_await c_.local->loadSessionByStorageKey(key);
      if (!current || !shouldApplyCloudDelete(tombstone, *current, uid)) co_return;
      co_await c_.local->deleteSession(*current);
      // The store may decline a delete without throwing, so success is judged by reading the row
      // back. A row that is still there becomes a deferral and keeps its sync metadata.
      auto after = co_await c_.local->loadSessionByStorageKey(key);
      if (after) {
        outcome = Outcome::deferred;
        co_return;
      }
      // Owner and hash go only after the row is confirmed gone. Clearing them first would leave a
      // surviving row without its owner if the delete did not take effect.
      co_await c_.syncState->clearSessionSyncMetadata(key);
      co_await c_.syncState->clearSessionCloudHash(key);
      outcome = Outcome::deleted;
    });
    // Settling catches a failure of the store so that the lease is released first; get() then
    // rethrows it, which ends the loop and the pull.
    auto applied = co_await settle(std::move(applying));
    lease->release();
    std::move(applied).get();
    if (outcome == Outcome::deleted) {
      ++counts.deleted;
      notifySessionsChanged();
    } else if (outcome == Outcome::deferred) {
      ++counts.deferred;
      syncLog().info("Cloud session deletion deferred by the local store.", operation);
    }
  }
  co_return counts;
}

QCoro::Task<void> SyncingSessionRecordingRepository::pullCloudSessions(std::vector<SessionRecordingSummary> all,
                                                                      std::set<std::string> pendingDeletionIds,
                                                                      std::vector<SessionRecordingSummary> owned,
                                                                      std::string uid) {
  // Leaves quietly, with no outcome reported, when the account is no longer active or there is no
  // cloud to read.
  if (!isActiveUserFor(uid) || !c_.cloud) co_return;
  auto run = std::make_shared<CloudPullRun>();
  run->uid = uid;
  // The rows are moved out, so owned must not be used after this loop.
  for (auto& session : owned) run->ownedById[session.id] = std::move(session);
  for (const auto& session : all) run->allByKey[pulledKeyOf(session)] = session;
  auto pulling = runCloudPull(run, std::move(pendingDeletionIds));
  auto pulled = co_await settle(std::move(pulling));
  if (!pulled.failed()) co_return;
  // The pull never fails its pass by throwing: its failure is reported, the pass is marked failed for the
  // scheduler's back-off, and whatever it imported or deleted stays.
  auto reporting = reportCloudPullFailure(pulled.error,
                                          LogFields{{"local_count", static_cast<std::int64_t>(run->ownedById.size())}},
                                          "session_cloud_pull_failed", StackTrace{"SyncingSessionRecordingRepository.pullCloudSessions"},
                                          uid);
  co_await std::move(reporting);
  // A failure that belongs to a previous account is reported above but must not slow down or mark
  // the current user's sync pass.
  if (!isActiveUserFor(uid)) co_return;
  noteSyncPassFailure(pulled.error);
  scheduler().noteFailure(pulled.error);
  if (c_.onCloudPullOutcome) c_.onCloudPullOutcome(pulled.error);
}

// Order matters: index, owed offset clears, tombstones, plan, then the sweep. An exception before
// the sweep ends the pull in pullCloudSessions, whereas a failed document read is absorbed by its
// own worker and the other reads go on.
QCoro::Task<void> SyncingSessionRecordingRepository::runCloudPull(std::shared_ptr<CloudPullRun> run,
                                                                 std::set<std::string> pendingDeletionIds) {
  const std::string uid = run->uid;
  auto reading = PerformanceMonitor::trace(
      "session_sync_cloud_references_load", [this, uid] { return c_.cloud->loadSessionReferences(uid, true); },
      cloudPullScopeAttributes(), {{"local_session_count", static_cast<std::int64_t>(run->ownedById.size())}});
  const auto references = co_await std::move(reading);
  if (!isActiveUserFor(uid)) co_return;
  co_await collectOwedOffsetClears(run);
  if (!isActiveUserFor(uid)) co_return;

  std::set<std::string> liveIds;
  std::vector<session::CloudSessionReference> tombstones;
  for (const auto& reference : references) {
    // A tombstone for a session already queued for deletion here is dropped, because the local
    // deletion is handling that session itself.
    if (!reference.deleted) liveIds.insert(reference.id);
    else if (!pendingDeletionIds.contains(reference.id)) tombstones.push_back(reference);
  }
  lastCloudSessionIds_ = std::make_pair(uid, std::move(liveIds));

  auto deleting = applyCloudDeletedSessions(std::move(tombstones), run->ownedById, uid);
  const CloudDeletionCounts deletions = co_await std::move(deleting);

  // Planned after the deletions, from the same snapshot of owned rows. That is harmless for
  // removed sessions, because planning skips deleted references.
  const CloudPullPlan plan = planCloudSessionPull(references, pendingDeletionIds, run->ownedById);
  syncLog().info("Cloud session pull plan: references=" + std::to_string(references.size()) +
                 " local=" + std::to_string(run->ownedById.size()) + " pull=" + std::to_string(plan.toPull.size()) +
                 " skipped_unchanged=" + std::to_string(plan.skippedUnchanged) +
                 " parked_telemetry=" + std::to_string(plan.parked) +
                 " backing_off_telemetry=" + std::to_string(plan.backingOff) +
                 " missing_summary_hash=" + std::to_string(plan.missingSummaryHash) +
                 " pending_delete=" + std::to_string(pendingDeletionIds.size()) +
                 " deferred_cloud_delete=" + std::to_string(deletions.deferred) + ".");
  syncLog().info("Cloud metadata sweep starting.",
                 {{"pull", static_cast<std::int64_t>(plan.toPull.size())}, {"concurrency", kCloudMetadataPullConcurrency}});
  // The plan is captured by reference and lives in this coroutine's frame, so the sweep has to be
  // awaited before the function returns.
  auto sweeping = PerformanceMonitor::trace(
      "session_sync_metadata_sweep",
      [this, run, uid, &plan] {
        return drainBounded(
            plan.toPull, kCloudMetadataPullConcurrency,
            [this, run](const session::CloudSessionReference& reference) {
              // Counted when a read begins, not when it ends, so that reads that failed are not
              // mistaken for reads that were never started.
              ++run->started;
              return pullCloudSession(run, reference);
            },
            // A quit lets the reads under way finish and starts no other; the next pull plans the rest again.
            [this, uid] { return isActiveUserFor(uid) && !shuttingDown_; });
      },
      cloudPullScopeAttributes(), {{"count", static_cast<std::int64_t>(plan.toPull.size())}});
  co_await std::move(sweeping);
  // A pull a quit cut short is not complete, and says so: the reads it never began wait for the next start.
  const bool cutShort = shuttingDown_ && run->started < plan.toPull.size();
  if (cutShort) {
    syncLog().info("Cloud metadata sweep cut short by shutdown.",
                   {{"imported", run->imported},
                    {"not_started", static_cast<std::int64_t>(plan.toPull.size() - run->started)}});
  } else {
    syncLog().info("Cloud metadata sweep complete.", {{"imported", run->imported}, {"telemetry_pending", 0}});
  }

  const bool deferredDeletion = deletions.deferred > 0;
  // Weaker than the completeness test below: parked or held-back sessions do not prevent this
  // flag, since they would otherwise block it until a later launch.
  if (!run->failed && !deferredDeletion && !cutShort && isActiveUserFor(uid)) cloudPullCompleted_ = true;
  if (isActiveUserFor(uid)) {
    // The timestamp vouches that nothing wanted was left behind. One session in back-off with a
    // changed cloud copy gives heldBack 1 and clears the time, even if every planned read
    // succeeded.
    const bool complete = !run->failed && run->parked == 0 && !deferredDeletion && !cutShort && plan.heldBack == 0;
    if (complete) lastCompleteCloudPullAt_ = DateTime::fromEpochMicroseconds(nowMicros(), true);
    else lastCompleteCloudPullAt_.reset();
  }
  if (isActiveUserFor(uid) && c_.onCloudPullOutcome) {
    // Partial success counts as success here. With three planned, two retryable failures and one
    // import, the callback gets null; with no import it gets the first failure, which also takes
    // precedence over a cut-short pull.
    const bool nothingCameThrough = run->failed && run->imported == 0 && !plan.toPull.empty();
    if (nothingCameThrough) c_.onCloudPullOutcome(run->firstFailure);
    else if (cutShort) c_.onCloudPullOutcome(std::make_exception_ptr(CloudPullCutShort()));
    else c_.onCloudPullOutcome(nullptr);
  }
  if (run->imported > 0 || deletions.deleted > 0) {
    syncLog().info("Cloud session pull imported " + std::to_string(run->imported) + " and removed " +
                   std::to_string(deletions.deleted) + " session(s).");
  }
}

// Reads one document and stores it, turning failures into counters instead of letting them escape,
// so that one bad session does not stop the sweep.
QCoro::Task<void> SyncingSessionRecordingRepository::pullCloudSession(std::shared_ptr<CloudPullRun> run,
                                                                     session::CloudSessionReference reference) {
  const std::string uid = run->uid;
  if (!isActiveUserFor(uid)) co_return;
  // The captures live in this lambda object, not in the coroutine it creates, so it is a named
  // local that outlives the await below.
  auto reading = [this, run, reference, uid]() -> QCoro::Task<bool> {
    auto loading = PerformanceMonitor::trace(
        "session_sync_cloud_session_load", [this, id = reference.id, uid] { return c_.cloud->loadSession(id, uid, false); },
        cloudPullScopeAttributes());
    auto cloudCopy = co_await std::move(loading);
    // A document that is missing or does not decode counts nowhere; the next pull plans it again.
    if (!cloudCopy || !isActiveUserFor(uid)) co_return false;

    const auto owned = run->ownedById.find(reference.id);
    const SessionRecordingSummary* ownedLocal = owned == run->ownedById.end() ? nullptr : &owned->second;
    std::string key;
    // Looks for a row stored under the cloud id itself. It is adopted only if it has no owner and
    // is saved; unsaved or owned rows go through resolveLocalKey, so another account's copy is not
    // overwritten.
    const auto existing = run->allByKey.find(reference.id);
    if (existing != run->allByKey.end() && !c_.syncState->sessionOwnerUserId(reference.id) &&
        existing->second.firebaseSaveState == SessionFirebaseSaveState::saved) {
      // A saved copy nobody owns is adopted where it stands.
      key = reference.id;
    } else {
      key = c_.syncState->resolveLocalKey(uid, reference.id);
    }
    auto streams = cloudCopy->normalizedTelemetryStreams();
    if (key != reference.id) {
      syncLog().info("Minted a fresh local_key for cloud session " + reference.id +
                     ": its id already exists locally under another account, importing this copy for active user " +
                     describeUser(uid) + " alongside it.");
      // A copy imported under a different key starts without files of its own, so it must not
      // carry paths that could refer to the row already stored under the id.
      for (auto& stream : streams) stream.localPath.reset();
    }
    streams = healCaptureClock(std::move(streams), ownedLocal, reference.id);

    SessionRecordingSummary pulled = *cloudCopy;
    // localKey stays empty when the key equals the cloud id, and is set only for a copy stored
    // under a separate key.
    pulled.localKey = key == pulled.id ? std::optional<std::string>() : std::optional<std::string>(key);
    pulled.firebaseSaveState = SessionFirebaseSaveState::saved;
    pulled.telemetryStreams = std::move(streams);
    auto storing = storePulledSession(run, reference, std::move(pulled), key);
    co_return co_await std::move(storing);
  };
  auto outcome = co_await settleAction(reading);
  if (!outcome.failed()) {
    // False means nothing was written, for example because the document was missing or a newer
    // local save won. That is neither an import nor a failure.
    if (*outcome.value) {
      ++run->imported;
      notifySessionsChanged();
    }
    co_return;
  }
  // Keeps the earliest error, whether or not that session goes on to park, for the report at the
  // end of the run.
  if (!run->firstFailure) run->firstFailure = outcome.error;
  auto recording = recordPullFailure(outcome.error, "session_metadata_pull_failed", reference.id, uid);
  if (co_await std::move(recording)) {
    ++run->parked;
  } else {
    run->failed = true;
    ++run->failedRetryable;
  }
}

// Must finish before documents are stored, because storePulledSession consults the resulting set
// to decide whose alignment to keep.
QCoro::Task<void> SyncingSessionRecordingRepository::collectOwedOffsetClears(std::shared_ptr<CloudPullRun> run) {
  const durable::DurableOperationKinds kinds{std::string(kVideoOffsetReconcileKind)};
  auto queued = c_.outbox->outstanding(kinds);
  auto operations = co_await std::move(queued);
  auto waiting = c_.outbox->deadLetters(kinds);
  for (auto& letter : co_await std::move(waiting)) {
    // Of the dead letters, only those awaiting resolution with recovery not yet exhausted still
    // owe the cloud their change; for the rest, the cloud's offset may be taken.
    if (letter.requiresResolution && !letter.recoveryExhaustedAt) operations.push_back(std::move(letter));
  }
  for (const auto& operation : operations) {
    if (!operation.payload.is_object()) continue;
    const auto owner = operation.payload.find("userId");
    // Skips an operation that names another user. One without a readable userId is kept, which
    // errs towards preserving the local alignment.
    if (owner != operation.payload.end() && owner->is_string() && owner->get<std::string>() != run->uid) continue;
    const auto session = operation.payload.find("sessionId");
    if (session != operation.payload.end() && session->is_string()) run->offsetClearOwed.insert(session->get<std::string>());
  }
}

// Merges the document with local state and writes it under storeMutex_, so no local save made
// through the same mutex can fall between the check and the write. Returns true only if the row
// and its metadata were all written.
QCoro::Task<bool> SyncingSessionRecordingRepository::storePulledSession(std::shared_ptr<CloudPullRun> run,
                                                                       session::CloudSessionReference reference,
                                                                       SessionRecordingSummary pulled, std::string key) {
  const std::string uid = run->uid;
  bool stored = false;
  auto writing = storeMutex_.run([this, run, reference, key, uid, &pulled, &stored]() -> QCoro::Task<void> {
    if (!isActiveUserFor(uid)) co_return;
    auto current = co_await c_.local->loadSessionByStorageKey(key);
    // Asks the planning question again on the current row. If the user saved while the document
    // was loading, the copy is no longer open to being overwritten and the document is dropped.
    if (current && !shouldPullCloudSession(reference, &*current)) {
      syncLog().debug("Cloud pull left a document alone: a local save overtook it while the document was being read.",
                      {{"sessionId", reference.id}});
      co_return;
    }
    // An alignment still owed to the cloud, and the notes (they travel in their own documents), stay local.
    const auto owned = run->ownedById.find(reference.id);
    // The freshly loaded row comes first; the snapshot serves only when nothing is stored under
    // the key.
    const SessionRecordingSummary* local =
        current ? &*current : (owned != run->ownedById.end() ? &owned->second : nullptr);
    // An alignment waiting to be published takes priority over an owed clear. In the second case
    // the three alignment fields are copied together, empty values included, because an empty
    // local offset is precisely what the cloud has yet to learn.
    if (local != nullptr && local->videoAlignmentPendingPublish) {
      pulled = keepOwedVideoAlignment(std::move(pulled), local);
    } else if (local != nullptr && run->offsetClearOwed.contains(reference.id)) {
      pulled.videoAlignmentId = local->videoAlignmentId;
      pulled.videoTelemetryOffsetMs = local->videoTelemetryOffsetMs;
      pulled.videoAlignmentFootageId = local->videoAlignmentFootageId;
    }
    if (current) {
      pulled.notes = current->notes;
      pulled.notesPendingPublish = current->notesPendingPublish;
    }
    // Decided on the copy as it stands now: telemetry restored while the document was read stays here.
    pulled.cloudTelemetryPendingDownload = pulledTelemetryPendingDownload(pulled.normalizedTelemetryStreams(), local);
    // Without a save time, shouldPullCloudSession skips both the hash and the time test and
    // answers by save state, so a saved copy still missing telemetry remains open to being pulled.
    if (pulled.cloudTelemetryPendingDownload) pulled.firebaseSavedAt.reset();
    else pulled.firebaseSavedAt = reference.updatedAt;
    // The row first, then its owner and hash: a process ended between the two leaves a copy that the next
    // pull reads again (no owner or no hash means "pull"), never one it skips.
    co_await c_.local->saveSessionAuthoringTelemetryPresence(pulled);
    co_await c_.syncState->rememberSessionOwner(key, uid, reference.id);
    if (reference.summaryHash) {
      co_await c_.syncState->rememberSessionCloudHash(key, reference.id, *reference.summaryHash, uid);
    } else {
      // A hash remembered from earlier content no longer describes the row just written. Left in
      // place, it could match a later reference and make a needed pull be skipped.
      co_await c_.syncState->clearSessionCloudHash(key);
    }
    stored = true;
  });
  co_await std::move(writing);
  co_return stored;
}

// ---- failure book ----

QCoro::Task<bool> SyncingSessionRecordingRepository::recordPullFailure(std::exception_ptr error, std::string reason,
                                                                       std::string sessionId, std::string uid) {
  const StackTrace trace{"SyncingSessionRecordingRepository.recordPullFailure"};
  // The user changed during the read, so the failure is reported but not counted: the new account
  // must inherit neither attempts nor retry times. The answer is false, since nothing was parked.
  if (!isActiveUserFor(uid)) {
    const auto known = telemetryPullFailures_.find(sessionId);
    const std::int64_t attempt = known == telemetryPullFailures_.end() ? 0 : known->second;
    auto reporting = reportCloudPullFailure(
        error, LogFields{{"session_id", sessionId}, {"attempt", attempt}, {"parked", false}, {"stale_user", true}},
        reason, trace, uid);
    co_await std::move(reporting);
    co_return false;
  }
  // A missing entry starts at zero, so the first failure is attempt 1.
  const int attempt = ++telemetryPullFailures_[sessionId];
  const bool parked = attempt >= kParkedCloudPullFailures;
  if (parked) {
    // A parked session has no retry time, so the timer does not wake for it; planning recognises
    // it by its failure count.
    telemetryPullRetryAtMicros_.erase(sessionId);
  } else {
    // Attempt 2 uses index 1, which is 8 seconds or 8,000,000 microseconds from now. The parking
    // limit must stay at most one above the number of delays, or the index would run past the
    // array.
    telemetryPullRetryAtMicros_[sessionId] = nowMicros() + kPullRetryDelaysSeconds[attempt - 1] * 1'000'000;
  }
  // Called after the map has changed, because the timer is computed from the retry times it finds
  // there.
  armTelemetryRetryTimer();
  auto reporting = reportCloudPullFailure(
      error, LogFields{{"session_id", sessionId}, {"attempt", attempt}, {"parked", parked}}, reason, trace, uid);
  co_await std::move(reporting);
  if (parked) {
    syncLog().warning("Parked cloud pull for session after " + std::to_string(attempt) +
                      " failed attempt(s); will retry on next launch.", {{"session_id", sessionId}});
  }
  co_return parked;
}

QCoro::Task<void> SyncingSessionRecordingRepository::reportCloudPullFailure(std::exception_ptr error, LogFields fields,
                                                                           std::string reason, StackTrace stackTrace,
                                                                           std::string uid) {
  // Compares the pull's account with whoever is signed in now, so that a failure caused by
  // switching users can be told apart from a real one in the report.
  const bool userChanged = cloud::cloudUserChanged(uid, [this] { return signedInUid(); });
  fields.set("user_changed", userChanged);
  const auto presence = cloud::describeLocalSessionPresence([this] { return signedInUid().has_value(); });
  // The presence is either a yes or no, or a text when it could not be put that way; the text is
  // logged as it is.
  if (const bool* present = std::get_if<bool>(&presence)) fields.set("has_user", *present);
  else fields.set("has_user", std::get<std::string>(presence));
  syncLog().warning("Cloud session pull failed.", {{"reason", reason},
                                                   {"type", db::errorTypeName(error)},
                                                   {"code", cloud::cloudFailureCode(error).value_or("none")}});
  auto recording = cloud::recordCloudSyncFailure(error, std::move(stackTrace), std::move(fields), std::move(reason),
                                                 "sessions_sync", userChanged || shuttingDown_);
  co_await std::move(recording);
}

// Keeps a single timer, set for the earliest future retry. Calling it again is harmless, as the
// previous timer is cancelled first; once closed or shutting down, no new one is started.
void SyncingSessionRecordingRepository::armTelemetryRetryTimer() {
  if (telemetryRetryTimer_) telemetryRetryTimer_->cancel();
  telemetryRetryTimer_.reset();
  if (closed_ || shuttingDown_) return;
  const std::int64_t now = nowMicros();
  std::optional<std::int64_t> earliest;
  for (const auto& [id, at] : telemetryPullRetryAtMicros_) {
    if (at > now && (!earliest || at < *earliest)) earliest = at;
  }
  if (!earliest) return;
  // Rounds up to whole milliseconds so the timer is not set for before the retry is due: 1,500
  // microseconds left gives (1,500 + 999) / 1,000 = 2 ms, where plain division would give 1.
  const auto delay = std::chrono::milliseconds((*earliest - now + 999) / 1000);
  std::weak_ptr<bool> alive = alive_;
  telemetryRetryTimer_ = Clock::current().startTimer(delay, [this, alive] {
    // The callback may outlive the repository. The weak token is tested before any member is
    // touched, since the captured this would otherwise dangle.
    if (alive.expired()) return;
    telemetryRetryTimer_.reset();
    const std::int64_t firedAt = nowMicros();
    // Removes the retry times that have passed, which lets planning take those sessions up again.
    // The failure counts stay, so another failure moves on to the next, longer wait.
    std::erase_if(telemetryPullRetryAtMicros_, [firedAt](const auto& entry) { return entry.second <= firedAt; });
    if (signedInUid()) scheduleSync(true);
    // Sessions with later retry times still need a wake-up, so the timer is set again for the next
    // one; with none left, this does nothing more.
    armTelemetryRetryTimer();
  });
}

}  // namespace quorvane::desktop
