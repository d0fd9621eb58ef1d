#pragma once

// Where the pre-rendered chase-map frames of exports live. A session's frames stay under the support root
// ("mapbox_chase/" in the application's data folder) while any export may still read them by path, move
// to the temporary root (a private cache folder) once none does, come back when a later export of the same
// session claims them, and are pruned when another session is claimed. Folders are removed or moved only
// when they are direct children of a root, and a linked folder is never followed.

#include <QCoro/QCoroTask>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/features/session_video/domain/session_video_export_job_snapshot.h"

namespace quorvane::session_video {

inline constexpr const char* kChaseFrameStoreFolderName = "mapbox_chase";

class ChaseFrameStore {
 public:
  using FolderProvider = std::function<QCoro::Task<std::filesystem::path>()>;
  // The host's export jobs (the export service's listing).
  using JobLister = std::function<QCoro::Task<std::vector<SessionVideoExportJobSnapshot>>()>;
  // Keeps a folder out of backups; nothing to do on this platform.
  using BackupExclusion = std::function<QCoro::Task<void>(std::filesystem::path)>;
  // Sessions with a queue entry that is still to be processed.
  using ActiveSessionIds = std::function<std::set<std::string>()>;

  ChaseFrameStore(JobLister jobs, FolderProvider temporaryFolder, FolderProvider supportFolder,
                  BackupExclusion backupExclusion = {});

  // Installed by the export queue once it exists.
  void setActiveSessionIdsProvider(ActiveSessionIds provider) { activeSessionIds_ = std::move(provider); }

  // The session's folder under the support root, for the frames of an export about to be prepared (it may
  // not exist yet). Prunes the sessions no export needs and moves this session's cached frames back in.
  // Throws InvalidSessionStorageKey for an id that is not one plain folder name; otherwise fails only when a
  // folder provider does.
  QCoro::Task<std::filesystem::path> claim(std::string sessionId);

  // Moves the session folders that no export needs to the temporary root. Never fails.
  QCoro::Task<void> releaseIdle();

 private:
  QCoro::Task<std::optional<std::set<std::string>>> nativeHeldSessionIds();
  std::set<std::string> keepSet(std::set<std::string> held) const;
  QCoro::Task<void> applyBackupExclusion(std::filesystem::path folder);

  JobLister jobs_;
  FolderProvider temporaryFolder_;
  FolderProvider supportFolder_;
  BackupExclusion backupExclusion_;
  ActiveSessionIds activeSessionIds_;
  bool backupExcluded_ = false;
};

// A private folder of this user for cached files: `base` created when missing, owner-only (0700), and
// refused (std::filesystem::filesystem_error) when it is a link or not a folder.
std::filesystem::path ensurePrivateCacheFolder(const std::filesystem::path& base);

}  // namespace quorvane::session_video
