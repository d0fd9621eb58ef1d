#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct zip;

namespace quorvane::session_import {

// How much one opened archive may cost. The sizes an archive declares are never trusted: the bytes are counted
// while inflating.
struct ZipReadLimits {
  std::size_t maxEntries = 0;
  std::uint64_t maxMemberBytes = 0;
  std::uint64_t maxTotalBytes = 0;
};

// A member that cannot be read, or an archive beyond its limits. `name()` is a stable name of our own.
class ZipReadError : public std::runtime_error {
 public:
  enum class Code { tooManyEntries, memberTooLarge, archiveTooLarge, encrypted, unsupportedMethod, inflateFailed };

  explicit ZipReadError(Code code);
  Code code() const { return code_; }
  std::string_view name() const;

 private:
  Code code_;
};

// A read-only view of a zip archive held in memory. Members are inflated only when read, in chunks, and never
// written anywhere: their paths are only names.
class ZipArchiveReader {
 public:
  struct Entry {
    std::string path;
    std::uint64_t index = 0;
    bool isDirectory = false;
    // The inflated size the directory states, when it states one. Never trusted to accept anything; a reader
    // may use it to refuse a member before inflating it.
    std::optional<std::uint64_t> declaredBytes;
  };

  // Null when the bytes are no readable zip archive. Throws ZipReadError(tooManyEntries) above the entry
  // limit. `bytes` must outlive the reader.
  static std::unique_ptr<ZipArchiveReader> open(std::string_view bytes, ZipReadLimits limits);
  ~ZipArchiveReader();
  ZipArchiveReader(const ZipArchiveReader&) = delete;
  ZipArchiveReader& operator=(const ZipArchiveReader&) = delete;

  const std::vector<Entry>& entries() const { return entries_; }
  // The inflated bytes of one entry; throws ZipReadError. Counts against the archive's total.
  std::string read(const Entry& entry);
  // The first `limit` bytes of the entry (all of it when shorter): inflation stops there, and only what was
  // inflated counts against the bounds.
  std::string readPrefix(const Entry& entry, std::uint64_t limit);
  std::uint64_t inflatedBytes() const { return inflatedBytes_; }

 private:
  ZipArchiveReader(zip* archive, ZipReadLimits limits);

  zip* archive_;
  ZipReadLimits limits_;
  std::vector<Entry> entries_;
  std::uint64_t inflatedBytes_ = 0;
};

}  // namespace quorvane::session_import
