#pragma once

#include <QCoro/QCoroTask>
#include <filesystem>
#include <functional>
#include <memory>

#include "core/features/session/data/db/session_database.h"
#include "core/features/session/data/db/session_sync_state_store.h"
#include "core/features/session/data/session_catalogue.h"
#include "core/features/session/data/session_stream_store.h"
#include "core/features/session/data/session_telemetry_payload_store.h"
#include "core/platform/preferences/preferences_store.h"
#include "core/platform/durable_operations/durable_operation_outbox.h"
#include "core/features/session_media/domain/session_video_cleanup_export_guard.h"
#include "core/features/session_video/data/session_video_link_file.h"
#include "core/features/session_video/data/session_video_operation_gate.h"
#include "core/features/session/data/desktop_session_mirror_repository.h"
#include "desktop/platform/syncing_session_recording_repository.h"

namespace quorvane::desktop {

// The session stores of this machine, built once over the application-support directory: the catalogue
// of summaries in `sessions.db`, the stream store of the `sessions/<key>/` folders beside it, and the cloud
// mirror's sync bookkeeping. Screens and jobs receive the interfaces; only this record knows which stores
// stand behind them.
struct DesktopSessionStores {
  std::shared_ptr<session::SessionDatabase> database;
  std::shared_ptr<session::SessionCatalogue> catalogue;
  std::shared_ptr<session::SessionStreamStore> streams;
  std::shared_ptr<session::SessionSyncStateStore> syncState;
  // The one outbox of durable work in `sessions.db`, shared by every component that enqueues or runs it.
  std::shared_ptr<durable::DurableOperationOutbox> durableOperations;
  // The telemetry files of the sessions as the cloud mirror uploads, restores and removes them.
  std::shared_ptr<session::SessionTelemetryPayloadStore> payloads;
  // The local side the cloud mirror syncs over: the catalogue plus the deletion protocol of session folders.
  std::shared_ptr<session::DesktopSessionMirrorRepository> mirror;
  // One each for the run: they keep video edits, copies, exports and deletions of a session apart.
  std::shared_ptr<session_video::SessionVideoOperationGate> videoOperations;
  std::shared_ptr<session_media::SessionVideoCleanupExportGuard> cleanupGuard;
  // Each session's "video_links.json" beside its files (read and written inside videoOperations' runs).
  std::shared_ptr<session_video::SessionVideoLinkFile> videoLinks;
  // The library's one session repository: local-first over the mirror, following the signed-in account.
  std::shared_ptr<SyncingSessionRecordingRepository> sessions;

  // What the syncing repository is built with besides the stores: null ones are replaced by the run's own
  // (a fresh gate and guard, `UnavailableAuthRepository`: signed out) or left out (no cloud store: cloud
  // deletions wait in the outbox).
  struct Options {
    std::shared_ptr<account::AuthRepository> auth;
    std::shared_ptr<session::SessionRecordingCloudStore> cloud;
    std::shared_ptr<session_video::SessionVideoOperationGate> videoOperations;
    std::shared_ptr<session_media::SessionVideoCleanupExportGuard> cleanupGuard;
    std::function<void(std::exception_ptr)> onCloudPullOutcome;
    // False for a tool that stores sessions for the application's next pass and runs none itself.
    bool runsPasses = true;
  };

  // Opens the catalogue (creating or upgrading the file, and moving an older install's session folders and
  // sync preferences into it once), then the sync state, which reads the rows the catalogue holds, and
  // builds the mirror over both; then clears what an earlier run's session deletions left in
  // `deleting_sessions/` (keeping the files of sessions whose rows survived), and last builds the syncing
  // repository over all of them. When either store fails, the database is closed and the error passed on.
  static QCoro::Task<DesktopSessionStores> open(std::filesystem::path storageRoot,
                                                std::shared_ptr<PreferencesStore> preferences, Options options);
  static QCoro::Task<DesktopSessionStores> open(std::filesystem::path storageRoot,
                                                std::shared_ptr<PreferencesStore> preferences,
                                                std::shared_ptr<account::AuthRepository> auth = nullptr,
                                                std::shared_ptr<session::SessionRecordingCloudStore> cloud = nullptr);
};

}  // namespace quorvane::desktop
