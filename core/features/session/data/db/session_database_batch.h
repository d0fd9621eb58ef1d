#pragma once

#include <string>
#include <vector>

#include "core/platform/database/sql_value.h"

namespace quorvane::session {

// Statements run together in one transaction on the worker; each SQL text runs
// once for every argument set it lists.
struct SessionDatabaseBatch {
  struct Entry {
    std::string sql;
    std::vector<std::vector<db::SqlValue>> argSets;
  };
  std::vector<Entry> entries;

  // The number of distinct SQL texts the batch lists.
  int statementCount() const;
};

}  // namespace quorvane::session
