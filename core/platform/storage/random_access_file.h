#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane {

// A file-system call that failed, with the operating system's error number. Callers tell "disk full" and
// "quota exceeded" apart from other failures by `osErrorCode`, which QFile would hide.
class FileSystemException : public std::runtime_error {
 public:
  FileSystemException(int osErrorCode, std::string operation, std::string path);

  int osErrorCode() const { return osErrorCode_; }
  const std::string& operation() const { return operation_; }
  const std::string& path() const { return path_; }

 private:
  int osErrorCode_;
  std::string operation_;
  std::string path_;
};

// A file read at chosen offsets. Readers of camera files take this so that tests and fuzzers can feed
// memory; `PosixFile` serves real files.
class RandomAccessFile {
 public:
  virtual ~RandomAccessFile() = default;
  virtual std::uint64_t length() const = 0;
  // Reads up to `into.size()` bytes at `offset`; fewer only at the end of the file. Throws
  // FileSystemException on a failed read.
  virtual std::size_t readAt(std::uint64_t offset, std::span<std::uint8_t> into) const = 0;

  // Up to `count` bytes at `offset`, never more than the file holds past it.
  std::vector<std::uint8_t> readBytes(std::uint64_t offset, std::uint64_t count) const;
};

// Bytes held in memory as a file.
class MemoryRandomAccessFile final : public RandomAccessFile {
 public:
  explicit MemoryRandomAccessFile(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
  explicit MemoryRandomAccessFile(std::string_view bytes) : bytes_(bytes.begin(), bytes.end()) {}
  std::uint64_t length() const override { return bytes_.size(); }
  std::size_t readAt(std::uint64_t offset, std::span<std::uint8_t> into) const override;

 private:
  std::vector<std::uint8_t> bytes_;
};

// One open file descriptor with 64-bit positioned reads and writes. Every failure throws
// FileSystemException carrying errno. Opening refuses anything but a regular file, so a FIFO or a device
// planted where a clip was expected can neither block nor stream forever.
class PosixFile final : public RandomAccessFile {
 public:
  // `append` writes at the end of the file, creating it when missing.
  enum class Mode { read, createNew, truncate, append };

  // A file it creates is 0600: what is written through it (copied footage) is the data folder's own.
  PosixFile(const std::filesystem::path& path, Mode mode);
  ~PosixFile() override;
  PosixFile(const PosixFile&) = delete;
  PosixFile& operator=(const PosixFile&) = delete;

  static std::unique_ptr<PosixFile> openForReading(const std::filesystem::path& path) {
    return std::make_unique<PosixFile>(path, Mode::read);
  }

  std::uint64_t length() const override;
  std::size_t readAt(std::uint64_t offset, std::span<std::uint8_t> into) const override;
  // Appends all of `bytes`, retrying short writes.
  void write(std::span<const std::uint8_t> bytes);
  // Appends up to `count` bytes of `source` from `offset` inside the kernel (copy_file_range); gives the bytes
  // copied, 0 at the source's end, or none when the file systems cannot copy so (the caller reads and writes).
  std::optional<std::size_t> appendRangeOf(const PosixFile& source, std::uint64_t offset, std::size_t count);
  void sync();
  // Asks the kernel to start writing the file's dirty pages out without waiting for them, so that a later
  // sync has little left to do. Best effort: a file system that cannot is left to the sync.
  void startWriteback() noexcept;
  void close();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  int fd_ = -1;
};

// The small set of path operations the copy paths need, each throwing FileSystemException with errno.
namespace posix_files {
void rename(const std::filesystem::path& from, const std::filesystem::path& to);
// Removes a file; a missing one is not an error. Returns whether something was removed.
bool removeFile(const std::filesystem::path& path) noexcept;
// Fsyncs a folder so a rename inside it survives a crash; failures are ignored (some file systems refuse).
void syncFolder(const std::filesystem::path& folder) noexcept;
}  // namespace posix_files

}  // namespace quorvane
