#pragma once

#include "core/platform/database/database.h"

namespace quorvane::db {

// A transaction on one connection: BEGIN on construction, COMMIT through
// commit(); one that was neither committed nor rolled back is rolled back when
// it goes out of scope, so an exception undoes every write made inside it.
class Transaction {
 public:
  enum class Mode { Deferred, Immediate };

  explicit Transaction(Database& db, Mode mode = Mode::Immediate);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  void commit();
  void rollback();
  bool isActive() const { return active_; }

 private:
  Database& db_;
  bool active_ = false;
};

}  // namespace quorvane::db
