// Recovery of dead-lettered session deletions: each one is reconciled with what the account's cloud really
// holds, under a claim on its outbox row, so that a deletion the outbox gave up on neither stays hidden for
// ever nor deletes a session the cloud still has whole.

#include <QMetaObject>
#include <algorithm>
#include <utility>

#include "core/features/cloud/data/cloud_failure_classification.h"
#include "core/features/cloud/domain/cloud_error.h"
#include "core/platform/async/settled.h"
#include "core/platform/database/error_text.h"
#include "core/platform/database/state_error.h"
#include "core/platform/durable_operations/durable_operation.h"
#include "core/platform/durable_operations/durable_operation_id.h"
#include "core/platform/json/json_value.h"
#include "core/platform/logging/app_log.h"
#include "core/platform/observability/performance_monitor.h"
#include "core/platform/time/clock.h"
#include "desktop/platform/syncing_session_recording_repository.h"

namespace quorvane::desktop {

namespace deletion_recovery {
namespace {

const AppLogger& recoveryLog() { return AppLog::of("sessions_sync"); }

constexpr const char* kDeletionKind = "session.delete";

std::int64_t recoveryNowMs() { return Clock::current().nowMs(); }

// The cloud probe failed; a document that does not decode needs a person, anything else is tried again.
struct RecoveryProbeFailure {
  std::exception_ptr cause;
  bool requiresManualResolution = false;
};

// Sorts an error by rethrowing it, and counts it as permanent only when client and code match as a
// pair: "permission-denied" from "document_store" matches, the same code from "object_storage"
// does not. On a match the code becomes, for example,
// "session_delete_recovery_document_store_permission-denied". On false it is left untouched, so
// the caller's default code survives.
bool isPermanentCloudDeleteFailure(const std::exception_ptr& error, std::string& code) {
  try {
    std::rethrow_exception(error);
  } catch (const cloud::CloudException& failure) {
    const bool documents = failure.client() == "document_store" &&
                           (failure.code() == "permission-denied" || failure.code() == "invalid-argument");
    const bool objects = failure.client() == "object_storage" &&
                         (failure.code() == "unauthorized" || failure.code() == "invalid-argument");
    if (!documents && !objects) return false;
    code = "session_delete_recovery_" + failure.client() + "_" + failure.code();
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace
}  // namespace deletion_recovery

using namespace deletion_recovery;
using Resolution = SyncingSessionRecordingRepository::DeadLetterResolution;

// Built on first use and kept in the member. The callback captures this and runs one full drain;
// the bool it yields is true while dead letters are still outstanding.
durable::DurableOperationRecoveryCoordinator& SyncingSessionRecordingRepository::recoveryCoordinator() {
  if (!recoveryCoordinator_) {
    recoveryCoordinator_ = durable::DurableOperationRecoveryCoordinator::create(
        [this] { return drainSessionDeleteDeadLetterRecovery(); });
  }
  return *recoveryCoordinator_;
}

void SyncingSessionRecordingRepository::wakeRecovery() {
  // A repository that is closing, or that has no cloud to compare with, never creates the
  // coordinator through this path.
  if (closed_ || shuttingDown_ || !c_.cloud) return;
  // Not awaited: the cycle takes the sync lock, which the caller may hold.
  recoveryCoordinator().wake();
}

// Runs one pass under the sync lock, then reconciles the cleanup reservations after that lock has
// been given back.
QCoro::Task<bool> SyncingSessionRecordingRepository::drainSessionDeleteDeadLetterRecovery() {
  auto passing = syncMutex_.run([this] { return reconcileSessionDeleteDeadLetters(); });
  // The pass is settled rather than awaited directly, so that a failure in it does not skip the
  // reservation step below. The final get() then hands on the pass's result or rethrows its error.
  auto outcome = co_await settle(std::move(passing));
  auto reconciling = reconcileDurableCleanupReservations();
  co_await std::move(reconciling);
  co_return std::move(outcome).get();
}

// Walks the dead letters one after another and returns whether another cycle is needed. Unresolved
// and retry-scheduled deletions count as outstanding; completed, cancelled and manual ones do not.
// Without a signed-in user or a cloud it returns false at once.
QCoro::Task<bool> SyncingSessionRecordingRepository::reconcileSessionDeleteDeadLetters() {
  const auto uid = signedInUid();
  if (!uid || !c_.cloud) co_return false;
  co_await adoptActiveUser(*uid);
  auto reading = c_.outbox->deadLetters({std::string(kDeletionKind), std::string(kVideoOffsetReconcileKind)});
  const auto letters = co_await std::move(reading);
  bool outstanding = false;
  for (const auto& operation : letters) {
    // Rows that need no resolution, or whose automatic attempts are used up, are passed over, so
    // they do not hold the result at true.
    if (!operation.requiresResolution || operation.recoveryExhaustedAt) continue;
    if (operation.kind == kVideoOffsetReconcileKind) {
      // A payload that is no object, or that has no string under "userId", is not taken for
      // another account's: it falls through to the video offset reconciliation below.
      const Json* owner = operation.payload.is_object() && operation.payload.contains("userId")
                              ? &operation.payload["userId"]
                              : nullptr;
      // Another account's patch waits for that account, and keeps the cycle coming back for it.
      if (owner != nullptr && owner->is_string() && owner->get<std::string>() != *uid) {
        outstanding = true;
        continue;
      }
      if (co_await reconcileVideoOffsetDeadLetter(operation)) outstanding = true;
      continue;
    }
    // An unreadable key is swallowed here on purpose and the row still goes on. The reconciliation
    // decodes the key again and marks the row for manual recovery, which a skip at this point
    // would prevent.
    try {
      // Another account's deletion waits for that account, without keeping the cycle alive.
      if (decodeSessionDeleteIdentity(operation.deduplicationKey).ownerUserId != *uid) continue;
    } catch (const durable::DurableOperationPermanentFailure&) {
    }
    const Resolution resolution = co_await safelyReconcileSessionDeleteDeadLetter(operation);
    if (resolution == Resolution::unresolved || resolution == Resolution::retryScheduled) outstanding = true;
  }
  co_return outstanding;
}

// Keeps one row's error from ending the pass: whatever the reconciliation throws is logged by type
// and turned into unresolved, so the loop goes on with the next row and the cycle stays alive.
QCoro::Task<Resolution> SyncingSessionRecordingRepository::safelyReconcileSessionDeleteDeadLetter(
    durable::DurableOperation operation) {
  auto reconciling = reconcileSessionDeleteDeadLetter(operation);
  auto outcome = co_await settle(std::move(reconciling));
  if (!outcome.failed()) co_return std::move(outcome).get();
  recoveryLog().warning("Terminal session deletion reconciliation failed.",
                        {{"operationId", operation.id},
                         {"phase", operation.phase},
                         {"errorType", db::errorTypeName(outcome.error)}});
  co_return Resolution::unresolved;
}

// Claims the row by id and expected revision under a token made for this claim, with an expiry one
// claim length after now. An empty result from the outbox becomes a null lease, which callers must
// check before touching the row. On success the lease holds the claimed row, not the one passed
// in.
QCoro::Task<std::shared_ptr<durable::DurableOperationRecoveryLease>>
SyncingSessionRecordingRepository::claimSessionDeleteRecovery(durable::DurableOperation operation) {
  const std::int64_t now = recoveryNowMs();
  const std::string token = durable::newDurableOperationId(Clock::current().nowMicros());
  auto claiming = c_.outbox->claimRecovery(operation.id, operation.revision, token,
                                           now + durable::DurableOperationRecoveryLease::kClaimLength.count(), now);
  auto claimed = co_await std::move(claiming);
  if (!claimed) co_return std::shared_ptr<durable::DurableOperationRecoveryLease>();
  co_return durable::DurableOperationRecoveryLease::create(token, std::move(*claimed), c_.outbox);
}

// Gives the row back without a verdict, so that a later cycle can claim it. When stop() reports
// false nothing is written, since the claim is then no longer this lease's to release.
QCoro::Task<void> SyncingSessionRecordingRepository::releaseRecoveryClaim(
    std::shared_ptr<durable::DurableOperationRecoveryLease> lease) {
  if (!co_await lease->stop()) co_return;
  const auto& row = lease->operation();
  auto releasing = c_.outbox->releaseRecoveryClaim(row.id, row.revision, lease->claimToken(), recoveryNowMs());
  co_await std::move(releasing);
}

// Guards one deletion and classifies its failures. The order is fixed: decode the identity, check
// the owner, take the local cleanup, claim the outbox row, reconcile, release the cleanup, then
// write the verdict on the row. Each early exit gives back what was taken so far.
QCoro::Task<Resolution> SyncingSessionRecordingRepository::reconcileSessionDeleteDeadLetter(
    durable::DurableOperation operation) {
  const auto uid = signedInUid();
  if (!operation.deadLetteredAt || !operation.requiresResolution || !uid) co_return Resolution::unresolved;
  std::optional<SessionDeleteIdentity> identity;
  try {
    identity = decodeSessionDeleteIdentity(operation.deduplicationKey);
  } catch (const durable::DurableOperationPermanentFailure&) {
  }
  if (!identity) {
    recoveryLog().warning("Terminal session deletion cannot be reconciled: identity unreadable.",
                          {{"operationId", operation.id}});
    // Even the manual mark needs a claim, because the outbox call behind it takes the claim token.
    // No cleanup is reserved on this path, as there is no readable local key to reserve.
    auto lease = co_await claimSessionDeleteRecovery(operation);
    if (!lease) co_return Resolution::unresolved;
    co_return co_await requireManualRecovery(lease, "session_delete_recovery_identity_unreadable");
  }
  if (identity->ownerUserId != *uid) co_return Resolution::unresolved;

  const std::string key = identity->localKey;
  // The reservation is made under the operation's id before the cleanup is acquired with the same
  // id. If the cleanup cannot be had, the row is left unclaimed and the next cycle tries again.
  c_.cleanupGuard->reserveCleanup(key, operation.id, operation.createdAt * 1000);
  auto cleanup = c_.cleanupGuard->tryAcquireReservedCleanup(key, operation.id);
  if (!cleanup) co_return Resolution::unresolved;
  auto lease = co_await claimSessionDeleteRecovery(operation);
  if (!lease) {
    cleanup->release();
    co_return Resolution::unresolved;
  }
  auto reconciling = reconcileClaimedDeadLetter(lease, *identity, *uid);
  // Settled so that the cleanup is released on success and on failure alike, before any verdict is
  // written.
  auto outcome = co_await settle(std::move(reconciling));
  cleanup->release();
  Resolution resolution = Resolution::unresolved;
  if (!outcome.failed()) {
    resolution = std::move(outcome).get();
  } else {
    // Sorted first: a coroutine cannot await inside a catch handler.
    enum class Kind { claimLost, manual, counted } kind = Kind::counted;
    std::string code = "session_delete_recovery_failed";
    try {
      std::rethrow_exception(outcome.error);
    } catch (const durable::DurableOperationRecoveryClaimLost&) {
      kind = Kind::claimLost;
    } catch (const RecoveryProbeFailure& failure) {
      code = "session_delete_recovery_probe_failed";
      kind = failure.requiresManualResolution ? Kind::manual : Kind::counted;
    } catch (...) {
      if (isPermanentCloudDeleteFailure(outcome.error, code)) kind = Kind::manual;
    }
    if (kind == Kind::manual) {
      resolution = co_await requireManualRecovery(lease, code);
    } else if (kind == Kind::counted) {
      resolution = co_await recordRecoveryFailure(lease, code);
    }
  }
  // The other resolutions have already been written to the outbox, by removing the row or by
  // recording the failure. Unresolved has written nothing final, so the claim is handed back here
  // instead of being left to run out.
  if (resolution == Resolution::unresolved) co_await releaseRecoveryClaim(lease);
  co_return resolution;
}

// Works out which session the row means, then lets the cloud's state choose the path: deleted
// completes, present cancels, missing telemetry tries a repair, and a missing tombstone repeats
// the delete. Errors from the probe or the delete are left to the caller, which sorts them.
QCoro::Task<Resolution> SyncingSessionRecordingRepository::reconcileClaimedDeadLetter(
    std::shared_ptr<durable::DurableOperationRecoveryLease> lease, SessionDeleteIdentity identity, std::string uid) {
  const durable::DurableOperation operation = lease->operation();
  std::optional<SessionRecordingSummary> local;
  // The lambda fills local by reference, which holds because the task is awaited before this frame
  // goes on. The store lock covers just the read, not the cloud calls that follow.
  auto loading = storeMutex_.run([this, key = identity.localKey, &local]() -> QCoro::Task<void> {
    auto reading = c_.local->loadSessions();
    auto sessions = co_await std::move(reading);
    for (auto& session : sessions) {
      if (session.storageKey() == key) {
        local = std::move(session);
        break;
      }
    }
  });
  co_await std::move(loading);
  // A payload that does not decode is no error yet: the local copy can still name the session. The
  // row goes to manual recovery only when neither source gives an id.
  std::optional<SessionRecordingSummary> fromPayload;
  try {
    fromPayload = decodeSessionDeletePayload(operation).session;
  } catch (const std::exception&) {
  }
  // Both branches are named optionals of the same type, so the reference binds to one of them
  // without a copy. The local record wins over the payload's.
  const std::optional<SessionRecordingSummary>& record = local ? local : fromPayload;
  bool exporting = false;
  if (record) exporting = co_await hasActiveVideoExportForSession(record->id);
  if (exporting) {
    recoveryLog().debug("Terminal session deletion deferred for an active video export.",
                        {{"operationId", operation.id}});
    co_return Resolution::unresolved;
  }
  std::optional<std::string> sessionId;
  if (local) sessionId = local->id;
  else if (fromPayload && !fromPayload->id.empty()) sessionId = fromPayload->id;
  if (!sessionId) {
    recoveryLog().warning("Terminal session deletion cannot be reconciled: target id missing.",
                          {{"operationId", operation.id}, {"phase", operation.phase}});
    co_return co_await requireManualRecovery(lease, "session_delete_recovery_target_missing");
  }
  // The claim is renewed after the local reads and before the cloud is asked, and the account is
  // checked again because the user can change during any of the awaits above.
  if (!co_await lease->renew()) {
    recoveryLog().debug("Terminal session deletion recovery claim was superseded.",
                        {{"operationId", operation.id}, {"phase", operation.phase}});
    co_return Resolution::unresolved;
  }
  if (!isActiveUserFor(uid)) co_return Resolution::unresolved;

  session::CloudSessionDeletionState state = session::CloudSessionDeletionState::present;
  auto probing = probeAfterRecoveryStep(lease, *sessionId, uid, state);
  co_await std::move(probing);
  switch (state) {
    case session::CloudSessionDeletionState::deleted:
      co_return co_await completeClaimedRecovery(lease, local, uid, *sessionId);
    case session::CloudSessionDeletionState::present:
      co_return co_await cancelClaimedRecovery(lease, identity.localKey);
    case session::CloudSessionDeletionState::presentWithMissingTelemetry:
      co_return co_await recoverPartiallyDeletedCloudSession(lease, identity, local, fromPayload, *sessionId, uid);
    case session::CloudSessionDeletionState::tombstoneMissing:
      break;
  }
  // The document went without its tombstone: the cloud delete runs again, which writes it.
  co_return co_await retryPartiallyDeletedCloudSessionDelete(lease, identity, local, fromPayload, *sessionId, uid,
                                                             std::nullopt);
}

// Asks the cloud for the session's state and writes it to the out parameter only on success. A
// failure is logged and thrown as RecoveryProbeFailure, so callers never act on the "present" they
// put in as a starting value, which would cancel the deletion.
QCoro::Task<void> SyncingSessionRecordingRepository::probeAfterRecoveryStep(
    std::shared_ptr<durable::DurableOperationRecoveryLease> lease, std::string sessionId, std::string uid,
    session::CloudSessionDeletionState& state) {
  const durable::DurableOperation operation = lease->operation();
  auto probing = c_.cloud->probeSessionDeletion(sessionId, uid);
  auto probe = co_await settle(std::move(probing));
  if (probe.failed()) {
    recoveryLog().warning("Terminal session deletion reconciliation was deferred.",
                          {{"operationId", operation.id},
                           {"phase", operation.phase},
                           {"errorType", db::errorTypeName(probe.error)}});
    bool format = false;
    try {
      std::rethrow_exception(probe.error);
    } catch (const session::CloudSessionFormatError&) {
      // Only a format error asks for manual resolution; a timeout, say, leaves the flag false and
      // is tried again.
      format = true;
    } catch (...) {
    }
    throw RecoveryProbeFailure{probe.error, format};
  }
  state = std::move(probe).get();
}

// ---- a cloud deletion that stopped half-way: repaired from a verified local copy, or finished ----

QCoro::Task<Resolution> SyncingSessionRecordingRepository::recoverPartiallyDeletedCloudSession(
    std::shared_ptr<durable::DurableOperationRecoveryLease> lease, SessionDeleteIdentity identity,
    std::optional<SessionRecordingSummary> local, std::optional<SessionRecordingSummary> fromPayload,
    std::string sessionId, std::string uid) {
  const durable::DurableOperation operation = lease->operation();
  std::optional<SessionDeleteCloudRepair> repair;
  if (local) {
    auto repairing = repairPartiallyDeletedCloudSession(lease, uid, *local);
    auto repaired = co_await settle(std::move(repairing));
    if (repaired.failed()) {
      bool claimLost = false;
      try {
        std::rethrow_exception(repaired.error);
      } catch (const durable::DurableOperationRecoveryClaimLost&) {
        claimLost = true;
      } catch (...) {
      }
      if (claimLost) co_return Resolution::unresolved;
      recoveryLog().warning("Terminal session deletion cloud repair was unavailable.",
                            {{"operationId", operation.id},
                             {"phase", operation.phase},
                             {"errorType", db::errorTypeName(repaired.error)}});
    } else {
      repair = std::move(repaired).get();
    }
  }
  if (!repair) {
    co_return co_await retryPartiallyDeletedCloudSessionDelete(lease, identity, local, fromPayload, sessionId, uid,
                                                               std::nullopt);
  }
  if (!co_await lease->renew()) co_return Resolution::unresolved;
  session::CloudSessionDeletionState state = session::CloudSessionDeletionState::present;
  auto probing = probeAfterRecoveryStep(lease, sessionId, uid, state);
  co_await std::move(probing);
  if (state == session::CloudSessionDeletionState::deleted) {
    co_return co_await completeClaimedRecovery(lease, local, uid, sessionId);
  }
  if (state != session::CloudSessionDeletionState::present) {
    // Still not whole: the deletion the member asked for goes on, over the repaired stream list.
    co_return co_await retryPartiallyDeletedCloudSessionDelete(lease, identity, local, fromPayload, sessionId, uid,
                                                               repair->session);
  }
  // Only a whole cloud copy cancels the deletion.
  if (!co_await lease->renew()) co_return Resolution::unresolved;
  // The local record is saved before the outbox row is removed. If the run ends between the two
  // steps the row is still there, and the next cycle finds the session present and cancels the
  // deletion then.
  auto persisting = persistSessionDeleteCloudRepair(*local, uid, *repair);
  co_await std::move(persisting);
  if (!co_await lease->stop()) co_return Resolution::unresolved;
  const durable::DurableOperation row = lease->operation();
  auto removing = c_.outbox->removeClaimedRecovery(row.id, row.revision, lease->claimToken(), recoveryNowMs());
  if (!co_await std::move(removing)) co_return Resolution::unresolved;
  deletionLockedKeys_.erase(identity.localKey);
  co_await afterSuccessfulSessionDeleteRemoval(row);
  notifySessionsChanged();
  recoveryLog().warning("Terminal session deletion cancelled after verified cloud repair.",
                        {{"operationId", row.id}, {"phase", row.phase}});
  co_return Resolution::cancelled;
}

// Uploads each cloud-backed stream again from local files and then saves the session's metadata
// over the new stream list. Returns nullopt when no stream has a storage path or there is no
// payload source; throws when a local file is missing or does not match, or when the claim is
// lost.
QCoro::Task<std::optional<SyncingSessionRecordingRepository::SessionDeleteCloudRepair>>
SyncingSessionRecordingRepository::repairPartiallyDeletedCloudSession(
    std::shared_ptr<durable::DurableOperationRecoveryLease> lease, std::string ownerUid, SessionRecordingSummary local) {
  auto streams = local.normalizedTelemetryStreams();
  const bool cloudBacked = std::any_of(streams.begin(), streams.end(),
                                       [](const SessionTelemetryStreamSummary& stream) { return stream.storagePath.has_value(); });
  if (!cloudBacked || !c_.payloads) co_return std::nullopt;
  if (!co_await lease->renew()) throw durable::DurableOperationRecoveryClaimLost();
  const DateTime repairedAt = DateTime::fromEpochMicroseconds(Clock::current().nowMicros(), true);
  const std::string key = local.storageKey();
  std::int64_t uploadedStreams = 0;
  std::int64_t uploadedBytes = 0;
  for (auto& stream : streams) {
    // Streams that never had a cloud path stay in the list as they are and are not uploaded.
    if (!stream.storagePath) continue;
    auto preparing = c_.payloads->prepareTelemetryUpload(local, stream);
    auto upload = co_await std::move(preparing);
    // A local file that does not match its record is never uploaded over the cloud's.
    if (!upload) throw db::StateError("A cloud-backed telemetry stream has no local payload.");
    // Size is compared only when the record has one: 4096 recorded against 4000 on disk throws. An
    // empty file is refused when the record counts samples, so 0 bytes with 120 samples throws,
    // while 0 bytes with no samples passes if the recorded size is absent or 0.
    if ((stream.fileSizeBytes && upload->fileSizeBytes != *stream.fileSizeBytes) ||
        (stream.sampleCount.value_or(0) > 0 && upload->fileSizeBytes == 0)) {
      throw db::StateError("A cloud-backed telemetry stream has invalid local byte length.");
    }
    if (stream.checksumSha256 && upload->checksumSha256 != *stream.checksumSha256) {
      throw db::StateError("A cloud-backed telemetry stream failed local checksum validation.");
    }
    if (!co_await lease->renew()) throw durable::DurableOperationRecoveryClaimLost();
    // The size must be read before the upload is moved into the save call on the next line.
    uploadedBytes += static_cast<std::int64_t>(upload->bytes.size());
    auto uploading = c_.cloud->saveTelemetryStream(local.id, std::move(*upload), repairedAt, ownerUid);
    // The entry is replaced by what the cloud returned, so the metadata saved below describes the
    // streams as just uploaded.
    stream = co_await std::move(uploading);
    ++uploadedStreams;
  }
  recoveryLog().info("Telemetry prepared for a cloud repair.",
                     {{"sessionId", local.id}, {"streams", uploadedStreams}, {"storageBytes", uploadedBytes}});
  SessionRecordingSummary record = local;
  record.telemetryStreams = std::move(streams);
  if (!co_await lease->renew()) throw durable::DurableOperationRecoveryClaimLost();
  // Checked again after the uploads, because the session's owner may have changed while they ran,
  // and the metadata must not be written under the wrong account.
  if (!canUseSessionForUser(key, ownerUid)) throw db::StateError("The session changed owner during its cloud repair.");
  const std::string phase = lease->operation().phase;
  auto saving = PerformanceMonitor::trace(
      "session_delete_reconciliation_metadata_repair",
      [this, &record, repairedAt, ownerUid]() -> QCoro::Task<session::SessionCloudSaveResult> {
        auto writing = c_.cloud->saveSession(false, record, repairedAt, ownerUid, {});
        co_return co_await std::move(writing);
      },
      TraceAttributes{{"phase", phase}});
  auto saved = co_await std::move(saving);
  co_return SessionDeleteCloudRepair{std::move(saved.session), repairedAt, std::move(saved.summaryHash)};
}

// Stores the repaired session locally as saved, under one hold of the store lock, so that the
// record, its cloud hash and its pending mark change together for other users of that lock.
QCoro::Task<void> SyncingSessionRecordingRepository::persistSessionDeleteCloudRepair(SessionRecordingSummary local,
                                                                                    std::string ownerUid,
                                                                                    SessionDeleteCloudRepair repair) {
  const std::string key = local.storageKey();
  auto persisting = storeMutex_.run([this, key, ownerUid, &local, &repair]() -> QCoro::Task<void> {
    auto fresh = co_await c_.local->loadSessionByStorageKey(key);
    // The row is read afresh because it may have changed or gone since the repair began. If it is
    // gone nothing is written, so a removed session does not come back.
    if (!fresh) co_return;
    SessionRecordingSummary saved = repair.session;
    // The record came back from the cloud save, so the local key is put back from the local copy;
    // without it the record might not be stored under the key it was read with.
    saved.localKey = local.localKey;
    saved.firebaseSaveState = SessionFirebaseSaveState::saved;
    saved.firebaseSavedAt = repair.repairedAt;
    // Notes and an owed alignment travel on their own; the repair leaves them as the row has them.
    saved.notes = fresh->notes;
    saved.notesPendingPublish = fresh->notesPendingPublish;
    saved = keepOwedVideoAlignment(std::move(saved), &*fresh);
    co_await c_.local->saveSession(saved);
    co_await c_.syncState->rememberSessionCloudHash(key, local.id, repair.summaryHash, ownerUid);
    co_await c_.syncState->removePending(key);
    cloudSaveAttempts_.erase(key);
  });
  co_await std::move(persisting);
}

// Runs the cloud delete again and accepts it only when a new probe says deleted. The record it
// works from is the repaired session if given, else the local one, else the payload's; with none
// of them the row goes to manual recovery.
QCoro::Task<Resolution> SyncingSessionRecordingRepository::retryPartiallyDeletedCloudSessionDelete(
    std::shared_ptr<durable::DurableOperationRecoveryLease> lease, SessionDeleteIdentity identity,
    std::optional<SessionRecordingSummary> local, std::optional<SessionRecordingSummary> fromPayload,
    std::string sessionId, std::string uid, std::optional<SessionRecordingSummary> preferredDeletionSession) {
  const durable::DurableOperation operation = lease->operation();
  const std::optional<SessionRecordingSummary>& record =
      preferredDeletionSession ? preferredDeletionSession : (local ? local : fromPayload);
  if (!record) {
    recoveryLog().warning("Terminal session deletion remains locked: neither cloud repair nor idempotent delete "
                          "recovery has sufficient local metadata.",
                          {{"operationId", operation.id}, {"phase", operation.phase}});
    co_return co_await requireManualRecovery(lease, "session_delete_recovery_metadata_unavailable");
  }
  // Last check before a remote delete: the claim must still be held, and the active user, the
  // identity's owner and the uid of this run must all agree.
  if (!co_await lease->renew() || !isActiveUserFor(identity.ownerUserId) || identity.ownerUserId != uid) {
    co_return Resolution::unresolved;
  }
  auto deleting = PerformanceMonitor::trace(
      "session_delete_reconciliation_remote_retry",
      [this, uid, deleted = *record]() -> QCoro::Task<void> {
        auto removing = c_.cloud->deleteSession(uid, deleted);
        co_await std::move(removing);
      },
      TraceAttributes{{"phase", operation.phase}});
  co_await std::move(deleting);
  if (!co_await lease->renew()) co_return Resolution::unresolved;
  session::CloudSessionDeletionState state = session::CloudSessionDeletionState::present;
  auto probing = probeAfterRecoveryStep(lease, sessionId, uid, state);
  co_await std::move(probing);
  // A delete that returned without error is not proof enough. Any other state leaves the row
  // unresolved, without using up an attempt, and the next cycle probes again.
  if (state != session::CloudSessionDeletionState::deleted) co_return Resolution::unresolved;
  co_return co_await completeClaimedRecovery(lease, local, uid, sessionId);
}

// Finishes a deletion the cloud confirms: the note first, then the local session, the outbox row
// last. A stop at any step keeps the row, so the next cycle can repeat the work; if the local copy
// is already gone by then, the payload can still supply the session id.
QCoro::Task<Resolution> SyncingSessionRecordingRepository::completeClaimedRecovery(
    std::shared_ptr<durable::DurableOperationRecoveryLease> lease, std::optional<SessionRecordingSummary> local,
    std::string ownerUid, std::string sessionId) {
  if (!co_await lease->renew()) co_return Resolution::unresolved;
  auto noting = deleteNoteOfDeletedSession(sessionId, ownerUid);
  auto noted = co_await settle(std::move(noting));
  if (noted.failed()) co_return Resolution::unresolved;
  if (local) {
    // The delete helper does not take the store lock itself, so it is run inside it here.
    auto deleting = storeMutex_.run([this, summary = *local] { return deleteLocalSessionUnlocked(summary, true); });
    co_await std::move(deleting);
  }
  if (!co_await lease->stop()) co_return Resolution::unresolved;
  const durable::DurableOperation row = lease->operation();
  auto removing = c_.outbox->removeClaimedRecovery(row.id, row.revision, lease->claimToken(), recoveryNowMs());
  if (!co_await std::move(removing)) co_return Resolution::unresolved;
  co_await afterSuccessfulSessionDeleteRemoval(row);
  if (!local) notifySessionsChanged();
  recoveryLog().info("Terminal session deletion reconciled as remotely deleted.",
                     {{"operationId", row.id}, {"phase", row.phase}});
  co_return Resolution::completed;
}

// The cloud copy is whole, so the deletion is dropped. The key is unlocked and its reservation
// released only after the row is really removed; doing it earlier would show a session whose
// deletion is still on record.
QCoro::Task<Resolution> SyncingSessionRecordingRepository::cancelClaimedRecovery(
    std::shared_ptr<durable::DurableOperationRecoveryLease> lease, std::string key) {
  if (!co_await lease->stop()) co_return Resolution::unresolved;
  const durable::DurableOperation row = lease->operation();
  auto removing = c_.outbox->removeClaimedRecovery(row.id, row.revision, lease->claimToken(), recoveryNowMs());
  if (!co_await std::move(removing)) co_return Resolution::unresolved;
  deletionLockedKeys_.erase(key);
  c_.cleanupGuard->releaseCleanupReservation(key, row.id);
  notifySessionsChanged();
  recoveryLog().warning("Terminal session deletion cancelled: server data remains intact.",
                        {{"operationId", row.id}, {"phase", row.phase}});
  co_return Resolution::cancelled;
}

// Writes one failed attempt to the row and lets the outbox apply the limit. The returned row
// decides: without recoveryExhaustedAt the cycle comes back for it, with it the sessions are
// announced as changed and a person has to act.
QCoro::Task<Resolution> SyncingSessionRecordingRepository::recordRecoveryFailure(
    std::shared_ptr<durable::DurableOperationRecoveryLease> lease, std::string code) {
  if (!co_await lease->stop()) co_return Resolution::unresolved;
  const durable::DurableOperation row = lease->operation();
  auto recording = c_.outbox->recordRecoveryFailure(row.id, row.revision, lease->claimToken(), recoveryNowMs(), code,
                                                    kMaxRecoveryAttempts);
  auto updated = co_await std::move(recording);
  // No row back means the failure was not recorded under this claim, so it is reported as
  // unresolved and not as a scheduled retry.
  if (!updated) co_return Resolution::unresolved;
  lease->setOperation(*updated);
  const LogFields fields = {{"operationId", updated->id},
                            {"phase", updated->phase},
                            {"recoveryAttemptCount", updated->recoveryAttemptCount},
                            {"recoveryErrorCode", code}};
  if (!updated->recoveryExhaustedAt) {
    recoveryLog().warning("Terminal session deletion reconciliation will retry.", fields);
    co_return Resolution::retryScheduled;
  }
  recoveryLog().error("Terminal session deletion exhausted automatic reconciliation.", fields);
  notifySessionsChanged();
  co_return Resolution::manualResolutionRequired;
}

// Ends automatic recovery for the row under the given code. The lease is stopped before its row is
// read, and id, revision and token then go to the outbox together. If the outbox gives no row
// back, the mark did not take and the result stays unresolved.
QCoro::Task<Resolution> SyncingSessionRecordingRepository::requireManualRecovery(
    std::shared_ptr<durable::DurableOperationRecoveryLease> lease, std::string code) {
  if (!co_await lease->stop()) co_return Resolution::unresolved;
  const durable::DurableOperation row = lease->operation();
  auto requiring = c_.outbox->requireManualRecovery(row.id, row.revision, lease->claimToken(), recoveryNowMs(), code);
  auto updated = co_await std::move(requiring);
  if (!updated) co_return Resolution::unresolved;
  lease->setOperation(*updated);
  recoveryLog().error("Terminal session deletion requires manual resolution.",
                      {{"operationId", updated->id}, {"phase", updated->phase}, {"recoveryErrorCode", code}});
  notifySessionsChanged();
  co_return Resolution::manualResolutionRequired;
}

}  // namespace quorvane::desktop
