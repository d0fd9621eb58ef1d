#pragma once

#include <QObject>
#include <QCoro/QCoroTask>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/features/account/data/auth_repository.h"
#include "core/features/session/data/db/session_sync_state_store.h"
#include "core/features/session/domain/session_recording_summary.h"
#include "core/features/session_media/domain/session_video_cleanup_export_guard.h"
#include "core/features/session_video/data/session_video_operation_gate.h"
#include "core/platform/async/serial_queue.h"
#include "core/platform/durable_operations/durable_operation_outbox.h"
#include "core/platform/sync/sync_pass_scheduler.h"
#include "core/platform/time/date_time.h"
#include "desktop/platform/desktop_session_mirror_repository.h"

namespace quorvane::desktop {

// One outstanding cloud deletion as the library sees it: the identity decides which session it hides.
struct PendingSessionDeletion {
  std::string ownerUserId;
  std::string localKey;
  std::optional<std::string> sessionId;
};

// The owner and local key named by a "session.delete" operation's deduplication key.
struct SessionDeleteIdentity {
  std::string ownerUserId;
  std::string localKey;
};

// The deduplication key of a session deletion: ["session.delete", owner, key] as compact JSON.
std::string encodeSessionDeleteIdentity(const std::string& ownerUserId, const std::string& localKey);
// Throws durable::DurableOperationPermanentFailure "session_delete_identity_invalid" for anything else.
SessionDeleteIdentity decodeSessionDeleteIdentity(const std::string& deduplicationKey);

// The local-first session repository of the desktop program. Every read and write goes to the local store
// first; the signed-in account's cloud mirror is brought up to date later by sync passes. It holds the
// account state (the active user follows the auth repository), the ownership rules that decide which local
// copies the signed-in account sees and may upload, and the two locks that order multi-step work: the sync
// lock is always taken before the store lock, and the video operation gate after both.
//
// The cloud steps of a pass are not part of this build: the pass body is injectable and by default only
// adopts or clears the active user, a planned cloud deletion waits in the outbox (its session stays hidden),
// and a session whose telemetry lives only in the cloud cannot be restored yet.
class SyncingSessionRecordingRepository final : public QObject {
  Q_OBJECT

 public:
  using SyncBody = std::function<QCoro::Task<void>(bool includeCloudPull)>;
  // Whether a video export of the session is running; throws when that cannot be established.
  using ExportActivityProbe = std::function<bool(const std::string& storageKey)>;

  struct Collaborators {
    std::shared_ptr<account::AuthRepository> auth;
    std::shared_ptr<DesktopSessionMirrorRepository> local;
    std::shared_ptr<session::SessionSyncStateStore> syncState;
    std::shared_ptr<durable::DurableOperationOutbox> outbox;
    std::shared_ptr<session_video::SessionVideoOperationGate> videoOperations;
    std::shared_ptr<session_media::SessionVideoCleanupExportGuard> cleanupGuard;
    // Told whether each cloud pull failed; no pull runs in this build, so it is never called yet.
    std::function<void(std::exception_ptr)> onCloudPullOutcome;
  };

  explicit SyncingSessionRecordingRepository(Collaborators collaborators, QObject* parent = nullptr);
  ~SyncingSessionRecordingRepository() override;

  // Replaces the body of a pass (tests record passes with it).
  void setSyncBody(SyncBody body) { syncBody_ = std::move(body); }

  QCoro::Task<std::vector<SessionRecordingSummary>> loadSessions();
  QCoro::Task<std::optional<SessionRecordingSummary>> loadSessionCopy(SessionRecordingSummary session);
  QCoro::Task<void> saveImportedSession(SessionRecordingSummary session);
  QCoro::Task<void> saveVideoSyncOffset(SessionRecordingSummary session,
                                        std::optional<session_video::SessionVideoMutationToken> token);
  QCoro::Task<void> saveSessionNotes(SessionRecordingSummary session, std::optional<std::string> notes);
  QCoro::Task<void> deleteSession(SessionRecordingSummary session);
  QCoro::Task<bool> needsTelemetryRestore(SessionRecordingSummary session);
  QCoro::Task<SessionRecordingSummary> ensureTelemetryDownloaded(SessionRecordingSummary session);
  QCoro::Task<void> synchronize(bool includeCloudPull);
  QCoro::Task<void> refreshSessionsFromCloud();
  QCoro::Task<std::vector<PendingSessionDeletion>> pendingSessionDeletions();

