#include "core/platform/async/atomic_write_string.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <utility>
#include <vector>

#include "core/platform/async/worker_pool.h"
#include "core/platform/paths/private_storage.h"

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

void writeAll(int fd, const char* data, std::size_t size, const std::filesystem::path& path) {
  std::size_t written = 0;
  while (written < size) {
    const ssize_t n = ::write(fd, data + written, size - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("cannot write", path);
    }
    written += static_cast<std::size_t>(n);
  }
}

// Flushes and closes the descriptor; either failing throws with the descriptor closed.
void flushAndClose(int fd, const std::filesystem::path& path) {
  if (::fsync(fd) != 0) {
    const int error = errno;
    ::close(fd);
    errno = error;
    fail("cannot flush", path);
  }
  if (::close(fd) != 0) fail("cannot close", path);
}

// Closes a descriptor still open when an exception leaves.
struct OpenDescriptor {
  int fd = -1;
  ~OpenDescriptor() {
    if (fd >= 0) ::close(fd);
  }
  int release() { return std::exchange(fd, -1); }
};

}  // namespace

void writeStringFlushed(const std::filesystem::path& file, std::string_view contents) {
  // A leftover file is replaced, never written through: were it a link, opening it would write wherever
  // the link points.
  ::unlink(file.c_str());
  OpenDescriptor out{::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kPrivateFileMode)};
  if (out.fd < 0) fail("cannot open", file);
  writeAll(out.fd, contents.data(), contents.size(), file);
  flushAndClose(out.release(), file);
}

void writeStringAtomically(const std::filesystem::path& file, std::string_view contents) {
  std::filesystem::path temporary = file;
  temporary += ".tmp";
  writeStringFlushed(temporary, contents);
  std::filesystem::rename(temporary, file);
  syncFolder(file.parent_path());
}

void copyFileAtomically(const std::filesystem::path& source, const std::filesystem::path& file) {
  OpenDescriptor in{::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC)};
  if (in.fd < 0) fail("cannot open", source);
  // A hidden name of its own beside the file: mkostemp creates it exclusively (0600), so a name someone
  // planted there is never written through.
  const std::filesystem::path folder = file.parent_path();
  std::string pattern = (folder / ("." + file.filename().string() + ".XXXXXX")).string();
  OpenDescriptor out{::mkostemp(pattern.data(), O_CLOEXEC)};
  if (out.fd < 0) fail("cannot create a temporary file beside", file);
  const std::filesystem::path temporary(pattern);
  try {
    std::vector<char> buffer(1 << 20);
    for (;;) {
      const ssize_t n = ::read(in.fd, buffer.data(), buffer.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        fail("cannot read", source);
      }
      if (n == 0) break;
      writeAll(out.fd, buffer.data(), static_cast<std::size_t>(n), temporary);
    }
    flushAndClose(out.release(), temporary);
    std::filesystem::rename(temporary, file);
  } catch (...) {
    ::unlink(temporary.c_str());
    throw;
  }
  syncFolder(folder);
}

QCoro::Task<void> atomicWriteString(std::filesystem::path file, std::string contents) {
  auto writing = WorkerPool::shared().runOrInline(
      [](const std::filesystem::path& target, const std::string& text) { writeStringAtomically(target, text); },
      std::move(file), std::move(contents));
  co_await std::move(writing);
}

}  // namespace quorvane
