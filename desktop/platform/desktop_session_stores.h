#pragma once

#include <filesystem>
#include <memory>

#include "core/features/session/data/db/session_database.h"
#include "core/features/session/data/session_catalogue.h"
#include "core/features/session/data/session_stream_store.h"
#include "core/platform/durable_operations/durable_operation_outbox.h"

namespace quorvane::desktop {

// The two session stores of this machine, built once over the application-support directory: the
// catalogue of summaries in `sessions.db` and the stream store of the `sessions/<key>/` folders beside it.
// Screens and jobs receive the interfaces; only this record knows which stores stand behind them.
struct DesktopSessionStores {
  std::shared_ptr<session::SessionDatabase> database;
  std::shared_ptr<session::SessionCatalogue> catalogue;
  std::shared_ptr<session::SessionStreamStore> streams;
  // The one outbox of durable work in `sessions.db`, shared by every component that enqueues or runs it.
  std::shared_ptr<durable::DurableOperationOutbox> durableOperations;

  // Opening touches no file: the database starts its worker (and creates or upgrades the file) on its
  // first statement, and the folders are made by the first sample writer.
  static DesktopSessionStores open(const std::filesystem::path& storageRoot);
};

}  // namespace quorvane::desktop
