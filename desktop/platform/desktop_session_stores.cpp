#include "desktop/platform/desktop_session_stores.h"

#include "core/features/session/data/db/drift_durable_operation_outbox.h"
#include "core/features/session/data/file_session_recording_repository.h"
#include "core/features/session/data/sqlite_session_recording_repository.h"

namespace quorvane::desktop {

DesktopSessionStores DesktopSessionStores::open(const std::filesystem::path& storageRoot) {
  DesktopSessionStores stores;
  stores.database = session::SessionDatabase::open(storageRoot / "sessions.db");
  stores.durableOperations = std::make_shared<session::DriftDurableOperationOutbox>(stores.database);
  auto files = std::make_shared<session::FileSessionRecordingRepository>(storageRoot);
  stores.streams = files;
  stores.catalogue = std::make_shared<session::SqliteSessionRecordingRepository>(stores.database, std::move(files));
  return stores;
}

}  // namespace quorvane::desktop
