#include "core/platform/paths/private_storage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>

#include "core/platform/paths/app_paths.h"

namespace quorvane {
namespace {

constexpr mode_t kGroupAndOther = S_IRWXG | S_IRWXO;

std::error_code lastError() { return {errno, std::generic_category()}; }

// Takes group and other permissions off one entry that is not a link; true when it had any.
bool tightenEntry(const std::filesystem::path& entry, mode_t mode, std::int64_t& failed) {
  if ((mode & kGroupAndOther) == 0) return false;
  const mode_t kept = mode & 07777 & ~kGroupAndOther;
  // Never through a link: the entry was seen as a file or folder, and a link swapped in meanwhile keeps
  // whatever it points at as it was.
  if (::fchmodat(AT_FDCWD, entry.c_str(), kept, AT_SYMLINK_NOFOLLOW) == 0) return true;
  if ((errno == ENOTSUP || errno == EOPNOTSUPP) && ::chmod(entry.c_str(), kept) == 0) return true;
  ++failed;
  return false;
}

// The process's umask, read without setting it (setting it to read it would race other threads' files).
mode_t currentUmask() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (!line.starts_with("Umask:")) continue;
    try {
      return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8)) & 0777;
    } catch (const std::exception&) {
      break;
    }
  }
  return 022;  // what desktops run with
}

// Whether `path` lies in `folder`, links resolved as far as they exist.
bool isWithin(const std::filesystem::path& path, const std::filesystem::path& folder) {
  std::error_code error;
  const auto inner = std::filesystem::weakly_canonical(path, error);
  if (error) return false;
  const auto outer = std::filesystem::weakly_canonical(folder, error);
  if (error || outer.empty()) return false;
  auto part = inner.begin();
  for (const auto& each : outer) {
    if (each.empty()) continue;  // the trailing separator of a folder
    if (part == inner.end() || *part != each) return false;
    ++part;
  }
  return true;
}

}  // namespace

mode_t usersFileMode() { return 0666 & ~currentUmask(); }

bool isInDataFolder(const std::filesystem::path& path, const std::filesystem::path& dataFolder) {
  return isWithin(path, dataFolder.empty() ? applicationSupportDirectory() : dataFolder);
}

mode_t deliveredFileMode(const std::filesystem::path& destination, const std::filesystem::path& dataFolder) {
  return isInDataFolder(destination, dataFolder) ? kPrivateFileMode : usersFileMode();
}

bool createPrivateFolders(const std::filesystem::path& folder, std::error_code& error) noexcept {
  error.clear();
  bool created = false;
  std::filesystem::path current;
  for (const auto& part : folder) {
    if (part.empty()) continue;
    current /= part;
    if (::mkdir(current.c_str(), kPrivateFolderMode) == 0) {
      created = true;
      continue;
    }
    if (errno != EEXIST) {
      error = lastError();
      return false;
    }
    struct stat info {};
    if (::stat(current.c_str(), &info) != 0) {
      error = lastError();
      return false;
    }
    if (!S_ISDIR(info.st_mode)) {
      error = std::make_error_code(std::errc::not_a_directory);
      return false;
    }
  }
  return created;
}

void createPrivateFolders(const std::filesystem::path& folder) {
  std::error_code error;
  createPrivateFolders(folder, error);
  if (error) throw std::filesystem::filesystem_error("Cannot create the folder", folder, error);
}

bool createPrivateFileIfMissing(const std::filesystem::path& file, std::error_code& error) noexcept {
  error.clear();
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kPrivateFileMode);
  if (fd >= 0) {
    ::close(fd);
    return true;
  }
  if (errno != EEXIST) error = lastError();
  return false;
}

bool replaceWithEmptyPrivateFile(const std::filesystem::path& file, std::error_code& error) noexcept {
  error.clear();
  if (::unlink(file.c_str()) != 0 && errno != ENOENT) {
    error = lastError();
    return false;
  }
  if (createPrivateFileIfMissing(file, error)) return true;
  // Something was made there meanwhile.
  if (!error) error = std::make_error_code(std::errc::file_exists);
  return false;
}

void prepareSettingsFileForWrite(const std::filesystem::path& file) noexcept {
  std::error_code ignored;
  if (file.has_parent_path()) createPrivateFolders(file.parent_path(), ignored);
  createPrivateFileIfMissing(file, ignored);
}

namespace {

// Tightens the folder itself; false when there is no folder to walk below it.
bool restrictFolderItself(const std::filesystem::path& folder, OwnerOnlyTightening& result) {
  // The folder itself may be reached through a link (a data folder kept on another disk): its target is
  // the folder to tighten. Nothing below it is followed.
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0) {
    if (errno != ENOENT) ++result.failed;
    return false;
  }
  if (!S_ISDIR(info.st_mode)) return false;
  if ((info.st_mode & kGroupAndOther) != 0) {
    const mode_t kept = info.st_mode & 07777 & ~kGroupAndOther;
    if (::chmod(folder.c_str(), kept) == 0) {
      ++result.tightened;
    } else {
      ++result.failed;
    }
  }
  return true;
}

}  // namespace

OwnerOnlyTightening restrictFolderToOwner(const std::filesystem::path& folder) {
  OwnerOnlyTightening result;
  restrictFolderItself(folder, result);
  return result;
}

OwnerOnlyTightening restrictToOwner(const std::filesystem::path& folder) {
  OwnerOnlyTightening result;
  if (!restrictFolderItself(folder, result)) return result;
  // A folder that cannot be entered is passed over; the walk goes on with the rest.
  std::error_code error;
  std::filesystem::recursive_directory_iterator it(
      folder, std::filesystem::directory_options::skip_permission_denied, error);
  if (error) {
    ++result.failed;
    return result;
  }
  for (const std::filesystem::recursive_directory_iterator end; it != end;) {
    struct stat entry {};
    if (::lstat(it->path().c_str(), &entry) != 0) {
      ++result.failed;
    } else if (!S_ISLNK(entry.st_mode) && tightenEntry(it->path(), entry.st_mode, result.failed)) {
      ++result.tightened;
    }
    // After a failure the iterator is at its end.
    it.increment(error);
    if (error) ++result.failed;
  }
  return result;
}

}  // namespace quorvane
