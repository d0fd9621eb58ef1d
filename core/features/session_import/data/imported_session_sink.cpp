/*
 * Forwards an import's reads and writes to the session catalogue and the stream store, and keeps
 * the pending record under the storage root. An import marks its id first, then writes streams,
 * saves the summary and clears the mark, so the mark covers the time when a folder exists without
 * a summary.
 */
#include "core/features/session_import/data/imported_session_sink.h"

#include <system_error>

#include "core/features/session_import/data/interrupted_import_sweep.h"
#include "core/platform/storage/session_folder.h"

namespace quorvane::session_import {

RepositoryImportedSessionSink::RepositoryImportedSessionSink(std::shared_ptr<session::SessionCatalogue> catalogue,
                                                             std::shared_ptr<session::SessionStreamStore> streams,
                                                             std::filesystem::path storageRoot)
    : catalogue_(std::move(catalogue)), streams_(std::move(streams)), storageRoot_(std::move(storageRoot)) {}

// Hands back the catalogue's own task, so its result or exception reaches the caller unchanged;
// the writer methods below do the same with the store.
QCoro::Task<std::vector<SessionRecordingSummary>> RepositoryImportedSessionSink::loadSessions() {
  return catalogue_->loadSessions();
}

QCoro::Task<bool> RepositoryImportedSessionSink::isSessionIdTaken(std::string sessionId) {
  const auto stored = co_await catalogue_->loadSessionByStorageKey(sessionId);
  if (stored) co_return true;
  // A folder left by an earlier session (or a link planted in its place) counts as taken too.
  std::error_code error;
  // symlink_status does not follow a link, so one whose target is missing still counts as taken.
  const auto status = std::filesystem::symlink_status(sessionFolderPath(storageRoot_, sessionId), error);
  co_return std::filesystem::exists(status);
}

QCoro::Task<void> RepositoryImportedSessionSink::saveImportedSession(SessionRecordingSummary summary) {
  return catalogue_->saveSession(std::move(summary));
}

QCoro::Task<void> ImportedSessionSink::markImportPending(std::string) {
  // Gives the caller a task that is already finished; the lambda captures nothing, so nothing can
  // dangle.
  return []() -> QCoro::Task<void> { co_return; }();
}

QCoro::Task<void> ImportedSessionSink::clearImportPending(std::string) {
  return []() -> QCoro::Task<void> { co_return; }();
}

// A folder and one small file: quick enough for the calling loop.
QCoro::Task<void> RepositoryImportedSessionSink::markImportPending(std::string sessionId) {
  // The namespace is needed: inside this method the bare name would find the member and not the
  // free function.
  session_import::markImportPending(storageRoot_, sessionId);
  co_return;
}

QCoro::Task<void> RepositoryImportedSessionSink::clearImportPending(std::string sessionId) {
  session_import::clearImportPending(storageRoot_, sessionId);
  co_return;
}

QCoro::Task<session::GpsSampleWriter::Ptr> RepositoryImportedSessionSink::openGpsSampleWriter(std::string sessionId) {
  return streams_->openGpsSampleWriter(std::move(sessionId));
}

QCoro::Task<session::ObdSampleWriter::Ptr> RepositoryImportedSessionSink::openObdSampleWriter(std::string sessionId) {
  return streams_->openObdSampleWriter(std::move(sessionId));
}

QCoro::Task<session::HeartRateSampleWriter::Ptr> RepositoryImportedSessionSink::openHeartRateSampleWriter(
    std::string sessionId) {
  return streams_->openHeartRateSampleWriter(std::move(sessionId));
}

QCoro::Task<session::CanBusSampleWriter::Ptr> RepositoryImportedSessionSink::openCanBusSampleWriter(
    std::string sessionId, std::vector<std::string> columns) {
  return streams_->openCanBusSampleWriter(std::move(sessionId), std::move(columns));
}

}  // namespace quorvane::session_import
