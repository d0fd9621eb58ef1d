/*
 * Fills a libzip archive entry by entry and finishes it in one step. Folders, texts and files are
 * each checked by `open`, added to the handle, then given a date and a Unix mode through
 * `setAttributes`; texts and files share `addSource`. `commit` and `discard` both set `archive_`
 * to null, so a later add or commit throws and the destructor has nothing left to drop. `empty_`
 * decides whether `commit` closes the archive or writes the fixed empty one.
 */
#include "core/platform/archive/zip_archive_writer.h"

#include <sys/stat.h>
#include <zip.h>

#include <cstdlib>
#include <cstring>

#include "core/platform/async/atomic_write_string.h"

namespace quorvane {
namespace {

// The end-of-central-directory record of an archive without entries. libzip writes no file for an empty
// archive, yet an export of nothing is still a valid, empty zip.
constexpr std::string_view kEmptyZip("PK\x05\x06\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 22);

// Call it straight after the failing libzip call, since the reason is the archive's latest error;
// a null archive leaves the reason out.
[[noreturn]] void failZipStep(const std::string& step, std::string_view name, zip* archive) {
  std::string text = "Cannot " + step;
  if (!name.empty()) text += " \"" + std::string(name) + "\"";
  if (archive != nullptr) text += ": " + std::string(zip_strerror(archive));
  throw ZipWriteError(text);
}

}  // namespace

std::unique_ptr<ZipArchiveWriter> ZipArchiveWriter::create(const std::filesystem::path& path) {
  int error = 0;
  zip* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (archive == nullptr) {
    zip_error_t details;
    zip_error_init_with_code(&details, error);
    // The text is copied before `zip_error_fini`, which releases the string libzip returned.
    const std::string text = "Cannot create the zip archive " + path.filename().string() + ": " +
                             zip_error_strerror(&details);
    zip_error_fini(&details);
    throw ZipWriteError(text);
  }
  return std::unique_ptr<ZipArchiveWriter>(new ZipArchiveWriter(archive, path));
}

ZipArchiveWriter::ZipArchiveWriter(zip* archive, std::filesystem::path path)
    : archive_(archive), path_(std::move(path)) {}

ZipArchiveWriter::~ZipArchiveWriter() { discard(); }

zip* ZipArchiveWriter::open() const {
  if (archive_ == nullptr) throw ZipWriteError("The zip archive is already finished");
  return archive_;
}

void ZipArchiveWriter::setAttributes(std::int64_t index, std::string_view name, std::time_t modified, mode_t mode) {
  const auto entry = static_cast<zip_uint64_t>(index);
  if (zip_file_set_mtime(archive_, entry, modified, 0) < 0) failZipStep("date the entry", name, archive_);
  // The Unix mode sits in the upper 16 bits of the attributes: a regular file with 0644 is 0x81A4,
  // stored as 0x81A40000.
  if (zip_file_set_external_attributes(archive_, entry, 0, ZIP_OPSYS_UNIX, static_cast<zip_uint32_t>(mode) << 16) <
      0) {
    failZipStep("set the mode of the entry", name, archive_);
  }
}

void ZipArchiveWriter::addSource(std::string_view name, zip_source* source, Compression compression,
                                 std::time_t modified, mode_t mode) {
  const std::string entry(name);
  const zip_int64_t index = zip_file_add(archive_, entry.c_str(), source, ZIP_FL_ENC_UTF_8);
  if (index < 0) {
    // libzip takes over the source only when the add succeeds, so here it is still ours to free.
    zip_source_free(source);
    failZipStep("add the entry", name, archive_);
  }
  empty_ = false;
  const zip_int32_t method = compression == Compression::stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE;
  if (zip_set_file_compression(archive_, static_cast<zip_uint64_t>(index), method, 0) < 0) {
    failZipStep("compress the entry", name, archive_);
  }
  setAttributes(index, name, modified, mode);
}

void ZipArchiveWriter::addDirectory(std::string_view name, std::time_t modified, mode_t permissions) {
  zip* archive = open();
  const std::string entry(name);
  const zip_int64_t index = zip_dir_add(archive, entry.c_str(), ZIP_FL_ENC_UTF_8);
  if (index < 0) failZipStep("add the folder", name, archive);
  // The mask drops any file type bits in `permissions`, so 0100755 becomes 040755.
  setAttributes(index, name, modified, S_IFDIR | (permissions & 07777));
  empty_ = false;
}

void ZipArchiveWriter::addText(std::string_view name, std::string text, Compression compression) {
  zip* archive = open();
  // libzip frees the copy once the archive is written (or dropped).
  void* copy = std::malloc(text.empty() ? 1 : text.size());
  // An empty text still asks for one byte, because malloc(0) may return null and would look like
  // exhausted memory.
  if (copy == nullptr) throw std::bad_alloc();
  if (!text.empty()) std::memcpy(copy, text.data(), text.size());
  zip_source_t* source = zip_source_buffer(archive, copy, text.size(), 1);
  if (source == nullptr) {
    std::free(copy);
    failZipStep("add the entry", name, archive);
  }
  addSource(name, source, compression, std::time(nullptr), S_IFREG | 0644);
}

void ZipArchiveWriter::addFile(std::string_view name, const std::filesystem::path& file, Compression compression,
                               std::time_t modified, mode_t permissions) {
  zip* archive = open();
  struct stat info {};
  // `lstat` does not follow links, so a link fails the regular file test, as do folders and pipes.
  if (::lstat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) failZipStep("read the file for", name, nullptr);
  zip_source_t* source = zip_source_file(archive, file.c_str(), 0, 0);
  if (source == nullptr) failZipStep("read the file for", name, archive);
  addSource(name, source, compression, modified, S_IFREG | (permissions & 07777));
}

void ZipArchiveWriter::commit() {
  zip* archive = open();
  if (empty_) {
    // Nulling the handle before the write keeps the destructor from discarding it again if the
    // write throws; that failure arrives as a file system error, not a `ZipWriteError`.
    zip_discard(archive);
    archive_ = nullptr;
    writeStringAtomically(path_, kEmptyZip);
    return;
  }
  if (zip_close(archive) < 0) {
    // A failed `zip_close` leaves the archive open, so its reason is copied out before the discard
    // frees it.
    const std::string reason = zip_strerror(archive);
    zip_discard(archive);
    archive_ = nullptr;
    throw ZipWriteError("Cannot write the zip archive " + path_.filename().string() + ": " + reason);
  }
  archive_ = nullptr;
}

void ZipArchiveWriter::discard() noexcept {
  if (archive_ == nullptr) return;
  zip_discard(archive_);
  archive_ = nullptr;
}

}  // namespace quorvane
