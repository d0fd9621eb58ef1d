#pragma once

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace quorvane::testing {

// What under `root` (root itself included) another user could read, write or enter, each as its path below root
// and its mode ("exports/job-1 0755"). Links are neither followed nor listed; an entry that cannot be looked at
// is listed with "?".
inline std::vector<std::string> entriesOpenToOthers(const std::filesystem::path& root) {
  std::vector<std::string> open;
  const auto look = [&](const std::filesystem::path& entry) {
    struct stat info {};
    const std::string name = entry == root ? std::string(".") : std::filesystem::relative(entry, root).string();
    if (::lstat(entry.c_str(), &info) != 0) {
      open.push_back(name + " ?");
      return;
    }
    if (S_ISLNK(info.st_mode) || (info.st_mode & 077) == 0) return;
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
    open.push_back(name + " " + mode);
  };
  look(root);
  std::error_code error;
  for (std::filesystem::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
    look(it->path());
  }
  if (error) open.push_back("walk failed: " + error.message());
  return open;
}

}  // namespace quorvane::testing
