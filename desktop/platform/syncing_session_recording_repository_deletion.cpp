// Deletion: a session the cloud may hold is deleted by a durable "session.delete" operation (cloud copy, then
// the local one) that the outbox's processor runs now, at every pass and when it falls due; a session only
// here is deleted at once. Both wait for the session's video cleanup and exports.

#include "desktop/platform/syncing_session_recording_repository.h"

#include <QMetaObject>
#include <algorithm>
#include <utility>

#include "core/features/session/data/session_recording_codec.h"
#include "core/features/session_media/domain/session_video_storage_key.h"
#include "core/features/cloud/domain/cloud_error.h"
#include "core/features/cloud/data/cloud_failure_classification.h"
#include "core/platform/async/settled.h"
#include "core/platform/async/time_limit.h"
#include "core/platform/database/error_text.h"
#include "core/platform/database/state_error.h"
#include "core/platform/durable_operations/durable_operation.h"
#include "core/platform/durable_operations/durable_operation_id.h"
#include "core/platform/json/json_value.h"
#include "desktop/platform/syncing_session_recording_repository_shared.h"

namespace quorvane::desktop {

namespace syncing_repository {
namespace {

// Used where cleanup reservations are rebuilt. The processor built below registers no handler for
// this kind, so these operations are read here but not run here.
constexpr const char* kSessionVideoDeleteKind = "session.video.delete";

}  // namespace
}  // namespace syncing_repository

using namespace syncing_repository;

// The identity is a JSON array rather than joined text, so the boundaries between parts survive
// any character in them: owner "a" with key "b,c" and owner "a,b" with key "c" give different
// strings. The text serves as the outbox's deduplication key, so changing its shape would stop
// lookups from matching operations already queued.
std::string encodeSessionDeleteIdentity(const std::string& ownerUserId, const std::string& localKey) {
  return Json::array({kSessionDeleteKind, ownerUserId, localKey}).dump();
}

// Accepts exactly what encodeSessionDeleteIdentity writes: three strings, the first being the
// deletion kind. Anything else is a permanent failure, because reading the same key again would
// give the same result.
SessionDeleteIdentity decodeSessionDeleteIdentity(const std::string& deduplicationKey) {
  const auto invalid = [] { return durable::DurableOperationPermanentFailure("session_delete_identity_invalid", true); };
  // With exceptions turned off, malformed text gives a discarded value, so it ends in the same
  // failure code as a wrong shape.
  const Json parsed = Json::parse(deduplicationKey, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_array() || parsed.size() != 3) throw invalid();
  for (const auto& element : parsed) {
    if (!element.is_string()) throw invalid();
  }
  if (parsed[0].get<std::string>() != kSessionDeleteKind) throw invalid();
  SessionDeleteIdentity identity{parsed[1].get<std::string>(), parsed[2].get<std::string>()};
  // An empty owner or key would name no particular session, so it is refused even though the array
  // is well formed.
  if (identity.ownerUserId.empty() || identity.localKey.empty()) throw invalid();
  return identity;
}

// ---- deletion ----

QCoro::Task<std::vector<PendingSessionDeletion>> SyncingSessionRecordingRepository::pendingSessionDeletions() {
  std::vector<PendingSessionDeletion> pending;
  durable::DurableOperationKinds kinds{std::string(kSessionDeleteKind)};
  auto reading = c_.outbox->outstanding(std::move(kinds));
  const auto operations = co_await std::move(reading);
  // The deduplication key decides which session is hidden; the payload supplies just the session
  // id and a consistency check.
  for (const auto& operation : operations) {
    SessionDeleteIdentity identity;
    try {
      identity = decodeSessionDeleteIdentity(operation.deduplicationKey);
    } catch (const durable::DurableOperationPermanentFailure&) {
      syncLog().error("Durable session deletion identity is unreadable.",
                      {{"operationId", operation.id}, {"payloadVersion", operation.payloadVersion}});
      // One unreadable identity fails the whole listing. Skipping it would let a session that is
      // waiting for deletion show up again in the list.
      throw;
    }
    const Json& payload = operation.payload;
    // Yields nothing for a missing or non-string field, and nothing never equals the identity's
    // text, so the comparison below treats such a field as a mismatch.
    const auto textAt = [&](const char* name) -> std::optional<std::string> {
      if (!payload.is_object() || !payload.contains(name) || !payload[name].is_string()) return std::nullopt;
      return payload[name].get<std::string>();
    };
    std::optional<std::string> sessionId;
    if (payload.is_object() && payload.contains("session") && payload["session"].is_object() &&
        payload["session"].contains("id") && payload["session"]["id"].is_string()) {
      sessionId = payload["session"]["id"].get<std::string>();
    }
    // A bad payload is logged but the entry is still added, with an empty sessionId when the id
    // cannot be read. The session stays hidden because its key came from the identity.
    if (textAt("ownerUserId") != identity.ownerUserId || textAt("localKey") != identity.localKey || !sessionId) {
      syncLog().error(
          "Durable session deletion payload projection is malformed; the authoritative deduplication identity "
          "remains locked.",
          {{"operationId", operation.id}, {"payloadVersion", operation.payloadVersion}});
    }
    pending.push_back({identity.ownerUserId, identity.localKey, sessionId});
  }
  co_return pending;
}

// Hides sessions on two grounds: a queued deletion in the outbox, and a key in
// deletionLockedKeys_, which also covers local deletions that never reach the outbox. The locked
// keys are read after the outbox answers, so a lock taken during that wait counts too.
QCoro::Task<std::vector<SessionRecordingSummary>> SyncingSessionRecordingRepository::withoutPendingSessionDeletions(
    std::vector<SessionRecordingSummary> sessions) {
  const auto pending = co_await pendingSessionDeletions();
  std::set<std::string> hidden;
  for (const auto& deletion : pending) hidden.insert(deletion.localKey);
  std::erase_if(sessions, [&](const SessionRecordingSummary& s) {
    return hidden.contains(s.storageKey()) || deletionLockedKeys_.contains(s.storageKey());
  });
  co_return sessions;
}

// The in-memory lock is checked first and needs no outbox query. A session with no recorded owner
// gives false, since a deletion identity cannot be formed without one and planDeletion queues for
// a known owner.
QCoro::Task<bool> SyncingSessionRecordingRepository::hasOutstandingSessionDeletion(std::string key) {
  if (deletionLockedKeys_.contains(key)) co_return true;
  const auto owner = c_.syncState->sessionOwnerUserId(key);
  if (!owner) co_return false;
  auto asking = c_.outbox->containsOutstanding(std::string(kSessionDeleteKind), encodeSessionDeleteIdentity(*owner, key));
  co_return co_await std::move(asking);
}

// Without an attached probe there are no exports to wait for, so the answer is no. With one, the
// session is busy if it is listed or if the list could not be obtained.
QCoro::Task<bool> SyncingSessionRecordingRepository::hasActiveVideoExportForSession(std::string sessionId) {
  if (!exportActivityProbe_) co_return false;
  const auto active = co_await loadActiveVideoExportSessionIds();
  // Unknown export activity counts as active: deleting footage under a running export would break it.
  if (!active) co_return true;
  co_return active->contains(sessionId);
}

// An empty optional means "unknown" and differs from an empty set, which means no export is
// running. Timeouts, loader errors and a loader that itself answers with nothing all end as
// unknown; none of them is thrown to the caller.
QCoro::Task<std::optional<std::set<std::string>>>
SyncingSessionRecordingRepository::loadActiveVideoExportSessionIds() {
  // A local copy keeps the callable alive across the wait, as attachVideoExportActivity can
  // replace the member while this coroutine is suspended.
  auto loader = exportActivityProbe_;
  auto loading = co_await settle(withinTimeLimit(loader(), kExportActivityLookupLimit, Clock::currentShared()));
  if (loading.failed()) {
    // The stored error is thrown again just to tell a timeout from other failures in the log; both
    // lead to the same result.
    try {
      std::rethrow_exception(loading.error);
    } catch (const TimeLimitExceeded&) {
      syncLog().warning("Durable cleanup deferred because export activity lookup timed out.",
                        {{"timeoutMilliseconds", static_cast<std::int64_t>(kExportActivityLookupLimit.count())}});
    } catch (...) {
      syncLog().warning("Durable cleanup deferred because export activity lookup failed.",
                        {{"errorType", db::errorTypeName(loading.error)}});
    }
    co_return std::nullopt;
  }
  auto ids = std::move(loading).get();
  if (!ids) syncLog().warning("Durable cleanup deferred because export activity is unresolved.");
  co_return ids;
}

// Replaces loader and subscription together. The old subscription is cut before the new one is
// made, so a repeated call does not leave two sources of wakes. After closing, the loader is still
// stored but nothing is subscribed.
void SyncingSessionRecordingRepository::attachVideoExportActivity(ExportActivitySubscription subscribe,
                                                                  ExportActivityLoader loader) {
  exportActivityProbe_ = std::move(loader);
  disconnect(exportActivitySubscription_);
  exportActivitySubscription_ = {};
  if (subscribe && !closed_) {
    exportActivitySubscription_ = subscribe([this] { scheduleVideoExportActivityWake(); });
  }
}

// Merges bursts of export changes into one wake, because each notice cancels the pending timer and
// starts the delay again. With a delay D, notices at 0 and D/2 lead to a single wake at 1.5 D.
void SyncingSessionRecordingRepository::scheduleVideoExportActivityWake() {
  if (closed_ || shuttingDown_) return;
  if (exportActivityWakeTimer_) exportActivityWakeTimer_->cancel();
  // The timer callback and the coroutine it starts can outlive this object. The weak pointer lets
  // both find that out before they touch a member.
  std::weak_ptr<bool> alive = alive_;
  exportActivityWakeTimer_ = Clock::current().startTimer(kExportActivityWakeDelay, [this, alive] {
    if (alive.expired()) return;
    exportActivityWakeTimer_.reset();
    // An export change does not start durable work by itself; it wakes work that startDurableWork
    // was already asked for.
    if (!durableWorkRequested_ || closed_) return;
    // The lambda captures nothing and takes its values as parameters, because a coroutine copies
    // parameters into its own frame. Captures would live in the temporary lambda object, which is
    // gone once this statement ends, while the coroutine may still be suspended. Nobody awaits the
    // task, so it settles and logs its own failure.
    [](SyncingSessionRecordingRepository* self, std::weak_ptr<bool> alive) -> QCoro::Task<void> {
      auto waking = co_await settle(self->wakeSessionVideoDeletionAfterMutation());
      if (alive.expired() || !waking.failed()) co_return;
      syncLog().warning("Durable cleanup wake after export activity failed.",
                        {{"errorType", db::errorTypeName(waking.error)}});
    }(this, alive);
  });
}

// Durable work is started first, so reservations of earlier operations are back in memory before
// this deletion is planned. Planning and the first attempt then run under the sync lock.
QCoro::Task<void> SyncingSessionRecordingRepository::deleteSession(SessionRecordingSummary session) {
  co_await startDurableWork();
  auto deleting = syncMutex_.run([this, session] { return deleteSessionLocked(session); });
  co_await std::move(deleting);
}

// The store lock covers planning alone. It must be given up before the attempt, because the
// operation's handler takes it again in runSessionDeletion for the local delete.
QCoro::Task<void> SyncingSessionRecordingRepository::deleteSessionLocked(SessionRecordingSummary session) {
  auto planning = storeMutex_.run([this, session] { return planDeletion(session); });
  const auto operationId = co_await std::move(planning);
  // No id means planDeletion has already removed a session that was only local, so there is
  // nothing queued to attempt.
  if (!operationId) co_return;
  // The sync lock stays held through the first attempt, so it never overlaps a pass or a drain.
  auto attempting = co_await settle(attemptQueuedDeletion(*operationId));
  // All three steps are settled before any result is read, so a failed attempt still leaves the
  // coordinator refreshed and the reservations matching the outbox. The errors are then raised in
  // order, which makes the attempt's own failure the one the caller sees first.
  auto refreshing = co_await settle(operationCoordinator().refresh());
  auto reconciling = co_await settle(reconcileDurableCleanupReservations());
  std::move(attempting).get();
  std::move(refreshing).get();
  std::move(reconciling).get();
}

// Runs the queued operation once, now. Every result the processor returns ends normally here, even
// deferral or a dead letter, because the durable operation has recorded the request; a thrown
// error goes on to settleFailedDeletionAttempt.
QCoro::Task<void> SyncingSessionRecordingRepository::attemptQueuedDeletion(std::string operationId) {
  using Result = durable::DurableOperationImmediateResult;
  auto running = co_await settle(operationProcessor().processNow(operationId));
  if (running.failed()) {
    auto settling = settleFailedDeletionAttempt(operationId, running.error);
    co_await std::move(settling);
    co_return;
  }
  switch (std::move(running).get()) {
    case Result::completed:
      break;
    case Result::deferred:
      syncLog().info("Session deletion accepted and deferred for an eligible context.", {{"operationId", operationId}});
      break;
    case Result::backingOff:
      syncLog().debug("Session deletion remains queued until its retry deadline.", {{"operationId", operationId}});
      break;
    case Result::deadLettered:
      syncLog().warning("Session deletion is terminal and requires recovery.", {{"operationId", operationId}});
      wakeRecovery();
      break;
    case Result::superseded:
      syncLog().debug("Session deletion attempt was superseded by newer durable state.",
                      {{"operationId", operationId}});
      break;
    case Result::alreadyRunning:
      syncLog().debug("Session deletion is already being processed.", {{"operationId", operationId}});
      break;
    case Result::notFound:
      syncLog().debug("Session deletion operation already completed.", {{"operationId", operationId}});
      break;
  }
}

// The processor has recorded the failure. One the backend refused for good has dead-lettered the deletion: it is
// reconciled with the cloud at once, so a session the cloud still holds whole comes back and the caller hears
// of the failure, and one the cloud no longer holds is finished. Any other failure leaves the deletion queued
// and the request succeeds.
QCoro::Task<void> SyncingSessionRecordingRepository::settleFailedDeletionAttempt(std::string operationId,
                                                                                 std::exception_ptr failure) {
  wakeRecovery();
  // The operation is read again because the exception alone does not tell whether this failure
  // ended the retries or left the deletion queued.
  auto reading = c_.outbox->get(operationId);
  const auto operation = co_await std::move(reading);
  // Without the account's cloud store there is nothing to reconcile with; recovery waits for one.
  if (operation && operation->deadLetteredAt && c_.cloud) {
    auto reconciling = safelyReconcileSessionDeleteDeadLetter(*operation);
    const DeadLetterResolution resolution = co_await std::move(reconciling);
    // The original failure is raised, not a new one, so the caller learns why the backend refused.
    // A resolution other than these two falls through to the warning, and the request counts as
    // accepted.
    if (resolution == DeadLetterResolution::cancelled) std::rethrow_exception(failure);
    if (resolution == DeadLetterResolution::completed) co_return;
  }
  syncLog().warning("Session deletion attempt failed; durable intent remains outstanding.",
                    {{"operationId", operationId}, {"errorType", db::errorTypeName(failure)}});
}

// Chooses between the durable and the immediate path and returns the queued operation's id, or
// nothing once a local session is gone. It runs under the store lock taken by deleteSessionLocked.
QCoro::Task<std::optional<std::string>> SyncingSessionRecordingRepository::planDeletion(
    SessionRecordingSummary session) {
  auto rows = co_await c_.local->loadSessions();
  // The stored row is preferred, since the caller's summary may be out of date about uploads. If
  // no row has the same storage key, the caller's copy is used.
  SessionRecordingSummary summary = session;
  for (auto& row : rows) {
    if (row.storageKey() == session.storageKey()) {
      summary = std::move(row);
      break;
    }
  }
  const std::string key = summary.storageKey();
  const auto owner = c_.syncState->sessionOwnerUserId(key);
  const auto streams = summary.normalizedTelemetryStreams();
  // Any one sign of a cloud copy is enough. A session not marked as saved and without an owner,
  // but with one stream that has a storagePath, still takes the cloud path, so an upload that got
  // only part of the way is not left behind.
  const bool requiresCloudDelete =
      summary.firebaseSaveState == SessionFirebaseSaveState::saved || owner.has_value() ||
      std::any_of(streams.begin(), streams.end(), [](const auto& stream) { return stream.storagePath.has_value(); });

  if (requiresCloudDelete) {
    const auto uid = signedInUid();
    if (!uid) throw db::StateError("Sign in to delete this cloud-saved session.");
    co_await adoptActiveUser(*uid);
    if (owner != uid) throw db::StateError("This session belongs to another signed-in account.");
    // Adopting the user suspends, and the account or the recorded owner can change meanwhile. Both
    // are read again so that the deletion is not queued under an account that is no longer signed
    // in.
    if (c_.syncState->activeUserId() != uid || signedInUid() != uid || c_.syncState->sessionOwnerUserId(key) != uid) {
      throw db::StateError("This session belongs to another signed-in account.");
    }
    const std::int64_t now = nowMicros();
    // The payload holds the whole encoded session, so the handler can delete without finding the
    // local row. Owner and key repeat the identity, and decodeSessionDeletePayload rejects the
    // operation if they disagree.
    Json payload = Json::object();
    payload["ownerUserId"] = *uid;
    payload["localKey"] = key;
    payload["session"] = session::SessionRecordingCodec::encodeSession(summary);
    // The 1 is the payload version that decodeSessionDeletePayload checks, and "remote_pending" is
    // the first of the two phases in runSessionDeletion. The time is divided by 1000 here, and
    // createdAt is multiplied by 1000 for the guard: 5678 becomes 5, then 5000.
    auto enqueueing = c_.outbox->enqueue(std::string(kSessionDeleteKind), encodeSessionDeleteIdentity(*uid, key),
                                         durable::newDurableOperationId(now), std::string("remote_pending"),
                                         std::move(payload), 1, now / 1000);
    auto operation = co_await std::move(enqueueing);
    // Id and time come from the operation the outbox returned. The handler and the reconciliation
    // compute the time from the same field, so all three places give the guard the same value for
    // one operation.
    c_.cleanupGuard->reserveCleanup(key, operation.id, operation.createdAt * 1000);
    auto invalidating =
        c_.videoOperations->run([gate = c_.videoOperations, key] { gate->invalidateMutationTokens(key); });
    co_await std::move(invalidating);
    syncLog().info("Session deletion queued durably.", {{"operationId", operation.id}, {"phase", operation.phase}});
    notifySessionsChanged();
    co_return operation.id;
  }

  // The local path has no durable operation behind it. If the lease or an export stands in the
  // way, nothing is deleted or queued, and the caller gets SessionVideoDeletionPending and has to
  // ask again.
  auto lease = c_.cleanupGuard->tryAcquireCleanup(key);
  if (!lease) {
    syncLog().info("Local session deletion deferred by video cleanup contention.",
                   {{"operation", "session.delete.local"}, {"reason", "video_cleanup_busy"}, {"sessionId", summary.id}});
    throw session_video::SessionVideoDeletionPending();
  }
  // The export check runs with the lease already held, so no other cleanup of this key can take it
  // between the check and the delete.
  if (co_await hasActiveVideoExportForSession(summary.id)) {
    lease->release();
    syncLog().info("Local session deletion deferred by video export activity.",
                   {{"operation", "session.delete.local"},
                    {"reason", "video_export_active_or_unresolved"},
                    {"sessionId", summary.id}});
    throw session_video::SessionVideoDeletionPending();
  }
  // The result is settled so that the lease is released before a failure travels on. Passing false
  // unlocks the key after a failure, as no queued operation would retry it and the session must
  // become visible again.
  auto deletingTask = deleteLocalSessionUnlocked(summary, false);
  auto deleting = co_await settle(std::move(deletingTask));
  lease->release();
  std::move(deleting).get();
  co_return std::nullopt;
}

// Expects the store lock to be held, as both callers do. The flag decides what a failure leaves
// behind: a durable deletion keeps the key locked until its retry, a local one gives it back.
QCoro::Task<void> SyncingSessionRecordingRepository::deleteLocalSessionUnlocked(SessionRecordingSummary summary,
                                                                                bool retainDeletionLockOnFailure) {
  const std::string key = summary.storageKey();
  // Locked before the delete starts, so lists hide the session while its data is being removed.
  deletionLockedKeys_.insert(key);
  auto removing = c_.local->deleteSessionAtUserRequest(summary);
  auto deleting = co_await settle(std::move(removing));
  if (deleting.failed()) {
    if (!retainDeletionLockOnFailure) deletionLockedKeys_.erase(key);
    std::move(deleting).get();
  }
  // Sync records are cleared after the data is gone. Clearing them earlier would lose the recorded
  // owner if the delete failed, and planDeletion and hasOutstandingSessionDeletion both depend on
  // it.
  co_await c_.syncState->removePending(key);
  co_await c_.syncState->clearSessionSyncMetadata(key);
  cloudSaveAttempts_.erase(key);
  notifySessionsChanged();
}

// ---- durable work ----

SyncingSessionRecordingRepository::DecodedSessionDeletion SyncingSessionRecordingRepository::decodeSessionDeletePayload(
    const durable::DurableOperation& operation) {
  const auto fail = [](const char* code) { return durable::DurableOperationPermanentFailure(code, true); };
  const SessionDeleteIdentity identity = decodeSessionDeleteIdentity(operation.deduplicationKey);
  // Any version but the one written by planDeletion is refused before a payload field is read.
  if (operation.payloadVersion != 1) throw fail("session_delete_payload_version_unsupported");
  const Json& payload = operation.payload;
  // A field that is absent passes; one that is present must be the expected string. With identity
  // key "k1", a payload without localKey is accepted, while "k2" or a number is a mismatch.
  const auto differs = [&](const char* name, const std::string& expected) {
    return payload.contains(name) && !(payload[name].is_string() && payload[name].get<std::string>() == expected);
  };
  if (differs("ownerUserId", identity.ownerUserId) || differs("localKey", identity.localKey)) {
    throw fail("session_delete_payload_identity_mismatch");
  }
  if (!payload.contains("session") || !payload["session"].is_object()) throw fail("session_delete_payload_invalid");
  auto session = session::SessionRecordingCodec::decodeSession(payload["session"]);
  if (!session) throw fail("session_delete_payload_stale");
  // The identity's key replaces whatever the encoded session carried, so the deletion works on the
  // same key that was used to hide the session.
  session->localKey = identity.localKey;
  return {identity.ownerUserId, std::move(*session)};
}

// Built on first use and kept, so every attempt goes through one processor. The callback passed to
// it releases a deletion's cleanup reservation once its operation has been removed.
durable::DurableOperationProcessor& SyncingSessionRecordingRepository::operationProcessor() {
  if (!operationProcessor_) {
    std::map<std::string, durable::DurableOperationProcessor::Handler> handlers;
    handlers.emplace(kSessionDeleteKind, [this](std::shared_ptr<durable::DurableOperationContext> context) {
      return handleSessionDeleteOperation(std::move(context));
    });
    handlers.emplace(kVideoOffsetReconcileKind, [this](std::shared_ptr<durable::DurableOperationContext> context) {
      return runVideoOffsetReconcile(context->operation);
    });
    operationProcessor_ = durable::DurableOperationProcessor::create(
        [this](durable::DurableOperation operation) { return afterSuccessfulSessionDeleteRemoval(std::move(operation)); },
        std::move(handlers), c_.outbox);
  }
  return *operationProcessor_;
}

// Its drain callback takes the sync lock through drainDueSessionDeletionOperations, which keeps
// background passes from overlapping a user's deletion.
durable::DurableOperationCoordinator& SyncingSessionRecordingRepository::operationCoordinator() {
  if (!operationCoordinator_) {
    operationCoordinator_ = durable::DurableOperationCoordinator::create(
        c_.outbox, [this](bool includeDeferred) { return drainDueSessionDeletionOperations(includeDeferred); },
        durable::DurableOperationKinds{std::string(kSessionDeleteKind), std::string(kVideoOffsetReconcileKind)});
  }
  return *operationCoordinator_;
}

// The request is noted before the start is tried, so a later export change may wake the work even
// if this start fails.
QCoro::Task<void> SyncingSessionRecordingRepository::startDurableWork() {
  durableWorkRequested_ = true;
  if (durableWorkStarted_) co_return;
  auto starting = durableWorkStart_.run([this] { return runDurableWorkStart(); });
  co_await std::move(starting);
}

QCoro::Task<void> SyncingSessionRecordingRepository::runDurableWorkStart() {
  // Reservations live in memory: after a restart they come back from the outstanding operations before any
  // drain can run one of them.
  co_await reconcileDurableCleanupReservations();
  co_await operationCoordinator().refresh();
  // Set after both steps succeed. If either throws, the flag stays false and the next
  // startDurableWork tries again.
  durableWorkStarted_ = true;
  wakeRecovery();
}

QCoro::Task<void> SyncingSessionRecordingRepository::wakeSessionVideoDeletionAfterMutation() {
  co_await startDurableWork();
  // Checked after the wait, because the repository can be closed while durable work is starting.
  if (closed_) co_return;
  co_await operationCoordinator().wake(true);
}

// Runs one queued deletion. A wrong account or a busy video defers it instead of failing it, so
// the operation stays queued with its phase unchanged.
QCoro::Task<durable::DurableOperationDisposition> SyncingSessionRecordingRepository::handleSessionDeleteOperation(
    std::shared_ptr<durable::DurableOperationContext> context) {
  const durable::DurableOperation operation = context->operation;
  DecodedSessionDeletion deletion = decodeSessionDeletePayload(operation);
  if (signedInUid() != deletion.ownerUserId) throw durable::DurableOperationDeferred("owner_not_active");
  const std::string key = deletion.session.storageKey();
  // Reserved again under the same operation id before the lease is requested, because the lease
  // below is asked for by that reservation.
  c_.cleanupGuard->reserveCleanup(key, operation.id, operation.createdAt * 1000);
  auto lease = c_.cleanupGuard->tryAcquireReservedCleanup(key, operation.id);
  if (!lease) throw durable::DurableOperationDeferred("video_activity_in_flight");
  // Settled so that the lease is released on failure and deferral as well as on success.
  auto running = co_await settle(runSessionDeletion(context, std::move(deletion)));
  lease->release();
  std::move(running).get();
  co_return durable::DurableOperationDisposition::completed;
}

// Works through two phases. "remote_pending" removes the cloud copy and moves on to
// "local_pending"; an operation resumed in "local_pending" skips the cloud delete. Both then
// delete the note and the local data, and an unknown phase is refused before anything is removed.
QCoro::Task<void> SyncingSessionRecordingRepository::runSessionDeletion(
    std::shared_ptr<durable::DurableOperationContext> context, DecodedSessionDeletion deletion) {
  if (co_await hasActiveVideoExportForSession(deletion.session.id)) {
    throw durable::DurableOperationDeferred("video_export_in_flight");
  }
  const std::string phase = context->operation.phase;
  if (phase == "remote_pending") {
    // Without the account's cloud store the cloud copy cannot be removed; the session stays hidden and the
    // deletion waits rather than leaving a cloud copy that a later pull would bring back.
    if (!c_.cloud) throw durable::DurableOperationDeferred("cloud_store_unavailable");
    auto removing = co_await settle(c_.cloud->deleteSession(deletion.ownerUserId, deletion.session));
    if (removing.failed()) {
      try {
        std::rethrow_exception(removing.error);
      } catch (const cloud::CloudException& failure) {
        // Just these refusals become permanent, since repeating the same request would be refused
        // again. A "permission-denied" from "document_store" gives the code
        // "session_delete_document_store_permission-denied". Other errors pass on unchanged.
        const bool documents = failure.client() == "document_store" &&
                               (failure.code() == "permission-denied" || failure.code() == "invalid-argument");
        const bool objects = failure.client() == "object_storage" &&
                             (failure.code() == "unauthorized" || failure.code() == "invalid-argument");
        if (documents || objects) {
          throw durable::DurableOperationPermanentFailure(
              "session_delete_" + failure.client() + "_" + failure.code(), true);
        }
        throw;
      }
    }
    // The new phase is recorded before local data is touched. If a later step fails, the retry
    // starts from here and does not repeat the cloud delete.
    co_await context->checkpoint("local_pending");
    syncLog().info("Session deletion remote phase completed.", {{"operationId", context->operation.id}});
  } else if (phase != "local_pending") {
    throw durable::DurableOperationPermanentFailure("session_delete_phase_unsupported", true);
  }
  co_await deleteNoteOfDeletedSession(deletion.session.id, deletion.ownerUserId);
  SessionRecordingSummary summary = deletion.session;
  // The store lock is taken for the local delete alone, not during the cloud calls. Passing true
  // keeps the session hidden between retries.
  auto deleting = storeMutex_.run([this, summary] { return deleteLocalSessionUnlocked(summary, true); });
  co_await std::move(deleting);
}

// Decides whether a note that could not be deleted holds up the session's deletion. Temporary
// failures do and are thrown again, so the operation is retried; a permanent refusal is logged and
// the local delete goes ahead.
QCoro::Task<void> SyncingSessionRecordingRepository::deleteNoteOfDeletedSession(std::string sessionId,
                                                                                std::string userId) {
  if (!c_.cloud) co_return;
  auto deleting = co_await settle(c_.cloud->deleteSessionNote(userId, sessionId));
  if (!deleting.failed()) co_return;
  const std::string code = cloud::cloudFailureCode(deleting.error).value_or(db::errorTypeName(deleting.error));
  if (!cloud::isPermanentlyRefusedCloudFailure(deleting.error)) {
    syncLog().debug("Session note delete failed; retrying with the deletion.", {{"sessionId", sessionId}, {"code", code}});
    std::rethrow_exception(deleting.error);
  }
  // A refusal may come from the account having changed during the call rather than from the note
  // itself, so the deletion waits for its owner instead of giving up on the note.
  if (signedInUid() != userId) throw durable::DurableOperationDeferred("owner_not_active");
  syncLog().warning("Session deleted, but the backend refused to delete its note.",
                    {{"sessionId", sessionId}, {"code", code}});
}

QCoro::Task<void> SyncingSessionRecordingRepository::afterSuccessfulSessionDeleteRemoval(
    durable::DurableOperation operation) {
  // The processor also runs the video offset kind, whose deduplication key is not a session
  // deletion identity and would fail to decode.
  if (operation.kind != kSessionDeleteKind) co_return;
  const auto identity = decodeSessionDeleteIdentity(operation.deduplicationKey);
  c_.cleanupGuard->releaseCleanupReservation(identity.localKey, operation.id);
}

QCoro::Task<void> SyncingSessionRecordingRepository::drainDueSessionDeletionOperations(bool includeDeferred) {
  auto draining = syncMutex_.run([this, includeDeferred] { return processPendingSessionDeletions(includeDeferred); });
  co_await std::move(draining);
}

// Expects the sync lock, which drainDueSessionDeletionOperations takes. The pass is settled first
// so that reservations are reconciled even when it failed; its error is raised after that.
QCoro::Task<durable::DurableOperationProcessReport> SyncingSessionRecordingRepository::processPendingSessionDeletions(
    bool includeDeferred) {
  auto replaying = co_await settle(operationProcessor().processPending(includeDeferred));
  co_await reconcileDurableCleanupReservations();
  const auto report = std::move(replaying).get();
  if (report.anyAboveZero()) {
    syncLog().info("Durable session deletion replay pass completed.",
                   {{"completed", report.completed},
                    {"failed", report.failed},
                    {"deferred", report.deferred},
                    {"deadLettered", report.deadLettered},
                    {"superseded", report.superseded},
                    {"forced", includeDeferred}});
  }
  // A dead letter is not retried by later passes, so listeners are told and recovery is woken to
  // settle it.
  if (report.deadLettered > 0) {
    notifySessionsChanged();
    wakeRecovery();
  }
  co_return report;
}

// Brings the guard's in-memory reservations in line with the outbox. Suppose the guard holds a, b
// and c: a is still outstanding, b is gone, and c is dead-lettered without needing resolution. All
// three are known, but a alone remains a candidate.
QCoro::Task<void> SyncingSessionRecordingRepository::reconcileDurableCleanupReservations() {
  std::set<std::string> known = c_.cleanupGuard->cleanupReservationIds();
  std::set<std::string> candidates;
  auto reading = c_.outbox->outstanding(
      durable::DurableOperationKinds{std::string(kSessionDeleteKind), std::string(kSessionVideoDeleteKind)});
  const auto operations = co_await std::move(reading);
  for (const auto& operation : operations) {
    candidates.insert(operation.id);
    known.insert(operation.id);
    // Each operation is handled on its own, so one unreadable key is logged and does not keep the
    // others from being reserved. Its id stays among the candidates.
    try {
      std::string key;
      if (operation.kind == kSessionDeleteKind) {
        key = decodeSessionDeleteIdentity(operation.deduplicationKey).localKey;
      } else if (operation.kind == kSessionVideoDeleteKind) {
        key = session_media::decodeSessionVideoStorageKey(operation.deduplicationKey);
      } else {
        throw db::StateError("Unsupported cleanup operation kind.");
      }
      if (!c_.cleanupGuard->reserveCleanup(key, operation.id, operation.createdAt * 1000)) {
        throw db::StateError("The cleanup reservation was refused.");
      }
    } catch (...) {
      syncLog().error("Durable cleanup reservation identity could not be projected.",
                      {{"kind", operation.kind},
                       {"operationId", operation.id},
                       {"errorType", db::errorTypeName(std::current_exception())}});
    }
  }
  // Every id is read again, because an operation may have finished or been dead-lettered since the
  // listing. A listed dead letter that still requires resolution keeps its place, so its session
  // remains reserved until that is settled.
  for (const auto& id : known) {
    auto reading = c_.outbox->get(id);
    const auto current = co_await std::move(reading);
    if (!current || (current->deadLetteredAt && !current->requiresResolution)) candidates.erase(id);
  }
  // Both sets are passed because known marks what this pass looked at. A reservation made for a
  // new operation after the listing is in neither set.
  c_.cleanupGuard->reconcileCleanupReservations(candidates, known);
}

}  // namespace quorvane::desktop
