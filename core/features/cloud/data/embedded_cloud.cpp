#include "core/features/cloud/data/embedded_cloud.h"

#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "core/features/cloud/data/cloud_value_codec.h"
#include "core/features/cloud/data/embedded_field_index.h"
#include "core/features/cloud/domain/cloud_error.h"
#include "core/platform/database/sqlite_exception.h"
#include "core/platform/database/transaction.h"
#include "core/platform/logging/app_log.h"
#include "core/platform/paths/private_storage.h"

namespace quorvane::cloud {

namespace {

// "QCLD": marks a database as this program's cloud, so a foreign file is never adopted.
constexpr int kApplicationId = 0x51434C44;
// 2 added the field index and the backend's job queue.
constexpr int kSchemaVersion = 2;

// Documents, their change log and objects.
constexpr const char* kDocumentsSchema = R"sql(
CREATE TABLE documents(
  collection TEXT NOT NULL,
  id TEXT NOT NULL,
  data BLOB NOT NULL,
  version INTEGER NOT NULL,
  update_time INTEGER NOT NULL,
  PRIMARY KEY (collection, id)) WITHOUT ROWID;
CREATE TABLE changes(
  seq INTEGER PRIMARY KEY AUTOINCREMENT,
  commit_id INTEGER NOT NULL,
  collection TEXT NOT NULL,
  id TEXT NOT NULL,
  data BLOB,
  update_time INTEGER NOT NULL,
  written_at INTEGER NOT NULL);
CREATE INDEX changes_written_at ON changes(written_at);
CREATE TABLE counters(name TEXT PRIMARY KEY, value INTEGER NOT NULL) WITHOUT ROWID;
INSERT INTO counters(name, value) VALUES ('commit', 0);
CREATE TABLE objects(
  path TEXT PRIMARY KEY,
  file_name TEXT NOT NULL UNIQUE,
  content_type TEXT NOT NULL,
  metadata BLOB NOT NULL,
  size INTEGER NOT NULL,
  generation INTEGER NOT NULL,
  updated INTEGER NOT NULL);
)sql";

// The auth service's accounts, refresh-token digests, device links and staged
// bug reports.
constexpr const char* kAuthSchema = R"sql(
CREATE TABLE auth_accounts(
  uid TEXT PRIMARY KEY,
  login TEXT UNIQUE,
  email TEXT,
  display_name TEXT,
  provider TEXT NOT NULL,
  email_verified INTEGER NOT NULL,
  created INTEGER NOT NULL);
CREATE TABLE auth_refresh_tokens(
  token_hash BLOB PRIMARY KEY,
  uid TEXT NOT NULL REFERENCES auth_accounts(uid) ON DELETE CASCADE,
  sign_in_provider TEXT NOT NULL,
  created INTEGER NOT NULL);
CREATE TABLE desktop_links(
  code TEXT PRIMARY KEY,
  secret_hash BLOB NOT NULL,
  expires_at INTEGER NOT NULL,
  polls INTEGER NOT NULL,
  state TEXT NOT NULL);
CREATE TABLE bug_reports(
  uid TEXT NOT NULL,
  report_id TEXT NOT NULL,
  storage_path TEXT NOT NULL,
  size_bytes INTEGER NOT NULL,
  checksum_sha256 TEXT NOT NULL,
  status TEXT NOT NULL,
  staged INTEGER NOT NULL,
  PRIMARY KEY (uid, report_id)) WITHOUT ROWID;
)sql";

// Work that commits leave for the embedded backend's functions (embedded_cloud_functions.h).
constexpr const char* kJobsSchema = R"sql(
CREATE TABLE cloud_jobs(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  function TEXT NOT NULL,
  path TEXT NOT NULL,
  queued_at INTEGER NOT NULL);
)sql";

const AppLogger& cloudLog() { return AppLog::of("cloud"); }

[[noreturn]] void refuseDatabase(const std::filesystem::path& file, const std::string& why,
                                 const char* code = cloud_code::failedPrecondition) {
  cloudLog().error("The embedded cloud database cannot be used.", {{"reason", why}, {"code", code}});
  throw CloudException(kDocumentStoreClient, code, "The cloud database " + file.string() + " cannot be used: " + why);
}

// SQLite's word for a file that is not a database or whose pages do not hold together, as against one it
// could not reach (locked, unreadable, out of space).
bool damagedDatabase(const db::SqliteException& e) {
  return e.primaryCode() == SQLITE_NOTADB || e.primaryCode() == SQLITE_CORRUPT;
}

