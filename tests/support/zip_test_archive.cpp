/*
 * Builds a zip archive for tests by writing it with libzip into a temporary folder and reading the
 * file back. A plain member is lent to libzip as a buffer, while a repeated one is produced on
 * request by a callback with its own state. libzip pulls the data when the archive is closed, so
 * the members must stay alive until then. When libzip refuses a step, the half-built archive is
 * discarded and the answer is empty.
 */
#include "tests/support/zip_test_archive.h"

#include <zip.h>

#include <algorithm>
#include <cstring>

#include <QTemporaryDir>

#include "tests/support/test_files.h"

namespace quorvane::testing {

namespace {

// A libzip source of one pattern repeated, produced chunk by chunk as libzip reads it.
struct RepeatedBytes {
  std::string pattern;  // the member's bytes repeated up to about 64 KiB
  std::uint64_t period = 0;  // the length of one repetition
  std::uint64_t size = 0;
  std::uint64_t offset = 0;
  zip_error_t error{};
};

zip_int64_t readRepeatedBytes(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
  auto* source = static_cast<RepeatedBytes*>(state);
  switch (command) {
    case ZIP_SOURCE_OPEN: source->offset = 0; return 0;
    case ZIP_SOURCE_READ: {
      // `pattern` holds whole repetitions, so any offset into it continues the content.
      const std::uint64_t n = std::min<std::uint64_t>(length, source->size - source->offset);
      auto* out = static_cast<char*>(data);
      for (std::uint64_t done = 0; done < n;) {
        // The position is taken modulo one repetition, so it lies inside the first one and at
        // least one byte can be copied. With a period of 3, a read at offset 8192 starts at index
        // 2.
        const std::size_t at = static_cast<std::size_t>((source->offset + done) % source->period);
        const std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(n - done, source->pattern.size() - at));
        std::memcpy(out + done, source->pattern.data() + at, k);
        done += k;
      }
      source->offset += n;
      return static_cast<zip_int64_t>(n);
    }
    case ZIP_SOURCE_CLOSE: return 0;
    case ZIP_SOURCE_STAT: {
      auto* stat = static_cast<zip_stat_t*>(data);
      zip_stat_init(stat);
      stat->size = source->size;
      stat->mtime = 0;
      stat->valid |= ZIP_STAT_SIZE | ZIP_STAT_MTIME;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR: return zip_error_to_data(&source->error, data, length);
    // The source owns its state once zip_source_function has succeeded, so the state is deleted
    // here.
    case ZIP_SOURCE_FREE:
      zip_error_fini(&source->error);
      delete source;
      return 0;
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                            ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default:
      zip_error_set(&source->error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

zip_source_t* sourceOf(zip_t* archive, const ZipTestMember& member) {
  if (member.repeat == 1 || member.bytes.empty()) {
    // The last argument 0 leaves ownership with the member: libzip neither copies nor frees these
    // bytes.
    return zip_source_buffer(archive, member.bytes.data(), member.bytes.size(), 0);
  }
  std::string block;
  // A 3-byte member repeated a million times gives a block of 65,538 bytes, the first whole
  // repetition past the limit.
  for (std::uint64_t i = 0; i < member.repeat && block.size() < 65'536; ++i) block += member.bytes;
  auto* state = new RepeatedBytes{std::move(block), member.bytes.size(), member.bytes.size() * member.repeat, 0, {}};
  zip_error_init(&state->error);
  zip_source_t* source = zip_source_function(archive, &readRepeatedBytes, state);
  if (source == nullptr) {
    zip_error_fini(&state->error);
    delete state;
  }
  return source;
}

}  // namespace

std::string zipTestArchive(const std::vector<ZipTestMember>& members) {
  QTemporaryDir dir;
  if (!dir.isValid()) return {};
  const std::string path = dir.filePath("archive.zip").toStdString();
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (archive == nullptr) return {};
  for (const auto& member : members) {
    zip_source_t* source = sourceOf(archive, member);
    const zip_int64_t index = source ? zip_file_add(archive, member.path.c_str(), source, ZIP_FL_ENC_UTF_8) : -1;
    if (index < 0) {
      // A failed add leaves the source with the caller; a successful one hands it to the archive.
      if (source) zip_source_free(source);
      zip_discard(archive);
      return {};
    }
    // Generated members are large and repetitive: the fastest deflate keeps the test quick.
    if (member.repeat > 1 && zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 1) != 0) {
      zip_discard(archive);
      return {};
    }
    if (member.encrypted && zip_file_set_encryption(archive, static_cast<zip_uint64_t>(index), ZIP_EM_AES_256,
                                                     "throwaway") != 0) {
      zip_discard(archive);
      return {};
    }
  }
  // A failed close leaves the archive open, so it still has to be discarded.
  if (zip_close(archive) != 0) {
    zip_discard(archive);
    return {};
  }
  return readFileText(path);
}

}  // namespace quorvane::testing
