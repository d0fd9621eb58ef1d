#include "core/platform/async/atomic_write_string.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "core/platform/async/worker_pool.h"

namespace quorvane {
namespace {

[[noreturn]] void fail(const char* what, const std::filesystem::path& path) {
  throw std::system_error(errno, std::generic_category(), std::string(what) + " " + path.string());
}

// Makes the rename itself durable: without it a crash soon after can bring
// back the old directory entry even though the new file's data is on disk.
void syncFolder(const std::filesystem::path& folder) {
  const std::filesystem::path target = folder.empty() ? std::filesystem::path(".") : folder;
  const int fd = ::open(target.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) fail("cannot open folder", target);
  // Some file systems cannot sync a folder at all; the rename stands either way.
  if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) {
    const int error = errno;
    ::close(fd);
    errno = error;
    fail("cannot flush folder", target);
  }
  ::close(fd);
}

}  // namespace

void writeStringAtomically(const std::filesystem::path& file, std::string_view contents) {
  std::filesystem::path temporary = file;
  temporary += ".tmp";
  // A leftover temporary file is replaced, never written through: were it a link, opening it would
  // write wherever the link points.
  ::unlink(temporary.c_str());
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) fail("cannot open", temporary);
  std::size_t written = 0;
  while (written < contents.size()) {
    const ssize_t n = ::write(fd, contents.data() + written, contents.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      ::close(fd);
      errno = error;
      fail("cannot write", temporary);
    }
    written += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) {
    const int error = errno;
    ::close(fd);
    errno = error;
    fail("cannot flush", temporary);
  }
  if (::close(fd) != 0) fail("cannot close", temporary);
  std::filesystem::rename(temporary, file);
  syncFolder(file.parent_path());
}

QCoro::Task<void> atomicWriteString(std::filesystem::path file, std::string contents) {
  auto writing = WorkerPool::shared().runOrInline(
      [](const std::filesystem::path& target, const std::string& text) { writeStringAtomically(target, text); },
      std::move(file), std::move(contents));
  co_await std::move(writing);
}

}  // namespace quorvane
