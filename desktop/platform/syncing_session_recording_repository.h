#pragma once

#include <QObject>
#include <QCoro/QCoroTask>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/features/account/data/auth_repository.h"
#include "core/features/session/data/db/session_sync_state_store.h"
#include "core/features/session/data/session_recording_cloud_store.h"
#include "core/features/session/data/session_telemetry_payload_store.h"
#include "core/features/session/domain/session_recording_summary.h"
#include "core/features/session_media/domain/session_video_cleanup_export_guard.h"
#include "core/features/session_video/data/session_video_operation_gate.h"
#include "core/platform/async/keyed_single_flight.h"
#include "core/platform/async/serial_queue.h"
#include "core/platform/async/single_flight.h"
#include "core/platform/durable_operations/durable_operation_context.h"
#include "core/platform/durable_operations/durable_operation_coordinator.h"
#include "core/platform/durable_operations/durable_operation_outbox.h"
#include "core/platform/durable_operations/durable_operation_processor.h"
#include "core/platform/durable_operations/durable_operation_recovery_coordinator.h"
#include "core/platform/durable_operations/durable_operation_recovery_lease.h"
#include "core/platform/sync/sync_pass_scheduler.h"
#include "core/platform/time/clock.h"
#include "core/platform/time/date_time.h"
#include "core/platform/logging/log_value.h"
#include "core/platform/logging/stack_trace.h"
#include "core/features/session/data/desktop_session_mirror_repository.h"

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

// The outcome of a cloud pull that a quit stopped before it had begun every read it planned: neither a
// failure of the cloud nor a finished pull.
class CloudPullCutShort : public std::runtime_error {
 public:
  CloudPullCutShort() : std::runtime_error("The cloud pull was cut short by shutdown.") {}
};
bool isCloudPullCutShort(const std::exception_ptr& outcome);

// The local-first session repository of the desktop program. Every read and write goes to the local store
// first; the signed-in account's cloud mirror is brought up to date later by sync passes. It holds the
// account state (the active user follows the auth repository), the ownership rules that decide which local
// copies the signed-in account sees and may upload, and the two locks that order multi-step work: the sync
// lock is always taken before the store lock, and the video operation gate after both.
//
// Cloud deletions run as durable "session.delete" operations through the outbox's processor: at once when
// requested, at the start of every pass, when they fall due and when video exports change. Without a cloud
// store their cloud phase is put off and the session stays hidden. The pass body is injectable; by default it
// adopts or clears the active user and, signed in with a cloud store, pushes the sessions authored on this
// install that the account's cloud copy lacks, telemetry objects first. Opening a session whose telemetry
// lives only in the cloud downloads it into the session's folder (one restore per session at a time).
class SyncingSessionRecordingRepository final : public QObject {
  Q_OBJECT

 public:
  using SyncBody = std::function<QCoro::Task<void>(bool includeCloudPull)>;
  // The ids of the sessions whose video exports run, or none when that cannot be established.
  using ExportActivityLoader = std::function<QCoro::Task<std::optional<std::set<std::string>>>()>;
  // Connects `onActivity` to the export queue's changes and gives the connection.
  using ExportActivitySubscription = std::function<QMetaObject::Connection(std::function<void()> onActivity)>;

