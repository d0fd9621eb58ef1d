/*
 * Opens one database and one set of session folders and wires every store over them into a single
 * record of shared pointers. The short open overload forwards to the full one, which fills in the
 * database and file-based stores first and then awaits openInOrder for the parts that depend on
 * each other. Only after that succeeds is the syncing repository built, because it takes the
 * mirror and sync state which that step produces. A failure in the ordered step closes the
 * database before the error reaches the caller.
 */
#include "desktop/platform/desktop_session_stores.h"

#include <set>

#include "core/features/session/data/db/drift_durable_operation_outbox.h"
#include "core/features/session/data/file_session_recording_repository.h"
#include "core/features/session/data/file_session_telemetry_payload_store.h"
#include "core/features/session/data/sqlite_session_recording_repository.h"
#include "core/platform/async/settled.h"

namespace quorvane::desktop {
namespace {

// Writes its results straight into `stores`, so the record must outlive this coroutine; open keeps
// it in its own frame while it awaits. The database and payloads must already be set, since both
// are read here.
QCoro::Task<void> openInOrder(DesktopSessionStores* stores, std::shared_ptr<session::FileSessionRecordingRepository> files,
                              std::shared_ptr<PreferencesStore> preferences) {
  auto opening = session::SqliteSessionRecordingRepository::open(stores->database, files, std::move(preferences));
  std::shared_ptr<session::SqliteSessionRecordingRepository> sqlite = co_await std::move(opening);
  stores->catalogue = sqlite;
  auto hydrating = session::SessionSyncStateStore::open(stores->database);
  stores->syncState = co_await std::move(hydrating);
  // Needs the opened sync state for its owner lookup, and takes its root from the same file
  // repository that open uses for streams, so both work on the same folders.
  stores->mirror = std::make_shared<session::DesktopSessionMirrorRepository>(
      sqlite, std::make_shared<session_media::ReclaimableSessionMediaStore>(stores->database), stores->payloads,
      files->root(),
      stores->syncState->ownerLookup());
  // Entries left in deleting_sessions/ are cleared only once the catalogue can tell which of them still
  // have a row: those hold the files of a session that was never deleted.
  std::set<std::string> keysWithRows;
  // Collects the leftover keys that still have a catalogue row. With leftovers a and b and a row
  // only for b, the set passed on is {b}.
  for (const auto& key : session::DesktopSessionMirrorRepository::abandonedDeletionKeys(files->root())) {
    auto looking = stores->catalogue->loadSessionByStorageKey(key);
    if (co_await std::move(looking)) keysWithRows.insert(key);
  }
  session::SessionMirrorFileOperations fileOperations;
  session::DesktopSessionMirrorRepository::clearAbandonedDeletions(files->root(), fileOperations, keysWithRows);
}

}  // namespace

QCoro::Task<DesktopSessionStores> DesktopSessionStores::open(std::filesystem::path storageRoot,
                                                             std::shared_ptr<PreferencesStore> preferences,
                                                             std::shared_ptr<account::AuthRepository> auth,
                                                             std::shared_ptr<session::SessionRecordingCloudStore> cloud) {
  // The three empty braces stand for the gate, the guard and the pull callback, in the order
  // Options declares them; runsPasses keeps its default of true.
  return open(std::move(storageRoot), std::move(preferences), Options{std::move(auth), std::move(cloud), {}, {}, {}});
}

QCoro::Task<DesktopSessionStores> DesktopSessionStores::open(std::filesystem::path storageRoot,
                                                             std::shared_ptr<PreferencesStore> preferences,
                                                             Options options) {
  DesktopSessionStores stores;
  // A caller that passes its own gate shares it with the syncing repository; otherwise this record
  // and that repository share the fresh one.
  stores.videoOperations = options.videoOperations ? options.videoOperations
                                                   : std::make_shared<session_video::SessionVideoOperationGate>();
  stores.cleanupGuard = options.cleanupGuard ? options.cleanupGuard
                                             : std::make_shared<session_media::SessionVideoCleanupExportGuard>();
  auto auth = std::move(options.auth);
  stores.database = session::SessionDatabase::open(storageRoot / "sessions.db");
  stores.durableOperations = std::make_shared<session::DriftDurableOperationOutbox>(stores.database);
  auto files = std::make_shared<session::FileSessionRecordingRepository>(storageRoot);
  stores.streams = files;
  // Must be set before openInOrder runs, because the mirror is constructed with this pointer.
  stores.payloads = std::make_shared<session::FileSessionTelemetryPayloadStore>(storageRoot);
  stores.videoLinks = std::make_shared<session_video::SessionVideoLinkFile>(storageRoot);
  // settle turns an exception into a value. The close below has to be awaited, and C++ does not
  // allow co_await inside a catch handler.
  auto opened = co_await settle(openInOrder(&stores, files, std::move(preferences)));
  if (opened.failed()) {
    auto closing = stores.database->close();
    co_await std::move(closing);
    std::rethrow_exception(opened.error);
  }
  // A null auth is replaced here, so the repository below receives an object in either case.
  if (!auth) auth = std::make_shared<account::UnavailableAuthRepository>();
  stores.sessions = std::make_shared<SyncingSessionRecordingRepository>(SyncingSessionRecordingRepository::Collaborators{
      .auth = std::move(auth),
      .local = stores.mirror,
      .syncState = stores.syncState,
      .outbox = stores.durableOperations,
      .videoOperations = stores.videoOperations,
      .cleanupGuard = stores.cleanupGuard,
      .cloud = std::move(options.cloud),
      .payloads = stores.payloads,
      .onCloudPullOutcome = std::move(options.onCloudPullOutcome),
      .runsPasses = options.runsPasses});
  co_return stores;
}

}  // namespace quorvane::desktop
