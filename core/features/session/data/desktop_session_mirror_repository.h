#pragma once

#include <QCoro/QCoroTask>
#include <filesystem>
#include <set>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/features/session/data/db/session_sync_state_store.h"
#include "core/features/session/data/session_catalogue.h"
#include "core/features/session/data/session_telemetry_payload_store.h"
#include "core/features/session/data/sqlite_session_recording_repository.h"
#include "core/features/session_media/data/reclaimable_session_media_store.h"
#include "core/features/session/data/session_mirror_file_operations.h"

namespace quorvane::session {

// The local side of the syncing session repository: the catalogue in sessions.db, plus the on-disk protocol
// for removing a session's folder at the member's request and for applying a cloud deletion (a tombstone).
// Under the data folder: `sessions/<key>` (the session folders), `deleting_sessions/<encoded key>-<µs>`
// (folders on their way out; what a failed removal leaves there is cleared at the next start) and
// `reclaimed_media/<encoded key>` (non-empty folders of sessions the cloud deleted, kept aside). A key that
// names no folder of its own never reaches the file system. Without a payload store a tombstone has no
// payload files to remove. Main loop only.
class DesktopSessionMirrorRepository final : public session::SessionCatalogue {
 public:
  DesktopSessionMirrorRepository(std::shared_ptr<session::SqliteSessionRecordingRepository> sessions,
                                 std::shared_ptr<session_media::ReclaimableSessionMediaStore> reclaimable,
                                 std::shared_ptr<session::SessionTelemetryPayloadStore> payloads,
                                 std::filesystem::path dataFolder, session::SessionSyncStateStore::OwnerLookup ownerOf,
                                 std::shared_ptr<SessionMirrorFileOperations> files = nullptr);

  QCoro::Task<std::vector<SessionRecordingSummary>> loadSessions() override;
  QCoro::Task<std::optional<SessionRecordingSummary>> loadSessionByStorageKey(std::string storageKey) override;
  QCoro::Task<void> saveSession(SessionRecordingSummary summary) override;
  QCoro::Task<void> saveSessionAuthoringTelemetryPresence(SessionRecordingSummary summary);
  QCoro::Task<void> writeSessionNotes(std::string storageKey, std::optional<std::string> notes,
                                      std::optional<bool> pendingPublish) override;
  QCoro::Task<std::vector<std::string>> loadStorageKeysOwingSessionNotes() override;

  // The member removes the local copy: the folder moves into `deleting_sessions/`, the rows go, then the
  // moved folder is removed. A folder that cannot be moved fails the deletion with nothing changed; rows
  // that cannot be deleted move the folder back and fail it; a moved folder that cannot be removed leaves
  // the deletion done and waits for the next start. Throws InvalidSessionStorageKey first for a bad key.
  QCoro::Task<void> deleteSessionAtUserRequest(SessionRecordingSummary summary);
  // Applies a cloud tombstone: the telemetry payload files go, a non-empty session folder is set aside under
  // `reclaimed_media/`, and the row's removal and the record of the kept folder commit together. A payload
  // file or a folder that cannot be moved defers it (the session stays; the next pull tries again).
  QCoro::Task<void> deleteSession(SessionRecordingSummary summary) override;

  // Removes what a failed removal left in `deleting_sessions/`, entry by entry (links as links). An entry of a
  // session whose row still exists (in `keysWithRows`: a deletion whose row removal and move-back both
  // failed) holds that session's files: it moves back when the session's folder is absent, else it stays
  // and counts as stuck.
  struct ClearedDeletions {
    std::int64_t cleared = 0;
    std::int64_t restored = 0;
    std::int64_t stuck = 0;
  };
  static ClearedDeletions clearAbandonedDeletions(const std::filesystem::path& dataFolder,
                                                  SessionMirrorFileOperations& files,
                                                  const std::set<std::string>& keysWithRows = {});
  // The storage keys named by the entries of `deleting_sessions/` ("<encoded key>-<micros>"); names that
  // decode to no valid key are left out.
  static std::set<std::string> abandonedDeletionKeys(const std::filesystem::path& dataFolder);

  // The name of a key's folder under `deleting_sessions/` and `reclaimed_media/`.
  static std::string encodedFolderName(const std::string& storageKey);

 private:
  std::shared_ptr<session::SqliteSessionRecordingRepository> sessions_;
  std::shared_ptr<session_media::ReclaimableSessionMediaStore> reclaimable_;
  std::shared_ptr<session::SessionTelemetryPayloadStore> payloads_;
  std::filesystem::path dataFolder_;
  session::SessionSyncStateStore::OwnerLookup ownerOf_;
  std::shared_ptr<SessionMirrorFileOperations> files_;
};

}  // namespace quorvane::session
