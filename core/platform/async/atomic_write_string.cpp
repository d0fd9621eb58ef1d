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

}  // namespace

void writeStringAtomically(const std::filesystem::path& file, std::string_view contents) {
  std::filesystem::path temporary = file;
  temporary += ".tmp";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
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
}

QCoro::Task<void> atomicWriteString(std::filesystem::path file, std::string contents) {
  auto writing = WorkerPool::shared().runOrInline(
      [](const std::filesystem::path& target, const std::string& text) { writeStringAtomically(target, text); },
      std::move(file), std::move(contents));
  co_await std::move(writing);
}

}  // namespace quorvane
