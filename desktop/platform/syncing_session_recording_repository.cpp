#include "desktop/platform/syncing_session_recording_repository.h"

#include "core/platform/async/next_turn.h"

#include <QMetaObject>
#include <algorithm>
#include <utility>

#include "core/features/session/data/session_recording_codec.h"
#include "core/features/session/domain/session_notes.h"
#include "core/features/session_media/domain/session_video_storage_key.h"
#include "core/features/cloud/data/cloud_failure_classification.h"
#include "core/features/cloud/domain/cloud_error.h"
#include "core/platform/async/next_turn.h"
#include "core/platform/async/settled.h"
#include "core/features/session/data/session_recording_cloud_store.h"
#include "core/platform/async/time_limit.h"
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
constexpr const char* kSessionVideoDeleteKind = "session.video.delete";
constexpr int kParkedCloudSaveAttempts = 5;
constexpr int kParkedTelemetryPullFailures = 5;

// The user or the session's owner changed while its telemetry went up.
struct SessionOwnershipChanged {};
// Object storage refused or failed a telemetry upload.
struct TelemetryUploadFailure {
  std::exception_ptr error;
};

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
  disconnect(exportActivitySubscription_);
  if (scheduler_) scheduler_->dispose();
  if (exportActivityWakeTimer_) exportActivityWakeTimer_->cancel();
  // The coordinators' timers call back into this repository: they must never fire after it is gone.
  if (operationCoordinator_) operationCoordinator_->dispose();
  if (recoveryCoordinator_) recoveryCoordinator_->dispose();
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
    // Once durable work runs, a sign-in (even of the same account) may unblock deletions put off for it.
    if (!durableWorkRequested_ || closed_) co_return;
    co_await operationCoordinator().wake(true);
    wakeRecovery();
    scheduleSync(true);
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
  // Nothing is downloaded signed out or for another account's session.
  const auto uid = c_.syncState->activeUserId();
  const std::string key = current.storageKey();
  if (!uid || !isActiveUserFor(uid) || c_.syncState->sessionOwnerUserId(key) != uid) co_return current;
  auto restoring = telemetryDownloads_.run(key, [this, current] { return restoreTelemetry(current); });
  co_return co_await std::move(restoring);
}

QCoro::Task<SessionRecordingSummary> SyncingSessionRecordingRepository::restoreTelemetry(SessionRecordingSummary session) {
  if (!c_.cloud || !c_.payloads) {
    throw db::StateError("This session's telemetry is only in the cloud, and no cloud store is available.");
  }
  const auto uid = c_.syncState->activeUserId();
  if (!uid) co_return session;
  const std::string key = session.storageKey();
  syncLog().info("On-demand telemetry download requested for opened session.", {{"session_id", session.id}});
  auto restoring = settle(restoreTelemetryStreams(session, *uid));
  auto outcome = co_await std::move(restoring);
  if (outcome.failed()) {
    syncLog().warning("Session telemetry on-demand pull failed.",
                      {{"session_id", session.id},
                       {"on_demand", true},
                       {"type", db::errorTypeName(outcome.error)},
                       {"code", cloud::cloudFailureCode(outcome.error).value_or("none")}});
    if (c_.onCloudPullOutcome) c_.onCloudPullOutcome(outcome.error);
    std::rethrow_exception(outcome.error);
  }
  telemetryPullFailures_.erase(session.id);
  telemetryPullRetryAtMicros_.erase(session.id);
  co_return std::move(outcome).get();
}

