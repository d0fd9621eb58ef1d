// Local saves: imported sessions, video offsets and notes go to the local store first, under the store lock,
// and are marked for the next pass when the signed-in account owns them.

#include "desktop/platform/syncing_session_recording_repository.h"

#include "core/features/session/domain/session_notes.h"
#include "core/platform/durable_operations/durable_operation_id.h"
#include "desktop/platform/syncing_session_recording_repository_shared.h"

namespace quorvane::desktop {

using namespace syncing_repository;

// ---- local saves ----

QCoro::Task<void> SyncingSessionRecordingRepository::saveImportedSession(SessionRecordingSummary session) {
  // The lock is held for the whole of saveSession. The session is captured by value because this
  // function returns the task without awaiting it, and its parameters do not outlive the call.
  return storeMutex_.run([this, session] { return saveSession(session, true, std::nullopt); });
}

QCoro::Task<void> SyncingSessionRecordingRepository::saveVideoSyncOffset(
    SessionRecordingSummary session, std::optional<session_video::SessionVideoMutationToken> token) {
  return storeMutex_.run([this, session, token] { return saveSession(session, false, token); });
}

// The token is checked here, inside the video operations' run, and not when the save was
// requested. If it is no longer current the exception leaves saveSession before the row is
// written, listeners are told or a pass is scheduled.
QCoro::Task<void> SyncingSessionRecordingRepository::writeTokenedSave(SessionRecordingSummary summary,
                                                                      session_video::SessionVideoMutationToken token) {
  const std::string key = summary.storageKey();
  if (!c_.videoOperations->mutationTokenIsCurrent(key, token)) throw session_video::SessionVideoDeletionPending();
  summary = summary.copyWith({.videoAlignmentId = std::optional<std::string>(durable::newDurableOperationId(nowMicros())),
                              .videoAlignmentPendingPublish = true});
  co_await c_.local->saveSession(std::move(summary));
}

// With no stored row there is no alignment to preserve, and the summary is written as given.
QCoro::Task<void> SyncingSessionRecordingRepository::writeAfterVideoDeletion(SessionRecordingSummary summary) {
  auto stored = co_await c_.local->loadSessionByStorageKey(summary.storageKey());
  if (stored) {
    if (stored->videoTelemetryOffsetMs != summary.videoTelemetryOffsetMs) {
      syncLog().warning("Stale video sync offset suppressed after video deletion.", {{"sessionId", summary.id}});
    }
    // The stored alignment stands: a save from before the deletion must not bring footage links back.
    summary.videoTelemetryOffsetMs = stored->videoTelemetryOffsetMs;
    summary.videoAlignmentId = stored->videoAlignmentId;
    summary.videoAlignmentFootageId = stored->videoAlignmentFootageId;
    summary.videoAlignmentPendingPublish = stored->videoAlignmentPendingPublish;
  }
  co_await c_.local->saveSession(std::move(summary));
}

// Expects the caller to hold storeMutex_, as both save methods do. It settles the owner and the
// cloud state first, then writes the row, and only after that records the owner, notifies and
// marks the session for a pass.
QCoro::Task<void> SyncingSessionRecordingRepository::saveSession(
    SessionRecordingSummary session, bool authoredHere, std::optional<session_video::SessionVideoMutationToken> token) {
  const std::string key = session.storageKey();
  if (co_await hasOutstandingSessionDeletion(key)) {
    syncLog().warning("Session save ignored because durable deletion is pending.", {{"sessionId", session.id}});
    co_return;
  }
  const bool unsyncedVideoDeletion = c_.videoOperations->hasUnreplacedDeletion(key);
  const auto uid = signedInUid();
  std::optional<std::string> effectiveOwner;
  bool rememberOwner = false;
  std::optional<SessionRecordingSummary> stored;
  if (uid) {
    co_await adoptActiveUser(*uid);
    const auto owner = c_.syncState->sessionOwnerUserId(key);
    stored = co_await c_.local->loadSessionByStorageKey(key);
    // A new session without an owner goes to the signed-in user. A row already stored without an
    // owner stays unowned, so saving it while signed in does not claim it for that account.
    if (owner == uid) {
      effectiveOwner = uid;
    } else if (owner || stored) {
      effectiveOwner = owner;
    } else {
      effectiveOwner = uid;
      rememberOwner = true;
    }
  }
  const bool recording = session.phase == SessionRecordingPhase::recording;
  const bool willSync = uid && effectiveOwner == uid;
  const auto knownOwner = c_.syncState->sessionOwnerUserId(key);
  // A video deletion not yet replaced must reach the cloud even if the session belongs to someone
  // other than the signed-in user, so the session is later marked pending for its known owner.
  const bool ownerSync = unsyncedVideoDeletion && knownOwner && !recording;

  // The stored row is loaded only when a user is signed in; otherwise the incoming session
  // supplies its own state.
  const SessionRecordingSummary& copy = stored ? *stored : session;
  // A session that will not sync, or is still recording, is written as not saved. One authored
  // here, or authored locally with no cloud copy yet, becomes pending. In the remaining case the
  // earlier state is kept, so a new video offset on an uploaded session leaves it saved.
  if ((!willSync && !ownerSync) || recording) {
    session.firebaseSaveState = SessionFirebaseSaveState::notSaved;
    session.firebaseSavedAt.reset();
  } else if (authoredHere || (c_.syncState->isAuthoredLocally(key) && !c_.syncState->hasCloudCopy(key))) {
    session.firebaseSaveState = SessionFirebaseSaveState::pending;
    session.firebaseSavedAt.reset();
  } else {
    session.firebaseSaveState = copy.firebaseSaveState;
    session.firebaseSavedAt = copy.firebaseSavedAt;
  }

  // The intent is recorded before the row and markAuthoredLocally follows it, so a process ended
  // in between leaves the intent behind.
  if (authoredHere) co_await c_.syncState->recordAuthoringIntent(key, session.id);

  if (token) {
    auto writing = c_.videoOperations->run([this, session, t = *token] { return writeTokenedSave(session, t); });
    co_await std::move(writing);
  } else if (c_.videoOperations->hasDeletionHistory(key)) {
    auto writing = c_.videoOperations->run([this, session] { return writeAfterVideoDeletion(session); });
    co_await std::move(writing);
  } else {
    // Only the video offset save above issues a new alignment; any other save keeps the stored identity and
    // an alignment still owed to the cloud.
    auto current = co_await c_.local->loadSessionByStorageKey(key);
    session = keepStoredVideoAlignment(std::move(session), current);
    co_await c_.local->saveSession(session);
  }

  // Runs after the row is written, so a failed write leaves no owner recorded for a session that
  // was not stored.
  if (rememberOwner) co_await c_.syncState->rememberSessionOwner(key, uid, session.id);
  if (authoredHere) {
    co_await c_.syncState->markAuthoredLocally(key, session.id);
    syncLog().info("Session authored on this install.",
                   {{"sessionId", session.id}, {"policy", "companion"}, {"willSync", willSync}});
  }
  notifySessionsChanged();

  // An unfinished recording is taken off the pending list and loses its revision; a save after the
  // recording ends marks it again.
  if (recording) {
    co_await c_.syncState->removePending(key);
    co_await c_.syncState->clearSessionRevision(key);
    syncLog().info("Cloud save skipped: session is still recording.");
  } else if (willSync) {
    // Resets the attempt count, so a session parked after repeated failures is tried again once it
    // is saved anew. The pending mark is awaited before the pass is scheduled, so that the pass
    // can find it.
    cloudSaveAttempts_.erase(key);
    co_await c_.syncState->markPending(key, uid, session.id);
    scheduleSync(false);
  } else if (ownerSync) {
    cloudSaveAttempts_.erase(key);
    co_await c_.syncState->markPending(key, knownOwner, session.id);
    // For an owner who is not signed in, the mark simply waits; no pass is scheduled now.
    if (knownOwner == uid) scheduleSync(false);
  } else {
    co_await c_.syncState->removePending(key);
    syncLog().info(uid ? "Cloud save skipped: session is not owned by active user."
                       : "Cloud save skipped: no authenticated user.");
  }
}

// ---- notes ----

QCoro::Task<void> SyncingSessionRecordingRepository::writeNotes(SessionRecordingSummary session,
                                                                std::optional<std::string> notes) {
  const std::string key = session.storageKey();
  auto stored = co_await c_.local->loadSessionByStorageKey(key);
  // The incoming notes were normalized by saveSessionNotes, so the stored ones are normalized for
  // the comparison too. Equal notes are not written again and do not become owed.
  if (!stored || normalizeSessionNotes(stored->notes) == notes) co_return;
  // The true flag marks the notes as owed, which is what pushOwedSessionNote looks for.
  co_await c_.local->writeSessionNotes(key, notes, true);
  syncLog().info("Session notes saved.", {{"sessionId", session.id}, {"hasNotes", notes.has_value()}});
  notifySessionsChanged();
  const auto uid = signedInUid();
  // Without a matching owner the notes are stored and stay owed, but no pass is started for them.
  if (uid && c_.syncState->sessionOwnerUserId(key) == uid) scheduleSync(false);
}

QCoro::Task<void> SyncingSessionRecordingRepository::saveSessionNotes(SessionRecordingSummary session,
                                                                      std::optional<std::string> notes) {
  auto normalized = normalizeSessionNotes(notes);
  return storeMutex_.run([this, session, normalized] { return writeNotes(session, normalized); });
}

}  // namespace quorvane::desktop
