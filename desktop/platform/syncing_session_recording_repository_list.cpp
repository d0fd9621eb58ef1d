// The session list: the local rows without those being deleted, each marked with the cloud state the signed-in
// account sees, and the pass that a load schedules when the account's cloud copy is behind.

#include "desktop/platform/syncing_session_recording_repository.h"

#include <algorithm>
#include <set>

#include "desktop/platform/syncing_session_recording_repository_shared.h"

namespace quorvane::desktop {

namespace syncing_repository {
namespace {

// A session whose failure count reaches this number is deferred whatever its retry time says: at 4
// failures the time still decides, at 5 it no longer matters.
constexpr int kParkedTelemetryPullFailures = 5;

}  // namespace
}  // namespace syncing_repository

using namespace syncing_repository;

// Takes no lock itself. loadSessions runs it inside storeMutex_, so reading the rows and dropping
// those awaiting deletion happen in one turn of the lock.
QCoro::Task<std::vector<SessionRecordingSummary>> SyncingSessionRecordingRepository::loadVisibleRows() {
  auto rows = co_await c_.local->loadSessions();
  co_return co_await withoutPendingSessionDeletions(std::move(rows));
}

// The store lock covers only the read; account handling and marking follow once it is done. The
// user must be adopted before the rows are marked, because the marking compares each owner with
// the active user held in the sync state.
QCoro::Task<std::vector<SessionRecordingSummary>> SyncingSessionRecordingRepository::loadSessions() {
  auto loading = storeMutex_.run([this] { return loadVisibleRows(); });
  auto sessions = co_await std::move(loading);
  const auto uid = signedInUid();
  // Signed out, the rows are still marked and returned, but no pass is scheduled.
  if (!uid) {
    co_await clearActiveUser();
    co_return withTelemetryAwareCloudStates(std::move(sessions));
  }
  co_await adoptActiveUser(*uid);
  auto marked = withTelemetryAwareCloudStates(std::move(sessions));
  const bool pull = !cloudPullCompleted_;
  // The check gets the marked rows, not the raw ones: a row stored as saved but still owing
  // telemetry has become pending by now and counts as work.
  if (shouldScheduleSyncAfterLoad(marked, pull)) scheduleSync(pull);
  co_return marked;
}

QCoro::Task<std::optional<SessionRecordingSummary>> SyncingSessionRecordingRepository::loadSessionCopy(
    SessionRecordingSummary session) {
  return c_.local->loadSessionByStorageKey(session.storageKey());
}

// One stream with a local file and no storage path is enough. A session still recording never
// qualifies, whatever its streams hold.
bool SyncingSessionRecordingRepository::needsTelemetryUpload(const SessionRecordingSummary& session) {
  if (session.phase == SessionRecordingPhase::recording) return false;
  for (const auto& stream : session.normalizedTelemetryStreams()) {
    if (stream.localPath && !stream.storagePath) return true;
  }
  return false;
}

// Deferred either by too many failures or by a retry time still ahead. With 2 failures and a retry
// time 10 s away the answer is true, and it turns false once that time is reached. A session in
// neither map is not deferred. Both maps are keyed by session id, not by storage key.
bool SyncingSessionRecordingRepository::isTelemetryPullDeferred(const std::string& sessionId) const {
  if (auto failures = telemetryPullFailures_.find(sessionId);
      failures != telemetryPullFailures_.end() && failures->second >= kParkedTelemetryPullFailures) {
    return true;
  }
  auto retryAt = telemetryPullRetryAtMicros_.find(sessionId);
  return retryAt != telemetryPullRetryAtMicros_.end() && retryAt->second > nowMicros();
}

// Works on a copy, so the stored row keeps its own state. The active user's rows keep their state
// unless they claim to be saved without a saved time or with telemetry still to upload; those show
// as pending. Rows of other owners lose their saved state and are hidden.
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
  // A saved row with no recorded owner is hidden like another account's copy. Only a row with
  // neither an owner nor a saved state stays visible as plainly not saved.
  if (owner || saved) return accountHiddenSessionFrom(notSavedCopy());
  return notSavedCopy();
}

// Replaces each row in place, so the order of the list is kept. Hidden rows stay in the result,
// and their keys are gathered in a set so that row order cannot make two equal loads look
// different to the logging.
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

// Logs only when the set changes, as every load comes through here. The empty set is remembered
// too, so a session that is hidden, shown and hidden again is logged twice.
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
  // When a pull is due the rows are not consulted: a pass is wanted unless a full one already runs
  // for this user or a pull is already waiting.
  if (pull) {
    auto running = fullPassesInFlight_.find(*uid);
    return !(running != fullPassesInFlight_.end() && running->second > 0) && !pendingCloudPull_;
  }
  if (!c_.syncState->pendingSessionIdsForUser(*uid).empty()) return true;
  return std::any_of(list.begin(), list.end(), [&](const SessionRecordingSummary& session) {
    if (session.phase == SessionRecordingPhase::recording) return false;
    auto attempts = cloudSaveAttempts_.find(session.storageKey());
    // This comes before the telemetry test, so a session that has used up its save attempts does
    // not make every load schedule another pass, even if it still owes telemetry.
    if (attempts != cloudSaveAttempts_.end() && attempts->second >= kParkedCloudSaveAttempts) return false;
    if (c_.syncState->sessionOwnerUserId(session.storageKey()) != uid) return false;
    if (needsTelemetryUpload(session)) return true;
    // A deferred telemetry pull keeps an unsaved row from asking for a pass, but an owed upload,
    // tested just above, asks for one regardless.
    return !isTelemetryPullDeferred(session.id) && session.firebaseSaveState != SessionFirebaseSaveState::saved;
  });
}

}  // namespace quorvane::desktop
