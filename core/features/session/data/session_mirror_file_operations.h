#pragma once

#include <filesystem>
#include <system_error>

namespace quorvane::session {

// The file-system steps of the session mirror's deletions, one place a test can make each of them fail
// (permissions cannot, for a process running as root). Each reports its failure through `error`.
class SessionMirrorFileOperations {
 public:
  virtual ~SessionMirrorFileOperations() = default;
  virtual void createDirectories(const std::filesystem::path& folder, std::error_code& error);
  // Renames inside the data folder; a link is moved as the link.
  virtual void rename(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& error);
  // Removes recursively; a link is removed, never followed.
  virtual void removeAll(const std::filesystem::path& path, std::error_code& error);
};

}  // namespace quorvane::session