  static constexpr std::chrono::milliseconds kExportActivityWakeDelay{1'000};
  static constexpr std::chrono::milliseconds kExportActivityLookupLimit{5'000};

  struct Collaborators {
    std::shared_ptr<account::AuthRepository> auth;
    std::shared_ptr<session::DesktopSessionMirrorRepository> local;
    std::shared_ptr<session::SessionSyncStateStore> syncState;
    std::shared_ptr<durable::DurableOperationOutbox> outbox;
    std::shared_ptr<session_video::SessionVideoOperationGate> videoOperations;
    std::shared_ptr<session_media::SessionVideoCleanupExportGuard> cleanupGuard;
    // The account's cloud copy; without one, cloud deletions wait in the outbox and nothing is pushed.
    std::shared_ptr<session::SessionRecordingCloudStore> cloud;
    // The telemetry files of the sessions: prepared for upload, staged and committed by a restore.
    std::shared_ptr<session::SessionTelemetryPayloadStore> payloads;
    // Told how each cloud pull ended (null for success, CloudPullCutShort when a quit stopped it) and of failed
    // on-demand telemetry restores.
    std::function<void(std::exception_ptr)> onCloudPullOutcome;
    // False in a process that stores sessions for the application and syncs nothing itself (the command-line
    // import): its saves mark what the signed-in account owns pending for the application's next pass, and no
    // pass runs here.
    bool runsPasses = true;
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
  // Remembers the loader and follows the export queue: a burst of changes wakes the deferred deletions once,
  // a second after the last. A null loader forgets both.
  void attachVideoExportActivity(ExportActivitySubscription subscribe, ExportActivityLoader loader);

  // Restores the cleanup reservations of outstanding deletions and arms the outbox's wake-up, once per
  // repository; callers during a start share it, and a failed start is tried again by the next call.
  QCoro::Task<void> startDurableWork();
  // Runs the deferred deletions again, now that a video edit or export of some session ended.
  QCoro::Task<void> wakeSessionVideoDeletionAfterMutation();

  // Session documents a cloud pull reads at once, and the failed reads after which a session waits for the
  // next launch (or a restore of its telemetry).
  static constexpr int kCloudMetadataPullConcurrency = 6;
  static constexpr int kParkedCloudPullFailures = 5;

  bool isSyncing() const { return syncing_; }
  // A pass has started and not ended (waiting passes and back-off retries do not count).
  bool hasPassInFlight() const { return passesInFlight_ > 0; }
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
  QCoro::Task<bool> hasActiveVideoExportForSession(std::string sessionId);
  QCoro::Task<std::optional<std::set<std::string>>> loadActiveVideoExportSessionIds();
  void scheduleVideoExportActivityWake();

  struct DecodedSessionDeletion {
    std::string ownerUserId;
    SessionRecordingSummary session;
  };
  static DecodedSessionDeletion decodeSessionDeletePayload(const durable::DurableOperation& operation);
  durable::DurableOperationProcessor& operationProcessor();
  durable::DurableOperationCoordinator& operationCoordinator();
  QCoro::Task<void> runDurableWorkStart();
  QCoro::Task<void> attemptQueuedDeletion(std::string operationId);
  QCoro::Task<void> settleFailedDeletionAttempt(std::string operationId, std::exception_ptr failure);
  QCoro::Task<durable::DurableOperationDisposition> handleSessionDeleteOperation(
      std::shared_ptr<durable::DurableOperationContext> context);
  QCoro::Task<void> runSessionDeletion(std::shared_ptr<durable::DurableOperationContext> context,
                                       DecodedSessionDeletion deletion);
  QCoro::Task<void> deleteNoteOfDeletedSession(std::string sessionId, std::string userId);
  QCoro::Task<void> afterSuccessfulSessionDeleteRemoval(durable::DurableOperation operation);
  QCoro::Task<void> drainDueSessionDeletionOperations(bool includeDeferred);
  QCoro::Task<durable::DurableOperationProcessReport> processPendingSessionDeletions(bool includeDeferred);
  QCoro::Task<void> reconcileDurableCleanupReservations();
  QCoro::Task<SessionRecordingSummary> restoreTelemetry(SessionRecordingSummary session);
  QCoro::Task<SessionRecordingSummary> restoreTelemetryStreams(SessionRecordingSummary session, std::string uid);
  QCoro::Task<SessionRecordingSummary> prepareSessionForCloud(SessionRecordingSummary row, DateTime savedAt,
                                                             std::string uid);

  bool canUseSessionForUser(const std::string& key, const std::string& uid) const;
  QCoro::Task<void> pushAuthoredSessions(std::string uid);
  QCoro::Task<void> queueUnsavedSessions(std::vector<SessionRecordingSummary> sessions, std::string uid);
  QCoro::Task<bool> firstUploadStillOwed(std::string uid, SessionRecordingSummary session);
  // The failure that should mark the pass failed, if any (a task cannot carry a bare exception_ptr).
  struct CloudSaveFailure {
    std::exception_ptr error;
  };
  QCoro::Task<CloudSaveFailure> saveSessionToCloud(SessionRecordingSummary session, std::string uid);
  QCoro::Task<void> completeCloudSave(std::string key, std::int64_t revision, std::string uid,
                                      SessionRecordingSummary prepared, session::SessionCloudSaveResult result,
                                      DateTime savedAt);
  QCoro::Task<void> settleOvertakenFirstUpload(SessionRecordingSummary session, std::string key);
  QCoro::Task<void> recordCloudSaveFailureState(bool cloudAttempted, std::int64_t revision,
                                                SessionRecordingSummary session, bool consumesAttempt);
  QCoro::Task<void> markSaveState(SessionRecordingSummary session, SessionFirebaseSaveState state);
  // Failure reports of a push's telemetry step, sent once the attempt was counted.
  QCoro::Task<void> recordTelemetryPreparationFailure(std::exception_ptr error, SessionRecordingSummary session);
  QCoro::Task<void> recordTelemetryUploadFailure(std::exception_ptr error, SessionRecordingSummary session,
                                                 std::int64_t uploadMs, std::int64_t payloadBytes,
                                                 std::string streamId, std::string uid);

  // ---- recovery of dead-lettered deletions ----
 public:
  // What reconciling one dead-lettered deletion settled.
  enum class DeadLetterResolution { completed, cancelled, retryScheduled, manualResolutionRequired, unresolved };
  static constexpr std::int64_t kMaxRecoveryAttempts = 8;
  // Runs one recovery cycle now (the coordinator also runs them when woken and every 15 minutes while work
  // remains); completes with true when some dead letter is left to try again.
  QCoro::Task<bool> drainSessionDeleteDeadLetterRecovery();

 private:
  durable::DurableOperationRecoveryCoordinator& recoveryCoordinator();
  void wakeRecovery();
  QCoro::Task<bool> reconcileSessionDeleteDeadLetters();
  QCoro::Task<DeadLetterResolution> safelyReconcileSessionDeleteDeadLetter(durable::DurableOperation operation);
  QCoro::Task<DeadLetterResolution> reconcileSessionDeleteDeadLetter(durable::DurableOperation operation);
  QCoro::Task<DeadLetterResolution> reconcileClaimedDeadLetter(std::shared_ptr<durable::DurableOperationRecoveryLease> lease,
                                                               SessionDeleteIdentity identity, std::string uid);
  QCoro::Task<std::shared_ptr<durable::DurableOperationRecoveryLease>> claimSessionDeleteRecovery(
      durable::DurableOperation operation);
  QCoro::Task<DeadLetterResolution> completeClaimedRecovery(std::shared_ptr<durable::DurableOperationRecoveryLease> lease,
                                                            std::optional<SessionRecordingSummary> local,
                                                            std::string ownerUid, std::string sessionId);
  QCoro::Task<DeadLetterResolution> cancelClaimedRecovery(std::shared_ptr<durable::DurableOperationRecoveryLease> lease,
                                                          std::string key);
  QCoro::Task<DeadLetterResolution> recordRecoveryFailure(std::shared_ptr<durable::DurableOperationRecoveryLease> lease,
                                                          std::string code);
  QCoro::Task<DeadLetterResolution> requireManualRecovery(std::shared_ptr<durable::DurableOperationRecoveryLease> lease,
                                                          std::string code);
  QCoro::Task<void> releaseRecoveryClaim(std::shared_ptr<durable::DurableOperationRecoveryLease> lease);

  // ---- "session.video.offset.reconcile": a video offset cleared here, carried to the cloud copy ----
 public:
  static constexpr const char* kVideoOffsetReconcileKind = "session.video.offset.reconcile";

 private:
  QCoro::Task<durable::DurableOperationDisposition> runVideoOffsetReconcile(durable::DurableOperation operation);
  // True while the dead letter stays outstanding.
  QCoro::Task<bool> reconcileVideoOffsetDeadLetter(durable::DurableOperation operation);

  // ---- cloud pull ----
  struct CloudPullPlan {
    std::vector<session::CloudSessionReference> toPull;
    int skippedUnchanged = 0;
    int parked = 0;
    int backingOff = 0;
    int heldBack = 0;
    int missingSummaryHash = 0;
  };
  struct CloudPullRun;
  QCoro::Task<void> collectOwedOffsetClears(std::shared_ptr<CloudPullRun> run);
  using SessionsById = std::map<std::string, SessionRecordingSummary>;
  QCoro::Task<void> pullCloudSessions(std::vector<SessionRecordingSummary> all, std::set<std::string> pendingDeletionIds,
                                      std::vector<SessionRecordingSummary> owned, std::string uid);
  QCoro::Task<void> runCloudPull(std::shared_ptr<CloudPullRun> run, std::set<std::string> pendingDeletionIds);
  QCoro::Task<void> pullCloudSession(std::shared_ptr<CloudPullRun> run, session::CloudSessionReference reference);
  QCoro::Task<bool> storePulledSession(std::shared_ptr<CloudPullRun> run, session::CloudSessionReference reference,
                                       SessionRecordingSummary pulled, std::string key);
  std::set<std::string> pendingDeletionCloudSessionIds(const std::vector<PendingSessionDeletion>& deletions,
                                                       const std::map<std::string, SessionRecordingSummary>& byKey,
                                                       const std::string& uid) const;
  std::vector<SessionRecordingSummary> sessionsOwnedBy(const std::vector<SessionRecordingSummary>& sessions,
                                                       const std::string& uid) const;
  CloudPullPlan planCloudSessionPull(const std::vector<session::CloudSessionReference>& references,
                                     const std::set<std::string>& pendingDeletionIds, const SessionsById& ownedById) const;
  bool shouldPullCloudSession(const session::CloudSessionReference& reference,
                              const SessionRecordingSummary* local) const;
  struct CloudDeletionCounts {
    int deferred = 0;
    int deleted = 0;
  };
  QCoro::Task<CloudDeletionCounts> applyCloudDeletedSessions(std::vector<session::CloudSessionReference> tombstones,
                                                             SessionsById ownedById, std::string uid);
  bool shouldApplyCloudDelete(const session::CloudSessionReference& reference, const SessionRecordingSummary& local,
                              const std::string& uid) const;
  std::vector<SessionTelemetryStreamSummary> healCaptureClock(std::vector<SessionTelemetryStreamSummary> cloudStreams,
                                                             const SessionRecordingSummary* owned,
                                                             const std::string& sessionId) const;
  QCoro::Task<bool> recordPullFailure(std::exception_ptr error, std::string reason, std::string sessionId,
                                      std::string uid);
  QCoro::Task<void> reportCloudPullFailure(std::exception_ptr error, LogFields fields, std::string reason,
                                           StackTrace stackTrace, std::string uid);
  void armTelemetryRetryTimer();

  // ---- a permission-denied save whose local row contradicts a field that only goes from false to true ----
  QCoro::Task<bool> reconcileDeniedCloudSave(std::exception_ptr error, std::int64_t revision,
                                             SessionRecordingSummary session, std::string uid);

  // ---- session notes: one cloud document per session, pushed when owed, pulled through a per-user cursor ----
 public:
  // How far before the stored cursor a read of changed notes starts, so that writes committed out of order
  // are still seen.
  static constexpr std::chrono::seconds kNotesReadOverlap{120};
  // A pulled note of a session not on this install is held (the cursor waits for it) until it is this old
  // and the same pass's index read shows no live session of its id.
  static constexpr std::chrono::seconds kHeldNoteCutoff{86'400};

 private:
  struct SessionNotesPull {
    // The user's stored cursor when the notes were read (none when they were never read here).
    std::optional<DateTime> cursor;
    std::vector<session::CloudSessionNote> notes;
  };
  enum class PulledNoteOutcome { written, kept, noRow };
  // The backend refused the notes of `uid` for good `attempts` times in a row; they wait until the time.
  struct NotesRefusal {
    int attempts = 0;
    std::int64_t retryNotBeforeMicros = 0;
    std::string uid;
  };
  QCoro::Task<std::optional<SessionNotesPull>> readChangedSessionNotes(std::string uid);
  QCoro::Task<void> syncSessionNotes(std::string uid, std::optional<SessionNotesPull> pull);
  QCoro::Task<void> applyPulledSessionNotes(std::string uid, SessionNotesPull pull);
  QCoro::Task<PulledNoteOutcome> applyPulledNote(std::string uid, session::CloudSessionNote note);
  QCoro::Task<void> pushOwedSessionNotes(std::string uid);
  // False when the push must stop here (the note failed).
  QCoro::Task<bool> pushOwedSessionNote(std::string key, std::string uid);
  QCoro::Task<void> recordSessionNotesFailure(std::exception_ptr error, std::string operation, std::string uid);
  bool sessionNotesRefused(const std::string& uid) const;
  void clearSessionNotesRefusal(const std::string& uid);
  void armSessionNotesRetryTimer(std::chrono::seconds delay);

  // ---- video alignments owed to the cloud, published as a narrow patch of the session document ----
 public:
  // A local save without a video mutation token never replaces the stored alignment's identity, nor an owed
  // alignment.
  static SessionRecordingSummary keepStoredVideoAlignment(SessionRecordingSummary incoming,
                                                          const std::optional<SessionRecordingSummary>& stored);
  // A pulled cloud copy carries over the local alignment (and its owed mark) while that is owed.
  static SessionRecordingSummary keepOwedVideoAlignment(SessionRecordingSummary pulled,
                                                        const SessionRecordingSummary* local);

 private:
  QCoro::Task<void> publishPendingVideoAlignments(std::string uid);
  QCoro::Task<void> publishVideoAlignmentOf(SessionRecordingSummary candidate, std::string uid);
  QCoro::Task<void> recordVideoAlignmentPublishFailure(std::exception_ptr error, std::string key,
                                                       std::string sessionId);
  std::int64_t currentVideoAlignmentPublishGeneration(const std::string& key) const;
  // The next push writes the whole document (a first upload of a session authored here).
  bool mayPushWholeDocument(const std::string& key) const;

  // ---- repair of a cloud deletion that stopped half-way ----
  struct SessionDeleteCloudRepair {
    SessionRecordingSummary session;
    DateTime repairedAt;
    std::string summaryHash;
  };
  // Probes the cloud; a failed probe is thrown as a recovery probe failure.
  QCoro::Task<void> probeAfterRecoveryStep(std::shared_ptr<durable::DurableOperationRecoveryLease> lease,
                                                           std::string sessionId, std::string uid,
                                                           session::CloudSessionDeletionState& state);
  QCoro::Task<DeadLetterResolution> recoverPartiallyDeletedCloudSession(
      std::shared_ptr<durable::DurableOperationRecoveryLease> lease, SessionDeleteIdentity identity,
      std::optional<SessionRecordingSummary> local, std::optional<SessionRecordingSummary> fromPayload,
      std::string sessionId, std::string uid);
  QCoro::Task<std::optional<SessionDeleteCloudRepair>> repairPartiallyDeletedCloudSession(
      std::shared_ptr<durable::DurableOperationRecoveryLease> lease, std::string ownerUid, SessionRecordingSummary local);
  QCoro::Task<void> persistSessionDeleteCloudRepair(SessionRecordingSummary local, std::string ownerUid,
                                                    SessionDeleteCloudRepair repair);
  QCoro::Task<DeadLetterResolution> retryPartiallyDeletedCloudSessionDelete(
      std::shared_ptr<durable::DurableOperationRecoveryLease> lease, SessionDeleteIdentity identity,
      std::optional<SessionRecordingSummary> local, std::optional<SessionRecordingSummary> fromPayload,
      std::string sessionId, std::string uid, std::optional<SessionRecordingSummary> preferredDeletionSession);

  // Marks the running pass failed, so that the scheduler backs off and tries again.
  void markPassFailed(std::exception_ptr error);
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
  ExportActivityLoader exportActivityProbe_;
  QMetaObject::Connection exportActivitySubscription_;
  std::unique_ptr<ClockTimer> exportActivityWakeTimer_;
  std::shared_ptr<durable::DurableOperationProcessor> operationProcessor_;
  std::shared_ptr<durable::DurableOperationCoordinator> operationCoordinator_;
  std::shared_ptr<durable::DurableOperationRecoveryCoordinator> recoveryCoordinator_;
  SingleFlight<void> durableWorkStart_;
  bool durableWorkRequested_ = false;
  bool durableWorkStarted_ = false;
  KeyedSingleFlight<std::string, SessionRecordingSummary> telemetryDownloads_;

  bool syncing_ = false;
  bool closed_ = false;
  bool shuttingDown_ = false;
  bool cloudPullCompleted_ = false;
  bool pendingCloudPull_ = false;
  bool passIncludesCloudPull_ = false;
  std::optional<DateTime> lastCompleteCloudPullAt_;
  std::map<std::string, int> fullPassesInFlight_;
  // Passes that started and have not ended; dispose() waits for them, since their frames point at this object.
  int passesInFlight_ = 0;
  std::optional<Completer<void>> passesEnded_;
  std::set<std::string> loggedHiddenSessionKeys_;
  std::map<std::string, int> cloudSaveAttempts_;
  std::set<std::string> deniedSaveReconciledKeys_;
  std::map<std::string, int> telemetryPullFailures_;
  std::map<std::string, std::int64_t> telemetryPullRetryAtMicros_;
  std::unique_ptr<ClockTimer> telemetryRetryTimer_;
  // The ids the index listed as live at the last pull of this pass, with the account they belong to.
  std::optional<std::pair<std::string, std::set<std::string>>> lastCloudSessionIds_;
  bool deniedSaveReadsRefused_ = false;
  std::optional<NotesRefusal> notesRefusal_;
  std::unique_ptr<ClockTimer> notesRetryTimer_;
  // Absent means 0; nothing advances them yet, so a publish's still-valid check always holds.
  std::map<std::string, std::int64_t> videoAlignmentPublishGenerations_;
  std::set<std::string> deletionLockedKeys_;
  // Guards the coroutines still running against a repository that is gone.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace quorvane::desktop
