#include "core/platform/storage/private_temporary_folder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <chrono>
#include <system_error>
#include <vector>

#include "core/platform/logging/app_log.h"
#include "core/platform/paths/private_storage.h"
#include "core/platform/storage/regular_file.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;

// The lock file. A folder is made under a hidden name of its own (".<prefix>-XXXXXX") and takes its
// "<prefix>-XXXXXX" name only once its lock file is held, and it goes back to the hidden name before it is
// emptied at its end: a "<prefix>-" folder is in use for as long as its lock is held, and a hidden one whose lock
// nobody holds (or that has none yet) is free for the sweep to take, even while its maker is still at it.
constexpr const char* kHolder = ".holder";
constexpr std::size_t kSuffixLength = 6;
// A hidden folder taken by a sweep gets this ending, and then never comes back in use.
constexpr const char* kTakenEnding = ".gone";
// A maker whose hidden folder a sweep took starts over under a new name; a sweep runs once per start.
constexpr int kMakeAttempts = 16;
// A "<prefix>-" folder without its lock file can only come from a build that named the folder before holding
// it: its process may have been making it a moment ago, which no process is still doing after this long.
constexpr auto kUnheldFolderAge = std::chrono::hours(1);

const AppLogger& folderLog() { return AppLog::of("temporary_folders"); }

fs::path temporaryDirectory() { return fs::path(QDir::tempPath().toStdString()); }

bool isSuffix(std::string_view text) {
  if (text.size() != kSuffixLength) return false;
  for (const char c : text) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

// "<prefix>-XXXXXX": a folder in use while its lock is held.
bool isFolderName(std::string_view name, std::string_view prefix) {
  return name.size() == prefix.size() + 1 + kSuffixLength && name.starts_with(prefix) && name[prefix.size()] == '-' &&
         isSuffix(name.substr(prefix.size() + 1));
}

enum class HiddenKind { none, inMaking, taken };

// ".<prefix>-XXXXXX" (being made or emptied) or ".<prefix>-XXXXXX.gone" (taken by a sweep).
HiddenKind hiddenKindOf(std::string_view name, std::string_view prefix) {
  if (!name.starts_with('.')) return HiddenKind::none;
  name.remove_prefix(1);
  if (isFolderName(name, prefix)) return HiddenKind::inMaking;
  if (name.ends_with(kTakenEnding) && isFolderName(name.substr(0, name.size() - std::strlen(kTakenEnding)), prefix)) {
    return HiddenKind::taken;
  }
  return HiddenKind::none;
}

// Renames without replacing anything at `to` (a folder renamed over an empty one would take its place). A file
// system without the flag gets a look first, which leaves a moment for a name to appear in between.
bool renameNoReplace(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL) return false;
  struct stat existing {};
  if (::lstat(to.c_str(), &existing) == 0) {
    errno = EEXIST;
    return false;
  }
  return ::rename(from.c_str(), to.c_str()) == 0;
}

enum class Holding { inUse, abandoned, unheld };

