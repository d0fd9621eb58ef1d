#pragma once

#include <sys/types.h>

#include <ctime>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

struct zip;
struct zip_source;

namespace quorvane {

// A zip archive could not be created, filled or finished. The text names the failing step and the entry,
// never a full path.
class ZipWriteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Writes a new zip archive at a path. Nothing appears there before `commit`: the archive is assembled in a
// temporary file beside it and renamed into place when it is finished, and an archive dropped or discarded
// before that leaves no file at all. Files added from disk are read only while committing, never held in
// memory. Entry names are UTF-8 with "/" separators.
class ZipArchiveWriter {
 public:
  enum class Compression { stored, deflated };

  // An existing file at the path is replaced when the archive is committed.
  static std::unique_ptr<ZipArchiveWriter> create(const std::filesystem::path& path);
  ~ZipArchiveWriter();
  ZipArchiveWriter(const ZipArchiveWriter&) = delete;
  ZipArchiveWriter& operator=(const ZipArchiveWriter&) = delete;

  // `name` without its trailing "/".
  void addDirectory(std::string_view name, std::time_t modified, mode_t permissions);
  void addText(std::string_view name, std::string text, Compression compression);
  // The file is opened while committing; a file that is a link is refused now.
  void addFile(std::string_view name, const std::filesystem::path& file, Compression compression,
               std::time_t modified, mode_t permissions);

  // Writes the central directory and moves the archive into place. The writer is spent afterwards.
  void commit();
  // Drops everything; no file is left. Never fails.
  void discard() noexcept;

  const std::filesystem::path& path() const { return path_; }

 private:
  ZipArchiveWriter(zip* archive, std::filesystem::path path);
  zip* open() const;
  void setAttributes(std::int64_t index, std::string_view name, std::time_t modified, mode_t mode);
  // Adds the source as a file entry; frees it when that fails.
  void addSource(std::string_view name, zip_source* source, Compression compression, std::time_t modified,
                 mode_t mode);

  zip* archive_;
  std::filesystem::path path_;
  bool empty_ = true;
};

}  // namespace quorvane
