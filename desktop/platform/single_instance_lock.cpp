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
  if (text.empty() || text.back() != '/') text += '/';
  return std::filesystem::path(text + kFileName);
}

SingleInstanceLock* SingleInstanceLock::Holder::tryAcquire(const std::filesystem::path& directory) {
  const auto path = lockPathFor(directory);
  if (held_) return held_->path() == path ? held_.get() : nullptr;

  createPrivateFolders(directory);

  int fd = -1;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, kPrivateFileMode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return nullptr;

  int locked = -1;
  do {
    locked = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) {
    ::close(fd);
    return nullptr;
  }
  held_.reset(new SingleInstanceLock(path, fd));
  return held_.get();
}

SingleInstanceLock::~SingleInstanceLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace quorvane::desktop
