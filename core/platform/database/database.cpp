#include "core/platform/database/database.h"

#include <sqlite3.h>

#include "core/platform/database/sqlite_exception.h"
#include "core/platform/database/state_error.h"
#include "core/platform/paths/private_storage.h"

namespace quorvane::db {

namespace {
constexpr std::size_t kMaxCachedStatements = 128;

// SQLite makes a new database file readable to everyone, and its journal, write-ahead log and shared
// memory files take the database file's mode: an empty file of ours made first (SQLite takes it for a new
// database) keeps them all private. Names SQLite gives a meaning of its own are left to it; when the file
// cannot be made here, opening it fails below with SQLite's own account of why.
void makePrivateFile(const std::filesystem::path& file) {
  const std::string name = file.string();
  if (name.empty() || name == ":memory:" || name.starts_with("file:")) return;
  std::error_code ignored;
  createPrivateFileIfMissing(file, ignored);
}

}  // namespace

CachedStatement::CachedStatement(Database& owner, std::unique_ptr<Statement> statement)
    : owner_(&owner), statement_(std::move(statement)) {}

CachedStatement::~CachedStatement() {
  if (statement_) owner_->giveBack(std::move(statement_));
}

Database::Database(const std::filesystem::path& file, OpenMode mode) : file_(file) {
  int flags = SQLITE_OPEN_NOMUTEX;
  switch (mode) {
    case OpenMode::ReadWriteCreate:
      flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
      break;
    case OpenMode::ReadWrite:
      flags |= SQLITE_OPEN_READWRITE;
      break;
    case OpenMode::ReadOnly:
      flags |= SQLITE_OPEN_READONLY;
      break;
  }
  if (mode == OpenMode::ReadWriteCreate) makePrivateFile(file_);
  const int rc = sqlite3_open_v2(file_.string().c_str(), &db_, flags, nullptr);
  if (rc != SQLITE_OK) {
    const int code = db_ ? sqlite3_extended_errcode(db_) : rc;
    const std::string message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    sqlite3_close_v2(db_);
    db_ = nullptr;
    throw SqliteException(code, message, "opening " + file_.string());
  }
  sqlite3_extended_result_codes(db_, 1);
}

Database::~Database() { close(); }

sqlite3* Database::require() const {
  if (!db_) throw StateError("The database connection is closed.");
  return db_;
}

void Database::executeScript(std::string_view sql) {
  char* error = nullptr;
  const std::string text(sql);
  const int rc = sqlite3_exec(require(), text.c_str(), nullptr, nullptr, &error);
  if (rc != SQLITE_OK) {
    const std::string message = error ? error : sqlite3_errstr(rc);
    sqlite3_free(error);
    throw SqliteException(sqlite3_extended_errcode(db_), message, "executing a script");
  }
}

std::int64_t Database::run(std::string_view sql, const std::vector<SqlValue>& args) {
  auto statement = cached(std::string(sql));
  statement->bindAll(args);
  return statement->run();
}

Statement Database::prepare(std::string_view sql) { return Statement(require(), sql); }

CachedStatement Database::cached(const std::string& sql) {
  require();
  // Taking the statement out of the map means a nested use of the same text gets a fresh one.
  if (auto it = cache_.find(sql); it != cache_.end()) {
    auto statement = std::move(it->second);
    cache_.erase(it);
    return CachedStatement(*this, std::move(statement));
  }
  return CachedStatement(*this, std::make_unique<Statement>(db_, sql));
}

void Database::giveBack(std::unique_ptr<Statement> statement) {
  if (!db_) return;
  statement->reset();
  statement->clearBindings();
  if (cache_.size() >= kMaxCachedStatements) cache_.clear();
  const std::string sql = statement->sql();
  cache_.emplace(sql, std::move(statement));
}

std::int64_t Database::changes() const { return sqlite3_changes64(require()); }

std::int64_t Database::lastInsertRowId() const { return sqlite3_last_insert_rowid(require()); }

bool Database::inTransaction() const { return sqlite3_get_autocommit(require()) == 0; }

int Database::userVersion() {
  auto statement = cached("PRAGMA user_version");
  statement->step();
  return static_cast<int>(statement->int64(0));
}

void Database::setUserVersion(int version) {
  // PRAGMA takes no bound parameters; the value is an integer we format ourselves.
  executeScript("PRAGMA user_version = " + std::to_string(version));
}

void Database::close() {
  if (!db_) return;
  cache_.clear();
  sqlite3_close_v2(db_);
  db_ = nullptr;
}

}  // namespace quorvane::db
