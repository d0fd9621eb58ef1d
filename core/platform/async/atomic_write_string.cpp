#include "core/platform/async/atomic_write_string.h"

#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <random>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "core/platform/async/worker_pool.h"
#include "core/platform/paths/private_storage.h"
#include "core/platform/storage/delivered_file_mode.h"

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

AtomicFileWriter::AtomicFileWriter(std::filesystem::path file, mode_t mode, mode_t createdMode)
    : file_(std::move(file)), mode_(mode), createdMode_(createdMode) {
  // A hidden name of its own beside the file: mkostemp creates it exclusively (0600), so a name someone
  // planted there is never written through.
  std::string pattern = (file_.parent_path() / ("." + file_.filename().string() + ".XXXXXX")).string();
  if (createdMode_ == kPrivateFileMode) {
    fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
  } else {
    // The same kind of name, made exclusively with the mode asked for (mkostemp knows only 0600).
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device random;
    const std::string stem = pattern.substr(0, pattern.size() - 6);
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string name = stem;
      for (int i = 0; i < 6; ++i) name += kLetters[random() % (sizeof kLetters - 1)];
      fd_ = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, createdMode_);
      if (fd_ >= 0) pattern = name;
      if (fd_ >= 0 || errno != EEXIST) break;
    }
  }
  if (fd_ < 0) fail("cannot create a temporary file beside", file_);
  temporary_ = pattern;
}

AtomicFileWriter::~AtomicFileWriter() {
  if (fd_ >= 0) ::close(fd_);
  if (!committed_) ::unlink(temporary_.c_str());
}

void AtomicFileWriter::write(std::string_view bytes) {
  if (fd_ < 0) throw std::system_error(EBADF, std::generic_category(), "cannot write after the commit " + temporary_.string());
  writeAll(fd_, bytes.data(), bytes.size(), temporary_);
  size_ += bytes.size();
}

void AtomicFileWriter::commit() {
  if (fd_ < 0) throw std::system_error(EBADF, std::generic_category(), "cannot commit twice " + temporary_.string());
  if (mode_ != kPrivateFileMode || createdMode_ != kPrivateFileMode) setDeliveredFileMode(fd_, temporary_, mode_, file_);
  flushAndClose(std::exchange(fd_, -1), temporary_);
  std::filesystem::rename(temporary_, file_);
  committed_ = true;
  syncFolder(file_.parent_path());
}

namespace {

// Every byte of `source`, a buffer at a time.
void readWhole(const std::filesystem::path& source, const std::function<void(std::string_view)>& take) {
  OpenDescriptor in{::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC)};
  if (in.fd < 0) fail("cannot open", source);
  std::vector<char> buffer(1 << 20);
  for (;;) {
    const ssize_t n = ::read(in.fd, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("cannot read", source);
    }
    if (n == 0) break;
    take(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
  }
}

}  // namespace

void copyFileAtomically(const std::filesystem::path& source, const std::filesystem::path& file, mode_t mode) {
  AtomicFileWriter out(file, mode);
  readWhole(source, [&](std::string_view bytes) { out.write(bytes); });
  out.commit();
}

void copyFileAtomicallyThrough(const std::filesystem::path& source, const std::filesystem::path& file,
                               const std::filesystem::path& partial, mode_t mode) {
  ::unlink(partial.c_str());
  OpenDescriptor out{::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kPrivateFileMode)};
  if (out.fd < 0) fail("cannot open", partial);
  try {
    if (mode != kPrivateFileMode) setDeliveredFileMode(out.fd, partial, mode, file);
    readWhole(source, [&](std::string_view bytes) { writeAll(out.fd, bytes.data(), bytes.size(), partial); });
    flushAndClose(out.release(), partial);
    std::filesystem::rename(partial, file);
  } catch (...) {
    ::unlink(partial.c_str());
    throw;
  }
  syncFolder(file.parent_path());
}

QCoro::Task<void> atomicWriteString(std::filesystem::path file, std::string contents) {
  auto writing = WorkerPool::shared().runOrInline(
      [](const std::filesystem::path& target, const std::string& text) { writeStringAtomically(target, text); },
      std::move(file), std::move(contents));
  co_await std::move(writing);
}

}  // namespace quorvane
