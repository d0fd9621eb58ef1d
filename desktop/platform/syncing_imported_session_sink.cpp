/*
 * Sends each step of an import to the matching part of the session stores, asking a source for
 * them on every call instead of keeping them. Loading and saving records go through `records_`;
 * the id check, the pending marks and the sample writers go through `folders_`. Nothing is caught
 * here, so a source that refuses by throwing fails the awaiting caller.
 */
#include "desktop/platform/syncing_imported_session_sink.h"

#include <utility>

namespace quorvane::desktop {

SyncingImportedSessionSink::SyncingImportedSessionSink(StoresSource records, StoresSource folders,
                                                       std::filesystem::path storageRoot)
    : records_(std::move(records)), folders_(std::move(folders)), storageRoot_(std::move(storageRoot)) {}

QCoro::Task<std::vector<SessionRecordingSummary>> SyncingImportedSessionSink::loadSessions() {
  auto stores = co_await records_();
  co_return co_await stores.sessions->loadSessions();
}

QCoro::Task<bool> SyncingImportedSessionSink::isSessionIdTaken(std::string sessionId) {
  auto stores = co_await folders_();
  // Built for this call over the stores just obtained, so it never holds on to ones from an
  // earlier call. `storageRoot_` is read after the wait above, so this object must outlive the
  // tasks it started.
  session_import::RepositoryImportedSessionSink files(stores.catalogue, stores.streams, storageRoot_);
  // Awaited here and not passed on as a task: `files` lives in this coroutine's frame and must
  // last until the inner check ends.
  co_return co_await files.isSessionIdTaken(std::move(sessionId));
}

QCoro::Task<void> SyncingImportedSessionSink::saveImportedSession(SessionRecordingSummary summary) {
  auto stores = co_await records_();
  co_await stores.sessions->saveImportedSession(std::move(summary));
}

QCoro::Task<void> SyncingImportedSessionSink::markImportPending(std::string sessionId) {
  auto stores = co_await folders_();
  session_import::RepositoryImportedSessionSink files(stores.catalogue, stores.streams, storageRoot_);
  co_await files.markImportPending(std::move(sessionId));
}

QCoro::Task<void> SyncingImportedSessionSink::clearImportPending(std::string sessionId) {
  auto stores = co_await folders_();
  session_import::RepositoryImportedSessionSink files(stores.catalogue, stores.streams, storageRoot_);
  co_await files.clearImportPending(std::move(sessionId));
}

QCoro::Task<session::GpsSampleWriter::Ptr> SyncingImportedSessionSink::openGpsSampleWriter(std::string sessionId) {
  auto stores = co_await folders_();
  // `stores` stays in the frame until the writer is open.
  co_return co_await stores.streams->openGpsSampleWriter(std::move(sessionId));
}

QCoro::Task<session::ObdSampleWriter::Ptr> SyncingImportedSessionSink::openObdSampleWriter(std::string sessionId) {
  auto stores = co_await folders_();
  co_return co_await stores.streams->openObdSampleWriter(std::move(sessionId));
}

QCoro::Task<session::HeartRateSampleWriter::Ptr> SyncingImportedSessionSink::openHeartRateSampleWriter(
    std::string sessionId) {
  auto stores = co_await folders_();
  co_return co_await stores.streams->openHeartRateSampleWriter(std::move(sessionId));
}

QCoro::Task<session::CanBusSampleWriter::Ptr> SyncingImportedSessionSink::openCanBusSampleWriter(
    std::string sessionId, std::vector<std::string> columns) {
  auto stores = co_await folders_();
  co_return co_await stores.streams->openCanBusSampleWriter(std::move(sessionId), std::move(columns));
}

}  // namespace quorvane::desktop