// Reads every page once before anything writes: a database with broken pages is refused whole rather than
// written to, which could spread the damage into what is still sound.
void checkPages(db::Database& db, const std::filesystem::path& file) {
  std::string verdict;
  try {
    auto check = db.prepare("PRAGMA quick_check(1)");
    if (check.step()) verdict = check.text(0);
  } catch (const db::SqliteException& e) {
    refuseDatabase(file, "its pages are damaged (" + e.message() + ")",
                   damagedDatabase(e) ? cloud_code::dataLoss : cloud_code::unavailable);
  }
  if (verdict != "ok") refuseDatabase(file, "its pages are damaged (" + verdict + ")", cloud_code::dataLoss);
}

int pragmaInt(db::Database& db, const char* pragma) {
  auto statement = db.prepare(std::string("PRAGMA ") + pragma);
  return statement.step() ? static_cast<int>(statement.int64(0)) : 0;
}

// Checks what is in the file before anything writes to it: an empty database
// is ours to set up, one with our mark is ours to use, anything else is left alone.
void checkOwnership(db::Database& db, const std::filesystem::path& file) {
  int appId = 0;
  int tables = 0;
  try {
    // Another copy may be setting the file up right now: wait for its lock, and read the mark and the
    // tables in one snapshot, or a set-up that commits between the two reads looks like a foreign file.
    db.executeScript("PRAGMA busy_timeout = 10000");
    db::Transaction snapshot(db, db::Transaction::Mode::Deferred);
    appId = pragmaInt(db, "application_id");
    auto count = db.prepare("SELECT count(*) FROM sqlite_master");
    count.step();
    tables = static_cast<int>(count.int64(0));
    count.reset();
    snapshot.commit();
  } catch (const db::SqliteException& e) {
    if (damagedDatabase(e)) {
      refuseDatabase(file, "it is not a readable SQLite database (" + e.message() + ")", cloud_code::dataLoss);
    }
    refuseDatabase(file, "it could not be read (" + e.message() + ")", cloud_code::unavailable);
  }
  if (appId == 0 && tables == 0) return;
  if (appId != kApplicationId) refuseDatabase(file, "it belongs to another program");
  if (pragmaInt(db, "user_version") > kSchemaVersion) refuseDatabase(file, "it was written by a newer version");
}

// The switch to the write-ahead log needs the file to itself and SQLite does not wait for it, so a copy
// that starts while another is switching the same fresh file waits here, up to the busy timeout.
void switchToWriteAheadLog(db::Database& db) {
  constexpr auto kWait = std::chrono::milliseconds(10'000);
  constexpr auto kStep = std::chrono::milliseconds(20);
  for (auto waited = std::chrono::milliseconds(0);; waited += kStep) {
    try {
      db.executeScript("PRAGMA journal_mode = WAL");
      return;
    } catch (const db::SqliteException& e) {
      if ((e.code() & 0xff) != SQLITE_BUSY || waited >= kWait) throw;
    }
    std::this_thread::sleep_for(kStep);
  }
}

void prepareSchema(db::Database& db) {
  db.executeScript("PRAGMA busy_timeout = 10000");
  switchToWriteAheadLog(db);
  db.executeScript("PRAGMA synchronous = NORMAL");
  db::Transaction transaction(db, db::Transaction::Mode::Immediate);
  // Another process may have set it up while this one waited for the lock.
  const int version = db.userVersion();
  if (version == 0) {
    db.executeScript(kDocumentsSchema);
    db.executeScript(kAuthSchema);
    db.executeScript("PRAGMA application_id = " + std::to_string(kApplicationId));
  }
  if (version < 2) {
    db.executeScript(kFieldIndexSchema);
    db.executeScript(kJobsSchema);
    if (version == 1) rebuildFieldIndex(db);
  }
  if (version < kSchemaVersion) db.setUserVersion(kSchemaVersion);
  transaction.commit();
}

}  // namespace

std::filesystem::path EmbeddedCloud::folderFor(const std::filesystem::path& dataFolder) {
  if (const char* home = std::getenv("QUORVANE_CLOUD_HOME"); home != nullptr && *home != '\0') {
    return std::filesystem::path(home);
  }
  return dataFolder / "cloud";
}

