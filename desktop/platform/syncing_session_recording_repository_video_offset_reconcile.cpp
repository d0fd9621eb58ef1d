// "session.video.offset.reconcile": a video offset cleared on this install (its video was deleted) is carried
// to the session's cloud copy, but only while the cloud still holds the offset and alignment the operation
// names; an alignment another device published since stays.

#include <utility>

#include "core/features/cloud/data/cloud_failure_classification.h"
#include "core/features/cloud/domain/cloud_error.h"
#include "core/platform/async/settled.h"
#include "core/platform/database/error_text.h"
#include "core/platform/durable_operations/durable_operation.h"
#include "core/platform/durable_operations/durable_operation_id.h"
#include "core/platform/json/json_value.h"
#include "core/platform/logging/app_log.h"
#include "core/platform/time/clock.h"
#include "desktop/platform/syncing_session_recording_repository.h"

namespace quorvane::desktop {

namespace video_offset_reconcile {
namespace {

const AppLogger& offsetLog() { return AppLog::of("sessions_sync"); }

// The decoded payload of one operation. The expected offset and alignment id say what the cloud
// copy must still hold for the clearing to apply; an empty id stands for a payload that had none
// or null.
struct VideoOffsetPatch {
  std::string sessionId;
  std::string userId;
  std::string storageKey;
  std::int64_t expectedOffsetMs = 0;
  std::optional<std::string> expectedAlignmentId;
};

// Turns the payload into a VideoOffsetPatch or throws a permanent failure, because a malformed
// payload would decode no better on another try. The version is checked first, since the field
// checks below hold for version 4 only.
VideoOffsetPatch decodeVideoOffsetPatch(const durable::DurableOperation& operation) {
  if (operation.payloadVersion != 4) {
    throw durable::DurableOperationPermanentFailure("video_offset_reconcile_payload_version_unsupported", true);
  }
  const auto invalid = [] { return durable::DurableOperationPermanentFailure("video_offset_reconcile_payload_invalid", true); };
  const Json& payload = operation.payload;
  if (!payload.is_object()) throw invalid();
  VideoOffsetPatch patch;
  // All three strings are required and are written straight into the patch through the paired
  // pointers. Only presence and type are checked, so an empty string passes.
  for (auto [name, target] : {std::pair{"sessionId", &patch.sessionId}, std::pair{"userId", &patch.userId},
                              std::pair{"storageKey", &patch.storageKey}}) {
    if (!payload.contains(name) || !payload[name].is_string()) throw invalid();
    *target = payload[name].get<std::string>();
  }
  if (!payload.contains("expectedOffsetMs")) throw invalid();
  const auto offset = jsonInteger(payload["expectedOffsetMs"]);
  if (!offset) throw invalid();
  patch.expectedOffsetMs = *offset;
  // The alignment id is the one optional field: absent and null both leave it empty, a string is
  // taken, and a number or an object makes the whole payload invalid.
  if (payload.contains("expectedVideoAlignmentId")) {
    const Json& alignment = payload["expectedVideoAlignmentId"];
    if (alignment.is_string()) patch.expectedAlignmentId = alignment.get<std::string>();
    else if (!alignment.is_null()) throw invalid();
  }
  return patch;
}

// Names an outcome for the log. The switch has no default, so a compiler that warns about
// unhandled enumerators can point to a newly added one; the last return covers values outside the
// enum.
const char* reconciliationName(session::CloudVideoOffsetReconciliation outcome) {
  switch (outcome) {
    case session::CloudVideoOffsetReconciliation::cleared: return "cleared";
    case session::CloudVideoOffsetReconciliation::alreadyClear: return "alreadyClear";
    case session::CloudVideoOffsetReconciliation::missing: return "missing";
    case session::CloudVideoOffsetReconciliation::superseded: return "superseded";
  }
  return "unknown";
}

}  // namespace
}  // namespace video_offset_reconcile

using namespace video_offset_reconcile;

// Carries out one clearing. It returns completed when the work is done or no longer needed, throws
// Deferred when it cannot run now, and a permanent failure for a bad payload or a refusal; other
// cloud errors pass through unchanged. reconcileVideoOffsetDeadLetter relies on these exception
// types to choose what to do with the row.
QCoro::Task<durable::DurableOperationDisposition> SyncingSessionRecordingRepository::runVideoOffsetReconcile(
    durable::DurableOperation operation) {
  const VideoOffsetPatch patch = decodeVideoOffsetPatch(operation);
  // Deferred and not failed: signing in as the owner can make the operation runnable, and the
  // recovery path spends no attempt on a deferral.
  if (signedInUid() != patch.userId) throw durable::DurableOperationDeferred("owner_not_active");
  if (!c_.cloud) throw durable::DurableOperationDeferred("cloud_store_unavailable");
  auto loading = c_.local->loadSessions();
  const auto sessions = co_await std::move(loading);
  // Points into the list loaded above, so that list has to live and stay unmodified for as long as
  // the pointer is used.
  const SessionRecordingSummary* local = nullptr;
  for (const auto& session : sessions) {
    if (session.storageKey() == patch.storageKey) {
      local = &session;
      break;
    }
  }
  // Completed, not failed, because retrying cannot bring the session back.
  if (local == nullptr) {
    offsetLog().debug("Dropped a cloud video offset patch for a session that is gone.", {{"session", patch.sessionId}});
    co_return durable::DurableOperationDisposition::completed;
  }
  // An offset of 0 means no alignment. If the row now holds 350, say, the user has aligned a video
  // again, and clearing the cloud would work against that newer value.
  if (local->videoTelemetryOffsetMs != 0) {
    offsetLog().info("Dropped a cloud video offset patch: the session has been re-aligned.",
                     {{"session", patch.sessionId}});
    co_return durable::DurableOperationDisposition::completed;
  }
  auto reconciling = c_.cloud->reconcileClearedVideoOffset(patch.userId, patch.sessionId, patch.expectedOffsetMs,
                                                           patch.expectedAlignmentId,
                                                           DateTime::fromEpochMicroseconds(Clock::current().nowMicros(), true));
  auto reconciled = co_await settle(std::move(reconciling));
  if (reconciled.failed()) {
    // Only logged here. The original exception is rethrown below, so the caller still sees the
    // transient failure.
    if (cloud::isExpectedTransientCloudFailure(reconciled.error)) {
      offsetLog().debug("Deferred clearing a cloud video offset: no usable link.",
                        {{"code", cloud::cloudFailureCode(reconciled.error).value_or("unknown")}});
    } else if (cloud::cloudFailureCode(reconciled.error) == "document_store/" + std::string(cloud::cloud_code::permissionDenied)) {
      offsetLog().warning("Clearing a cloud video offset was refused by the rules.", {{"session", patch.sessionId}});
      throw durable::DurableOperationPermanentFailure("video_offset_reconcile_refused", true);
    }
    std::rethrow_exception(reconciled.error);
  }
  const auto outcome = std::move(reconciled).get();
  switch (outcome) {
    case session::CloudVideoOffsetReconciliation::cleared:
      offsetLog().info("Recorded a deleted video on the cloud session.", {{"session", patch.sessionId}});
      break;
    case session::CloudVideoOffsetReconciliation::superseded:
      offsetLog().info("Left a cloud video offset another device has since re-aligned.", {{"session", patch.sessionId}});
      break;
    // Takes in alreadyClear and missing, where the cloud had nothing to clear. They complete the
    // operation just as the two cases above do.
    default:
      offsetLog().debug("No cloud video offset to clear.",
                        {{"session", patch.sessionId}, {"outcome", reconciliationName(outcome)}});
  }
  co_return durable::DurableOperationDisposition::completed;
}

// Runs the operation again under a recovery claim. It returns false once the row is removed or its
// recovery is exhausted, and true in every other case, including when the claim is not obtained or
// is lost.
QCoro::Task<bool> SyncingSessionRecordingRepository::reconcileVideoOffsetDeadLetter(durable::DurableOperation operation) {
  auto claiming = claimSessionDeleteRecovery(operation);
  auto lease = co_await std::move(claiming);
  if (!lease) co_return true;
  // Works from the lease's copy of the operation and not from the argument, which was read before
  // the claim.
  auto running = runVideoOffsetReconcile(lease->operation());
  auto outcome = co_await settle(std::move(running));
  if (!outcome.failed()) {
    // The lease is stopped before its row is read, so the revision and token given to the removal
    // are those it ended with. If it cannot be stopped cleanly, the row is left alone.
    if (!co_await lease->stop()) co_return true;
    const durable::DurableOperation row = lease->operation();
    auto removing = c_.outbox->removeClaimedRecovery(row.id, row.revision, lease->claimToken(),
                                                     Clock::current().nowMs());
    if (!co_await std::move(removing)) co_return true;
    offsetLog().info("Cleared a cloud video offset on recovery.", {{"operationId", row.id}});
    co_return false;
  }
  std::optional<std::string> deferredReason;
  std::string code = "video_offset_reconcile_failed";
  // Rethrown only to sort the error by type. The handlers just note the reason or code, because
  // releasing the claim and recording the failure must be awaited, which a handler does not allow.
  try {
    std::rethrow_exception(outcome.error);
  } catch (const durable::DurableOperationDeferred& deferred) {
    deferredReason = deferred.what();
  } catch (const durable::DurableOperationPermanentFailure& failure) {
    code = failure.code();
  } catch (...) {
  }
  // The claim is given back without recordRecoveryFailure, so waiting for the owner or the cloud
  // store can go on for any length of time without using up the attempts.
  if (deferredReason) {
    co_await releaseRecoveryClaim(lease);
    offsetLog().debug("Deferred a cloud video offset patch without spending an attempt.",
                      {{"operationId", operation.id}, {"reason", *deferredReason}});
    co_return true;
  }
  if (!co_await lease->stop()) co_return true;
  const durable::DurableOperation row = lease->operation();
  // Counts the failure against kMaxRecoveryAttempts, under the same revision and claim token as a
  // removal.
  auto recording = c_.outbox->recordRecoveryFailure(row.id, row.revision, lease->claimToken(), Clock::current().nowMs(),
                                                    code, kMaxRecoveryAttempts);
  auto updated = co_await std::move(recording);
  // An empty result means no updated row came back, and it is treated like a retry. Only a row
  // marked as exhausted ends the recovery.
  if (updated && updated->recoveryExhaustedAt) {
    offsetLog().error("Clearing a cloud video offset exhausted its recovery.",
                      {{"operationId", operation.id}, {"errorType", db::errorTypeName(outcome.error)}});
    co_return false;
  }
  offsetLog().debug("Clearing a cloud video offset will be retried.", {{"operationId", operation.id}});
  co_return true;
}

}  // namespace quorvane::desktop
