/*
 * Hands out one frame folder per session and shifts such folders between two roots, using the
 * host's job listing and the queue's active ids to decide what has to stay. Claiming and releasing
 * both resolve the roots, then ask which sessions are held; when that answer is unknown, neither
 * prunes nor releases anything. Claiming prunes first and then brings the session's own folder in,
 * while releasing sends unneeded folders the other way. File-system failures during these steps
 * are logged and do not reach the caller.
 */
#include "core/features/session_video/data/chase_frame_store.h"

#include "core/platform/async/settled.h"
#include "core/platform/database/error_text.h"
#include "core/platform/logging/app_log.h"
#include "core/platform/paths/private_storage.h"
#include "core/platform/storage/session_folder.h"

namespace quorvane::session_video {
namespace chase_frame_store {
namespace {

namespace fs = std::filesystem;

// A job with this error code counts as held even though its state is terminal, so its frames stay
// where they are.
constexpr const char* kInterruptedErrorCode = "video-export-interrupted";

const AppLogger& chaseStoreLog() { return AppLog::of("video_export"); }

// Looks at the entry itself, so a link to a folder gives false. A missing path or a failed status
// query also gives false, without throwing.
bool isRealFolder(const fs::path& path) {
  std::error_code error;
  return fs::symlink_status(path, error).type() == fs::file_type::directory;
}

// The folders directly under `root` (never a link to one) whose names are not kept, in listing order.
std::vector<fs::path> unkeptFolders(const fs::path& root, const std::set<std::string>& keep) {
  // The whole list is gathered before a caller removes or moves anything, so no folder changes
  // under the running iteration.
  std::vector<fs::path> found;
  for (const auto& entry : fs::directory_iterator(root)) {
    if (entry.symlink_status().type() != fs::file_type::directory) continue;
    if (!keep.count(entry.path().filename().string())) found.push_back(entry.path());
  }
  return found;
}

// A linked or missing root is left alone: only a real folder's direct children are ever removed.
void prune(const fs::path& root, const std::set<std::string>& keep) {
  if (!isRealFolder(root)) return;
  try {
    // One failed removal ends the pass; the folders after it stay until a later claim prunes
    // again.
    std::int64_t count = 0;
    for (const auto& folder : unkeptFolders(root, keep)) {
      fs::remove_all(folder);  // removes links inside, never what they point at
      ++count;
    }
    if (count > 0) chaseStoreLog().debug("Pruned stale chase-frame cache dir(s).", {{"count", count}});
  } catch (...) {
    chaseStoreLog().warning("Chase-frame cache prune failed", {{"error", db::errorTypeAndMessage(std::current_exception())}});
  }
}

// Falls back to deleting the folder when it can't be moved, for example when the roots lie on
// different file systems, where a rename fails. If that delete fails too, the exception reaches
// releaseIdle, which logs it and stops.
void moveToTemporary(const fs::path& folder, const fs::path& temporaryRoot) {
  try {
    const fs::path destination = temporaryRoot / folder.filename();
    // An older copy goes first, because a folder can't be renamed onto one that has content.
    if (fs::symlink_status(destination).type() != fs::file_type::not_found) fs::remove_all(destination);
    createPrivateFolders(temporaryRoot);
    fs::rename(folder, destination);
  } catch (...) {
    chaseStoreLog().debug("Chase frames could not move back; deleting them",
                      {{"error", db::errorTypeName(std::current_exception())}});
    fs::remove_all(folder);
  }
}

QCoro::Task<fs::path> rootOf(const ChaseFrameStore::FolderProvider& provider) {
  co_return (co_await provider()) / kChaseFrameStoreFolderName;
}

}  // namespace
}  // namespace chase_frame_store

using namespace chase_frame_store;

ChaseFrameStore::ChaseFrameStore(JobLister jobs, FolderProvider temporaryFolder, FolderProvider supportFolder,
                                 BackupExclusion backupExclusion)
    : jobs_(std::move(jobs)),
      temporaryFolder_(std::move(temporaryFolder)),
      supportFolder_(std::move(supportFolder)),
      backupExclusion_(std::move(backupExclusion)) {}

// An empty set means that no host job needs frames. No value means that this is unknown, because
// the listing failed or a job that may run has no metadata. Callers must keep the two apart: the
// first allows pruning, the second forbids it.
QCoro::Task<std::optional<std::set<std::string>>> ChaseFrameStore::nativeHeldSessionIds() {
  auto listed = co_await settleAction(jobs_);
  if (listed.failed()) {
    chaseStoreLog().warning("Chase-frame cache prune failed", {{"error", db::errorTypeAndMessage(listed.error)}});
    co_return std::nullopt;
  }
  std::set<std::string> ids;
  for (const auto& job : *listed.value) {
    const bool mayRun = !isTerminal(job.state) || job.errorCode == kInterruptedErrorCode;
    if (!mayRun) continue;
    // A job that may still read frames but names no session could be reading any of them.
    if (!job.metadata) co_return std::nullopt;
    ids.insert(job.metadata->sessionId);
  }
  co_return ids;
}

std::set<std::string> ChaseFrameStore::keepSet(std::set<std::string> held) const {
  if (activeSessionIds_) held.merge(activeSessionIds_());
  return held;
}

QCoro::Task<void> ChaseFrameStore::applyBackupExclusion(std::filesystem::path folder) {
  if (backupExcluded_) co_return;
  if (!backupExclusion_) {
    backupExcluded_ = true;
    co_return;
  }
  // A failure leaves the flag unset, so the next claim that gets here tries again. After a success
  // the step is skipped for the life of this store.
  auto applied = co_await settleAction([&] { return backupExclusion_(folder); });
  if (applied.failed()) {
    chaseStoreLog().warning("Chase frames could not be excluded from backup", {{"error", db::errorTypeAndMessage(applied.error)}});
    co_return;
  }
  backupExcluded_ = true;
}

QCoro::Task<std::filesystem::path> ChaseFrameStore::claim(std::string sessionId) {
  if (!isValidSessionStorageKey(sessionId)) throw InvalidSessionStorageKey(sessionId);
  const fs::path supportRoot = co_await rootOf(supportFolder_);
  const fs::path temporaryRoot = co_await rootOf(temporaryFolder_);
  // Compared as normalised text, with no links resolved. Equal roots leave nothing to move.
  const bool separate = supportRoot.lexically_normal() != temporaryRoot.lexically_normal();

  const auto held = co_await nativeHeldSessionIds();
  if (held) {
    // The keep set is made before pruning, so the claimed session's own folders survive.
    auto keep = keepSet(*held);
    keep.insert(sessionId);
    prune(temporaryRoot, keep);
    if (separate) prune(supportRoot, keep);
  }

  const fs::path result = supportRoot / sessionId;
  if (!separate) co_return result;
  auto moved = co_await settleAction([&]() -> QCoro::Task<void> {
    createPrivateFolders(supportRoot);
    co_await applyBackupExclusion(supportRoot);
    // Frames of a session the host still holds are in use where they are; they never come back in.
    if (!held || held->count(sessionId)) co_return;
    const fs::path cached = temporaryRoot / sessionId;
    // Frames already under the support root win over a cached copy, which then stays where it is.
    if (fs::symlink_status(result).type() != fs::file_type::not_found || !isRealFolder(cached)) co_return;
    fs::rename(cached, result);
    chaseStoreLog().debug("Moved cached chase frames in for an export");
  });
  if (moved.failed()) {
    chaseStoreLog().warning("Chase-frame cache move failed; rendering afresh", {{"error", db::errorTypeAndMessage(moved.error)}});
  }
  co_return result;
}

QCoro::Task<void> ChaseFrameStore::releaseIdle() {
  auto released = co_await settleAction([this]() -> QCoro::Task<void> {
    const fs::path supportRoot = co_await rootOf(supportFolder_);
    const fs::path temporaryRoot = co_await rootOf(temporaryFolder_);
    // With equal roots, source and destination would be the same folder, and clearing the
    // destination would delete the very frames to be moved.
    if (supportRoot.lexically_normal() == temporaryRoot.lexically_normal() || !isRealFolder(supportRoot)) co_return;
    const auto held = co_await nativeHeldSessionIds();
    if (!held) co_return;
    std::int64_t count = 0;
    for (const auto& folder : unkeptFolders(supportRoot, keepSet(*held))) {
      moveToTemporary(folder, temporaryRoot);
      ++count;
    }
    if (count > 0) chaseStoreLog().debug("Released chase frames no export needs", {{"count", count}});
  });
  if (released.failed()) {
    chaseStoreLog().warning("Chase-frame release failed", {{"error", db::errorTypeAndMessage(released.error)}});
  }
}

std::filesystem::path ensurePrivateCacheFolder(const std::filesystem::path& base) {
  createPrivateFolders(base);
  // The type is checked before the permissions are set, since setting them follows a link and
  // would change its target.
  const auto status = fs::symlink_status(base);
  if (status.type() != fs::file_type::directory) {
    throw fs::filesystem_error("The cache folder is not a private folder", base,
                               std::make_error_code(std::errc::not_a_directory));
  }
  fs::permissions(base, fs::perms::owner_all, fs::perm_options::replace);
  return base;
}

}  // namespace quorvane::session_video
