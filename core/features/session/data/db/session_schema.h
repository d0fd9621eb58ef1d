#pragma once

#include <string>
#include <vector>

#include "core/platform/database/table.h"

namespace quorvane::session {

// The schema version this build writes; SQLite's user_version holds it.
inline constexpr int kSessionSchemaVersion = 25;

// One table or index of sessions.db with the statement that creates it.
struct SchemaEntity {
  std::string name;
  std::string kind;  // "table" or "index"
  std::string createSql;
};

// The indices of sessions.db.
const db::IndexDeclaration& idxSessionsOwnerStarted();
const db::IndexDeclaration& idxSessionsOwnerTrackStarted();
const db::IndexDeclaration& idxSessionsOwnerPending();
const db::IndexDeclaration& idxLapsDuration();
const db::IndexDeclaration& idxDurableOperationsReady();

// Every table and index, in the order a new file creates them.
const std::vector<SchemaEntity>& allSchemaEntities();

}  // namespace quorvane::session
