#pragma once

#include <QCoro/QCoroTask>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/features/session/data/db/session_database.h"
#include "core/features/session/data/file_session_recording_repository.h"
#include "core/platform/preferences/preferences_store.h"

namespace quorvane::session {

// What one run of the import did; the counts also go into its completion log line.
struct SessionImportResult {
  bool ran = false;
  int imported = 0;
  int skipped = 0;
  int failed = 0;
  int repairedPendingDownloads = 0;
  int deletedManifests = 0;
  int deletedPrefs = 0;
  bool bookkeepingFailed = false;
  bool cleanupFailed = false;
  bool repairFailed = false;
};

// Moves an older install's data layer into sessions.db once: every session folder's manifest.json with its
// laps and streams, the sync bookkeeping the preferences held (owner, revision, pending, cloud hash per
// owner, scope hashes, active user). It then re-raises the pending-download flag of sessions whose cloud
// telemetry files are missing here, deletes the manifests and the old preference keys, and writes the
// marker "migratedVersion" = "2". Anything that failed leaves the marker out and the old state in place, so
// the next open tries again and skips what already landed. Once the marker stands, a run reads that one
// row and nothing else. Main loop only; the catalogue's open awaits it before anything else writes.
class SessionDataLayerImporter {
 public:
  SessionDataLayerImporter(std::shared_ptr<SessionDatabase> database,
                           std::shared_ptr<FileSessionRecordingRepository> files,
                           std::shared_ptr<PreferencesStore> preferences);

  QCoro::Task<SessionImportResult> runIfNeeded();

  static constexpr const char* kMarkerKey = "migratedVersion";
  static constexpr const char* kMarkerValue = "2";

  // An id as failure reports name it: "..." and its last 8 characters when it is longer than 8.
  static std::string describeId(std::string_view id);
  // "<owner uid>.<scope key>" split at the first "."; none when there is no "." or it is the first or last
  // character.
  static std::optional<std::pair<std::string, std::string>> splitUserScopedKey(std::string_view key);
  static bool isLegacyPrefKey(std::string_view key);
  // Whether a stream's local path names a regular file under the legacy root. A path that leads outside
  // it (absolute elsewhere, a ".." step, a URI of another scheme than file:) is missing, and nothing
  // outside the root is looked at.
  static bool legacyStreamFilePresent(const std::filesystem::path& root, const std::string& localPath);

 private:
  QCoro::Task<SessionImportResult> run();
  QCoro::Task<int> repairPendingDownloadMarkers();
  int deleteLegacyPrefs();

  std::shared_ptr<SessionDatabase> database_;
  std::shared_ptr<FileSessionRecordingRepository> files_;
  std::shared_ptr<PreferencesStore> preferences_;
};

}  // namespace quorvane::session
