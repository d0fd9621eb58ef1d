/*
 * Keeps a second process off the data folder by holding an flock on a file in it. tryAcquire makes
 * the folder, opens the file and locks it without waiting, and stores the lock in the holder only
 * when all three succeeded, so a failed call leaves nothing held and can be repeated.
 */
#include "desktop/platform/single_instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "core/platform/paths/private_storage.h"

namespace quorvane::desktop {

SingleInstanceLock::Holder::~Holder() = default;

SingleInstanceLock::Holder& SingleInstanceLock::processWide() {
  // Never destroyed: the lock must outlive every static that could still touch the data.
  static auto* holder = new Holder();
  return *holder;
}

std::filesystem::path SingleInstanceLock::lockPathFor(const std::filesystem::path& directory) {
  std::string text = directory.string();
  // "/data" and "/data/" give the same path, so tryAcquire takes them for one directory.
  if (text.empty() || text.back() != '/') text += '/';
  return std::filesystem::path(text + kFileName);
}

SingleInstanceLock* SingleInstanceLock::Holder::tryAcquire(const std::filesystem::path& directory) {
  const auto path = lockPathFor(directory);
  if (held_) return held_->path() == path ? held_.get() : nullptr;

  std::error_code created;
  createPrivateFolders(directory, created);
  if (created) throw DataFolderNotWritableError(directory, created);

  int fd = -1;
  do {
    // O_CLOEXEC matters: an flock belongs to the open file description, so a program started with
    // exec would otherwise inherit the descriptor and could keep the folder locked after this
    // process ends.
    fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, kPrivateFileMode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) throw DataFolderNotWritableError(directory, std::error_code(errno, std::generic_category()));

  int locked = -1;
  do {
    locked = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) {
    // Saved first, because close may overwrite errno.
    const int error = errno;
    ::close(fd);
    // Only a lock another process holds means another copy; a file system without locks is no such thing.
    if (error == EWOULDBLOCK) return nullptr;
    throw DataFolderNotWritableError(directory, std::error_code(error, std::generic_category()));
  }
  held_.reset(new SingleInstanceLock(path, fd));
  return held_.get();
}

SingleInstanceLock::~SingleInstanceLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace quorvane::desktop
