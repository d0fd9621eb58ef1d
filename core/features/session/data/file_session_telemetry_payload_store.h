#pragma once

#include <filesystem>
#include <string>

#include "core/features/session/data/session_telemetry_payload_store.h"

namespace quorvane::session {

// The telemetry payloads of the session library under its data folder: each stream file lies in its
// session's folder (`sessions/<key>/…`, paths relative to the root with "/" separators) and downloads in
// progress in `telemetry_staging/<key>/`. A stream path that would leave its session folder is refused, so
// no cloud record can make this store read or write elsewhere. Hashing and compressing run on a worker. The
// first staging of a run clears what downloads cut off by an earlier run left in the staging folder.
class FileSessionTelemetryPayloadStore final : public SessionTelemetryPayloadStore {
 public:
  static constexpr const char* kStagingFolderName = "telemetry_staging";

  explicit FileSessionTelemetryPayloadStore(std::filesystem::path root);

  // The normalised relative path when it stays in the key's session folder; else a StateError
  // "Telemetry local path must stay under sessions/<key>/.".
  static std::string validatedLocalPath(const std::string& localPath, const std::string& key);
  // "sessions/<key>/<stream id>.<format>", the path a restored stream gets when its own is unusable.
  static std::string defaultLocalPath(const std::string& key, const SessionTelemetryStreamSummary& stream);

  QCoro::Task<std::optional<SessionTelemetryUpload>> prepareTelemetryUpload(
      SessionRecordingSummary session, SessionTelemetryStreamSummary stream) override;
  QCoro::Task<std::unique_ptr<StagedTelemetryPayload>> stageTelemetryPayload(
      std::string sessionKey, SessionTelemetryStreamSummary stream) override;
  QCoro::Task<SessionTelemetryPayloadDeletion> deleteTelemetryPayloads(SessionRecordingSummary summary) override;

 private:
  std::filesystem::path root_;
  bool stagingSwept_ = false;
};

}  // namespace quorvane::session
