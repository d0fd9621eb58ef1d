#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/features/session/data/session_stream_store.h"

namespace quorvane::session {

// A session's GPS rows with the count of motion readings joined into them.
struct RecordedGpsStream {
  std::size_t motionRowCount = 0;
  samples::GpsSampleListPtr rows;
};

// The file side of the session store: the session folders `<root>/sessions/<key>/`, their sample files and
// the legacy per-folder manifest.json summaries. It keeps no summaries of its own and writes none. Every
// load decodes its file on a background worker. A stream file named by a summary is read only when it lies
// inside the root; a missing one (or one outside) is served as an empty stream, with a log record saying why.
// The summaries themselves belong to a session catalogue (the session database); this store only reads the
// legacy manifests for the one-time import and removes a deleted session's folder.
class FileSessionRecordingRepository final : public SessionStreamStore {
 public:
  explicit FileSessionRecordingRepository(std::filesystem::path root);

  const std::filesystem::path& root() const { return root_; }

  // Summaries of the legacy manifests, latest start first; folders without a readable one are skipped.
  QCoro::Task<std::vector<SessionRecordingSummary>> loadSessions();
  // Removes the session's folder and everything in it; a missing folder is no error.
  QCoro::Task<void> deleteSession(SessionRecordingSummary summary);

  QCoro::Task<samples::GpsSampleListPtr> loadGpsSamples(SessionRecordingSummary summary) override;
  QCoro::Task<RecordedGpsStream> loadRecordedGpsStream(SessionRecordingSummary summary);
  // The rows as recorded, rebuilt from the raw vehicle records when the session has them.
  QCoro::Task<samples::TelemetrySampleListPtr> loadObdSamples(SessionRecordingSummary summary) override;
  QCoro::Task<samples::HeartRateSampleListPtr> loadHeartRateSamples(SessionRecordingSummary summary) override;
  QCoro::Task<SessionCanBusChannelData> loadCanBusChannels(SessionRecordingSummary summary) override;

  QCoro::Task<GpsSampleWriter::Ptr> openGpsSampleWriter(std::string storageKey) override;
  QCoro::Task<ObdSampleWriter::Ptr> openObdSampleWriter(std::string storageKey) override;
  QCoro::Task<HeartRateSampleWriter::Ptr> openHeartRateSampleWriter(std::string storageKey) override;
  QCoro::Task<CanBusSampleWriter::Ptr> openCanBusSampleWriter(std::string storageKey,
                                                              std::vector<std::string> columnNames) override;

  // The file a stream's local path names: relative paths (and file: URIs) resolve under the root; none when
  // the path leads outside the root.
  std::optional<std::filesystem::path> sampleFile(const std::string& localPath) const;

 protected:
  // Decodes every stream present (OBD and heart rate whatever was asked, CAN bus only when asked), always on
  // one background worker, and runs the body there.
  QCoro::Task<void> runOverLoadedSession(SessionRecordingSummary summary,
                                         std::function<void(const LoadedSession&)> body,
                                         LoadedSessionStreams streams) override;

 private:
  bool sampleFilePresent(const std::optional<std::filesystem::path>& file, const SessionRecordingSummary& summary,
                         const std::string& streamId, bool namesSession = true) const;
  std::optional<std::filesystem::path> presentStreamFile(const SessionRecordingSummary& summary,
                                                         const std::string& streamId) const;
  std::optional<std::filesystem::path> motionFileFor(const SessionRecordingSummary& summary) const;

  std::filesystem::path root_;
};

}  // namespace quorvane::session
