#pragma once

#include <sys/types.h>

#include <filesystem>

namespace quorvane {

// The one call that changes the mode of a file being delivered: fchmod on `fd` when it is open (>= 0), else
// chmod on `file`. Returns 0, or -1 with errno set.
using FileModeCall = int (*)(int fd, const char* file, mode_t mode);

// Puts `call` in place of the real mode call for the whole process (a test stands it for a file system that
// refuses modes); null puts the real one back. Returns the call it replaced, null for the real one.
FileModeCall replaceFileModeCall(FileModeCall call);

// Whether a mode change failed because the file system keeps no modes of its own: some network and FUSE
// mounts refuse every change (EPERM, ENOTSUP/EOPNOTSUPP) though they take the file itself.
bool isModeChangeRefused(int error);

// Gives a file on its way to `destination` (or there already) the mode `mode`, through `fd` when it is open,
// else by `file`. Outside the data folder a file system that refuses mode changes keeps a file of this user's
// with the mode it was made with: that is logged and the delivery goes on (false: the mode was left; true: it
// was set). A refused file of another user's (written in place) is replaced by a file of this user's with the
// same bytes and the mode, and theirs emptied; where it cannot be replaced, it is emptied and the delivery
// fails. Inside the data folder a refusal stands, since our own files must stay private; it and every other
// failure throw std::system_error.
bool setDeliveredFileMode(int fd, const std::filesystem::path& file, mode_t mode,
                          const std::filesystem::path& destination);
// The same by path, with the mode a file the user saves at `destination` gets (deliveredFileMode).
bool setDeliveredFileMode(const std::filesystem::path& file, const std::filesystem::path& destination);

}  // namespace quorvane