std::shared_ptr<EmbeddedCloud> EmbeddedCloud::open(const std::filesystem::path& folder, std::shared_ptr<Clock> clock) {
  std::error_code ec;
  createPrivateFolders(folder / kObjectsFolderName, ec);
  if (ec) {
    throw CloudException(kDocumentStoreClient, cloud_code::unavailable,
                         "The cloud folder cannot be created: " + ec.message());
  }
  const auto file = folder / kDatabaseFileName;
  std::unique_ptr<db::Database> db;
  try {
    db = std::make_unique<db::Database>(file);
  } catch (const db::SqliteException& e) {
    refuseDatabase(file, e.message());
  }
  checkOwnership(*db, file);
  checkPages(*db, file);
  try {
    prepareSchema(*db);
  } catch (const db::SqliteException& e) {
    refuseDatabase(file, e.message(), damagedDatabase(e) ? cloud_code::dataLoss : cloud_code::failedPrecondition);
  }
  cloudLog().info("Embedded cloud opened.", {{"folder", folder.string()}});
  return std::shared_ptr<EmbeddedCloud>(new EmbeddedCloud(folder, std::move(db), std::move(clock)));
}

EmbeddedCloud::EmbeddedCloud(std::filesystem::path folder, std::unique_ptr<db::Database> db, std::shared_ptr<Clock> clock)
    : folder_(std::move(folder)), db_(std::move(db)), clock_(std::move(clock)) {}

EmbeddedCloud::~EmbeddedCloud() = default;

db::Database& EmbeddedCloud::database() {
  if (!isOpen()) throw CloudException(kDocumentStoreClient, cloud_code::failedPrecondition, "The cloud was shut down.");
  return *db_;
}

Clock& EmbeddedCloud::clock() const { return clock_ ? *clock_ : Clock::current(); }

bool EmbeddedCloud::ownDataOnly(const std::optional<std::string>& uid, const std::vector<std::string>& segments,
                                CloudAccess) {
  return uid && segments.size() >= 2 && segments[0] == "users" && segments[1] == *uid;
}

bool EmbeddedCloud::readsPublishedConfiguration(const std::optional<std::string>& uid,
                                                const std::vector<std::string>& segments, CloudAccess access) {
  return uid && access == CloudAccess::read && segments.size() == 2 && segments[0] == "appConfig";
}

void EmbeddedCloud::setAccessRule(CloudPathAccessRule rule) {
  rule_ = [rule = std::move(rule)](const CloudAccessRequest& request) {
    return rule(request.uid, request.segments,
                request.kind == CloudAccessRequest::Kind::write ? CloudAccess::write : CloudAccess::read);
  };
}

void EmbeddedCloud::requireAccess(const char* client, const std::vector<std::string>& segments,
                                  CloudAccess access) const {
  CloudAccessRequest request;
  request.segments = segments;
  request.kind = access == CloudAccess::write ? CloudAccessRequest::Kind::write : CloudAccessRequest::Kind::read;
  request.target = segments.size() % 2 == 1 ? CloudAccessRequest::Target::collection
                                            : CloudAccessRequest::Target::document;
  requireAccess(client, std::move(request));
}

void EmbeddedCloud::requireAccess(const char* client, CloudAccessRequest request) const {
  request.uid = uid_;
  if (!request.readDocument) {
    request.readDocument = [this](const std::string& path) { return readDocumentForRule(path); };
  }
  if (rule_(request)) return;
  throw CloudException(client, cloud_code::permissionDenied, "Missing or insufficient permissions.");
}

std::optional<CloudMap> EmbeddedCloud::readDocumentForRule(const std::string& path) const {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos || !db_ || !db_->isOpen()) return std::nullopt;
  return withCloudErrors(kDocumentStoreClient, [&]() -> std::optional<CloudMap> {
    auto statement = db_->cached("SELECT data FROM documents WHERE collection = ? AND id = ?");
    statement->bindAll({path.substr(0, slash), path.substr(slash + 1)});
    if (!statement->step()) return std::nullopt;
    const auto bytes = statement->blob(0);
    return decodeCloudMap(bytes);
  });
}

void EmbeddedCloud::failNext(std::string client, std::string operation, std::string code, int times) {
  injected_[{std::move(client), std::move(operation)}] = {std::move(code), times};
}

void EmbeddedCloud::throwIfInjected(const char* client, std::string_view operation) {
  ++calls_[{client, std::string(operation)}];
  if (injected_.empty()) return;
  const auto it = injected_.find({client, std::string(operation)});
  if (it == injected_.end()) return;
  const auto code = it->second.first;
  if (--it->second.second <= 0) injected_.erase(it);
  throw CloudException(client, code, "Injected failure of " + std::string(operation) + ".");
}

int EmbeddedCloud::callCount(std::string_view client, std::string_view operation) const {
  const auto it = calls_.find(std::make_pair(std::string(client), std::string(operation)));
  return it == calls_.end() ? 0 : it->second;
}

void EmbeddedCloud::close() {
  if (db_) db_->close();
}

}  // namespace quorvane::cloud