QCoro::Task<SessionRecordingSummary> SyncingSessionRecordingRepository::restoreTelemetryStreams(
    SessionRecordingSummary session, std::string uid) {
  const std::string key = session.storageKey();
  const std::int64_t revision = c_.syncState->revision(key);
  const auto streams = session.normalizedTelemetryStreams();
  if (streams.empty() || !canUseSessionForUser(key, uid)) co_return session;
  std::vector<SessionTelemetryStreamSummary> kept;
  for (const auto& stream : streams) {
    if (!stream.storagePath) {
      kept.push_back(stream);
      continue;
    }
    // Another account signed in meanwhile: nothing restored for the old one is used.
    if (!canUseSessionForUser(key, uid)) co_return session;
    auto staging = c_.payloads->stageTelemetryPayload(key, stream);
    std::unique_ptr<session::StagedTelemetryPayload> staged = co_await std::move(staging);
    auto downloading = c_.cloud->downloadTelemetryStreamToFile(staged->temporaryFile(), stream, uid);
    auto downloaded = co_await settle(std::move(downloading));
    std::optional<SessionTelemetryStreamSummary> restored;
    std::exception_ptr failure = downloaded.error;
    if (!downloaded.failed() && canUseSessionForUser(key, uid)) {
      auto committing = staged->commit(std::move(downloaded).get());
      auto committed = co_await settle(std::move(committing));
      if (committed.failed()) failure = committed.error;
      else restored = std::move(committed).get();
    }
    auto discarding = staged->discard();
    co_await std::move(discarding);
    if (!canUseSessionForUser(key, uid)) co_return session;
    if (failure) {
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
  SessionRecordingSummary updated = session;
  updated.telemetryStreams = std::move(kept);
  updated.firebaseSaveState = SessionFirebaseSaveState::saved;
  if (!updated.firebaseSavedAt) updated.firebaseSavedAt = session.stoppedAt;
  updated.cloudTelemetryPendingDownload = false;
  bool stored = false;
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

QCoro::Task<SessionRecordingSummary> SyncingSessionRecordingRepository::prepareSessionForCloud(
    SessionRecordingSummary row, DateTime savedAt, std::string uid) {
  if (!needsTelemetryUpload(row) || !c_.payloads) co_return row;
  const std::string key = row.storageKey();
  auto streams = row.normalizedTelemetryStreams();
  for (auto& stream : streams) {
    if (!stream.localPath || stream.storagePath) continue;
    auto preparing = c_.payloads->prepareTelemetryUpload(row, stream);
    auto upload = co_await std::move(preparing);
    if (!upload) continue;
    if (!canUseSessionForUser(key, uid)) throw SessionOwnershipChanged();
    auto uploading = c_.cloud->saveTelemetryStream(row.id, std::move(*upload), savedAt, uid);
    auto uploaded = co_await settle(std::move(uploading));
    if (uploaded.failed()) throw TelemetryUploadFailure{uploaded.error};
    stream = std::move(uploaded).get();
  }
  row.telemetryStreams = std::move(streams);
  co_return row;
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

QCoro::Task<bool> SyncingSessionRecordingRepository::hasActiveVideoExportForSession(std::string sessionId) {
  if (!exportActivityProbe_) co_return false;
  const auto active = co_await loadActiveVideoExportSessionIds();
  // Unknown export activity counts as active: deleting footage under a running export would break it.
  if (!active) co_return true;
  co_return active->contains(sessionId);
}

QCoro::Task<std::optional<std::set<std::string>>>
SyncingSessionRecordingRepository::loadActiveVideoExportSessionIds() {
  auto loader = exportActivityProbe_;
  auto loading = co_await settle(withinTimeLimit(loader(), kExportActivityLookupLimit, Clock::currentShared()));
  if (loading.failed()) {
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

void SyncingSessionRecordingRepository::attachVideoExportActivity(ExportActivitySubscription subscribe,
                                                                  ExportActivityLoader loader) {
  exportActivityProbe_ = std::move(loader);
  disconnect(exportActivitySubscription_);
  exportActivitySubscription_ = {};
  if (subscribe && !closed_) {
    exportActivitySubscription_ = subscribe([this] { scheduleVideoExportActivityWake(); });
  }
}

void SyncingSessionRecordingRepository::scheduleVideoExportActivityWake() {
  if (closed_ || shuttingDown_) return;
  if (exportActivityWakeTimer_) exportActivityWakeTimer_->cancel();
  std::weak_ptr<bool> alive = alive_;
  exportActivityWakeTimer_ = Clock::current().startTimer(kExportActivityWakeDelay, [this, alive] {
    if (alive.expired()) return;
    exportActivityWakeTimer_.reset();
    if (!durableWorkRequested_ || closed_) return;
    [](SyncingSessionRecordingRepository* self, std::weak_ptr<bool> alive) -> QCoro::Task<void> {
      auto waking = co_await settle(self->wakeSessionVideoDeletionAfterMutation());
      if (alive.expired() || !waking.failed()) co_return;
      syncLog().warning("Durable cleanup wake after export activity failed.",
                        {{"errorType", db::errorTypeName(waking.error)}});
    }(this, alive);
  });
}

QCoro::Task<void> SyncingSessionRecordingRepository::deleteSession(SessionRecordingSummary session) {
  co_await startDurableWork();
  auto deleting = syncMutex_.run([this, session] { return deleteSessionLocked(session); });
  co_await std::move(deleting);
}

QCoro::Task<void> SyncingSessionRecordingRepository::deleteSessionLocked(SessionRecordingSummary session) {
  auto planning = storeMutex_.run([this, session] { return planDeletion(session); });
  const auto operationId = co_await std::move(planning);
  if (!operationId) co_return;
  // The sync lock stays held through the first attempt, so it never overlaps a pass or a drain.
  auto attempting = co_await settle(attemptQueuedDeletion(*operationId));
  auto refreshing = co_await settle(operationCoordinator().refresh());
  auto reconciling = co_await settle(reconcileDurableCleanupReservations());
  std::move(attempting).get();
  std::move(refreshing).get();
  std::move(reconciling).get();
}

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
  auto reading = c_.outbox->get(operationId);
  const auto operation = co_await std::move(reading);
  // Without the account's cloud store there is nothing to reconcile with; recovery waits for one.
  if (operation && operation->deadLetteredAt && c_.cloud) {
    auto reconciling = safelyReconcileSessionDeleteDeadLetter(*operation);
    const DeadLetterResolution resolution = co_await std::move(reconciling);
    if (resolution == DeadLetterResolution::cancelled) std::rethrow_exception(failure);
    if (resolution == DeadLetterResolution::completed) co_return;
  }
  syncLog().warning("Session deletion attempt failed; durable intent remains outstanding.",
                    {{"operationId", operationId}, {"errorType", db::errorTypeName(failure)}});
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
  if (co_await hasActiveVideoExportForSession(summary.id)) {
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

// ---- durable work ----

SyncingSessionRecordingRepository::DecodedSessionDeletion SyncingSessionRecordingRepository::decodeSessionDeletePayload(
    const durable::DurableOperation& operation) {
  const auto fail = [](const char* code) { return durable::DurableOperationPermanentFailure(code, true); };
  const SessionDeleteIdentity identity = decodeSessionDeleteIdentity(operation.deduplicationKey);
  if (operation.payloadVersion != 1) throw fail("session_delete_payload_version_unsupported");
  const Json& payload = operation.payload;
  const auto differs = [&](const char* name, const std::string& expected) {
    return payload.contains(name) && !(payload[name].is_string() && payload[name].get<std::string>() == expected);
  };
  if (differs("ownerUserId", identity.ownerUserId) || differs("localKey", identity.localKey)) {
    throw fail("session_delete_payload_identity_mismatch");
  }
  if (!payload.contains("session") || !payload["session"].is_object()) throw fail("session_delete_payload_invalid");
  auto session = session::SessionRecordingCodec::decodeSession(payload["session"]);
  if (!session) throw fail("session_delete_payload_stale");
  session->localKey = identity.localKey;
  return {identity.ownerUserId, std::move(*session)};
}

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

durable::DurableOperationCoordinator& SyncingSessionRecordingRepository::operationCoordinator() {
  if (!operationCoordinator_) {
    operationCoordinator_ = durable::DurableOperationCoordinator::create(
        c_.outbox, [this](bool includeDeferred) { return drainDueSessionDeletionOperations(includeDeferred); },
        durable::DurableOperationKinds{std::string(kSessionDeleteKind), std::string(kVideoOffsetReconcileKind)});
  }
  return *operationCoordinator_;
}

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
  durableWorkStarted_ = true;
  wakeRecovery();
}

QCoro::Task<void> SyncingSessionRecordingRepository::wakeSessionVideoDeletionAfterMutation() {
  co_await startDurableWork();
  if (closed_) co_return;
  co_await operationCoordinator().wake(true);
}

QCoro::Task<durable::DurableOperationDisposition> SyncingSessionRecordingRepository::handleSessionDeleteOperation(
    std::shared_ptr<durable::DurableOperationContext> context) {
  const durable::DurableOperation operation = context->operation;
  DecodedSessionDeletion deletion = decodeSessionDeletePayload(operation);
  if (signedInUid() != deletion.ownerUserId) throw durable::DurableOperationDeferred("owner_not_active");
  const std::string key = deletion.session.storageKey();
  c_.cleanupGuard->reserveCleanup(key, operation.id, operation.createdAt * 1000);
  auto lease = c_.cleanupGuard->tryAcquireReservedCleanup(key, operation.id);
  if (!lease) throw durable::DurableOperationDeferred("video_activity_in_flight");
  auto running = co_await settle(runSessionDeletion(context, std::move(deletion)));
  lease->release();
  std::move(running).get();
  co_return durable::DurableOperationDisposition::completed;
}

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
    co_await context->checkpoint("local_pending");
    syncLog().info("Session deletion remote phase completed.", {{"operationId", context->operation.id}});
  } else if (phase != "local_pending") {
    throw durable::DurableOperationPermanentFailure("session_delete_phase_unsupported", true);
  }
  co_await deleteNoteOfDeletedSession(deletion.session.id, deletion.ownerUserId);
  SessionRecordingSummary summary = deletion.session;
  auto deleting = storeMutex_.run([this, summary] { return deleteLocalSessionUnlocked(summary, true); });
  co_await std::move(deleting);
}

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
  if (signedInUid() != userId) throw durable::DurableOperationDeferred("owner_not_active");
  syncLog().warning("Session deleted, but the backend refused to delete its note.",
                    {{"sessionId", sessionId}, {"code", code}});
}

QCoro::Task<void> SyncingSessionRecordingRepository::afterSuccessfulSessionDeleteRemoval(
    durable::DurableOperation operation) {
  if (operation.kind != kSessionDeleteKind) co_return;
  const auto identity = decodeSessionDeleteIdentity(operation.deduplicationKey);
  c_.cleanupGuard->releaseCleanupReservation(identity.localKey, operation.id);
}

QCoro::Task<void> SyncingSessionRecordingRepository::drainDueSessionDeletionOperations(bool includeDeferred) {
  auto draining = syncMutex_.run([this, includeDeferred] { return processPendingSessionDeletions(includeDeferred); });
  co_await std::move(draining);
}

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
  if (report.deadLettered > 0) {
    notifySessionsChanged();
    wakeRecovery();
  }
  co_return report;
}

QCoro::Task<void> SyncingSessionRecordingRepository::reconcileDurableCleanupReservations() {
  std::set<std::string> known = c_.cleanupGuard->cleanupReservationIds();
  std::set<std::string> candidates;
  auto reading = c_.outbox->outstanding(
      durable::DurableOperationKinds{std::string(kSessionDeleteKind), std::string(kSessionVideoDeleteKind)});
  const auto operations = co_await std::move(reading);
  for (const auto& operation : operations) {
    candidates.insert(operation.id);
    known.insert(operation.id);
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
  for (const auto& id : known) {
    auto reading = c_.outbox->get(id);
    const auto current = co_await std::move(reading);
    if (!current || (current->deadLetteredAt && !current->requiresResolution)) candidates.erase(id);
  }
  c_.cleanupGuard->reconcileCleanupReservations(candidates, known);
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
  // Counted for dispose(): a pass waits on the database and the cloud, and its frame must not outlive us.
  struct PassInFlight {
    SyncingSessionRecordingRepository* repository;
    explicit PassInFlight(SyncingSessionRecordingRepository* r) : repository(r) { ++repository->passesInFlight_; }
    ~PassInFlight() {
      if (--repository->passesInFlight_ > 0 || !repository->passesEnded_) return;
      auto ended = std::move(*repository->passesEnded_);
      repository->passesEnded_.reset();
      ended.complete();
    }
  } inFlight(this);
  const auto uid = signedInUid();
  if (includeCloudPull && uid) ++fullPassesInFlight_[*uid];
  auto starting = co_await settle(startDurableWork());
  if (starting.failed()) {
    if (includeCloudPull && uid && --fullPassesInFlight_[*uid] <= 0) fullPassesInFlight_.erase(*uid);
    std::move(starting).get();
  }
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
  if (!signedInUid()) co_return;
  // Deletions go first: a pass must never upload or pull back a session that is being deleted.
  co_await processPendingSessionDeletions(false);
  co_await operationCoordinator().refresh();
}

QCoro::Task<void> SyncingSessionRecordingRepository::defaultSyncBody(bool) {
  const auto uid = signedInUid();
  if (!uid) {
    co_await clearActiveUser();
    co_return;
  }
  co_await adoptActiveUser(*uid);
  if (!c_.cloud) co_return;
  // Deletions go first: a pass must never upload a session that is being deleted.
  co_await processPendingSessionDeletions(false);
  co_await operationCoordinator().refresh();
  co_await pushAuthoredSessions(*uid);
}

// ---- push of sessions authored here ----

bool SyncingSessionRecordingRepository::canUseSessionForUser(const std::string& key, const std::string& uid) const {
  return isActiveUserFor(uid) && c_.syncState->sessionOwnerUserId(key) == uid;
}

QCoro::Task<void> SyncingSessionRecordingRepository::pushAuthoredSessions(std::string uid) {
  if (!c_.syncState->hasAuthoredSessions()) co_return;
  auto loading = c_.local->loadSessions();
  auto all = co_await std::move(loading);
  auto visible = co_await withoutPendingSessionDeletions(std::move(all));
  std::vector<SessionRecordingSummary> candidates;
  for (auto& session : visible) {
    const std::string key = session.storageKey();
    if (c_.syncState->sessionOwnerUserId(key) != uid) continue;
    if (!c_.syncState->isAuthoredLocally(key) || c_.syncState->hasCloudCopy(key)) continue;
    candidates.push_back(std::move(session));
  }
  if (candidates.empty()) co_return;
  co_await queueUnsavedSessions(candidates, uid);
  const auto pendingKeys = c_.syncState->pendingSessionIdsForUser(uid);
  const std::set<std::string> pending(pendingKeys.begin(), pendingKeys.end());
  int pushed = 0;
  std::exception_ptr passFailure;
  for (const auto& candidate : candidates) {
    if (!pending.contains(candidate.storageKey())) continue;
    if (!co_await firstUploadStillOwed(uid, candidate)) continue;
    auto outcome = co_await saveSessionToCloud(candidate, uid);
    if (outcome.error && !passFailure) passFailure = outcome.error;
    ++pushed;
  }
  if (pushed > 0) syncLog().info("Pushed sessions authored on this install.", {{"count", pushed}});
  // One session's failure does not stop the others; the pass is then marked failed so that it is retried.
  if (passFailure) {
    noteSyncPassFailure(passFailure);
    scheduler().noteFailure(passFailure);
  }
}

QCoro::Task<void> SyncingSessionRecordingRepository::queueUnsavedSessions(std::vector<SessionRecordingSummary> sessions,
                                                                          std::string uid) {
  const auto pendingKeys = c_.syncState->pendingSessionIds();
  const std::set<std::string> pending(pendingKeys.begin(), pendingKeys.end());
  for (const auto& session : sessions) {
    const std::string key = session.storageKey();
    if (session.phase == SessionRecordingPhase::recording) continue;
    if (session.firebaseSaveState == SessionFirebaseSaveState::saved && !needsTelemetryUpload(session)) continue;
    if (c_.syncState->sessionOwnerUserId(key) != uid || pending.contains(key)) continue;
    if (auto attempts = cloudSaveAttempts_.find(key);
        attempts != cloudSaveAttempts_.end() && attempts->second >= kParkedCloudSaveAttempts) {
      continue;
    }
    auto marking = storeMutex_.run([this, key, uid, id = session.id] { return c_.syncState->markPending(key, uid, id); });
    co_await std::move(marking);
  }
}

QCoro::Task<bool> SyncingSessionRecordingRepository::firstUploadStillOwed(std::string uid,
                                                                         SessionRecordingSummary session) {
  auto loading = c_.cloud->loadSession(session.id, uid, true);
  auto reading = co_await settle(std::move(loading));
  if (reading.failed()) {
    syncLog().info("First upload of an authored session deferred: could not confirm it is not already in the cloud.",
                   {{"sessionId", session.id}, {"type", db::errorTypeName(reading.error)}});
    co_return false;
  }
  if (!std::move(reading).get()) co_return true;
  const std::string key = session.storageKey();
  auto settling = storeMutex_.run([this, key, uid, session]() -> QCoro::Task<void> {
    if (!c_.syncState->isAuthoredLocally(key) || c_.syncState->sessionOwnerUserId(key) != uid) co_return;
    co_await c_.syncState->markFirstUploadLanded(key);
    co_await settleOvertakenFirstUpload(session, key);
  });
  co_await std::move(settling);
  syncLog().info("An authored session was already in the cloud; its interrupted first upload is treated as landed.",
                 {{"sessionId", session.id}});
  co_return false;
}

QCoro::Task<SyncingSessionRecordingRepository::CloudSaveFailure> SyncingSessionRecordingRepository::saveSessionToCloud(SessionRecordingSummary session,
                                                                                      std::string uid) {
  const std::string key = session.storageKey();
  const auto dropPending = [this, key] { return storeMutex_.run([this, key] { return c_.syncState->removePending(key); }); };
  if (!canUseSessionForUser(key, uid)) {
    auto dropping = dropPending();
    co_await std::move(dropping);
    co_return CloudSaveFailure{};
  }
  std::int64_t revision = 0;
  std::optional<SessionRecordingSummary> row;
  auto reading = storeMutex_.run([this, key, &revision, &row]() -> QCoro::Task<void> {
    revision = c_.syncState->revision(key);
    row = co_await c_.local->loadSessionByStorageKey(key);
  });
  co_await std::move(reading);
  if (!row) {
    auto dropping = dropPending();
    co_await std::move(dropping);
    co_return CloudSaveFailure{};
  }
  if (row->phase == SessionRecordingPhase::recording) co_return CloudSaveFailure{};
  const DateTime savedAt = DateTime::fromEpochMicroseconds(nowMicros(), true);
  // Telemetry objects go first, so that the document never names an object that is not there.
  auto preparing = prepareSessionForCloud(*row, savedAt, uid);
  auto preparation = co_await settle(std::move(preparing));
  if (preparation.failed()) {
    // Sorted first: a coroutine cannot await inside a catch handler.
    enum class Kind { ownership, upload, preparation } kind = Kind::preparation;
    std::exception_ptr uploadError;
    try {
      std::rethrow_exception(preparation.error);
    } catch (const SessionOwnershipChanged&) {
      kind = Kind::ownership;
    } catch (const TelemetryUploadFailure& failure) {
      kind = Kind::upload;
      uploadError = failure.error;
    } catch (...) {
    }
    if (kind == Kind::ownership) {
      auto dropping = dropPending();
      co_await std::move(dropping);
      co_return CloudSaveFailure{};
    }
    if (kind == Kind::upload) {
      const bool consumes = cloud::cloudFailureSpendsRetryAttempt(uploadError);
      co_await recordCloudSaveFailureState(true, revision, *row, consumes);
      syncLog().warning("Session telemetry upload failed.",
                        {{"session_id", session.id}, {"code", cloud::cloudFailureCode(uploadError).value_or("none")}});
      co_return CloudSaveFailure{uploadError};
    }
    // A stream without its local file, or one that cannot be read: parked at once, the pass goes on.
    co_await recordCloudSaveFailureState(false, revision, *row, false);
    syncLog().warning("Session telemetry preparation failed.",
                      {{"session_id", session.id}, {"type", db::errorTypeName(preparation.error)}});
    co_return CloudSaveFailure{};
  }
  const SessionRecordingSummary prepared = std::move(preparation).get();
  if (!canUseSessionForUser(key, uid)) {
    auto dropping = dropPending();
    co_await std::move(dropping);
    co_return CloudSaveFailure{};
  }
  const std::string described = "user=" + describeUser(uid) + " session=" + session.id +
                                " revision=" + std::to_string(revision);
  syncLog().info("Cloud session save started: " + described);
  // Tasks and callables are bound to names before they are awaited (g++ 12, docs/async.md).
  std::function<bool()> stillValid = [] { return true; };
  auto uploading = c_.cloud->saveSession(prepared.videoAlignmentPendingPublish, prepared, savedAt, uid, stillValid);
  auto saving = co_await settle(std::move(uploading));
  if (!saving.failed()) {
    auto complete = [this, key, revision, uid, prepared, result = std::move(saving).get(), savedAt]() {
      return completeCloudSave(key, revision, uid, prepared, result, savedAt);
    };
    auto recording = storeMutex_.run(std::move(complete));
    auto completing = co_await settle(std::move(recording));
    if (!completing.failed()) {
      syncLog().info("Cloud session save succeeded: " + described);
      co_return CloudSaveFailure{};
    }
    saving.error = completing.error;
  }
  const bool consumesAttempt = cloud::cloudFailureSpendsRetryAttempt(saving.error);
  co_await recordCloudSaveFailureState(true, revision, *row, consumesAttempt);
  syncLog().warning("Cloud session save failed.",
                    {{"session_id", session.id},
                     {"type", db::errorTypeName(saving.error)},
                     {"code", cloud::cloudFailureCode(saving.error).value_or("none")}});
  co_return CloudSaveFailure{saving.error};
}

QCoro::Task<void> SyncingSessionRecordingRepository::completeCloudSave(std::string key, std::int64_t revision,
                                                                      std::string uid,
                                                                      SessionRecordingSummary prepared,
                                                                      session::SessionCloudSaveResult result,
                                                                      DateTime savedAt) {
  const bool authored = c_.syncState->isAuthoredLocally(key);
  if (authored) {
    co_await c_.syncState->markFirstUploadLanded(key);
    syncLog().info("First upload of a session authored here landed.",
                   {{"sessionId", prepared.id}, {"policy", "companion"}});
  }
  if (c_.syncState->revision(key) != revision || !canUseSessionForUser(key, uid)) {
    // A local save overtook the upload: the row keeps what that save wrote, apart from its save state.
    if (authored && c_.syncState->sessionOwnerUserId(key) == uid) co_await settleOvertakenFirstUpload(prepared, key);
    co_return;
  }
  auto fresh = co_await c_.local->loadSessionByStorageKey(key);
  if (!fresh) co_return;
  const bool alignmentUnchanged = fresh->videoAlignmentId == prepared.videoAlignmentId &&
                                  fresh->videoTelemetryOffsetMs == prepared.videoTelemetryOffsetMs;
  if (!alignmentUnchanged) {
    syncLog().debug("Kept a newer local video alignment while completing a cloud save.",
                    {{"operation", "complete_cloud_save"}});
  }
  SessionRecordingSummary saved = result.session;
  const SessionRecordingSummary& alignment = alignmentUnchanged ? result.session : *fresh;
  saved.videoTelemetryOffsetMs = alignment.videoTelemetryOffsetMs;
  saved.videoAlignmentId = alignment.videoAlignmentId;
  saved.videoAlignmentFootageId = alignment.videoAlignmentFootageId;
  saved.videoAlignmentPendingPublish =
      alignmentUnchanged && prepared.videoAlignmentPendingPublish ? false : fresh->videoAlignmentPendingPublish;
  saved.firebaseSaveState = SessionFirebaseSaveState::saved;
  saved.firebaseSavedAt = savedAt;
  saved.notes = fresh->notes;
  saved.notesPendingPublish = fresh->notesPendingPublish;
  co_await c_.local->saveSession(saved);
  co_await c_.syncState->rememberSessionCloudHash(key, prepared.id, result.summaryHash, uid);
  co_await c_.syncState->removePending(key);
  cloudSaveAttempts_.erase(key);
  notifySessionsChanged();
}

QCoro::Task<void> SyncingSessionRecordingRepository::settleOvertakenFirstUpload(SessionRecordingSummary session,
                                                                               std::string key) {
  auto fresh = co_await c_.local->loadSessionByStorageKey(key);
  if (!fresh) co_return;
  fresh->firebaseSaveState = SessionFirebaseSaveState::saved;
  fresh->firebaseSavedAt.reset();
  co_await c_.local->saveSession(*fresh);
  co_await c_.syncState->removePending(key);
  cloudSaveAttempts_.erase(key);
  syncLog().info("Authored session changed during its first upload; the next pull adopts the cloud copy.",
                 {{"sessionId", session.id}, {"alignmentOwed", fresh->videoAlignmentPendingPublish}});
  notifySessionsChanged();
}

QCoro::Task<void> SyncingSessionRecordingRepository::markSaveState(SessionRecordingSummary session,
                                                                  SessionFirebaseSaveState state) {
  auto fresh = co_await c_.local->loadSessionByStorageKey(session.storageKey());
  if (!fresh) co_return;
  fresh->firebaseSaveState = state;
  fresh->firebaseSavedAt.reset();
  co_await c_.local->saveSession(*fresh);
}

QCoro::Task<void> SyncingSessionRecordingRepository::recordCloudSaveFailureState(bool cloudAttempted,
                                                                                std::int64_t revision,
                                                                                SessionRecordingSummary session,
                                                                                bool consumesAttempt) {
  const std::string key = session.storageKey();
  auto recording = storeMutex_.run([this, key, cloudAttempted, revision, session, consumesAttempt]() -> QCoro::Task<void> {
    const auto owner = c_.syncState->sessionOwnerUserId(key);
    if (c_.syncState->revision(key) != revision || !owner || c_.syncState->activeUserId() != owner) co_return;
    if (!cloudAttempted || consumesAttempt) {
      const int attempt = cloudAttempted ? cloudSaveAttempts_[key] + 1 : kParkedCloudSaveAttempts;
      cloudSaveAttempts_[key] = attempt;
      if (attempt >= kParkedCloudSaveAttempts) {
        syncLog().warning("Parked cloud save for session after " + std::to_string(attempt) +
                              " failed attempt(s); will retry when it changes locally or on next launch.",
                          {{"session_id", session.id}, {"attempt", attempt}});
        co_await markSaveState(session, SessionFirebaseSaveState::notSaved);
        co_await c_.syncState->removePending(key);
        notifySessionsChanged();
        co_return;
      }
    }
    co_await markSaveState(session, SessionFirebaseSaveState::pending);
    notifySessionsChanged();
  });
  co_await std::move(recording);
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
  if (exportActivityWakeTimer_) exportActivityWakeTimer_->cancel();
  exportActivityWakeTimer_.reset();
  syncLog().debug("Session sync shutting down.");
}

QCoro::Task<void> SyncingSessionRecordingRepository::dispose() {
  if (scheduler_) scheduler_->dispose();
  if (exportActivityWakeTimer_) exportActivityWakeTimer_->cancel();
  exportActivityWakeTimer_.reset();
  disconnect(exportActivitySubscription_);
  // A pass still running would resume into a destroyed repository once its database read answers: the
  // owner releases us right after this returns, so wait for the passes and the queued store work to end.
  if (passesInFlight_ > 0) {
    if (!passesEnded_) passesEnded_.emplace();
    auto ended = passesEnded_->future();
    co_await ended.wait();
  }
  co_await syncMutex_.whenIdle();
  co_await storeMutex_.whenIdle();
  // Waiters resume inside the ending pass; let it and its callers unwind before we return.
  co_await nextTurn();
  if (operationCoordinator_) {
    auto coordinator = operationCoordinator_;
    co_await coordinator->dispose();
  }
  if (recoveryCoordinator_) {
    auto recovery = recoveryCoordinator_;
    co_await recovery->dispose();
  }
  exportActivityProbe_ = nullptr;
  disconnect(authSubscription_);
  closed_ = true;
}

}  // namespace quorvane::desktop
