#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/features/cloud/data/cloud_document_store.h"
#include "core/features/cloud/data/cloud_object_storage.h"
#include "core/features/cloud/domain/cloud_value.h"
#include "core/features/session/data/session_recording_cloud_store.h"

namespace quorvane::session {

// The change marker of a session: SHA-256 (lowercase hex) of the canonical JSON of its summary (keys sorted,
// compact). Readers compare it for equality only.
std::string cloudSessionSummaryHash(const SessionRecordingSummary& session);

// The session's index row: live with its summary hash, or a tombstone (`deleted` true, no hash).
cloud::CloudMap cloudSessionIndexData(const SessionRecordingSummary& session, const DateTime& updatedAt,
                                      bool deleted = false);

// "users/<uid>/sessions/<id>/telemetry/<stream>.<format or csv>.gz", each part percent-encoded.
std::string cloudTelemetryStoragePath(const std::string& userId, const std::string& sessionId,
                                      const SessionTelemetryStreamSummary& stream);
// The most bytes an in-memory download of the stream asks for: its recorded sizes plus 1 MiB (16 MiB when
// nothing is recorded), never above the 256 MiB ceiling.
std::int64_t telemetryDownloadMaxBytes(const SessionTelemetryStreamSummary& stream,
                                       const std::optional<std::string>& contentEncoding,
                                       std::optional<std::int64_t> objectSize);

// The account's sessions in the cloud document store (users/{uid}/sessions, users/{uid}/sessionIndex,
// users/{uid}/sessionNotes) and their telemetry objects in object storage under users/{uid}/. Keeps no state
// between calls; serialising the saves of one session is the caller's task.
class FirestoreSessionRecordingCloudStore final : public SessionRecordingCloudStore {
 public:
  static constexpr std::int64_t kSessionSchemaVersion = 1;
  static constexpr std::int64_t kIndexSchemaVersion = 2;

  FirestoreSessionRecordingCloudStore(std::shared_ptr<cloud::CloudDocumentStore> documents,
                                      std::shared_ptr<cloud::CloudObjectStorage> objects);

  static std::string sessionPath(const std::string& userId, const std::string& sessionId);
  static std::string indexPath(const std::string& userId, const std::string& sessionId);
  static std::string notePath(const std::string& userId, const std::string& sessionId);

  QCoro::Task<SessionCloudSaveResult> saveSession(bool publishVideoAlignment, SessionRecordingSummary session,
                                                  DateTime savedAt, std::string userId,
                                                  std::function<bool()> videoAlignmentPublishStillValid) override;
  QCoro::Task<std::optional<SessionRecordingSummary>> loadSession(std::string sessionId, std::string userId,
                                                                  bool fromServer) override;
  QCoro::Task<void> deleteSession(std::string userId, SessionRecordingSummary session) override;
  QCoro::Task<void> deleteSessionNote(std::string userId, std::string sessionId) override;
  QCoro::Task<CloudSessionDeletionState> probeSessionDeletion(std::string sessionId, std::string userId) override;
  QCoro::Task<CloudVideoOffsetReconciliation> reconcileClearedVideoOffset(std::string userId, std::string sessionId,
                                                                         std::int64_t expectedOffsetMs,
                                                                         std::optional<std::string> expectedAlignmentId,
                                                                         DateTime now) override;
  QCoro::Task<SessionTelemetryStreamSummary> saveTelemetryStream(std::string sessionId, SessionTelemetryUpload upload,
                                                                DateTime uploadedAt, std::string userId) override;
  QCoro::Task<std::int64_t> downloadTelemetryStreamToFile(std::filesystem::path targetFile,
                                                          SessionTelemetryStreamSummary stream,
                                                          std::string userId) override;

  static constexpr std::int64_t kTelemetryCeilingBytes = 268'435'456;

 private:
  QCoro::Task<void> deleteTelemetryObject(std::string path);
  QCoro::Task<std::optional<std::vector<std::uint8_t>>> fetchTelemetryObject(std::string path, std::int64_t maxBytes,
                                                                             std::string streamId);

  std::shared_ptr<cloud::CloudDocumentStore> documents_;
  std::shared_ptr<cloud::CloudObjectStorage> objects_;
};

}  // namespace quorvane::session
