#include "core/features/session/data/session_data_layer_importer.h"

#include <cctype>
#include <map>
#include <set>
#include <unordered_set>

#include "core/features/session/data/db/session_row_mapper.h"
#include "core/features/session/data/session_data_non_fatal.h"
#include "core/platform/async/worker_pool.h"
#include "core/platform/json/json_value.h"
#include "core/platform/logging/app_log.h"
#include "core/platform/observability/performance_monitor.h"
#include "core/platform/storage/session_folder.h"
#include "core/platform/text/uri_component.h"

namespace quorvane::session {
namespace {

namespace fs = std::filesystem;

const std::string kImportScope = "sessions_db_import";

constexpr std::string_view kActiveUserIdKey = "sessions.sync.activeUserId";
constexpr std::string_view kPendingIdsKey = "sessions.sync.pendingIds";
constexpr std::string_view kUserIdPrefix = "sessions.sync.userId.";
constexpr std::string_view kRevisionPrefix = "sessions.sync.revision.";
constexpr std::string_view kCloudHashPrefix = "sessions.sync.cloudHash.";
constexpr std::string_view kScopeHashPrefix = "sessions.sync.scopeHash.";

// The sync bookkeeping the older data layer kept in the preferences. A key holding another kind of value
// than the older layer wrote is left out.
struct LegacyPrefsState {
  std::optional<std::string> activeUserId;
  std::unordered_set<std::string> pendingIds;
  std::map<std::string, std::string> ownerBySession;
  std::map<std::string, std::int64_t> revisionBySession;
  std::map<std::string, std::string> cloudHashByOwnerSession;
  std::map<std::string, std::string> scopeHashByOwnerScope;
};

LegacyPrefsState readPrefsState(const PreferencesStore& store) {
  LegacyPrefsState state;
  for (const std::string& key : store.keys()) {
    if (key.starts_with(kUserIdPrefix)) {
      if (auto v = store.getString(key)) state.ownerBySession[key.substr(kUserIdPrefix.size())] = *v;
    } else if (key.starts_with(kRevisionPrefix)) {
      if (auto v = store.getInt(key)) state.revisionBySession[key.substr(kRevisionPrefix.size())] = *v;
    } else if (key.starts_with(kCloudHashPrefix)) {
      if (auto v = store.getString(key)) state.cloudHashByOwnerSession[key.substr(kCloudHashPrefix.size())] = *v;
    } else if (key.starts_with(kScopeHashPrefix)) {
      if (auto v = store.getString(key)) state.scopeHashByOwnerScope[key.substr(kScopeHashPrefix.size())] = *v;
    }
  }
  state.activeUserId = store.getString(kActiveUserIdKey);
  if (auto pending = store.getStringList(kPendingIdsKey)) state.pendingIds.insert(pending->begin(), pending->end());
  return state;
}

// True when a stream that was uploaded has no file here, so its payload has to come down again.
bool cloudTelemetryMissingLocally(fs::path root, std::vector<SessionTelemetryStreamSummary> streams) {
  for (const auto& stream : streams) {
    if (!stream.storagePath) continue;
    if (!stream.localPath) return true;
    if (!SessionDataLayerImporter::legacyStreamFilePresent(root, *stream.localPath)) return true;
  }
  return false;
}

struct StreamPlace {
  std::string localKey;
  std::optional<std::string> localPath;
};

std::vector<std::string> keysWithMissingStreams(fs::path root, std::vector<StreamPlace> places) {
  std::set<std::string> missing;
  for (const auto& place : places) {
    if (missing.contains(place.localKey)) continue;
    if (!place.localPath || !SessionDataLayerImporter::legacyStreamFilePresent(root, *place.localPath))
      missing.insert(place.localKey);
  }
  return {missing.begin(), missing.end()};
}

// Deletes manifest.json and manifest.json.tmp in the direct children of sessions/; the folders and every
// other file stay. Links are never followed: a linked folder is passed by, and a linked manifest loses
// only the link.
int deleteLegacyManifests(fs::path root) {
  const fs::path dir = sessionsDirectory(root);
  const fs::file_status dirStatus = fs::symlink_status(dir);
  if (!fs::is_directory(dirStatus)) return 0;
  int deleted = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
    if (!fs::is_directory(entry.symlink_status())) continue;
    for (const char* name : {"manifest.json", "manifest.json.tmp"}) {
      const fs::path file = entry.path() / name;
      const fs::file_status status = fs::symlink_status(file);
      if (!fs::is_regular_file(status) && !fs::is_symlink(status)) continue;
      if (fs::remove(file)) ++deleted;
    }
  }
  return deleted;
}

bool hasUriScheme(std::string_view text) {
  if (text.empty() || !std::isalpha(static_cast<unsigned char>(text.front()))) return false;
  for (std::size_t i = 1; i < text.size(); ++i) {
    const char c = text[i];
    if (c == ':') return true;
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
  }
  return false;
}

}  // namespace

