// Construction, the account state that follows sign-in, the change signals and the lifecycle of the
// syncing session repository. Its other jobs have their own files beside this one: the list, local saves,
// telemetry restore, deletion, recovery of dead-lettered deletions, video offset reconciliation and the
// cloud mirror (sync passes and push).

#include "desktop/platform/syncing_session_recording_repository.h"

#include <QMetaObject>
#include <utility>

#include "core/platform/async/next_turn.h"
#include "core/platform/async/settled.h"
#include "core/platform/database/error_text.h"
#include "desktop/platform/syncing_session_recording_repository_shared.h"

namespace quorvane::desktop {

using namespace syncing_repository;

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
  if (telemetryRetryTimer_) telemetryRetryTimer_->cancel();
  if (notesRetryTimer_) notesRetryTimer_->cancel();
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
  if (telemetryRetryTimer_) telemetryRetryTimer_->cancel();
  telemetryRetryTimer_.reset();
  if (notesRetryTimer_) notesRetryTimer_->cancel();
  notesRetryTimer_.reset();
  lastCloudSessionIds_.reset();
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
  if (telemetryRetryTimer_) telemetryRetryTimer_->cancel();
  telemetryRetryTimer_.reset();
  if (notesRetryTimer_) notesRetryTimer_->cancel();
  notesRetryTimer_.reset();
  syncLog().debug("Session sync shutting down.");
}

QCoro::Task<void> SyncingSessionRecordingRepository::dispose() {
  if (scheduler_) scheduler_->dispose();
  if (exportActivityWakeTimer_) exportActivityWakeTimer_->cancel();
  exportActivityWakeTimer_.reset();
  if (telemetryRetryTimer_) telemetryRetryTimer_->cancel();
  telemetryRetryTimer_.reset();
  if (notesRetryTimer_) notesRetryTimer_->cancel();
  notesRetryTimer_.reset();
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
