/*
 * Walks the `sessions` folder for partial video files, deletes those last written long enough ago
 * and adds up the outcome. A candidate ends as deleted, skipped or failed, so those three counts
 * sum to the candidates. Age is checked before and after the size is read, and a time that can't
 * be read counts as too young. A failure on one file lets the walk go on; a failure of the walk
 * ends it and returns the counts so far.
 */
#include "desktop/features/session_library/stale_video_partial_sweep.h"

#include <chrono>
#include <optional>
#include <system_error>

#include "core/features/session_video/domain/session_video_file_paths.h"
#include "core/platform/logging/app_log.h"
#include "core/platform/time/clock.h"

namespace quorvane::desktop {
namespace stale_video_partial_sweep {
namespace {

namespace fs = std::filesystem;

const AppLogger& storageLog() { return AppLog::of("desktop.session_storage"); }

std::optional<std::int64_t> modifiedAtMicros(const fs::path& file) {
  std::error_code error;
  const auto written = fs::last_write_time(file, error);
  if (error) return std::nullopt;
  // The file clock may count from another epoch, so its time is converted before it is compared
  // with the current one.
  const auto system = std::chrono::file_clock::to_sys(written);
  return std::chrono::duration_cast<std::chrono::microseconds>(system.time_since_epoch()).count();
}

bool isOldEnough(const std::optional<std::int64_t>& modified) {
  // The limit itself counts as old: an age of exactly 86,400,000,000 microseconds passes, one less
  // does not. A time in the future gives a negative age and keeps the file.
  return modified && Clock::current().nowMicros() - *modified >= kStaleVideoPartialAgeMicros;
}

}  // namespace
}  // namespace stale_video_partial_sweep

using namespace stale_video_partial_sweep;

SessionStorageCleanupResult SessionStorageCleanupResult::operator+(const SessionStorageCleanupResult& other) const {
  return {candidateFiles + other.candidateFiles, deletedFiles + other.deletedFiles, skippedFiles + other.skippedFiles,
          failedFiles + other.failedFiles, reclaimedBytes + other.reclaimedBytes};
}

SessionStorageCleanupResult sweepStaleVideoPartials(const std::filesystem::path& dataFolder) {
  SessionStorageCleanupResult result;
  const fs::path sessions = dataFolder / "sessions";
  std::error_code error;
  if (!fs::is_directory(fs::symlink_status(sessions, error))) return result;
  fs::recursive_directory_iterator it(sessions, fs::directory_options::none, error);
  for (const fs::recursive_directory_iterator end; !error && it != end; it.increment(error)) {
    std::error_code statusError;
    const auto status = it->symlink_status(statusError);
    if (statusError || !fs::is_regular_file(status)) continue;
    const fs::path file = it->path();
    if (!session_video::isSupportedSessionVideoPartialPath(file.filename().string())) continue;
    ++result.candidateFiles;
    if (!isOldEnough(modifiedAtMicros(file))) {
      ++result.skippedFiles;
      continue;
    }
    std::error_code removal;
    // Read before the removal, since the size can't be asked for afterwards.
    const auto size = fs::file_size(file, removal);
    if (!removal && !isOldEnough(modifiedAtMicros(file))) {
      // Written to again between the two reads: someone is still copying it.
      ++result.skippedFiles;
      continue;
    }
    if (!removal) fs::remove(file, removal);
    if (removal) {
      storageLog().warning("Could not remove a stale video partial.", {{"error", removal.message()}});
      ++result.failedFiles;
      continue;
    }
    ++result.deletedFiles;
    result.reclaimedBytes += static_cast<std::int64_t>(size);
  }
  if (error) storageLog().warning("Stopped scanning for stale video partials.", {{"error", error.message()}});
  return result;
}

}  // namespace quorvane::desktop
