#pragma once

#include <filesystem>
#include <memory>
#include <system_error>

#include "core/platform/paths/app_paths.h"

namespace quorvane::desktop {

// The data folder cannot carry the lock: it cannot be made, or its lock file cannot be opened or locked
// (a read-only mount, a folder of another user, a full drive, something else where the file should be).
// No other copy holds it; `code()` says why, `path1()` is the data folder.
class DataFolderNotWritableError : public std::filesystem::filesystem_error {
 public:
  DataFolderNotWritableError(const std::filesystem::path& folder, std::error_code reason)
      : std::filesystem::filesystem_error("The data folder cannot be written", folder, reason) {}
  const std::filesystem::path& folder() const { return path1(); }
};

// An exclusive advisory lock on `single_instance.lock` in the application-support
// directory, held for the rest of the process: only one process may use the
// session data at a time. The operating system drops the lock when the process
// ends, crashes included, so the file left on disk never blocks the next start.
class SingleInstanceLock {
 public:
  static constexpr const char* kFileName = kSingleInstanceLockFileName;

  // The locks one process holds: at most one, kept for the life of the holder.
  // The process has one holder (processWide); tests make their own.
  class Holder {
   public:
    Holder() = default;
    ~Holder();
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;

    // The lock on `directory`, creating the directory when missing. Nothing
    // when another process holds it. A second call for the same directory gives
    // the same lock; for another directory, nothing (no second file is locked).
    // A directory that cannot be made, or a lock file that cannot be opened or
    // locked, throws DataFolderNotWritableError: that is no second copy.
    SingleInstanceLock* tryAcquire(const std::filesystem::path& directory);

    SingleInstanceLock* held() const { return held_.get(); }

   private:
    std::unique_ptr<SingleInstanceLock> held_;
  };

  static Holder& processWide();
  // tryAcquire on the process-wide holder.
  static SingleInstanceLock* tryAcquire(const std::filesystem::path& directory) {
    return processWide().tryAcquire(directory);
  }

  ~SingleInstanceLock();
  SingleInstanceLock(const SingleInstanceLock&) = delete;
  SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

  // The lock file's path: the directory's path, "/" and the file name.
  const std::filesystem::path& path() const { return path_; }

  static std::filesystem::path lockPathFor(const std::filesystem::path& directory);

 private:
  SingleInstanceLock(std::filesystem::path path, int fd) : path_(std::move(path)), fd_(fd) {}

  std::filesystem::path path_;
  int fd_ = -1;
};

}  // namespace quorvane::desktop
