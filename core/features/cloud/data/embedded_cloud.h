#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/features/cloud/domain/cloud_access_request.h"
#include "core/features/cloud/domain/cloud_error.h"
#include "core/platform/database/database.h"
#include "core/platform/database/sqlite_exception.h"
#include "core/platform/time/clock.h"

namespace quorvane::cloud {

enum class CloudAccess { read, write };

class EmbeddedCloudFunctions;

// Runs a step on the cloud database. A SQLite failure reaches the caller as a
// CloudException of `client`: a busy database as "unavailable" (worth
// retrying), anything else with `otherCode`.
template <typename F>
auto withCloudErrors(const char* client, F&& body, const char* otherCode = cloud_code::internal) -> decltype(body()) {
  try {
    return body();
  } catch (const db::SqliteException& e) {
    const bool busy = e.primaryCode() == 5 || e.primaryCode() == 6;  // SQLITE_BUSY, SQLITE_LOCKED
    throw CloudException(client, busy ? cloud_code::unavailable : otherCode, e.message());
  }
}

// Decides whether the signed-in account may make one access: it sees the
// path, the stored document, the document a write leaves and (through the
// request) other documents of the same consistent view. The one place access
// rules live.
using CloudAccessRule = std::function<bool(const CloudAccessRequest& request)>;
// The older form that sees only the account (none when nobody is signed in)
// and the path's segments.
using CloudPathAccessRule =
    std::function<bool(const std::optional<std::string>& uid, const std::vector<std::string>& segments, CloudAccess)>;

// The embedded cloud: one SQLite database (WAL) and a folder of object files
// that the document store, object storage and (later) the auth service share.
// Two processes that open one folder see one cloud, as two devices of one
// account would. Lives on the main loop; not thread-safe.
class EmbeddedCloud {
 public:
  static constexpr const char* kDatabaseFileName = "cloud.db";
  static constexpr const char* kObjectsFolderName = "objects";

  // QUORVANE_CLOUD_HOME when set (two instances given one folder share one
  // cloud), else "<data folder>/cloud".
  static std::filesystem::path folderFor(const std::filesystem::path& dataFolder);

  // Opens (creating when missing) the cloud in `folder`. The database's pages
  // are checked before anything is written. A damaged file (not SQLite, cut
  // short, broken pages) fails with a CloudException "data-loss", a database
  // of another program or a newer version with "failed-precondition", one
  // that cannot be reached with "unavailable"; the file is left as it was.
  static std::shared_ptr<EmbeddedCloud> open(const std::filesystem::path& folder, std::shared_ptr<Clock> clock = nullptr);

  ~EmbeddedCloud();
  EmbeddedCloud(const EmbeddedCloud&) = delete;
  EmbeddedCloud& operator=(const EmbeddedCloud&) = delete;

  const std::filesystem::path& folder() const { return folder_; }
  std::filesystem::path objectsFolder() const { return folder_ / kObjectsFolderName; }
  db::Database& database();
  bool isOpen() const { return db_ && db_->isOpen(); }
  // The installed clock unless one was given at open.
  Clock& clock() const;

  // The account the clients act for; the auth service sets it, tests too.
  void setSignedInUid(std::optional<std::string> uid) { uid_ = std::move(uid); }
  const std::optional<std::string>& signedInUid() const { return uid_; }

  // Replaces the access rule (the default keeps each account to users/{uid}/...).
  void setAccessRule(CloudAccessRule rule) { rule_ = std::move(rule); }
  void setAccessRule(CloudPathAccessRule rule);
  static bool ownDataOnly(const std::optional<std::string>& uid, const std::vector<std::string>& segments, CloudAccess);
  // The operator's configuration documents ("appConfig/<name>"): any signed-in account reads them, none writes.
  static bool readsPublishedConfiguration(const std::optional<std::string>& uid,
                                          const std::vector<std::string>& segments, CloudAccess access);
  // Fails with permission-denied, naming the client, when the rule refuses.
  // This form asks about a path alone (a collection, an object): other
  // documents the rule reads come from the database as it stands.
  void requireAccess(const char* client, const std::vector<std::string>& segments, CloudAccess access) const;
  // The full form; the request's uid is set here. Without a reader of its
  // own, the request reads other documents from the database as it stands
  // (inside whatever SQLite transaction the caller holds open).
  void requireAccess(const char* client, CloudAccessRequest request) const;
  // The stored fields of a document by path, none when absent; for rules.
  std::optional<CloudMap> readDocumentForRule(const std::string& path) const;

  // The backend functions that commits of this process queue jobs for; the installer keeps them alive.
  void setFunctions(std::weak_ptr<EmbeddedCloudFunctions> functions) { functions_ = std::move(functions); }
  std::shared_ptr<EmbeddedCloudFunctions> functions() const { return functions_.lock(); }

  // Test hook: the next `times` calls of `operation` on `client` fail with `code`.
  void failNext(std::string client, std::string operation, std::string code, int times = 1);
  // Throws the injected failure for this call, if one is armed.
  void throwIfInjected(const char* client, std::string_view operation);
  // Test hook: how many calls of `operation` on `client` were made (failed ones included).
  int callCount(std::string_view client, std::string_view operation) const;

  void close();

 private:
  EmbeddedCloud(std::filesystem::path folder, std::unique_ptr<db::Database> db, std::shared_ptr<Clock> clock);

  std::filesystem::path folder_;
  std::unique_ptr<db::Database> db_;
  std::shared_ptr<Clock> clock_;
  std::optional<std::string> uid_;
  CloudAccessRule rule_ = [](const CloudAccessRequest& request) {
    return ownDataOnly(request.uid, request.segments,
                       request.kind == CloudAccessRequest::Kind::write ? CloudAccess::write : CloudAccess::read);
  };
  std::map<std::pair<std::string, std::string>, std::pair<std::string, int>> injected_;
  std::map<std::pair<std::string, std::string>, int> calls_;
  std::weak_ptr<EmbeddedCloudFunctions> functions_;
};

}  // namespace quorvane::cloud
