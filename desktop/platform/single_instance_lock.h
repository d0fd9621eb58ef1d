#pragma once

#include <filesystem>
#include <memory>

#include "core/platform/paths/app_paths.h"

namespace quorvane::desktop {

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
    // when another process holds it or the lock file cannot be opened. A second
    // call for the same directory gives the same lock; for another directory,
    // nothing (no second file is locked). Errors creating the directory propagate.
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
