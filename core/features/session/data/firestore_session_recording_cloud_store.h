#pragma once

#include <exception>
#include <filesystem>
#include <functional>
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

// An index row as the pull reads it: none unless `id` is a string and `updatedAt` a timestamp or an ISO-8601
// text; `summaryHash` only when it is a string; `deleted` only when it is the boolean true.
std::optional<CloudSessionReference> decodeCloudSessionReference(const cloud::CloudMap& row);

// The session document with its video alignment replaced: `updatedAt` = `at`, `videoTelemetryOffsetMs`, and
// `videoAlignmentId` / `videoAlignmentFootageId` (each removed when none); every other key as stored.
cloud::CloudMap patchVideoAlignmentDocument(cloud::CloudMap document, const DateTime& at,
                                            const std::optional<std::string>& footageId,
                                            const std::optional<std::string>& alignmentId, std::int64_t offsetMs);
// The session an alignment patch indexes: the decoded session with the new alignment, saved at `at`, and its
// start taken from the document's `startedAtEpochMs` when the session carries no recorded UTC offset.
SessionRecordingSummary videoAlignmentIndexSession(SessionRecordingSummary session, const cloud::CloudMap& document,
                                                   const DateTime& at, const std::optional<std::string>& footageId,
                                                   const std::optional<std::string>& alignmentId,
                                                   std::int64_t offsetMs);
// An index row of the current form (`schemaVersion` 2).
bool indexRowIsCurrent(const cloud::CloudMap& row);
// The alignment a whole-document save writes: the session's own when it publishes it (or nothing is stored),
// else the stored document's, when that decodes.
SessionRecordingSummary healVideoAlignmentFromRaw(SessionRecordingSummary session, const cloud::CloudMap* stored,
                                                  bool publishes);
// A notes document as readers take it: none unless `updatedAt` is a timestamp; `notes` only when it is text,
// normalised.
std::optional<CloudSessionNote> decodeCloudSessionNote(const std::string& documentId, const cloud::CloudMap& data);

// "gzip" when the object's metadata or the stream record says so, else the record's encoding.
std::string telemetryEffectiveEncoding(const std::optional<std::string>& metadataEncoding,
                                       const std::optional<std::string>& recordEncoding);
// Object storage refused a bounded download of a larger object ("download-size-exceeded").
bool isTelemetryDownloadSizeExceeded(const std::exception_ptr& error);
// Removes every entry of the folder (links as links) and gives how many went; a missing folder gives 0.
QCoro::Task<std::int64_t> sweepTelemetryDownloadDirectory(std::filesystem::path folder);

// The account's sessions in the cloud document store (users/{uid}/sessions, users/{uid}/sessionIndex,
// users/{uid}/sessionNotes) and their telemetry objects in object storage under users/{uid}/. Keeps no state
// between calls; serialising the saves of one session is the caller's task.
class FirestoreSessionRecordingCloudStore final : public SessionRecordingCloudStore {
 public:
  static constexpr std::int64_t kSessionSchemaVersion = 1;
  static constexpr std::int64_t kIndexSchemaVersion = 2;

  // Writes the object at a storage path into a local file (the file route of a download). The storage
  // client's own writer unless another is given; one that reports success without writing sends the
  // download through the in-memory route.
  using TelemetryObjectWriter = std::function<QCoro::Task<void>(std::string path, std::filesystem::path file)>;

  FirestoreSessionRecordingCloudStore(std::shared_ptr<cloud::CloudDocumentStore> documents,
                                      std::shared_ptr<cloud::CloudObjectStorage> objects,
                                      TelemetryObjectWriter telemetryObjectWriter = {});

  static std::string sessionPath(const std::string& userId, const std::string& sessionId);
  static std::string indexPath(const std::string& userId, const std::string& sessionId);
  static std::string notePath(const std::string& userId, const std::string& sessionId);

  QCoro::Task<SessionCloudSaveResult> saveSession(bool publishVideoAlignment, SessionRecordingSummary session,
                                                  DateTime savedAt, std::string userId,
                                                  std::function<bool()> videoAlignmentPublishStillValid) override;
  QCoro::Task<std::optional<SessionRecordingSummary>> loadSession(std::string sessionId, std::string userId,
                                                                  bool fromServer) override;
  QCoro::Task<std::optional<CloudSessionReference>> loadSessionReference(std::string sessionId,
                                                                         std::string userId) override;
  QCoro::Task<std::vector<CloudSessionReference>> loadSessionReferences(std::string userId, bool fromServer) override;
  QCoro::Task<void> deleteSession(std::string userId, SessionRecordingSummary session) override;
  QCoro::Task<void> deleteSessionNote(std::string userId, std::string sessionId) override;
  QCoro::Task<SessionNoteWriteOutcome> saveSessionNote(std::optional<std::string> notes, std::string sessionId,
                                                       std::string userId) override;
  QCoro::Task<std::vector<CloudSessionNote>> loadSessionNotesChangedSince(std::optional<DateTime> since,
                                                                          std::string userId) override;
  QCoro::Task<std::optional<SessionCloudSaveResult>> publishVideoAlignment(
      std::string sessionId, std::function<bool()> stillValid, DateTime publishedAt, std::string userId,
      std::optional<std::string> footageId, std::optional<std::string> alignmentId, std::int64_t offsetMs) override;

  // Notes documents read per query.
  static constexpr std::size_t kNotesPageSize = 300;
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
  QCoro::Task<std::vector<std::uint8_t>> loadTelemetryStream(SessionTelemetryStreamSummary stream,
                                                             std::string userId) override;

  static constexpr std::int64_t kTelemetryCeilingBytes = 268'435'456;

 private:
  QCoro::Task<void> deleteTelemetryObject(std::string path);
  // One in-memory download: the decoded bytes (none when decoded into a file) and what the check found.
  struct TelemetryDownloadAttempt {
    std::vector<std::uint8_t> bytes;
    std::int64_t decodedBytes = 0;
    std::int64_t receivedBytes = 0;
    std::int64_t maxBytes = 0;
    bool verified = false;
    bool filledBuffer = false;
  };
  using TelemetryDecode =
      std::function<QCoro::Task<TelemetryDownloadAttempt>(std::vector<std::uint8_t> body, std::int64_t maxBytes)>;
  template <typename T>
  QCoro::Task<std::optional<T>> withDownloadedTelemetryObject(
      std::string path, SessionTelemetryStreamSummary stream,
      std::function<QCoro::Task<T>(std::filesystem::path file, std::int64_t length)> step);
  QCoro::Task<std::int64_t> decodeTelemetryStreamIntoFile(std::filesystem::path targetFile,
                                                          SessionTelemetryStreamSummary stream, std::string userId);
  QCoro::Task<TelemetryDownloadAttempt> downloadTelemetryThroughGetData(TelemetryDecode decode, std::string path,
                                                                        SessionTelemetryStreamSummary stream);
  QCoro::Task<std::optional<TelemetryDownloadAttempt>> tryTelemetryDownload(TelemetryDecode decode,
                                                                            std::int64_t maxBytes, std::string path,
                                                                            SessionTelemetryStreamSummary stream);

  std::shared_ptr<cloud::CloudDocumentStore> documents_;
  std::shared_ptr<cloud::CloudObjectStorage> objects_;
  TelemetryObjectWriter telemetryObjectWriter_;
};

}  // namespace quorvane::session
