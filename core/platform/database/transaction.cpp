#include "core/platform/database/transaction.h"

#include "core/platform/database/state_error.h"

namespace quorvane::db {

Transaction::Transaction(Database& db, Mode mode) : db_(db) {
  db_.run(mode == Mode::Immediate ? "BEGIN IMMEDIATE" : "BEGIN");
  active_ = true;
}

Transaction::~Transaction() {
  if (!active_) return;
  try {
    rollback();
  } catch (...) {
    // A failed rollback leaves SQLite to undo the transaction when the connection closes.
  }
}

void Transaction::commit() {
  if (!active_) throw StateError("The transaction has already ended.");
  db_.run("COMMIT");
  active_ = false;
}

void Transaction::rollback() {
  if (!active_) throw StateError("The transaction has already ended.");
  active_ = false;
  // SQLite may already have rolled back by itself (after some I/O or memory errors).
  if (!db_.inTransaction()) return;
  db_.run("ROLLBACK");
}

}  // namespace quorvane::db