Holding holdingOf(int folder, int& lock) {
  lock = ::openat(folder, kHolder, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (lock < 0) return Holding::unheld;
  if (::flock(lock, LOCK_EX | LOCK_NB) == 0) return Holding::abandoned;
  ::close(lock);
  lock = -1;
  return Holding::inUse;
}

struct OpenedFolder {
  int fd = -1;
  struct stat status {};
  ~OpenedFolder() {
    if (fd >= 0) ::close(fd);
  }
};

// The folder at `path` when it is a folder of this user (never through a link).
bool openOwnFolder(const fs::path& path, OpenedFolder& folder) {
  folder.fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  return folder.fd >= 0 && ::fstat(folder.fd, &folder.status) == 0 && folder.status.st_uid == ::geteuid();
}

// Makes ".<prefix>-XXXXXX" holding its locked lock file and renames it "<prefix>-XXXXXX". False when a sweep
// took the hidden folder meanwhile (or the name is taken), to start over; throws on any other failure.
bool tryMake(const fs::path& directory, std::string_view prefix, fs::path& made, int& holder) {
  std::string pattern = (directory / ("." + std::string(prefix) + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::system_error(errno, std::generic_category(), "Cannot create a private temporary folder");
  }
  const fs::path hidden = pattern;
  const fs::path named = directory / hidden.filename().string().substr(1);
  const int fd = ::open((hidden / kHolder).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        kPrivateFileMode);
  if (fd >= 0 && ::flock(fd, LOCK_EX) == 0 && renameNoReplace(hidden, named)) {
    made = named;
    holder = fd;
    return true;
  }
  const int error = errno;
  if (fd >= 0) ::close(fd);
  std::error_code ignored;
  fs::remove_all(hidden, ignored);
  if (error == ENOENT || error == EEXIST) return false;
  throw std::system_error(error, std::generic_category(), "Cannot hold a private temporary folder");
}

}  // namespace

PrivateTemporaryFolder::PrivateTemporaryFolder(std::string_view prefix) {
  const fs::path directory = temporaryDirectory();
  for (int attempt = 0; attempt < kMakeAttempts; ++attempt) {
    if (tryMake(directory, prefix, path_, holder_)) return;
  }
  throw std::system_error(EAGAIN, std::generic_category(), "Cannot hold a private temporary folder");
}

PrivateTemporaryFolder::~PrivateTemporaryFolder() {
  // Back under its hidden name first, still held: a process killed while emptying it leaves a folder the next
  // sweep takes at once, never a "<prefix>-" folder without its lock.
  fs::path hidden = path_.parent_path() / ("." + path_.filename().string());
  if (!renameNoReplace(path_, hidden)) hidden = path_;
  std::error_code ignored;
  fs::remove_all(hidden, ignored);
  if (holder_ >= 0) ::close(holder_);
}

namespace {

// Removes the folder, counting it and its bytes into `result`.
void removeFolder(const fs::path& folder, std::string_view prefix, AbandonedTemporaryFolders& result) {
  const std::int64_t bytes = regularFileBytesBelow(folder);
  std::error_code removeError;
  fs::remove_all(folder, removeError);
  if (removeError) {
    ++result.failedFolders;
    folderLog().warning("An abandoned temporary folder could not be removed.",
                        {{"prefix", std::string(prefix)}, {"error", removeError.message()}});
    return;
  }
  ++result.removedFolders;
  result.reclaimedBytes += bytes;
}

// A "<prefix>-" folder goes when its lock is held by nobody, or when it has none and is old. One whose lock
// nobody holds is taken first (renamed to its hidden taken name), so that a sweep killed while emptying it
// leaves a folder the next sweep removes, never a "<prefix>-" folder without its lock.
void sweepNamedFolder(const fs::path& candidate, std::string_view prefix, AbandonedTemporaryFolders& result) {
  OpenedFolder folder;
  if (!openOwnFolder(candidate, folder)) return;
  int lock = -1;
  const Holding holding = holdingOf(folder.fd, lock);
  if (holding == Holding::inUse) return;
  if (holding == Holding::unheld) {
    const auto modified = std::chrono::system_clock::time_point(std::chrono::seconds(folder.status.st_mtim.tv_sec));
    if (std::chrono::system_clock::now() - modified >= kUnheldFolderAge) removeFolder(candidate, prefix, result);
    return;
  }
  fs::path taken = candidate.parent_path() / ("." + candidate.filename().string() + kTakenEnding);
  if (!renameNoReplace(candidate, taken)) taken = candidate;
  removeFolder(taken, prefix, result);
  ::close(lock);
}

// A hidden folder goes unless its lock is held: it is taken first (renamed to a name nobody uses again), so that
// a maker still at it finds its folder gone and starts over rather than naming a folder the sweep empties.
void sweepHiddenFolder(const fs::path& candidate, HiddenKind kind, std::string_view prefix,
                       AbandonedTemporaryFolders& result) {
  OpenedFolder folder;
  if (!openOwnFolder(candidate, folder)) return;
  fs::path taken = candidate;
  if (kind == HiddenKind::inMaking) {
    int lock = -1;
    const Holding holding = holdingOf(folder.fd, lock);
    if (holding == Holding::inUse) return;
    taken += kTakenEnding;
    const bool renamed = renameNoReplace(candidate, taken);
    if (lock >= 0) ::close(lock);
    if (!renamed) return;  // named or emptied meanwhile
  }
  removeFolder(taken, prefix, result);
}

}  // namespace

AbandonedTemporaryFolders sweepAbandonedTemporaryFolders(std::string_view prefix) {
  AbandonedTemporaryFolders result;
  const fs::path directory = temporaryDirectory();
  std::vector<fs::path> named;
  std::vector<std::pair<fs::path, HiddenKind>> hidden;
  std::error_code error;
  for (fs::directory_iterator it(directory, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (isFolderName(name, prefix)) {
      named.push_back(it->path());
    } else if (const HiddenKind kind = hiddenKindOf(name, prefix); kind != HiddenKind::none) {
      hidden.emplace_back(it->path(), kind);
    }
  }
  for (const fs::path& candidate : named) sweepNamedFolder(candidate, prefix, result);
  for (const auto& [candidate, kind] : hidden) sweepHiddenFolder(candidate, kind, prefix, result);
  if (result.removedFolders > 0 || result.failedFolders > 0) {
    folderLog().info("Removed temporary folders of earlier runs.", {{"prefix", std::string(prefix)},
                                                                    {"folders", result.removedFolders},
                                                                    {"failed", result.failedFolders},
                                                                    {"reclaimedBytes", result.reclaimedBytes}});
  }
  return result;
}

}  // namespace quorvane
