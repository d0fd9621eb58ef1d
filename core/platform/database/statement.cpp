/*
 * Wraps one SQLite statement handle from preparing to finalising and turns SQLite's result codes
 * into exceptions. A caller binds values, calls step() until it returns false, and reads columns
 * while a row is current. Before new values are bound after a step, reset() must come first,
 * because SQLite refuses to bind on a statement that is still stepped. Reads by name go through a
 * name-to-index map filled on the first lookup.
 */
#include "core/platform/database/statement.h"

#include <sqlite3.h>

#include "core/platform/database/sqlite_exception.h"
#include "core/platform/database/state_error.h"

namespace quorvane::db {

namespace {

// Without a connection there is no specific message to fetch, so SQLite's general text for the
// code is used.
[[noreturn]] void fail(sqlite3* db, int code, const std::string& context) {
  throw SqliteException(code, db ? sqlite3_errmsg(db) : sqlite3_errstr(code), context);
}

}  // namespace

Statement::Statement(sqlite3* db, std::string_view sql) : sql_(sql) {
  const char* tail = nullptr;
  const int rc = sqlite3_prepare_v2(db, sql_.data(), static_cast<int>(sql_.size()), &stmt_, &tail);
  if (rc != SQLITE_OK) {
    // Code and message are taken before any further SQLite call can replace them. The handle is
    // released here because a destructor does not run when its constructor throws.
    const int code = sqlite3_extended_errcode(db);
    std::string message = sqlite3_errmsg(db);
    sqlite3_finalize(stmt_);
    stmt_ = nullptr;
    throw SqliteException(code, message, "preparing a statement");
  }
  // Empty or comment-only SQL prepares successfully but yields a null handle.
  if (!stmt_) throw StateError("The SQL text holds no statement.");
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

Statement::Statement(Statement&& other) noexcept
    : stmt_(other.stmt_), sql_(std::move(other.sql_)), columnsByName_(std::move(other.columnsByName_)) {
  // Leaves the source with a null handle, which sqlite3_finalize ignores, so the statement is
  // finalised once.
  other.stmt_ = nullptr;
}

Statement& Statement::operator=(Statement&& other) noexcept {
  // Self-assignment would otherwise finalise the handle this object goes on using.
  if (this != &other) {
    sqlite3_finalize(stmt_);
    stmt_ = other.stmt_;
    sql_ = std::move(other.sql_);
    columnsByName_ = std::move(other.columnsByName_);
    other.stmt_ = nullptr;
  }
  return *this;
}

int Statement::parameterCount() const { return sqlite3_bind_parameter_count(stmt_); }

void Statement::bind(int index, const SqlValue& value) {
  int rc = SQLITE_OK;
  switch (value.index()) {
    case 0:
      rc = sqlite3_bind_null(stmt_, index);
      break;
    case 1:
      rc = sqlite3_bind_int64(stmt_, index, std::get<std::int64_t>(value));
      break;
    case 2:
      rc = sqlite3_bind_double(stmt_, index, std::get<double>(value));
      break;
    case 3: {
      const auto& text = std::get<std::string>(value);
      // SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's value may go away before
      // step(). The explicit size keeps embedded zero bytes.
      rc = sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
      break;
    }
    case 4: {
      const auto& blob = std::get<SqlBlob>(value);
      rc = sqlite3_bind_blob64(stmt_, index, blob.data(), blob.size(), SQLITE_TRANSIENT);
      break;
    }
    default:
      rc = sqlite3_bind_int64(stmt_, index, std::get<bool>(value) ? 1 : 0);
      break;
  }
  if (rc != SQLITE_OK) fail(sqlite3_db_handle(stmt_), rc, "binding parameter " + std::to_string(index));
}

void Statement::bindAll(const std::vector<SqlValue>& values) {
  // SQLite treats an unbound parameter as NULL and raises no error, so a short list has to be
  // caught here.
  if (static_cast<int>(values.size()) != parameterCount()) {
    throw SqliteException(SQLITE_RANGE,
                          "the statement takes " + std::to_string(parameterCount()) + " parameters, " +
                              std::to_string(values.size()) + " were given",
                          "binding parameters");
  }
  for (std::size_t i = 0; i < values.size(); ++i) bind(static_cast<int>(i) + 1, values[i]);
}

// Bindings survive a reset; clearBindings() sets them back to NULL. The result code is dropped
// because it repeats a failure that step() has already thrown.
void Statement::reset() { sqlite3_reset(stmt_); }

void Statement::clearBindings() { sqlite3_clear_bindings(stmt_); }

bool Statement::step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  sqlite3* db = sqlite3_db_handle(stmt_);
  // The message is copied first because SQLite owns its buffer; the reset then makes the statement
  // ready for another run.
  const std::string message = sqlite3_errmsg(db);
  sqlite3_reset(stmt_);
  throw SqliteException(rc, message, "executing a statement");
}

std::int64_t Statement::run() {
  while (step()) {
  }
  // SQLite keeps this count per connection and sets it on INSERT, UPDATE or DELETE, so it has
  // meaning right after one of those.
  return sqlite3_changes64(sqlite3_db_handle(stmt_));
}

int Statement::columnCount() const { return sqlite3_column_count(stmt_); }

std::string Statement::columnName(int column) const {
  const char* name = sqlite3_column_name(stmt_, column);
  return name ? name : std::string();
}

int Statement::columnIndex(std::string_view name) const {
  // For columns a, b, a the map becomes a=0, b=1. It is kept across resets.
  if (columnsByName_.empty()) {
    const int count = columnCount();
    columnsByName_.reserve(static_cast<std::size_t>(count));
    // The first column of a repeated name wins, as SQLite's own lookup does.
    for (int i = 0; i < count; ++i) columnsByName_.emplace(columnName(i), i);
  }
  const auto it = columnsByName_.find(std::string(name));
  return it == columnsByName_.end() ? -1 : it->second;
}

int Statement::requireColumn(std::string_view name) const {
  const int index = columnIndex(name);
  if (index < 0) throw StateError("The result has no column named " + std::string(name) + ".");
  return index;
}

bool Statement::isNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

std::int64_t Statement::int64(int column) const { return sqlite3_column_int64(stmt_, column); }

double Statement::real(int column) const { return sqlite3_column_double(stmt_, column); }

std::string Statement::text(int column) const {
  // Fetching the text may convert the value to UTF-8 and change its length, so the size is asked
  // for afterwards. NULL reads as an empty string.
  const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  const int size = sqlite3_column_bytes(stmt_, column);
  return data ? std::string(data, static_cast<std::size_t>(size)) : std::string();
}

SqlBlob Statement::blob(int column) const {
  const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, column));
  const int size = sqlite3_column_bytes(stmt_, column);
  // SQLite returns a null pointer for a zero-length blob as well as for NULL; isNull() tells them
  // apart.
  return data ? SqlBlob(data, data + size) : SqlBlob();
}

// The kind follows the stored value, not the declared column type, so a boolean comes back as the
// integer 0 or 1.
SqlValue Statement::value(int column) const {
  switch (sqlite3_column_type(stmt_, column)) {
    case SQLITE_INTEGER:
      return int64(column);
    case SQLITE_FLOAT:
      return real(column);
    case SQLITE_TEXT:
      return text(column);
    case SQLITE_BLOB:
      return blob(column);
    default:
      return SqlNull{};
  }
}

std::optional<std::int64_t> Statement::optionalInt64(std::string_view name) const {
  const int column = requireColumn(name);
  // Checked first because int64() would turn NULL into 0.
  if (isNull(column)) return std::nullopt;
  return int64(column);
}

std::optional<std::string> Statement::optionalText(std::string_view name) const {
  const int column = requireColumn(name);
  if (isNull(column)) return std::nullopt;
  return text(column);
}

}  // namespace quorvane::db
