#pragma once

#include <QCoro/QCoroTask>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/features/session/data/sample_writers.h"
#include "core/features/session/data/session_catalogue.h"
#include "core/features/session/data/session_stream_store.h"
#include "core/features/session/domain/session_recording_summary.h"

namespace quorvane::session_import {

// Where an accepted import is stored: the session library's summaries and the session store's sample
// writers. All operations are asynchronous, called on the main loop; the sink outlives every call.
class ImportedSessionSink {
 public:
  virtual ~ImportedSessionSink() = default;

  // Every summary of the library, for the duplicate check.
  virtual QCoro::Task<std::vector<SessionRecordingSummary>> loadSessions() = 0;
  // True when the id already names a library session or a session folder, so a new session must not take
  // it (its folder would be written over).
  virtual QCoro::Task<bool> isSessionIdTaken(std::string sessionId) = 0;
  // Stores the summary as a session authored on this installation.
  virtual QCoro::Task<void> saveImportedSession(SessionRecordingSummary summary) = 0;
  // Records the id as an import in progress before any of its streams is written, and takes the record away
  // once its summary is saved: an import killed in between leaves a record that the next start sweeps
  // (interrupted_import_sweep.h). The defaults record nothing, for sinks that keep no session folders.
  virtual QCoro::Task<void> markImportPending(std::string sessionId);
  virtual QCoro::Task<void> clearImportPending(std::string sessionId);

  virtual QCoro::Task<session::GpsSampleWriter::Ptr> openGpsSampleWriter(std::string sessionId) = 0;
  virtual QCoro::Task<session::ObdSampleWriter::Ptr> openObdSampleWriter(std::string sessionId) = 0;
  virtual QCoro::Task<session::HeartRateSampleWriter::Ptr> openHeartRateSampleWriter(std::string sessionId) = 0;
  // `columns` are the can_bus.csv column texts, in column order.
  virtual QCoro::Task<session::CanBusSampleWriter::Ptr> openCanBusSampleWriter(std::string sessionId,
                                                                               std::vector<std::string> columns) = 0;
};

// A sink over a session catalogue and the stream store beside it, both kept under `storageRoot`.
class RepositoryImportedSessionSink final : public ImportedSessionSink {
 public:
  RepositoryImportedSessionSink(std::shared_ptr<session::SessionCatalogue> catalogue,
                                std::shared_ptr<session::SessionStreamStore> streams,
                                std::filesystem::path storageRoot);

  QCoro::Task<std::vector<SessionRecordingSummary>> loadSessions() override;
  QCoro::Task<bool> isSessionIdTaken(std::string sessionId) override;
  QCoro::Task<void> saveImportedSession(SessionRecordingSummary summary) override;
  QCoro::Task<void> markImportPending(std::string sessionId) override;
  QCoro::Task<void> clearImportPending(std::string sessionId) override;
  QCoro::Task<session::GpsSampleWriter::Ptr> openGpsSampleWriter(std::string sessionId) override;
  QCoro::Task<session::ObdSampleWriter::Ptr> openObdSampleWriter(std::string sessionId) override;
  QCoro::Task<session::HeartRateSampleWriter::Ptr> openHeartRateSampleWriter(std::string sessionId) override;
  QCoro::Task<session::CanBusSampleWriter::Ptr> openCanBusSampleWriter(std::string sessionId,
                                                                       std::vector<std::string> columns) override;

 private:
  std::shared_ptr<session::SessionCatalogue> catalogue_;
  std::shared_ptr<session::SessionStreamStore> streams_;
  std::filesystem::path storageRoot_;
};

}  // namespace quorvane::session_import
