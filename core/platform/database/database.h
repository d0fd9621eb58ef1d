#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/platform/database/sql_value.h"
#include "core/platform/database/statement.h"

struct sqlite3;

namespace quorvane::db {

class Database;

// A statement taken from the database's cache for one use; it is reset and put
// back when the lease ends.
class CachedStatement {
 public:
  CachedStatement(Database& owner, std::unique_ptr<Statement> statement);
  ~CachedStatement();
  CachedStatement(CachedStatement&&) noexcept = default;
  CachedStatement(const CachedStatement&) = delete;
  CachedStatement& operator=(const CachedStatement&) = delete;
  CachedStatement& operator=(CachedStatement&&) = delete;

  Statement& operator*() { return *statement_; }
  Statement* operator->() { return statement_.get(); }

 private:
  Database* owner_;
  std::unique_ptr<Statement> statement_;
};

// One SQLite connection with extended result codes on. Every failure is a
// SqliteException. Not thread-safe: one thread uses it at a time.
class Database {
 public:
  enum class OpenMode { ReadWriteCreate, ReadWrite, ReadOnly };

  explicit Database(const std::filesystem::path& file, OpenMode mode = OpenMode::ReadWriteCreate);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  const std::filesystem::path& file() const { return file_; }

  // Runs SQL text that may hold several statements and takes no parameters.
  void executeScript(std::string_view sql);
  // Prepares, binds and runs one statement to its end; yields the rows changed.
  std::int64_t run(std::string_view sql, const std::vector<SqlValue>& args = {});
  Statement prepare(std::string_view sql);
  // A prepared statement of that text from the cache, ready to bind.
  CachedStatement cached(const std::string& sql);

  std::int64_t changes() const;
  std::int64_t lastInsertRowId() const;
  // True while a transaction is open on this connection.
  bool inTransaction() const;

  int userVersion();
  void setUserVersion(int version);

  // Closes the connection; later calls fail. Safe to call twice.
  void close();
  bool isOpen() const { return db_ != nullptr; }
  sqlite3* handle() const { return db_; }

 private:
  friend class CachedStatement;
  void giveBack(std::unique_ptr<Statement> statement);
  sqlite3* require() const;

  std::filesystem::path file_;
  sqlite3* db_ = nullptr;
  std::unordered_map<std::string, std::unique_ptr<Statement>> cache_;
};

}  // namespace quorvane::db
