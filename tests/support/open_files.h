#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace quorvane::testing {

// What the open descriptors of a process (this one by default) name inside `folder`, as the kernel shows them
// ("<folder>/#1234 (deleted)" for a file that never had a name there, "<folder>/name (deleted)" for one that lost
// it): a spool file a process holds shows here even when the folder lists nothing.
inline std::vector<std::string> openFilesUnder(const std::filesystem::path& folder, long pid = static_cast<long>(::getpid())) {
  std::vector<std::string> found;
  const std::string prefix = std::filesystem::weakly_canonical(folder).string() + "/";
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    std::error_code unreadable;
    const auto target = std::filesystem::read_symlink(entry.path(), unreadable);
    if (!unreadable && target.string().starts_with(prefix)) found.push_back(target.string());
  }
  return found;
}

}  // namespace quorvane::testing
