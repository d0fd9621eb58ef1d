#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace quorvane {

// A working folder of this process in the system's temporary directory: "<prefix>-XXXXXX", made fresh and
// private (0700) whatever is already there, and removed with everything in it when the object goes. While it
// lives, the process holds a lock on a file inside it, so that a folder whose process was killed can be told
// from one in use: `sweepAbandonedTemporaryFolders` removes the former at the next start. The folder is made
// and emptied under a hidden name (".<prefix>-XXXXXX") and bears its own name only while its lock is held, so
// a kill at any point leaves nothing the next sweep keeps.
class PrivateTemporaryFolder {
 public:
  // Throws std::system_error when the folder cannot be made.
  explicit PrivateTemporaryFolder(std::string_view prefix);
  ~PrivateTemporaryFolder();
  PrivateTemporaryFolder(const PrivateTemporaryFolder&) = delete;
  PrivateTemporaryFolder& operator=(const PrivateTemporaryFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  int holder_ = -1;
};

struct AbandonedTemporaryFolders {
  std::int64_t removedFolders = 0;
  std::int64_t failedFolders = 0;
  std::int64_t reclaimedBytes = 0;
};

// Removes the folders "<prefix>-XXXXXX" of the system's temporary directory that belong to this user and
// that no living process holds, and the hidden ones no process holds (a maker still at one starts over under a
// new name). Folders of other users, links and folders in use stay. Never throws; blocking.
AbandonedTemporaryFolders sweepAbandonedTemporaryFolders(std::string_view prefix);

}  // namespace quorvane
