#include "desktop/platform/syncing_session_recording_repository.h"

#include <QMetaObject>
#include <algorithm>
#include <utility>

#include "core/features/session/data/session_recording_codec.h"
#include "core/features/session/domain/session_notes.h"
#include "core/platform/async/settled.h"
#include "core/platform/database/error_text.h"
#include "core/platform/database/state_error.h"
#include "core/platform/durable_operations/durable_operation.h"
#include "core/platform/durable_operations/durable_operation_id.h"
#include "core/platform/json/json_value.h"
#include "core/platform/logging/app_log.h"
#include "core/platform/time/clock.h"

namespace quorvane::desktop {

namespace syncing_repository {
namespace {

const AppLogger& syncLog() { return AppLog::of("sessions_sync"); }

constexpr const char* kSessionDeleteKind = "session.delete";
constexpr int kParkedCloudSaveAttempts = 5;
constexpr int kParkedTelemetryPullFailures = 5;

std::int64_t nowMicros() { return Clock::current().nowMicros(); }

}  // namespace
}  // namespace syncing_repository

using namespace syncing_repository;

std::string encodeSessionDeleteIdentity(const std::string& ownerUserId, const std::string& localKey) {
  return Json::array({kSessionDeleteKind, ownerUserId, localKey}).dump();
}

SessionDeleteIdentity decodeSessionDeleteIdentity(const std::string& deduplicationKey) {
  const auto invalid = [] { return durable::DurableOperationPermanentFailure("session_delete_identity_invalid", true); };
  const Json parsed = Json::parse(deduplicationKey, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_array() || parsed.size() != 3) throw invalid();
  for (const auto& element : parsed) {
    if (!element.is_string()) throw invalid();
  }
  if (parsed[0].get<std::string>() != kSessionDeleteKind) throw invalid();
  SessionDeleteIdentity identity{parsed[1].get<std::string>(), parsed[2].get<std::string>()};
  if (identity.ownerUserId.empty() || identity.localKey.empty()) throw invalid();
  return identity;
}

SyncingSessionRecordingRepository::SyncingSessionRecordingRepository(Collaborators collaborators, QObject* parent)
    : QObject(parent), c_(std::move(collaborators)) {
  syncBody_ = [this](bool includeCloudPull) { return defaultSyncBody(includeCloudPull); };
  authSubscription_ = connect(c_.auth.get(), &account::AuthRepository::authStateChanged, this,
                              [this](std::optional<account::AuthSession> session) {
                                // Not awaited: two quick events may interleave at their waits; the handling
                                // logs its own failure.
                                handleAuthSessionChanged(std::move(session));
                              });
}

SyncingSessionRecordingRepository::~SyncingSessionRecordingRepository() {
  disconnect(authSubscription_);
  if (scheduler_) scheduler_->dispose();
}

std::string SyncingSessionRecordingRepository::describeUser(const std::optional<std::string>& uid) {
  if (!uid) return "none";
  if (uid->size() > 8) return "..." + uid->substr(uid->size() - 8);
  return *uid;
}

std::optional<std::string> SyncingSessionRecordingRepository::signedInUid() const {
  auto session = c_.auth->currentSession();
  if (!session) return std::nullopt;
  return session->uid;
}

bool SyncingSessionRecordingRepository::isActiveUserFor(const std::optional<std::string>& uid) const {
  return uid == c_.syncState->activeUserId() && uid == signedInUid();
}

// ---- account state ----

QCoro::Task<void> SyncingSessionRecordingRepository::handleAuthSessionChanged(
    std::optional<account::AuthSession> session) {
  std::weak_ptr<bool> alive = alive_;
  auto handling = [this, session]() -> QCoro::Task<void> {
    if (!session) {
      if (co_await clearActiveUser()) notifySessionsChanged();
      co_return;
    }
    if (co_await adoptActiveUser(session->uid)) notifySessionsChanged();
    // Durable work is started by the first deletion or pass; without it there is nothing to wake yet.
  };
  auto outcome = co_await settleAction(handling);
  if (alive.expired()) co_return;
  if (outcome.failed()) {
    syncLog().warning("Session sync account change failed.", {{"errorType", db::errorTypeName(outcome.error)}});
  }
}

QCoro::Task<bool> SyncingSessionRecordingRepository::adoptActiveUser(std::string uid) {
  if (c_.syncState->activeUserId() == uid) co_return false;
  loggedHiddenSessionKeys_.clear();
  auto setting = c_.syncState->setActiveUserId(uid);
  cloudPullCompleted_ = false;
  lastCompleteCloudPullAt_.reset();
  cloudSaveAttempts_.clear();
  deniedSaveReconciledKeys_.clear();
  telemetryPullFailures_.clear();
  telemetryPullRetryAtMicros_.clear();
  co_await std::move(setting);
  co_await c_.syncState->retainPendingSessionsForUser(uid);
  syncLog().info("Active session sync user changed: user=" + describeUser(uid) + ".");
  co_return true;
}

QCoro::Task<bool> SyncingSessionRecordingRepository::clearActiveUser() {
  const std::optional<std::string> previous = c_.syncState->activeUserId();
  if (scheduler_) scheduler_->cancelPending();
  pendingCloudPull_ = false;
  cloudPullCompleted_ = false;
  lastCompleteCloudPullAt_.reset();
  setSyncingSessions(false);
  if (!previous) co_return false;
  loggedHiddenSessionKeys_.clear();
  co_await c_.syncState->clearActiveUserId();
  syncLog().info("Active session sync user cleared.");
  co_return true;
}

bool SyncingSessionRecordingRepository::isVisibleToCurrentAccount(const SessionRecordingSummary& session) const {
  const auto owner = c_.syncState->sessionOwnerUserId(session.storageKey());
  if (owner) return owner == signedInUid();
  return session.firebaseSaveState != SessionFirebaseSaveState::saved;
}

// ---- the list ----

QCoro::Task<std::vector<SessionRecordingSummary>> SyncingSessionRecordingRepository::loadVisibleRows() {
  auto rows = co_await c_.local->loadSessions();
  co_return co_await withoutPendingSessionDeletions(std::move(rows));
}

QCoro::Task<std::vector<SessionRecordingSummary>> SyncingSessionRecordingRepository::loadSessions() {
  auto loading = storeMutex_.run([this] { return loadVisibleRows(); });
  auto sessions = co_await std::move(loading);
  const auto uid = signedInUid();
  if (!uid) {
    co_await clearActiveUser();
    co_return withTelemetryAwareCloudStates(std::move(sessions));
  }
  co_await adoptActiveUser(*uid);
  auto marked = withTelemetryAwareCloudStates(std::move(sessions));
  const bool pull = !cloudPullCompleted_;
  if (shouldScheduleSyncAfterLoad(marked, pull)) scheduleSync(pull);
  co_return marked;
}

QCoro::Task<std::optional<SessionRecordingSummary>> SyncingSessionRecordingRepository::loadSessionCopy(
    SessionRecordingSummary session) {
  return c_.local->loadSessionByStorageKey(session.storageKey());
}

bool SyncingSessionRecordingRepository::needsTelemetryUpload(const SessionRecordingSummary& session) {
  if (session.phase == SessionRecordingPhase::recording) return false;
  for (const auto& stream : session.normalizedTelemetryStreams()) {
    if (stream.localPath && !stream.storagePath) return true;
  }
  return false;
}

bool SyncingSessionRecordingRepository::isTelemetryPullDeferred(const std::string& sessionId) const {
  if (auto failures = telemetryPullFailures_.find(sessionId);
      failures != telemetryPullFailures_.end() && failures->second >= kParkedTelemetryPullFailures) {
    return true;
  }
  auto retryAt = telemetryPullRetryAtMicros_.find(sessionId);
  return retryAt != telemetryPullRetryAtMicros_.end() && retryAt->second > nowMicros();
}

SessionRecordingSummary SyncingSessionRecordingRepository::withTelemetryAwareCloudState(
    const SessionRecordingSummary& session) const {
  const auto owner = c_.syncState->sessionOwnerUserId(session.storageKey());
  const auto& active = c_.syncState->activeUserId();
  const bool saved = session.firebaseSaveState == SessionFirebaseSaveState::saved;
  const auto notSavedCopy = [&] {
    return session.copyWith({.clearFirebaseSavedAt = true, .firebaseSaveState = SessionFirebaseSaveState::notSaved});
  };
  if (owner && owner == active) {
    if (!saved) return session;
    if (session.firebaseSavedAt && !needsTelemetryUpload(session)) return session;
    return session.copyWith({.clearFirebaseSavedAt = true, .firebaseSaveState = SessionFirebaseSaveState::pending});
  }
  if (owner || saved) return accountHiddenSessionFrom(notSavedCopy());
  return notSavedCopy();
}

std::vector<SessionRecordingSummary> SyncingSessionRecordingRepository::withTelemetryAwareCloudStates(
    std::vector<SessionRecordingSummary> list) {
  std::set<std::string> hidden;
  for (auto& session : list) {
    session = withTelemetryAwareCloudState(session);
    if (isAccountHiddenSession(session)) hidden.insert(session.storageKey());
  }
  logAccountHiddenSessions(hidden);
  return list;
}

void SyncingSessionRecordingRepository::logAccountHiddenSessions(const std::set<std::string>& keys) {
  if (keys == loggedHiddenSessionKeys_) return;
  loggedHiddenSessionKeys_ = keys;
  if (keys.empty()) return;
  syncLog().info("Account-hid " + std::to_string(keys.size()) +
                 " local session copy(ies) owned by another account for active user " +
                 describeUser(c_.syncState->activeUserId()) + ".");
}

bool SyncingSessionRecordingRepository::shouldScheduleSyncAfterLoad(const std::vector<SessionRecordingSummary>& list,
                                                                     bool pull) const {
  const auto uid = signedInUid();
  if (!uid) return false;
  if (pull) {
    auto running = fullPassesInFlight_.find(*uid);
    return !(running != fullPassesInFlight_.end() && running->second > 0) && !pendingCloudPull_;
  }
  if (!c_.syncState->pendingSessionIdsForUser(*uid).empty()) return true;
  return std::any_of(list.begin(), list.end(), [&](const SessionRecordingSummary& session) {
    if (session.phase == SessionRecordingPhase::recording) return false;
    auto attempts = cloudSaveAttempts_.find(session.storageKey());
    if (attempts != cloudSaveAttempts_.end() && attempts->second >= kParkedCloudSaveAttempts) return false;
    if (c_.syncState->sessionOwnerUserId(session.storageKey()) != uid) return false;
    if (needsTelemetryUpload(session)) return true;
    return !isTelemetryPullDeferred(session.id) && session.firebaseSaveState != SessionFirebaseSaveState::saved;
  });
}

// ---- local saves ----

QCoro::Task<void> SyncingSessionRecordingRepository::saveImportedSession(SessionRecordingSummary session) {
  return storeMutex_.run([this, session] { return saveSession(session, true, std::nullopt); });
}

QCoro::Task<void> SyncingSessionRecordingRepository::saveVideoSyncOffset(
    SessionRecordingSummary session, std::optional<session_video::SessionVideoMutationToken> token) {
  return storeMutex_.run([this, session, token] { return saveSession(session, false, token); });
}

QCoro::Task<void> SyncingSessionRecordingRepository::writeTokenedSave(SessionRecordingSummary summary,
                                                                      session_video::SessionVideoMutationToken token) {
  const std::string key = summary.storageKey();
  if (!c_.videoOperations->mutationTokenIsCurrent(key, token)) throw session_video::SessionVideoDeletionPending();
  summary = summary.copyWith({.videoAlignmentId = std::optional<std::string>(durable::newDurableOperationId(nowMicros())),
                              .videoAlignmentPendingPublish = true});
  co_await c_.local->saveSession(std::move(summary));
}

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
  const bool ownerSync = unsyncedVideoDeletion && knownOwner && !recording;

