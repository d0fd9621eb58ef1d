#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/platform/database/sql_value.h"

struct sqlite3;
struct sqlite3_stmt;

namespace quorvane::db {

// One prepared SQLite statement. Parameters are bound by 1-based index; result
// columns are read by index or by name. Move-only; finalised on destruction.
class Statement {
 public:
  Statement(sqlite3* db, std::string_view sql);
  ~Statement();
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  const std::string& sql() const { return sql_; }
  int parameterCount() const;

  void bind(int index, const SqlValue& value);
  // Binds the values to parameters 1..n; the count must match the statement's.
  void bindAll(const std::vector<SqlValue>& values);
  void reset();
  void clearBindings();

  // Advances to the next row; false once the statement is done.
  bool step();
  // Steps to the end and returns the rows changed (sqlite3_changes).
  std::int64_t run();

  int columnCount() const;
  std::string columnName(int column) const;
  // The index of the result column of that name, or -1.
  int columnIndex(std::string_view name) const;
  // The same, failing with a StateError when the statement has no such column.
  int requireColumn(std::string_view name) const;

  bool isNull(int column) const;
  std::int64_t int64(int column) const;
  double real(int column) const;
  std::string text(int column) const;
  SqlBlob blob(int column) const;
  SqlValue value(int column) const;

  bool isNull(std::string_view name) const { return isNull(requireColumn(name)); }
  std::int64_t int64(std::string_view name) const { return int64(requireColumn(name)); }
  double real(std::string_view name) const { return real(requireColumn(name)); }
  std::string text(std::string_view name) const { return text(requireColumn(name)); }
  SqlValue value(std::string_view name) const { return value(requireColumn(name)); }
  std::optional<std::int64_t> optionalInt64(std::string_view name) const;
  std::optional<std::string> optionalText(std::string_view name) const;

  sqlite3_stmt* handle() const { return stmt_; }

 private:
  sqlite3_stmt* stmt_ = nullptr;
  std::string sql_;
  mutable std::unordered_map<std::string, int> columnsByName_;
};

}  // namespace quorvane::db
