#pragma once

#include <QCoro/QCoroTask>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/features/session/data/session_telemetry_payload_store.h"
#include "core/features/session/domain/session_recording_summary.h"
#include "core/platform/time/date_time.h"

namespace quorvane::session {

// What a cloud save wrote: the change marker of the index row and the session exactly as encoded into its
// document (saved, with its cloud-saved time and the alignment the save settled on).
struct SessionCloudSaveResult {
  std::string summaryHash;
  SessionRecordingSummary session;
};

// One row of the account's session index as read back: the session's id, when it last changed, its change
// marker (absent when the row has none) and whether the row is a tombstone.
struct CloudSessionReference {
  std::string id;
  DateTime updatedAt;
  std::optional<std::string> summaryHash;
  bool deleted = false;

  bool operator==(const CloudSessionReference&) const = default;
};

// What the cloud holds of a session whose deletion is being reconciled.
enum class CloudSessionDeletionState { deleted, tombstoneMissing, present, presentWithMissingTelemetry };

// What pushing one session's notes did: wrote the notes document, found it already holding the same notes,
// or found no cloud session to attach it to (then nothing is written).
enum class SessionNoteWriteOutcome { written, unchanged, sessionMissing };

// One notes document as read back: the session it belongs to (the document id), its normalised notes (none
// when cleared or not text) and when it was last written.
struct CloudSessionNote {
  std::string sessionId;
  std::optional<std::string> notes;
  DateTime updatedAt;

  bool operator==(const CloudSessionNote&) const = default;
};

// What clearing a video offset this install deleted found in the cloud copy.
enum class CloudVideoOffsetReconciliation { cleared, alreadyClear, missing, superseded };

// The cloud session document exists but does not decode.
class CloudSessionFormatError : public std::runtime_error {
 public:
  CloudSessionFormatError() : std::runtime_error("Cloud session could not be decoded during delete reconciliation.") {}
};

// The signed-in account's cloud copy of its sessions. Every call names the account; the caller decides which
// one is active. Failures are the cloud clients' `CloudException`s, passed on unchanged so that callers can
// tell a refusal from a broken connection.
class SessionRecordingCloudStore {
 public:
  virtual ~SessionRecordingCloudStore() = default;
  // Writes the session document and its index row in one read-merge-write. Unless `publishVideoAlignment`
  // (and `videoAlignmentPublishStillValid`, when given, still agrees), the stored document's video alignment
  // wins over the session's own.
  virtual QCoro::Task<SessionCloudSaveResult> saveSession(bool publishVideoAlignment, SessionRecordingSummary session,
                                                          DateTime savedAt, std::string userId,
                                                          std::function<bool()> videoAlignmentPublishStillValid) = 0;
  // The stored session, or none when its document is missing or does not decode.
  virtual QCoro::Task<std::optional<SessionRecordingSummary>> loadSession(std::string sessionId, std::string userId,
                                                                          bool fromServer) = 0;
  // The session's index row, or none when it is missing or does not decode.
  virtual QCoro::Task<std::optional<CloudSessionReference>> loadSessionReference(std::string sessionId,
                                                                                 std::string userId) = 0;
  // Every decodable row of the account's session index, in the order the store gives them; `fromServer` asks
  // for no cached copy.
  virtual QCoro::Task<std::vector<CloudSessionReference>> loadSessionReferences(std::string userId,
                                                                               bool fromServer) = 0;
  // Removes the session's telemetry objects and its document and marks its index entry deleted. Deleting a
  // session that is already gone succeeds.
  virtual QCoro::Task<void> deleteSession(std::string userId, SessionRecordingSummary session) = 0;
  // Reads (from the server) the index row, then the document and its telemetry objects. Throws
  // CloudSessionFormatError for a document that does not decode.
  virtual QCoro::Task<CloudSessionDeletionState> probeSessionDeletion(std::string sessionId, std::string userId) = 0;
  // Sets the cloud copy's video offset to 0 (and rewrites its index row) only while it still holds exactly
  // the expected offset and alignment id, in one transaction.
  virtual QCoro::Task<CloudVideoOffsetReconciliation> reconcileClearedVideoOffset(
      std::string userId, std::string sessionId, std::int64_t expectedOffsetMs,
      std::optional<std::string> expectedAlignmentId, DateTime now) = 0;
  // Removes the session's notes document; an absent one succeeds.
  virtual QCoro::Task<void> deleteSessionNote(std::string userId, std::string sessionId) = 0;
  // Replaces the session's notes document with the (normalised) notes in one transaction that first checks
  // that the session's document exists and that the stored notes differ. The last push to commit wins.
  virtual QCoro::Task<SessionNoteWriteOutcome> saveSessionNote(std::optional<std::string> notes,
                                                               std::string sessionId, std::string userId) = 0;
  // The account's notes documents written after `since` (every one without it), read from the server in
  // pages, oldest first; documents without a timestamp `updatedAt` are left out.
  virtual QCoro::Task<std::vector<CloudSessionNote>> loadSessionNotesChangedSince(std::optional<DateTime> since,
                                                                                  std::string userId) = 0;
  // Replaces only the video alignment fields (and `updatedAt`) of the session document and rewrites its
  // index row, in one transaction. None when the document is missing or does not decode, or when
  // `stillValid` answers no; nothing is written then. A stored document of a newer schema is refused.
  virtual QCoro::Task<std::optional<SessionCloudSaveResult>> publishVideoAlignment(
      std::string sessionId, std::function<bool()> stillValid, DateTime publishedAt, std::string userId,
      std::optional<std::string> footageId, std::optional<std::string> alignmentId, std::int64_t offsetMs) = 0;
  // Puts the prepared stream into storage under the account and gives the stream's record as uploaded.
  virtual QCoro::Task<SessionTelemetryStreamSummary> saveTelemetryStream(std::string sessionId,
                                                                        SessionTelemetryUpload upload,
                                                                        DateTime uploadedAt, std::string userId) = 0;
  // Downloads the stream's object, decodes and verifies it against the record and writes it whole into
  // `targetFile`; gives the decoded length. Nothing unverified is ever written there.
  virtual QCoro::Task<std::int64_t> downloadTelemetryStreamToFile(std::filesystem::path targetFile,
                                                                  SessionTelemetryStreamSummary stream,
                                                                  std::string userId) = 0;
  // Downloads the stream's object and gives its decoded, verified bytes (the uncompressed stream file).
  virtual QCoro::Task<std::vector<std::uint8_t>> loadTelemetryStream(SessionTelemetryStreamSummary stream,
                                                                     std::string userId) = 0;
};

}  // namespace quorvane::session