  const SessionRecordingSummary& copy = stored ? *stored : session;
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

  if (authoredHere) co_await c_.syncState->recordAuthoringIntent(key, session.id);

  if (token) {
    auto writing = c_.videoOperations->run([this, session, t = *token] { return writeTokenedSave(session, t); });
    co_await std::move(writing);
  } else if (c_.videoOperations->hasDeletionHistory(key)) {
    auto writing = c_.videoOperations->run([this, session] { return writeAfterVideoDeletion(session); });
    co_await std::move(writing);
  } else {
    auto current = co_await c_.local->loadSessionByStorageKey(key);
    if (current) {
      // A save carries the alignment the store holds; only the video offset save above issues a new one.
      session.videoAlignmentId = current->videoAlignmentId;
      session.videoAlignmentFootageId = current->videoAlignmentFootageId;
      session.videoAlignmentPendingPublish = current->videoAlignmentPendingPublish;
    }
    co_await c_.local->saveSession(session);
  }

  if (rememberOwner) co_await c_.syncState->rememberSessionOwner(key, uid, session.id);
  if (authoredHere) {
    co_await c_.syncState->markAuthoredLocally(key, session.id);
    syncLog().info("Session authored on this install.",
                   {{"sessionId", session.id}, {"policy", "companion"}, {"willSync", willSync}});
  }
  notifySessionsChanged();

