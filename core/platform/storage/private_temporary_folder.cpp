#include "core/platform/storage/private_temporary_folder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <cerrno>
#include <chrono>
#include <system_error>
#include <vector>

#include "core/platform/logging/app_log.h"
#include "core/platform/paths/private_storage.h"
#include "core/platform/storage/regular_file.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;

// The lock file, and the name it is made under: it appears under its own name only once locked, so a sweep
// never finds it unlocked while its folder is in use.
constexpr const char* kHolder = ".holder";
constexpr const char* kHolderBeingMade = ".holder.new";
constexpr std::size_t kSuffixLength = 6;
// A folder without its lock file is one being made, or one whose process died while making it (then it holds
// nothing else); only the second kind is ever this old.
constexpr auto kUnheldFolderAge = std::chrono::hours(1);

const AppLogger& folderLog() { return AppLog::of("temporary_folders"); }

fs::path temporaryDirectory() { return fs::path(QDir::tempPath().toStdString()); }

bool isCandidateName(const std::string& name, std::string_view prefix) {
  if (name.size() != prefix.size() + 1 + kSuffixLength || !name.starts_with(prefix) || name[prefix.size()] != '-') {
    return false;
  }
  for (std::size_t i = prefix.size() + 1; i < name.size(); ++i) {
    const char c = name[i];
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

int openHolder(int folder, const char* name) { return ::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC); }

enum class Holding { inUse, abandoned, unheld };

Holding holdingOf(int folder, int& lock) {
  lock = openHolder(folder, kHolder);
  if (lock < 0) return Holding::unheld;
  if (::flock(lock, LOCK_EX | LOCK_NB) == 0) return Holding::abandoned;
  ::close(lock);
  lock = -1;
  return Holding::inUse;
}

}  // namespace

PrivateTemporaryFolder::PrivateTemporaryFolder(std::string_view prefix) {
  std::string pattern = (temporaryDirectory() / (std::string(prefix) + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::system_error(errno, std::generic_category(), "Cannot create a private temporary folder");
  }
  path_ = pattern;
  const fs::path beingMade = path_ / kHolderBeingMade;
  const int fd = ::open(beingMade.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kPrivateFileMode);
  if (fd < 0 || ::flock(fd, LOCK_EX) != 0 || ::rename(beingMade.c_str(), (path_ / kHolder).c_str()) != 0) {
    const int error = errno;
    if (fd >= 0) ::close(fd);
    std::error_code ignored;
    fs::remove_all(path_, ignored);
    throw std::system_error(error, std::generic_category(), "Cannot hold a private temporary folder");
  }
  holder_ = fd;
}

PrivateTemporaryFolder::~PrivateTemporaryFolder() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
  if (holder_ >= 0) ::close(holder_);
}

AbandonedTemporaryFolders sweepAbandonedTemporaryFolders(std::string_view prefix) {
  AbandonedTemporaryFolders result;
  const fs::path directory = temporaryDirectory();
  std::vector<fs::path> candidates;
  std::error_code error;
  for (fs::directory_iterator it(directory, error), end; !error && it != end; it.increment(error)) {
    if (isCandidateName(it->path().filename().string(), prefix)) candidates.push_back(it->path());
  }
  for (const fs::path& candidate : candidates) {
    const int folder = ::open(candidate.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) continue;
    struct stat status {};
    if (::fstat(folder, &status) != 0 || status.st_uid != ::geteuid()) {
      ::close(folder);
      continue;
    }
    int lock = -1;
    const Holding holding = holdingOf(folder, lock);
    ::close(folder);
    if (holding == Holding::inUse) continue;
    if (holding == Holding::unheld) {
      const auto modified = std::chrono::system_clock::time_point(std::chrono::seconds(status.st_mtim.tv_sec));
      if (std::chrono::system_clock::now() - modified >= kUnheldFolderAge) {
        std::error_code removeError;
        fs::remove_all(candidate, removeError);
        if (!removeError) ++result.removedFolders;
      }
      continue;
    }
    const std::int64_t bytes = regularFileBytesBelow(candidate);
    std::error_code removeError;
    fs::remove_all(candidate, removeError);
    ::close(lock);
    if (removeError) {
      ++result.failedFolders;
      folderLog().warning("An abandoned temporary folder could not be removed.",
                          {{"prefix", std::string(prefix)}, {"error", removeError.message()}});
      continue;
    }
    ++result.removedFolders;
    result.reclaimedBytes += bytes;
  }
  if (result.removedFolders > 0 || result.failedFolders > 0) {
    folderLog().info("Removed temporary folders of earlier runs.", {{"prefix", std::string(prefix)},
                                                                    {"folders", result.removedFolders},
                                                                    {"failed", result.failedFolders},
                                                                    {"reclaimedBytes", result.reclaimedBytes}});
  }
  return result;
}

}  // namespace quorvane