  bool isVisibleToCurrentAccount(const SessionRecordingSummary& session) const;
  void attachVideoExportActivity(ExportActivityProbe probe) { exportActivityProbe_ = std::move(probe); }

  bool isSyncing() const { return syncing_; }
  std::optional<DateTime> lastCompleteCloudPullAt() const { return lastCompleteCloudPullAt_; }

  void beginShutdown();
  QCoro::Task<void> dispose();

  // The uid as written in logs: "..." and its last 8 characters when longer, else whole.
  static std::string describeUser(const std::optional<std::string>& uid);

 signals:
  // The visible session list may have changed. Delivered queued, never after dispose.
  void sessionsChanged();
  // `isSyncing` changed. Delivered queued, never after dispose.
  void syncingChanged(bool syncing);

 private:
  QCoro::Task<void> handleAuthSessionChanged(std::optional<account::AuthSession> session);
  QCoro::Task<bool> adoptActiveUser(std::string uid);
  QCoro::Task<bool> clearActiveUser();
  bool isActiveUserFor(const std::optional<std::string>& uid) const;
  std::optional<std::string> signedInUid() const;

  QCoro::Task<std::vector<SessionRecordingSummary>> loadVisibleRows();
  std::vector<SessionRecordingSummary> withTelemetryAwareCloudStates(std::vector<SessionRecordingSummary> list);
  SessionRecordingSummary withTelemetryAwareCloudState(const SessionRecordingSummary& session) const;
  void logAccountHiddenSessions(const std::set<std::string>& keys);
  bool shouldScheduleSyncAfterLoad(const std::vector<SessionRecordingSummary>& list, bool pull) const;
  bool isTelemetryPullDeferred(const std::string& sessionId) const;
  static bool needsTelemetryUpload(const SessionRecordingSummary& session);

  QCoro::Task<void> saveSession(SessionRecordingSummary session, bool authoredHere,
                                std::optional<session_video::SessionVideoMutationToken> token);
  QCoro::Task<void> writeTokenedSave(SessionRecordingSummary summary, session_video::SessionVideoMutationToken token);
  QCoro::Task<void> writeAfterVideoDeletion(SessionRecordingSummary summary);
  QCoro::Task<void> writeNotes(SessionRecordingSummary session, std::optional<std::string> notes);
  QCoro::Task<void> deleteSessionLocked(SessionRecordingSummary session);
  QCoro::Task<std::optional<std::string>> planDeletion(SessionRecordingSummary session);
  QCoro::Task<void> deleteLocalSessionUnlocked(SessionRecordingSummary summary, bool retainDeletionLockOnFailure);
  QCoro::Task<bool> hasOutstandingSessionDeletion(std::string key);
  QCoro::Task<std::vector<SessionRecordingSummary>> withoutPendingSessionDeletions(
      std::vector<SessionRecordingSummary> sessions);
  bool hasActiveVideoExportForSession(const std::string& key) const;

  void scheduleSync(bool includeCloudPull);
  sync::SyncPassScheduler& scheduler();
  QCoro::Task<void> runSyncPass();
  QCoro::Task<void> synchronizeLocked(bool includeCloudPull);
  void noteSyncPassFailure(std::exception_ptr error);
  QCoro::Task<void> defaultSyncBody(bool includeCloudPull);

  void notifySessionsChanged();
  void setSyncingSessions(bool value);

  Collaborators c_;
  SyncBody syncBody_;
  SerialQueue syncMutex_;
  SerialQueue storeMutex_;
  std::unique_ptr<sync::SyncPassScheduler> scheduler_;
  QMetaObject::Connection authSubscription_;
  ExportActivityProbe exportActivityProbe_;

  bool syncing_ = false;
  bool closed_ = false;
  bool shuttingDown_ = false;
  bool cloudPullCompleted_ = false;
  bool pendingCloudPull_ = false;
  bool passIncludesCloudPull_ = false;
  std::optional<DateTime> lastCompleteCloudPullAt_;
  std::map<std::string, int> fullPassesInFlight_;
  std::set<std::string> loggedHiddenSessionKeys_;
  std::map<std::string, int> cloudSaveAttempts_;
  std::set<std::string> deniedSaveReconciledKeys_;
  std::map<std::string, int> telemetryPullFailures_;
  std::map<std::string, std::int64_t> telemetryPullRetryAtMicros_;
  std::set<std::string> deletionLockedKeys_;
  // Guards the coroutines still running against a repository that is gone.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace quorvane::desktop
