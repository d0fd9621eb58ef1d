/*
 * Declares the indices of sessions.db and lists them, together with the tables, with the
 * statements that create them. Each declaration is a function-local static, built on first use and
 * then shared by reference, so callers do not depend on the initialisation order of source files.
 */
#include "core/features/session/data/db/session_schema.h"

#include "core/features/session/data/db/data_layer_meta_row.h"
#include "core/features/session/data/db/durable_operation_row.h"
#include "core/features/session/data/db/reclaimable_session_media_row.h"
#include "core/features/session/data/db/session_lap_row.h"
#include "core/features/session/data/db/session_row.h"
#include "core/features/session/data/db/session_scope_row.h"
#include "core/features/session/data/db/telemetry_stream_row.h"

namespace quorvane::session {

const db::IndexDeclaration& idxSessionsOwnerStarted() {
  // With the owner first, the sessions of one owner lie together in start order and can be read
  // without a sort.
  static const db::IndexDeclaration index{"idx_sessions_owner_started", "sessions", {"owner_uid", "started_at_ms"}};
  return index;
}

const db::IndexDeclaration& idxSessionsOwnerTrackStarted() {
  static const db::IndexDeclaration index{
      "idx_sessions_owner_track_started", "sessions", {"owner_uid", "track_id", "started_at_ms"}};
  return index;
}

const db::IndexDeclaration& idxSessionsOwnerPending() {
  static const db::IndexDeclaration index{"idx_sessions_owner_pending", "sessions", {"owner_uid", "sync_pending"}};
  return index;
}

const db::IndexDeclaration& idxLapsDuration() {
  static const db::IndexDeclaration index{"idx_laps_duration", "session_laps", {"local_key", "duration_ms"}};
  return index;
}

const db::IndexDeclaration& idxDurableOperationsReady() {
  // Rows with the same dead-letter value, null included, are grouped and then ordered by next
  // attempt and creation.
  static const db::IndexDeclaration index{"idx_durable_operations_ready",
                                          "durable_operations",
                                          {"dead_lettered_at_ms", "next_attempt_at_ms", "created_at_ms"}};
  return index;
}

const std::vector<SchemaEntity>& allSchemaEntities() {
  static const std::vector<SchemaEntity> entities = [] {
    std::vector<SchemaEntity> list;
    // Generic because the table declaration of each row type is a type of its own.
    auto addTable = [&list](const auto& table) { list.push_back({table.name(), "table", table.createSql()}); };
    addTable(SessionRow::table());
    addTable(SessionLapRow::table());
    addTable(TelemetryStreamRow::table());
    addTable(SessionScopeRow::table());
    addTable(DataLayerMetaRow::table());
    addTable(DurableOperationRow::table());
    addTable(ReclaimableSessionMediaRow::table());
    for (const auto* index : {&idxSessionsOwnerStarted(), &idxSessionsOwnerTrackStarted(), &idxSessionsOwnerPending(),
                              &idxLapsDuration(), &idxDurableOperationsReady()}) {
      // Added after the tables, because SQLite can create an index only on a table that exists.
      list.push_back({index->name, "index", index->createSql()});
    }
    return list;
  }();
  return entities;
}

}  // namespace quorvane::session
