/*
 * Asks the file system how long names and paths may be and measures a chosen file against that, in
 * bytes. The name is checked before the path, so a file that breaks both limits is reported for
 * its name.
 */
#include "core/platform/storage/file_name_limits.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <string>
#include <utility>

namespace quorvane {

namespace fs = std::filesystem;

namespace {

std::size_t limitOf(const fs::path& folder, int name, std::size_t system) {
  // An empty folder, as the parent of a bare "a.txt", means the current one. pathconf answers -1
  // both on failure and for no fixed limit; either way the system's value is used.
  const long limit = ::pathconf(folder.empty() ? "." : folder.c_str(), name);
  return limit > 0 ? std::min(static_cast<std::size_t>(limit), system) : system;
}

std::string describe(const fs::path& file, FileNamePart part, std::size_t bytes, std::size_t limit) {
  return std::string(part == FileNamePart::name ? "The file's name" : "The file's path") + " takes " +
         std::to_string(bytes) + " bytes where the file system takes at most " + std::to_string(limit) + ": " +
         file.string();
}

}  // namespace

FileNameLimits fileNameLimitsIn(const fs::path& folder) {
  return {limitOf(folder, _PC_NAME_MAX, NAME_MAX), limitOf(folder, _PC_PATH_MAX, PATH_MAX)};
}

// The base is initialised before the members, so the message is built before chosen is moved from.
FileNameTooLong::FileNameTooLong(fs::path chosen, FileNamePart too, std::size_t taken, std::size_t most)
    : std::runtime_error(describe(chosen, too, taken, most)),
      file(std::move(chosen)),
      part(too),
      bytes(taken),
      limit(most) {}

std::optional<FileNameTooLong> fileNameTooLongFor(const fs::path& file, std::size_t room) {
  const FileNameLimits limits = fileNameLimitsIn(file.parent_path());
  const std::size_t name = file.filename().string().size();
  // Compared before subtracting, since unsigned sizes would wrap: a limit of 255 with room 5
  // leaves 250, and room 300 leaves 0.
  const std::size_t nameLimit = limits.nameBytes > room ? limits.nameBytes - room : 0;
  if (name > nameLimit) return FileNameTooLong(file, FileNamePart::name, name, nameLimit);
  // The closing NUL counts in the limit on a path.
  const std::size_t path = file.string().size();
  const std::size_t pathLimit = limits.pathBytes > room + 1 ? limits.pathBytes - room - 1 : 0;
  if (path > pathLimit) return FileNameTooLong(file, FileNamePart::path, path, pathLimit);
  return std::nullopt;
}

}  // namespace quorvane