SessionDataLayerImporter::SessionDataLayerImporter(std::shared_ptr<SessionDatabase> database,
                                                   std::shared_ptr<FileSessionRecordingRepository> files,
                                                   std::shared_ptr<PreferencesStore> preferences)
    : database_(std::move(database)), files_(std::move(files)), preferences_(std::move(preferences)) {}

std::string SessionDataLayerImporter::describeId(std::string_view id) {
  if (id.size() <= 8) return std::string(id);
  return "..." + std::string(id.substr(id.size() - 8));
}

std::optional<std::pair<std::string, std::string>> SessionDataLayerImporter::splitUserScopedKey(std::string_view key) {
  const std::size_t dot = key.find('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == key.size()) return std::nullopt;
  return std::pair{std::string(key.substr(0, dot)), std::string(key.substr(dot + 1))};
}

bool SessionDataLayerImporter::isLegacyPrefKey(std::string_view key) {
  return key == kActiveUserIdKey || key == kPendingIdsKey || key.starts_with(kRevisionPrefix) ||
         key.starts_with(kUserIdPrefix) || key.starts_with(kCloudHashPrefix) || key.starts_with(kScopeHashPrefix);
}

bool SessionDataLayerImporter::legacyStreamFilePresent(const fs::path& root, const std::string& localPath) {
  if (hasUriScheme(localPath) && !localPath.starts_with("file:")) return false;
  // A ".." step, written or escaped, is refused before anything resolves it.
  std::string decoded = decodeUriComponent(localPath).value_or(localPath);
  std::size_t start = 0;
  while (start <= decoded.size()) {
    std::size_t end = decoded.find_first_of("/\\", start);
    if (end == std::string::npos) end = decoded.size();
    if (decoded.compare(start, end - start, "..") == 0 && end - start == 2) return false;
    start = end + 1;
  }
  const FileSessionRecordingRepository files(root);
  const auto file = files.sampleFile(localPath);
  if (!file) return false;
  std::error_code ec;
  return fs::is_regular_file(fs::symlink_status(*file, ec));
}

QCoro::Task<SessionImportResult> SessionDataLayerImporter::runIfNeeded() {
  auto reading = database_->selectRows<DataLayerMetaRow>("WHERE key = ?", {std::string(kMarkerKey)});
  const std::vector<DataLayerMetaRow> marker = co_await std::move(reading);
  if (!marker.empty() && marker.front().value == std::string(kMarkerValue)) co_return SessionImportResult{};
  auto running = PerformanceMonitor::trace("app_start_session_db_migrate", [this] { return run(); });
  co_return co_await std::move(running);
}

QCoro::Task<SessionImportResult> SessionDataLayerImporter::run() {
  const AppLogger& log = AppLog::of(kImportScope);
  SessionImportResult result;
  result.ran = true;
  log.debug("Starting session data-layer import.");

  auto loading = files_->loadSessions();
  const std::vector<SessionRecordingSummary> legacy = co_await std::move(loading);
  const LegacyPrefsState prefs = readPrefsState(*preferences_);
  std::function<std::string(const db::Statement&)> keyReader = [](const db::Statement& s) { return s.text(0); };
  auto keysReading = database_->select<std::string>("SELECT local_key FROM sessions", {}, std::move(keyReader));
  const std::vector<std::string> existingKeys = co_await std::move(keysReading);
  std::unordered_set<std::string> knownKeys(existingKeys.begin(), existingKeys.end());

  for (const SessionRecordingSummary& summary : legacy) {
    // The folder, and so the stream paths, are named by the storage key; the old preferences by the id.
    const std::string& localKey = summary.storageKey();
    const std::string& id = summary.id;
    if (knownKeys.contains(localKey)) {
      ++result.skipped;
      continue;
    }
    std::exception_ptr failure;
    try {
      std::optional<std::string> owner;
      if (auto it = prefs.ownerBySession.find(id); it != prefs.ownerBySession.end()) owner = it->second;
      bool pendingDownload = summary.inferredLegacyCloudTelemetryPendingDownload();
      if (!pendingDownload) {
        pendingDownload = co_await WorkerPool::shared().run(&cloudTelemetryMissingLocally, files_->root(),
                                                            summary.normalizedTelemetryStreams());
      }
      SessionRowSyncSlots sync;
      sync.ownerUid = owner;
      const auto revision = prefs.revisionBySession.find(id);
      sync.syncRevision = revision == prefs.revisionBySession.end() ? 0 : revision->second;
      sync.syncPending = prefs.pendingIds.contains(id);
      std::optional<std::string> cloudHash;
      if (owner) {
        if (auto it = prefs.cloudHashByOwnerSession.find(*owner + "." + id); it != prefs.cloudHashByOwnerSession.end())
          cloudHash = it->second;
      }
      sync.syncCloudHash = cloudHash;
      auto rows = std::make_shared<const SessionRowSet>(SessionRowMapper::toRowSet(summary, pendingDownload, localKey, sync));
      std::function<void(SessionDatabaseConnection&)> body = [rows](SessionDatabaseConnection& c) {
        c.insert(rows->session);
        for (const auto& lap : rows->laps) c.insert(lap, db::InsertMode::OrReplace);
        for (const auto& stream : rows->streams) c.insert(stream, db::InsertMode::OrReplace);
      };
      auto writing = database_->transaction<void>(std::move(body));
      co_await std::move(writing);
      knownKeys.insert(localKey);
      ++result.imported;
    } catch (...) {
      failure = std::current_exception();
    }
    if (failure) {
      recordSessionDataNonFatal(failure, "import_session_failed", kImportScope, LogFields{{"session", describeId(id)}});
      ++result.failed;
    }
  }

  std::exception_ptr bookkeepingFailure;
  try {
    if (!prefs.scopeHashByOwnerScope.empty()) {
      SessionDatabaseBatch batch;
      SessionDatabaseBatch::Entry scopes{
          "INSERT OR REPLACE INTO session_scopes (owner_uid, scope_key, scope_hash) VALUES (?, ?, ?)", {}};
      for (const auto& [key, hash] : prefs.scopeHashByOwnerScope) {
        const auto split = splitUserScopedKey(key);
        if (!split) continue;
        scopes.argSets.push_back({split->first, split->second, hash});
      }
      if (!scopes.argSets.empty()) {
        batch.entries.push_back(std::move(scopes));
        auto writing = database_->batch(std::move(batch));
        co_await std::move(writing);
      }
    }
    if (prefs.activeUserId) {
      DataLayerMetaCompanion active;
      active.set(&DataLayerMetaRow::key, std::string("activeUserId"));
      active.set(&DataLayerMetaRow::value, std::optional<std::string>(*prefs.activeUserId));
      auto writing = database_->insert(std::move(active), db::InsertMode::OrReplace);
      co_await std::move(writing);
    }
  } catch (...) {
    bookkeepingFailure = std::current_exception();
  }
  if (bookkeepingFailure) {
    recordSessionDataNonFatal(bookkeepingFailure, "import_bookkeeping_failed", kImportScope);
    result.bookkeepingFailed = true;
  }

  std::exception_ptr repairFailure;
  try {
    result.repairedPendingDownloads = co_await repairPendingDownloadMarkers();
  } catch (...) {
    repairFailure = std::current_exception();
  }
  if (repairFailure) {
    recordSessionDataNonFatal(repairFailure, "repair_pending_download_failed", kImportScope);
    result.repairFailed = true;
    result.repairedPendingDownloads = 0;
  }

  // The old state goes only once everything it holds has landed: after a failed session, and after a failed
  // bookkeeping write (scope hashes, active user), it stays for the next open to try again.
  if (result.failed == 0 && !result.bookkeepingFailed) {
    std::exception_ptr cleanupFailure;
    bool manifestsDone = false;
    try {
      result.deletedManifests = co_await WorkerPool::shared().run(&deleteLegacyManifests, files_->root());
      manifestsDone = true;
      result.deletedPrefs = deleteLegacyPrefs();
    } catch (...) {
      cleanupFailure = std::current_exception();
    }
    if (cleanupFailure) {
      recordSessionDataNonFatal(cleanupFailure, "cleanup_legacy_state_failed", kImportScope);
      result.cleanupFailed = true;
      result.deletedPrefs = 0;
      if (!manifestsDone) result.deletedManifests = 0;
    }
  }

  if (result.failed == 0 && !result.bookkeepingFailed && !result.cleanupFailed && !result.repairFailed) {
    DataLayerMetaCompanion marker;
    marker.set(&DataLayerMetaRow::key, std::string(kMarkerKey));
    marker.set(&DataLayerMetaRow::value, std::optional<std::string>(kMarkerValue));
    auto writing = database_->insert(std::move(marker), db::InsertMode::UpsertOnPrimaryKey);
    co_await std::move(writing);
  }

  const auto flag = [](bool v) { return v ? std::string("true") : std::string("false"); };
  log.info("Session data-layer import complete: imported=" + std::to_string(result.imported) +
           " skipped=" + std::to_string(result.skipped) + " failed=" + std::to_string(result.failed) +
           " repairedPendingDownloads=" + std::to_string(result.repairedPendingDownloads) +
           " deletedManifests=" + std::to_string(result.deletedManifests) +
           " deletedPrefs=" + std::to_string(result.deletedPrefs) + " cleanupFailed=" + flag(result.cleanupFailed) +
           " repairFailed=" + flag(result.repairFailed) + ".");
  co_return result;
}

QCoro::Task<int> SessionDataLayerImporter::repairPendingDownloadMarkers() {
  std::function<StreamPlace(const db::Statement&)> reader = [](const db::Statement& s) {
    StreamPlace place;
    place.localKey = s.text(0);
    if (!s.isNull(1)) place.localPath = s.text(1);
    return place;
  };
  auto reading = database_->select<StreamPlace>(
      "SELECT local_key, local_path FROM telemetry_streams WHERE storage_path IS NOT NULL", {}, std::move(reader));
  std::vector<StreamPlace> places = co_await std::move(reading);
  if (places.empty()) co_return 0;
  const std::vector<std::string> missing =
      co_await WorkerPool::shared().run(&keysWithMissingStreams, files_->root(), std::move(places));
  if (missing.empty()) co_return 0;
  // The keys travel as one bound JSON array, so any number of them fits one statement.
  auto updating = database_->execute(
      "update",
      "UPDATE sessions SET cloud_telemetry_pending_download = 1 WHERE local_key IN (SELECT value FROM json_each(?)) "
      "AND (cloud_telemetry_pending_download = 0 OR cloud_telemetry_pending_download IS NULL)",
      {nlohmann::json(missing).dump()});
  const std::int64_t changed = co_await std::move(updating);
  if (changed > 0) {
    AppLog::of(kImportScope)
        .warning("Re-raised the pending-download marker on sessions whose cloud telemetry payloads are missing on disk.",
                 {{"sessions", changed}});
  }
  co_return static_cast<int>(changed);
}

int SessionDataLayerImporter::deleteLegacyPrefs() {
  int removed = 0;
  for (const std::string& key : preferences_->keys()) {
    if (isLegacyPrefKey(key) && preferences_->remove(key)) ++removed;
  }
  return removed;
}

}  // namespace quorvane::session
