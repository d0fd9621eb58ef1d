#include "core/features/session_video/data/pending_video_copies.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <set>
#include <sstream>
#include <string>
#include <system_error>

#include "core/features/session_video/data/session_video_link_file.h"
#include "core/features/session_video/domain/manual_video_importer.h"
#include "core/platform/json/json_value.h"
#include "core/platform/logging/app_log.h"
#include "core/platform/paths/private_storage.h"
#include "core/platform/storage/regular_file.h"
#include "core/platform/storage/session_folder.h"

namespace quorvane::session_video {
namespace {

namespace fs = std::filesystem;

const AppLogger& pendingLog() { return AppLog::of("session_video.import"); }

bool isRealFolder(const fs::path& path) {
  std::error_code error;
  return fs::is_directory(fs::symlink_status(path, error)) && !error;
}

bool isRegularFile(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(fs::symlink_status(path, error)) && !error;
}

bool isPlainFileName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

// The copies' folders the session's links name, or none when the link file is there but cannot be read as
// one (a start that can read it decides then).
std::optional<std::set<fs::path>> linkedPaths(const fs::path& root, const std::string& key) {
  SessionRecordingSummary session;
  session.id = key;
  session.localKey = key;
  const SessionVideoLinkFile links(root);
  const RegularFileRead stored = readRegularFile(links.linkFilePath(session));
  std::set<fs::path> paths;
  if (stored.status == RegularFileStatus::missing) return paths;
  if (stored.status != RegularFileStatus::read) return std::nullopt;
  const Json document = Json::parse(stored.bytes, nullptr, false);
  const Json* segments = document.is_object() ? jsonMember(document, "segments") : nullptr;
  if (segments == nullptr || !segments->is_array()) return std::nullopt;
  for (const SessionVideoSegment& segment : links.readLinkFile(session, true)) {
    if (!segment.localPath.empty()) paths.insert(fs::path(segment.localPath).lexically_normal());
  }
  return paths;
}

// Removes one regular file; its size when it went.
std::optional<std::int64_t> removeRegular(const fs::path& file) {
  if (!isRegularFile(file)) return std::nullopt;
  std::error_code error;
  const auto size = fs::file_size(file, error);
  const std::int64_t bytes = error ? 0 : static_cast<std::int64_t>(size);
  if (!fs::remove(file, error) || error) {
    pendingLog().warning("Could not remove a copy of an interrupted import.", {{"error", error.message()}});
    return std::nullopt;
  }
  return bytes;
}

void settleMark(const fs::path& root, const std::string& key, const fs::path& folder, InterruptedVideoCopySweep& result) {
  const RegularFileRead mark = readRegularFile(folder / kPendingVideoCopiesMark);
  if (mark.status != RegularFileStatus::read) return;
  const auto linked = linkedPaths(root, key);
  if (!linked) {
    ++result.deferredFolders;
    pendingLog().warning("The links of an interrupted import could not be read; its copies stay for now.",
                         {{"sessionId", key}});
    return;
  }
  std::istringstream names(mark.bytes);
  for (std::string name; std::getline(names, name);) {
    if (!isPlainFileName(name)) continue;
    const fs::path target = (folder / name).lexically_normal();
    if (linked->contains(target)) {
      ++result.linkedFiles;
    } else if (const auto bytes = removeRegular(target)) {
      ++result.removedFiles;
      result.reclaimedBytes += *bytes;
    }
    fs::path part = target;
    part += ".part";
    if (const auto bytes = removeRegular(part)) {
      ++result.removedFiles;
      result.reclaimedBytes += *bytes;
    }
  }
  clearPendingVideoCopies(folder);
}

}  // namespace

void notePendingVideoCopy(const fs::path& targetFile) {
  const fs::path folder = targetFile.parent_path();
  createPrivateFolders(folder);
  const std::string line = targetFile.filename().string() + "\n";
  const int fd = ::open((folder / kPendingVideoCopiesMark).c_str(),
                        O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, kPrivateFileMode);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "Cannot mark the import's copies");
  const bool written = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size()) && ::fsync(fd) == 0;
  const int error = errno;
  if (::close(fd) != 0 || !written) {
    throw std::system_error(written ? errno : error, std::generic_category(), "Cannot mark the import's copies");
  }
}

void clearPendingVideoCopies(const fs::path& folder) noexcept {
  std::error_code error;
  fs::remove(folder / kPendingVideoCopiesMark, error);
  if (error) pendingLog().warning("Could not clear the mark of an import's copies.", {{"error", error.message()}});
}

InterruptedVideoCopySweep sweepInterruptedVideoCopies(const fs::path& root) {
  InterruptedVideoCopySweep result;
  const fs::path sessions = sessionsDirectory(root);
  if (!isRealFolder(sessions)) return result;
  std::error_code error;
  for (fs::directory_iterator it(sessions, error), end; !error && it != end; it.increment(error)) {
    const std::string key = it->path().filename().string();
    if (!isValidSessionStorageKey(key) || !isRealFolder(it->path())) continue;
    const fs::path folder = it->path() / "video" / kImportedVideoFolder;
    if (!isRealFolder(it->path() / "video") || !isRealFolder(folder)) continue;
    if (!isRegularFile(folder / kPendingVideoCopiesMark)) continue;
    try {
      settleMark(root, key, folder, result);
    } catch (const std::exception&) {
      pendingLog().reportable(std::current_exception(), StackTrace{"sweepInterruptedVideoCopies"},
                              "Interrupted video import sweep failed");
    }
  }
  if (error) pendingLog().warning("Stopped looking for interrupted video imports.", {{"error", error.message()}});
  if (result.removedFiles > 0 || result.deferredFolders > 0) {
    pendingLog().info("Removed the copies of interrupted video imports.",
                      {{"files", result.removedFiles},
                       {"linked", result.linkedFiles},
                       {"deferred", result.deferredFolders},
                       {"reclaimedBytes", result.reclaimedBytes}});
  }
  return result;
}

}  // namespace quorvane::session_video
