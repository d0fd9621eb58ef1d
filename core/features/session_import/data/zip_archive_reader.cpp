#include "core/features/session_import/data/zip_archive_reader.h"

#include <zip.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <optional>

namespace quorvane::session_import {

namespace {

constexpr std::size_t kZipReadChunkBytes = 64 * 1024;

struct ZipFileCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

}  // namespace

namespace {

std::string_view zipReadErrorName(ZipReadError::Code code) {
  switch (code) {
    case ZipReadError::Code::tooManyEntries: return "ZipTooManyEntries";
    case ZipReadError::Code::memberTooLarge: return "ZipMemberTooLarge";
    case ZipReadError::Code::archiveTooLarge: return "ZipArchiveTooLarge";
    case ZipReadError::Code::encrypted: return "ZipMemberEncrypted";
    case ZipReadError::Code::unsupportedMethod: return "ZipUnsupportedMethod";
    case ZipReadError::Code::inflateFailed: return "ZipInflateFailed";
  }
  return "ZipReadError";
}

// The entry count of the end-of-central-directory record, read before libzip builds its table of every entry:
// a directory of millions of entries is refused without that cost. Archives that give their count only in the
// zip64 record are checked once opened.
std::optional<std::uint32_t> declaredEntryCount(std::string_view bytes) {
  constexpr std::size_t kRecordBytes = 22;
  constexpr std::size_t kLongestComment = 0xFFFF;
  if (bytes.size() < kRecordBytes) return std::nullopt;
  const std::size_t lowest = bytes.size() > kRecordBytes + kLongestComment ? bytes.size() - kRecordBytes - kLongestComment : 0;
  for (std::size_t at = bytes.size() - kRecordBytes + 1; at-- > lowest;) {
    if (bytes.compare(at, 4, std::string_view("PK\x05\x06", 4)) != 0) continue;
    std::uint16_t count = 0;
    std::memcpy(&count, bytes.data() + at + 10, sizeof count);  // little-endian on every host we build for
    return count;
  }
  return std::nullopt;
}

}  // namespace

ZipReadError::ZipReadError(Code code) : std::runtime_error(std::string(zipReadErrorName(code))), code_(code) {}

std::string_view ZipReadError::name() const { return zipReadErrorName(code_); }

std::unique_ptr<ZipArchiveReader> ZipArchiveReader::open(std::string_view bytes, ZipReadLimits limits) {
  if (bytes.empty()) return nullptr;
  if (auto declared = declaredEntryCount(bytes); declared && *declared != 0xFFFF && *declared > limits.maxEntries) {
    throw ZipReadError(ZipReadError::Code::tooManyEntries);
  }
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  if (source == nullptr) {
    zip_error_fini(&error);
    return nullptr;
  }
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
  zip_error_fini(&error);
  if (archive == nullptr) {
    zip_source_free(source);
    return nullptr;
  }
  std::unique_ptr<ZipArchiveReader> reader(new ZipArchiveReader(archive, limits));
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  if (count < 0) return nullptr;
  if (static_cast<std::uint64_t>(count) > limits.maxEntries) throw ZipReadError(ZipReadError::Code::tooManyEntries);
  reader->entries_.reserve(static_cast<std::size_t>(count));
  for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
    const char* name = zip_get_name(archive, i, ZIP_FL_ENC_RAW);
    if (name == nullptr) return nullptr;
    Entry entry;
    entry.path = name;
    entry.index = i;
    entry.isDirectory = !entry.path.empty() && entry.path.back() == '/';
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive, i, 0, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE)) entry.declaredBytes = stat.size;
    reader->entries_.push_back(std::move(entry));
  }
  return reader;
}

ZipArchiveReader::ZipArchiveReader(zip* archive, ZipReadLimits limits) : archive_(archive), limits_(limits) {}

ZipArchiveReader::~ZipArchiveReader() { zip_discard(archive_); }

std::string ZipArchiveReader::read(const Entry& entry) {
  return readPrefix(entry, std::numeric_limits<std::uint64_t>::max());
}

std::string ZipArchiveReader::readPrefix(const Entry& entry, std::uint64_t limit) {
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(archive_, entry.index, 0, &stat) != 0) throw ZipReadError(ZipReadError::Code::inflateFailed);
  if ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE) {
    throw ZipReadError(ZipReadError::Code::encrypted);
  }
  if ((stat.valid & ZIP_STAT_COMP_METHOD) && stat.comp_method != ZIP_CM_STORE && stat.comp_method != ZIP_CM_DEFLATE) {
    throw ZipReadError(ZipReadError::Code::unsupportedMethod);
  }
  // A declared size above a bound is refused before anything is inflated; a prefix is held to the bounds
  // only as far as it goes.
  std::uint64_t expected = 0;
  if (stat.valid & ZIP_STAT_SIZE) {
    expected = std::min(stat.size, limit);
    if (expected > limits_.maxMemberBytes) throw ZipReadError(ZipReadError::Code::memberTooLarge);
    if (expected > limits_.maxTotalBytes - std::min(inflatedBytes_, limits_.maxTotalBytes)) {
      throw ZipReadError(ZipReadError::Code::archiveTooLarge);
    }
  }
  std::unique_ptr<zip_file_t, ZipFileCloser> file(zip_fopen_index(archive_, entry.index, 0));
  if (!file) throw ZipReadError(ZipReadError::Code::inflateFailed);
  std::string out;
  // Within the bounds just checked: a column is not grown by doubling when its size is known.
  out.reserve(static_cast<std::size_t>(expected));
  std::array<char, kZipReadChunkBytes> chunk;
  while (out.size() < limit) {
    const auto wanted = static_cast<zip_uint64_t>(std::min<std::uint64_t>(chunk.size(), limit - out.size()));
    const zip_int64_t got = zip_fread(file.get(), chunk.data(), wanted);
    if (got < 0) throw ZipReadError(ZipReadError::Code::inflateFailed);
    if (got == 0) break;
    const auto n = static_cast<std::uint64_t>(got);
    // Counted as inflated, whatever the directory said.
    if (out.size() + n > limits_.maxMemberBytes) throw ZipReadError(ZipReadError::Code::memberTooLarge);
    if (inflatedBytes_ + n > limits_.maxTotalBytes) throw ZipReadError(ZipReadError::Code::archiveTooLarge);
    inflatedBytes_ += n;
    out.append(chunk.data(), static_cast<std::size_t>(n));
  }
  // A member shorter than declared does not keep the room its directory asked for.
  if (out.size() < expected) out.shrink_to_fit();
  return out;
}

}  // namespace quorvane::session_import
