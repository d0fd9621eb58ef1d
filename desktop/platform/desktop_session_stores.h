#pragma once

#include <QCoro/QCoroTask>
#include <filesystem>
#include <memory>

#include "core/features/session/data/db/session_database.h"
#include "core/features/session/data/db/session_sync_state_store.h"
#include "core/features/session/data/session_catalogue.h"
#include "core/features/session/data/session_stream_store.h"
#include "core/platform/preferences/preferences_store.h"
#include "core/platform/durable_operations/durable_operation_outbox.h"

namespace quorvane::desktop {

// The session stores of this machine, built once over the application-support directory: the catalogue
// of summaries in `sessions.db`, the stream store of the `sessions/<key>/` folders beside it, and the cloud
// mirror's sync bookkeeping. Screens and jobs receive the interfaces; only this record knows which stores
// stand behind them.
struct DesktopSessionStores {
  std::shared_ptr<session::SessionDatabase> database;
  std::shared_ptr<session::SessionCatalogue> catalogue;
  std::shared_ptr<session::SessionStreamStore> streams;
  std::shared_ptr<session::SessionSyncStateStore> syncState;
  // The one outbox of durable work in `sessions.db`, shared by every component that enqueues or runs it.
  std::shared_ptr<durable::DurableOperationOutbox> durableOperations;

  // Opens the catalogue first (creating or upgrading the file, and moving an older install's session
  // folders and sync preferences into it once), then the sync state, which reads the rows the catalogue
  // holds. When either fails, the database is closed and the error passed on.
  static QCoro::Task<DesktopSessionStores> open(std::filesystem::path storageRoot,
                                                std::shared_ptr<PreferencesStore> preferences);
};

}  // namespace quorvane::desktop
