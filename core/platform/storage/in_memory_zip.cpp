/*
 * Builds a zip archive in a memory buffer with libzip and returns its bytes. Members are added as
 * sources that refer to the caller's data, and the compressed archive is produced when it is
 * closed. The buffer is then reopened as a source and read back. Failures reported by libzip are
 * thrown as InMemoryZipError.
 */
#include "core/platform/storage/in_memory_zip.h"

#include <sys/stat.h>
#include <zip.h>

#include <memory>

#include "core/platform/paths/private_storage.h"

namespace quorvane {
namespace {

// Drops one reference; libzip destroys a source when its last reference goes.
struct SourceRelease {
  void operator()(zip_source_t* source) const { zip_source_free(source); }
};
using SourceHandle = std::unique_ptr<zip_source_t, SourceRelease>;

[[noreturn]] void failWith(const std::string& step, zip_error_t* error) {
  const std::string reason = error != nullptr ? zip_error_strerror(error) : "unknown";
  throw InMemoryZipError("Could not " + step + ": " + reason);
}

}  // namespace

// The order matters: the buffer's extra reference must be taken before zip_close, and reading back
// can start only after it.
std::vector<std::uint8_t> buildZipInMemory(const std::vector<InMemoryZipMember>& members) {
  zip_error_t error;
  zip_error_init(&error);
  SourceHandle target(zip_source_buffer_create(nullptr, 0, 0, &error));
  if (!target) failWith("create the archive buffer", &error);
  zip_t* archive = zip_open_from_source(target.get(), ZIP_TRUNCATE, &error);
  if (archive == nullptr) failWith("open the archive buffer", &error);
  // The archive releases the buffer when it closes; keep it for reading the result.
  zip_source_keep(target.get());

  for (const auto& member : members) {
    // The member's bytes stay alive in `members` until zip_close has read them.
    zip_source_t* data = zip_source_buffer(archive, member.bytes.data(), member.bytes.size(), 0);
    if (data == nullptr) {
      // The text belongs to the archive, so it is copied before zip_discard frees it.
      const std::string reason = zip_strerror(archive);
      zip_discard(archive);
      throw InMemoryZipError("Could not add " + member.name + ": " + reason);
    }
    // A repeated name replaces the earlier member instead of failing. On success the archive takes
    // over the data source; on failure it is still ours, hence the free below.
    const zip_int64_t index = zip_file_add(archive, member.name.c_str(), data, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    if (index < 0) {
      zip_source_free(data);
      const std::string reason = zip_strerror(archive);
      zip_discard(archive);
      throw InMemoryZipError("Could not add " + member.name + ": " + reason);
    }
    // The last argument, 0, picks the default deflate level; it does not mean no compression.
    if (zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 0) != 0) {
      const std::string reason = zip_strerror(archive);
      zip_discard(archive);
      throw InMemoryZipError("Could not deflate " + member.name + ": " + reason);
    }
    // Unpacked, a member is its reader's alone, as the application's own files are.
    if (zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                         static_cast<zip_uint32_t>(S_IFREG | kPrivateFileMode) << 16) != 0) {
      const std::string reason = zip_strerror(archive);
      zip_discard(archive);
      throw InMemoryZipError("Could not set the mode of " + member.name + ": " + reason);
    }
  }
  if (zip_close(archive) != 0) {
    const std::string reason = zip_strerror(archive);
    // A failed zip_close leaves the archive open, so it still has to be discarded.
    zip_discard(archive);
    throw InMemoryZipError("Could not write the archive: " + reason);
  }

  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_source_stat(target.get(), &stat) != 0 || zip_source_open(target.get()) != 0) {
    failWith("read the archive back", zip_source_error(target.get()));
  }
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(stat.size));
  const zip_int64_t read = zip_source_read(target.get(), bytes.data(), bytes.size());
  zip_source_close(target.get());
  // A short read counts as a failure too: with a size of 1000, getting 900 bytes throws rather
  // than returning an archive with a zero-filled tail.
  if (read < 0 || static_cast<zip_uint64_t>(read) != stat.size) {
    failWith("read the archive back", zip_source_error(target.get()));
  }
  return bytes;
}

}  // namespace quorvane
