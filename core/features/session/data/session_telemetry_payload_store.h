#pragma once

#include <QCoro/QCoroTask>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/features/session/domain/session_recording_summary.h"

namespace quorvane::session {

// What a removal of a session's telemetry payload files achieved.
struct SessionTelemetryPayloadDeletion {
  std::int64_t deleted = 0;
  std::int64_t failed = 0;
};

// One stream's local file ready for upload: its gzip form, and the SHA-256 and length of the file itself.
struct SessionTelemetryUpload {
  SessionTelemetryStreamSummary stream;
  std::int64_t fileSizeBytes = 0;
  std::string checksumSha256;
  std::vector<std::uint8_t> bytes;
};

// A download slot for one stream: the download writes `temporaryFile`; `commit` moves it into place and gives
// the stream with its local path and size; `discard` removes what was not committed.
class StagedTelemetryPayload {
 public:
  virtual ~StagedTelemetryPayload() = default;
  virtual const std::filesystem::path& temporaryFile() const = 0;
  virtual QCoro::Task<SessionTelemetryStreamSummary> commit(std::int64_t decodedBytes) = 0;
  virtual QCoro::Task<void> discard() = 0;
};

// The telemetry payload files the cloud mirror keeps per session.
class SessionTelemetryPayloadStore {
 public:
  virtual ~SessionTelemetryPayloadStore() = default;
  // The stream's local file prepared for upload; none for a stream without a local file that never had
  // samples. A missing file of a stream with samples, or a path outside the session's folder, fails.
  virtual QCoro::Task<std::optional<SessionTelemetryUpload>> prepareTelemetryUpload(
      SessionRecordingSummary session, SessionTelemetryStreamSummary stream) = 0;
  virtual QCoro::Task<std::unique_ptr<StagedTelemetryPayload>> stageTelemetryPayload(
      std::string sessionKey, SessionTelemetryStreamSummary stream) = 0;
  // Removes the session's payload files; a file that could not be removed counts as failed, never throws
  // for it.
  virtual QCoro::Task<SessionTelemetryPayloadDeletion> deleteTelemetryPayloads(SessionRecordingSummary summary) = 0;
};

}  // namespace quorvane::session