  if (recording) {
    co_await c_.syncState->removePending(key);
    co_await c_.syncState->clearSessionRevision(key);
    syncLog().info("Cloud save skipped: session is still recording.");
  } else if (willSync) {
    cloudSaveAttempts_.erase(key);
    co_await c_.syncState->markPending(key, uid, session.id);
    scheduleSync(false);
  } else if (ownerSync) {
    cloudSaveAttempts_.erase(key);
    co_await c_.syncState->markPending(key, knownOwner, session.id);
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
  if (!stored || normalizeSessionNotes(stored->notes) == notes) co_return;
  co_await c_.local->writeSessionNotes(key, notes, true);
  syncLog().info("Session notes saved.", {{"sessionId", session.id}, {"hasNotes", notes.has_value()}});
  notifySessionsChanged();
  const auto uid = signedInUid();
  if (uid && c_.syncState->sessionOwnerUserId(key) == uid) scheduleSync(false);
}

QCoro::Task<void> SyncingSessionRecordingRepository::saveSessionNotes(SessionRecordingSummary session,
                                                                      std::optional<std::string> notes) {
  auto normalized = normalizeSessionNotes(notes);
  return storeMutex_.run([this, session, normalized] { return writeNotes(session, normalized); });
}

// ---- telemetry restore ----

QCoro::Task<bool> SyncingSessionRecordingRepository::needsTelemetryRestore(SessionRecordingSummary session) {
  auto stored = co_await c_.local->loadSessionByStorageKey(session.storageKey());
  const SessionRecordingSummary& current = stored ? *stored : session;
  co_return current.hasUndownloadedCloudTelemetry();
}

QCoro::Task<SessionRecordingSummary> SyncingSessionRecordingRepository::ensureTelemetryDownloaded(
    SessionRecordingSummary session) {
  auto stored = co_await c_.local->loadSessionByStorageKey(session.storageKey());
  SessionRecordingSummary current = stored ? *stored : session;
  if (!current.hasUndownloadedCloudTelemetry()) co_return current;
  throw db::StateError("This session's telemetry is only in the cloud and cannot be restored in this build.");
}

// ---- deletion ----

QCoro::Task<std::vector<PendingSessionDeletion>> SyncingSessionRecordingRepository::pendingSessionDeletions() {
  std::vector<PendingSessionDeletion> pending;
  durable::DurableOperationKinds kinds{std::string(kSessionDeleteKind)};
  auto reading = c_.outbox->outstanding(std::move(kinds));
  const auto operations = co_await std::move(reading);
  for (const auto& operation : operations) {
    SessionDeleteIdentity identity;
    try {
      identity = decodeSessionDeleteIdentity(operation.deduplicationKey);
    } catch (const durable::DurableOperationPermanentFailure&) {
      syncLog().error("Durable session deletion identity is unreadable.",
                      {{"operationId", operation.id}, {"payloadVersion", operation.payloadVersion}});
      throw;
    }
    const Json& payload = operation.payload;
    const auto textAt = [&](const char* name) -> std::optional<std::string> {
      if (!payload.is_object() || !payload.contains(name) || !payload[name].is_string()) return std::nullopt;
      return payload[name].get<std::string>();
    };
    std::optional<std::string> sessionId;
    if (payload.is_object() && payload.contains("session") && payload["session"].is_object() &&
        payload["session"].contains("id") && payload["session"]["id"].is_string()) {
      sessionId = payload["session"]["id"].get<std::string>();
    }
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

QCoro::Task<bool> SyncingSessionRecordingRepository::hasOutstandingSessionDeletion(std::string key) {
  if (deletionLockedKeys_.contains(key)) co_return true;
  const auto owner = c_.syncState->sessionOwnerUserId(key);
  if (!owner) co_return false;
  auto asking = c_.outbox->containsOutstanding(std::string(kSessionDeleteKind), encodeSessionDeleteIdentity(*owner, key));
  co_return co_await std::move(asking);
}

bool SyncingSessionRecordingRepository::hasActiveVideoExportForSession(const std::string& key) const {
  if (!exportActivityProbe_) return false;
  try {
    return exportActivityProbe_(key);
  } catch (...) {
    // Unknown export activity counts as active: deleting footage under a running export would break it.
    return true;
  }
}

QCoro::Task<void> SyncingSessionRecordingRepository::deleteSession(SessionRecordingSummary session) {
  return syncMutex_.run([this, session] { return deleteSessionLocked(session); });
}

QCoro::Task<void> SyncingSessionRecordingRepository::deleteSessionLocked(SessionRecordingSummary session) {
  auto planning = storeMutex_.run([this, session] { return planDeletion(session); });
  co_await std::move(planning);
}

QCoro::Task<std::optional<std::string>> SyncingSessionRecordingRepository::planDeletion(
    SessionRecordingSummary session) {
  auto rows = co_await c_.local->loadSessions();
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
  const bool requiresCloudDelete =
      summary.firebaseSaveState == SessionFirebaseSaveState::saved || owner.has_value() ||
      std::any_of(streams.begin(), streams.end(), [](const auto& stream) { return stream.storagePath.has_value(); });

  if (requiresCloudDelete) {
    const auto uid = signedInUid();
    if (!uid) throw db::StateError("Sign in to delete this cloud-saved session.");
    co_await adoptActiveUser(*uid);
    if (owner != uid) throw db::StateError("This session belongs to another signed-in account.");
    if (c_.syncState->activeUserId() != uid || signedInUid() != uid || c_.syncState->sessionOwnerUserId(key) != uid) {
      throw db::StateError("This session belongs to another signed-in account.");
    }
    const std::int64_t now = nowMicros();
    Json payload = Json::object();
    payload["ownerUserId"] = *uid;
    payload["localKey"] = key;
    payload["session"] = session::SessionRecordingCodec::encodeSession(summary);
    auto enqueueing = c_.outbox->enqueue(std::string(kSessionDeleteKind), encodeSessionDeleteIdentity(*uid, key),
                                         durable::newDurableOperationId(now), std::string("remote_pending"),
                                         std::move(payload), 1, now / 1000);
    auto operation = co_await std::move(enqueueing);
    c_.cleanupGuard->reserveCleanup(key, operation.id, operation.createdAt * 1000);
    auto invalidating =
        c_.videoOperations->run([gate = c_.videoOperations, key] { gate->invalidateMutationTokens(key); });
    co_await std::move(invalidating);
    syncLog().info("Session deletion queued durably.", {{"operationId", operation.id}, {"phase", operation.phase}});
    notifySessionsChanged();
    co_return operation.id;
  }

  auto lease = c_.cleanupGuard->tryAcquireCleanup(key);
  if (!lease) {
    syncLog().info("Local session deletion deferred by video cleanup contention.",
                   {{"operation", "session.delete.local"}, {"reason", "video_cleanup_busy"}, {"sessionId", summary.id}});
    throw session_video::SessionVideoDeletionPending();
  }
  if (hasActiveVideoExportForSession(key)) {
    lease->release();
    syncLog().info("Local session deletion deferred by video export activity.",
                   {{"operation", "session.delete.local"},
                    {"reason", "video_export_active_or_unresolved"},
                    {"sessionId", summary.id}});
    throw session_video::SessionVideoDeletionPending();
  }
  auto deletingTask = deleteLocalSessionUnlocked(summary, false);
  auto deleting = co_await settle(std::move(deletingTask));
  lease->release();
  std::move(deleting).get();
  co_return std::nullopt;
}

QCoro::Task<void> SyncingSessionRecordingRepository::deleteLocalSessionUnlocked(SessionRecordingSummary summary,
                                                                                bool retainDeletionLockOnFailure) {
  const std::string key = summary.storageKey();
  deletionLockedKeys_.insert(key);
  auto removing = c_.local->deleteSessionAtUserRequest(summary);
  auto deleting = co_await settle(std::move(removing));
  if (deleting.failed()) {
    if (!retainDeletionLockOnFailure) deletionLockedKeys_.erase(key);
    std::move(deleting).get();
  }
  co_await c_.syncState->removePending(key);
  co_await c_.syncState->clearSessionSyncMetadata(key);
  cloudSaveAttempts_.erase(key);
  notifySessionsChanged();
}

// ---- passes ----

sync::SyncPassScheduler& SyncingSessionRecordingRepository::scheduler() {
  if (!scheduler_) {
    scheduler_ = std::make_unique<sync::SyncPassScheduler>(
        [this](std::exception_ptr error, StackTrace) { noteSyncPassFailure(error); },
        [this] { return runSyncPass(); }, "sessions_sync", [](const std::exception_ptr&) { return false; });
  }
  return *scheduler_;
}

void SyncingSessionRecordingRepository::scheduleSync(bool includeCloudPull) {
  if (shuttingDown_ || closed_) return;
  if (includeCloudPull) pendingCloudPull_ = true;
  auto& passes = scheduler();
  if (!passes.isRetryPending()) setSyncingSessions(true);
  passes.schedule();
}

QCoro::Task<void> SyncingSessionRecordingRepository::runSyncPass() {
  passIncludesCloudPull_ = std::exchange(pendingCloudPull_, false);
  co_await synchronize(passIncludesCloudPull_);
  passIncludesCloudPull_ = false;
}

void SyncingSessionRecordingRepository::noteSyncPassFailure(std::exception_ptr error) {
  if (passIncludesCloudPull_) {
    pendingCloudPull_ = true;
    passIncludesCloudPull_ = false;
  }
  syncLog().warning("Session sync pass failed.", {{"errorType", db::errorTypeName(error)}});
}

QCoro::Task<void> SyncingSessionRecordingRepository::synchronize(bool includeCloudPull) {
  const auto uid = signedInUid();
  if (includeCloudPull && uid) ++fullPassesInFlight_[*uid];
  setSyncingSessions(true);
  auto passing = syncMutex_.run([this, includeCloudPull] { return synchronizeLocked(includeCloudPull); });
  auto outcome = co_await settle(std::move(passing));
  if (!(scheduler_ && (scheduler_->isRetryPending() || scheduler_->isDraining()) && pendingCloudPull_)) {
    setSyncingSessions(false);
  }
  if (includeCloudPull && uid) {
    if (--fullPassesInFlight_[*uid] <= 0) fullPassesInFlight_.erase(*uid);
  }
  std::move(outcome).get();
}

QCoro::Task<void> SyncingSessionRecordingRepository::synchronizeLocked(bool includeCloudPull) {
  co_await syncBody_(includeCloudPull);
}

QCoro::Task<void> SyncingSessionRecordingRepository::defaultSyncBody(bool) {
  // The cloud steps of a pass are not built yet: a pass only brings the active user in line with the account.
  const auto uid = signedInUid();
  if (uid) {
    co_await adoptActiveUser(*uid);
  } else {
    co_await clearActiveUser();
  }
}

QCoro::Task<void> SyncingSessionRecordingRepository::refreshSessionsFromCloud() { return synchronize(true); }

// ---- change streams and lifecycle ----

void SyncingSessionRecordingRepository::notifySessionsChanged() {
  if (closed_) return;
  QMetaObject::invokeMethod(
      this, [this] { if (!closed_) emit sessionsChanged(); }, Qt::QueuedConnection);
}

void SyncingSessionRecordingRepository::setSyncingSessions(bool value) {
  if (value == syncing_) return;
  syncing_ = value;
  if (closed_) return;
  QMetaObject::invokeMethod(
      this, [this, value] { if (!closed_) emit syncingChanged(value); }, Qt::QueuedConnection);
}

void SyncingSessionRecordingRepository::beginShutdown() {
  if (shuttingDown_) return;
  shuttingDown_ = true;
  if (scheduler_) scheduler_->dispose();
  syncLog().debug("Session sync shutting down.");
}

QCoro::Task<void> SyncingSessionRecordingRepository::dispose() {
  if (scheduler_) scheduler_->dispose();
  exportActivityProbe_ = nullptr;
  disconnect(authSubscription_);
  closed_ = true;
  co_return;
}

}  // namespace quorvane::desktop
