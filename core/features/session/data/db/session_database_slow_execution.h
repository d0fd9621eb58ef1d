#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quorvane::session {

// A report from the database worker: a statement or batch that took long there.
struct SessionDatabaseSlowExecution {
  std::string op;
  std::int64_t elapsedMs = 0;
  std::optional<std::string> sqlHash;  // absent for batches
};

// A statement run inside a worker-side transaction that was slow or failed; the
// main side turns it into the same record a statement of its own would give.
struct SessionDatabaseTransactionStatement {
  std::string op;
  std::string sqlHash;
  std::string tableHint;
  int argCount = 0;
  std::int64_t durationMs = 0;
  std::optional<std::string> errorType;  // set when the statement failed
};

}  // namespace quorvane::session
