#pragma once

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string_view>

namespace quorvane {

// A regular file's bytes mapped read-only, for a large file read front to back once or twice. Pages a
// reader is done with can be handed back (`releaseBefore`): they leave the process but stay in the page
// cache, and a later read of them maps them again, so a reader never sees different bytes. A file read in
// one pass is then never held whole beside what is built from it.
//
// A file cut short by another program while it is mapped would make reading past its new end fault; such
// pages read as zeros instead and `wasCutShort()` turns true, so the reader's result can be thrown away.
class MappedFile {
 public:
  // Maps the file; throws FileSystemException (random_access_file.h) when it cannot be opened, is not a
  // regular file, or cannot be mapped. An empty file maps to no bytes.
  static std::shared_ptr<const MappedFile> open(const std::filesystem::path& path);

  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile();

  std::string_view bytes() const { return {data_, size_}; }
  // Hands back the whole pages before `offset`, a few megabytes at a time (a call that would hand back
  // less does nothing, so a reader may call it for every line). Safe from any thread; the bytes stay
  // readable.
  void releaseBefore(std::size_t offset) const;
  // Hands back the whole pages inside [begin, end), for readers that each take one part of the file at once.
  // Pages a neighbouring part shares are kept. Safe from any thread; the bytes stay readable.
  void releaseRange(std::size_t begin, std::size_t end) const;
  // The file lost bytes while mapped: some of `bytes()` read as zeros instead of its content.
  bool wasCutShort() const { return cutShort_.load(std::memory_order_acquire); }

 private:
  MappedFile(const char* data, std::size_t size) : data_(data), size_(size) {}

  const char* data_ = nullptr;
  std::size_t size_ = 0;
  int guardSlot_ = -1;
  mutable std::atomic<std::size_t> released_{0};
  std::atomic<bool> cutShort_{false};
};

}  // namespace quorvane
