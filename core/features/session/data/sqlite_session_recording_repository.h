#pragma once

#include <QCoro/QCoroTask>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/features/session/data/db/session_database.h"
#include "core/features/session/data/file_session_recording_repository.h"
#include "core/features/session/data/session_recording_repository.h"

namespace quorvane::session {

// The local store of session summaries: one sessions row per session with its lap and stream
// rows in sessions.db, while the samples stay in the session folders of the file store, to
// which every sample operation is handed unchanged. No cache: every load reads the database.
// Call on the main loop; the database and the file store must outlive every call.
class SqliteSessionRecordingRepository final : public SessionRecordingRepository, public SessionStreamsWorker {
 public:
  SqliteSessionRecordingRepository(std::shared_ptr<SessionDatabase> database,
                                   std::shared_ptr<FileSessionRecordingRepository> files);

  // Every session of the database, newest start (as an instant) first. A row whose stored time
  // no date can hold is left out with a warning, so one damaged row never hides the library.
  QCoro::Task<std::vector<SessionRecordingSummary>> loadSessions() override;
  QCoro::Task<std::optional<SessionRecordingSummary>> loadSessionByStorageKey(std::string storageKey);
  // Writes the summary's rows in one transaction. An existing row keeps its notes, its notes
  // flag, its sync columns and its pending-download flag; its laps and streams are replaced.
  QCoro::Task<void> saveSession(SessionRecordingSummary summary) override;
  // As saveSession, and the pending-download flag is written from the summary too.
  QCoro::Task<void> saveSessionAuthoringTelemetryPresence(SessionRecordingSummary summary);
  // Removes the row (its laps and streams go with it), then the session's folder; a key that
  // names no folder of its own never reaches the file system.
  QCoro::Task<void> deleteSession(SessionRecordingSummary summary) override;
  // Sets the stored notes (normalised) and their pending-publish flag; an unknown key changes nothing.
  QCoro::Task<void> writeSessionNotes(std::string storageKey, std::optional<std::string> notes,
                                      std::optional<bool> pendingPublish);
  QCoro::Task<std::vector<std::string>> loadStorageKeysOwingSessionNotes();

  QCoro::Task<samples::GpsSampleListPtr> loadGpsSamples(SessionRecordingSummary summary) override;
  QCoro::Task<samples::TelemetrySampleListPtr> loadObdSamples(SessionRecordingSummary summary) override;
  QCoro::Task<samples::HeartRateSampleListPtr> loadHeartRateSamples(SessionRecordingSummary summary) override;
  QCoro::Task<SessionCanBusChannelData> loadCanBusChannels(SessionRecordingSummary summary) override;
  QCoro::Task<GpsSampleWriter::Ptr> openGpsSampleWriter(std::string storageKey) override;
  QCoro::Task<ObdSampleWriter::Ptr> openObdSampleWriter(std::string storageKey) override;
  QCoro::Task<HeartRateSampleWriter::Ptr> openHeartRateSampleWriter(std::string storageKey) override;
  QCoro::Task<CanBusSampleWriter::Ptr> openCanBusSampleWriter(std::string storageKey,
                                                              std::vector<std::string> columnNames) override;
  QCoro::Task<std::any> computeOverLoadedSession(SessionRecordingSummary summary, SessionComputation computation,
                                                 bool includeCanBus) override;

 private:
  QCoro::Task<void> saveWithPendingDownload(SessionRecordingSummary summary, std::optional<bool> pendingDownload);

  std::shared_ptr<SessionDatabase> database_;
  std::shared_ptr<FileSessionRecordingRepository> files_;
};

}  // namespace quorvane::session
