#pragma once

// How long a name, and a whole path, the file system takes where a file is to be made; and the check of a chosen
// file against them, made before any work is done for it.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <stdexcept>

namespace quorvane {

struct FileNameLimits {
  std::size_t nameBytes = 0;  // one name in the folder
  std::size_t pathBytes = 0;  // a whole path, its closing NUL included (as PATH_MAX counts it)
};

// The limits of the file system that holds `folder`, as pathconf answers for it (_PC_NAME_MAX, _PC_PATH_MAX), and
// never more than the system's own NAME_MAX and PATH_MAX, which stand in where it does not say (a folder not there).
FileNameLimits fileNameLimitsIn(const std::filesystem::path& folder);

enum class FileNamePart { name, path };

// A file that cannot be made where it was chosen: its name, or its whole path, is longer than the file system takes.
struct FileNameTooLong : std::runtime_error {
  FileNameTooLong(std::filesystem::path chosen, FileNamePart too, std::size_t taken, std::size_t most);

  std::filesystem::path file;
  FileNamePart part;
  std::size_t bytes;  // what the name (or the path) takes, in bytes of UTF-8
  std::size_t limit;  // the most it may take there, less the room asked
};

// Why `file` cannot be made in its folder, with `room` bytes more on its name and its path (a name made from its
// own beside it, as "<name>.part"): its name or its path passes the file system's limit. None when it fits.
std::optional<FileNameTooLong> fileNameTooLongFor(const std::filesystem::path& file, std::size_t room = 0);

}  // namespace quorvane
