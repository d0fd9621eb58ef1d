#pragma once

#include <QCoro/QCoroTask>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/features/session_import/data/imported_session_sink.h"
#include "desktop/platform/desktop_session_stores.h"

namespace quorvane::desktop {

// Where an import on this machine stores what it accepts, in the window and at the command line alike: the
// records through the syncing repository (stored as authored here, owned by and pending for the signed-in
// account, pushed by its next pass), the sample files through the session folders beside sessions.db.
class SyncingImportedSessionSink final : public session_import::ImportedSessionSink {
 public:
  using StoresSource = std::function<QCoro::Task<DesktopSessionStores>()>;

  // `records` gives the open stores for the library's reads and the record's save, `folders` for the work
  // on the session folders (an owner may refuse that once it closed, where `records` says why it closed).
  SyncingImportedSessionSink(StoresSource records, StoresSource folders, std::filesystem::path storageRoot);

  // Every session, other accounts' placeholders included: the duplicate check must see them.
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
  StoresSource records_;
  StoresSource folders_;
  std::filesystem::path storageRoot_;
};

}  // namespace quorvane::desktop
