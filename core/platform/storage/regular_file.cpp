/*
 * Reads small files whole under a size cap and adds up file sizes in a folder tree. The reader
 * opens the path first and then checks the open descriptor rather than the path, so the file
 * checked is the file read even if the path is replaced in between. Its failures come back as a
 * status with empty bytes, while the tree sum leaves out what it cannot measure.
 */
#include "core/platform/storage/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace quorvane {
namespace {

// Closes the descriptor on every way out.
struct Descriptor {
  int fd;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

RegularFileRead readRegularFile(const std::filesystem::path& file, std::uintmax_t maxBytes) {
  RegularFileRead result;
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
  const Descriptor in{::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
  if (in.fd < 0) {
    result.status = errno == ENOENT || errno == ENOTDIR ? RegularFileStatus::missing : RegularFileStatus::unreadable;
    return result;
  }
  struct stat info {};
  if (::fstat(in.fd, &info) != 0) {
    result.status = RegularFileStatus::unreadable;
    return result;
  }
  if (!S_ISREG(info.st_mode)) {
    result.status = RegularFileStatus::notRegular;
    return result;
  }
  if (static_cast<std::uintmax_t>(info.st_size) > maxBytes) {
    result.status = RegularFileStatus::tooLarge;
    return result;
  }
  // Read to the end, but never past the cap: the file may grow while it is read.
  std::string bytes(static_cast<std::size_t>(info.st_size), '\0');
  std::size_t length = 0;
  for (;;) {
    // The buffer may grow to maxBytes + 1, and filling that extra byte proves the file too large.
    // With a cap of 10 and a 10-byte file, the full buffer grows to 11 and the next read returns
    // 0, so 10 bytes are kept; an eleventh byte would end in tooLarge.
    if (length == bytes.size()) {
      if (bytes.size() > maxBytes) {
        result.status = RegularFileStatus::tooLarge;
        return result;
      }
      bytes.resize(std::min<std::uintmax_t>(maxBytes + 1, bytes.size() + 4096));
    }
    const ssize_t n = ::read(in.fd, bytes.data() + length, bytes.size() - length);
    if (n < 0) {
      if (errno == EINTR) continue;
      result.status = RegularFileStatus::unreadable;
      return result;
    }
    if (n == 0) break;
    length += static_cast<std::size_t>(n);
  }
  bytes.resize(length);
  result.status = RegularFileStatus::read;
  result.bytes = std::move(bytes);
  return result;
}

std::int64_t regularFileBytesBelow(const std::filesystem::path& folder) {
  std::int64_t bytes = 0;
  std::error_code error;
  // An error on opening the folder or on advancing ends the walk, and the sum so far is returned.
  for (std::filesystem::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    std::error_code sizeError;
    if (!std::filesystem::is_regular_file(it->symlink_status(sizeError)) || sizeError) continue;
    const auto size = std::filesystem::file_size(it->path(), sizeError);
    if (!sizeError) bytes += static_cast<std::int64_t>(size);
  }
  return bytes;
}

}  // namespace quorvane
