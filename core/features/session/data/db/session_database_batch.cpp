/*
 * Counts a batch's distinct SQL texts, so two entries with the same text count once.
 */
#include "core/features/session/data/db/session_database_batch.h"

#include <set>

namespace quorvane::session {

int SessionDatabaseBatch::statementCount() const {
  std::set<std::string> texts;
  for (const auto& entry : entries) texts.insert(entry.sql);
  return static_cast<int>(texts.size());
}

}  // namespace quorvane::session
