#include "core/platform/storage/random_access_file.h"

#include "core/platform/paths/private_storage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace quorvane {

namespace {

std::string describe(int osErrorCode, const std::string& operation, const std::string& path) {
  return "FileSystemException: " + operation + " failed for " + path + " (OS Error: " + std::strerror(osErrorCode) +
         ", errno = " + std::to_string(osErrorCode) + ")";
}

}  // namespace

FileSystemException::FileSystemException(int osErrorCode, std::string operation, std::string path)
    : std::runtime_error(describe(osErrorCode, operation, path)),
      osErrorCode_(osErrorCode),
      operation_(std::move(operation)),
      path_(std::move(path)) {}

std::vector<std::uint8_t> RandomAccessFile::readBytes(std::uint64_t offset, std::uint64_t count) const {
  const std::uint64_t size = length();
  if (offset >= size) return {};
  // Never allocate more than the file holds past the offset, whatever a header declared.
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::min(count, size - offset)));
  bytes.resize(readAt(offset, bytes));
  return bytes;
}

std::size_t MemoryRandomAccessFile::readAt(std::uint64_t offset, std::span<std::uint8_t> into) const {
  if (offset >= bytes_.size()) return 0;
  const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(into.size(), bytes_.size() - offset));
  std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), count, into.begin());
  return count;
}

PosixFile::PosixFile(const std::filesystem::path& path, Mode mode) : path_(path) {
  int flags = O_CLOEXEC | O_NOCTTY;
  switch (mode) {
    case Mode::read: flags |= O_RDONLY | O_NONBLOCK; break;
    case Mode::createNew: flags |= O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW; break;
    case Mode::truncate: flags |= O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW; break;
    case Mode::append: flags |= O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW; break;
  }
  fd_ = ::open(path.c_str(), flags, kPrivateFileMode);
  if (fd_ < 0) throw FileSystemException(errno, "open", path.string());
  struct stat info {};
  if (::fstat(fd_, &info) != 0) {
    const int error = errno;
    ::close(fd_);
    throw FileSystemException(error, "stat", path.string());
  }
  if (!S_ISREG(info.st_mode)) {
    ::close(fd_);
    throw FileSystemException(EINVAL, "open", path.string());
  }
  // Reads block normally once the file is known to be a regular one.
  if (mode == Mode::read) ::fcntl(fd_, F_SETFL, O_RDONLY);
}

PosixFile::~PosixFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::uint64_t PosixFile::length() const {
  struct stat info {};
  if (::fstat(fd_, &info) != 0) throw FileSystemException(errno, "stat", path_.string());
  return static_cast<std::uint64_t>(info.st_size);
}

std::size_t PosixFile::readAt(std::uint64_t offset, std::span<std::uint8_t> into) const {
  std::size_t done = 0;
  while (done < into.size()) {
    const ssize_t n = ::pread(fd_, into.data() + done, into.size() - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      throw FileSystemException(errno, "read", path_.string());
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

void PosixFile::write(std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw FileSystemException(errno, "write", path_.string());
    }
    done += static_cast<std::size_t>(n);
  }
}

std::optional<std::size_t> PosixFile::appendRangeOf(const PosixFile& source, std::uint64_t offset, std::size_t count) {
  for (;;) {
    auto in = static_cast<off_t>(offset);
    const ssize_t n = ::copy_file_range(source.fd_, &in, fd_, nullptr, count, 0);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EINTR) continue;
    if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP) return std::nullopt;
    throw FileSystemException(errno, "write", path_.string());
  }
}

void PosixFile::sync() {
  if (::fsync(fd_) != 0) throw FileSystemException(errno, "fsync", path_.string());
}

void PosixFile::startWriteback() noexcept {
  if (fd_ >= 0) ::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
}

void PosixFile::close() {
  if (fd_ < 0) return;
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0 && errno != EINTR) throw FileSystemException(errno, "close", path_.string());
}

namespace posix_files {

void rename(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) throw FileSystemException(errno, "rename", from.string());
}

bool removeFile(const std::filesystem::path& path) noexcept { return ::unlink(path.c_str()) == 0; }

void syncFolder(const std::filesystem::path& folder) noexcept {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace posix_files

}  // namespace quorvane
