#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <system_error>

namespace quorvane {

// What the application keeps on disk (the data folder, its cloud, its settings) is the user's alone:
// folders are made 0700 and files 0600, whatever the process's umask. Every folder of ours is made through
// createPrivateFolders, every file we open ourselves with kPrivateFileMode, and a file a library creates
// (SQLite, QSettings) is made first with createPrivateFileIfMissing, since those keep an existing file's mode.
inline constexpr mode_t kPrivateFolderMode = 0700;
inline constexpr mode_t kPrivateFileMode = 0600;

// A file delivered outside the data folder (an export saved where the user chose) is the user's as any file they
// save: it takes the mode a new file gets from the process's umask (0666 less the umask). Inside the data folder
// it stays kPrivateFileMode. `dataFolder` empty: the application-support directory.
mode_t usersFileMode();
mode_t deliveredFileMode(const std::filesystem::path& destination, const std::filesystem::path& dataFolder = {});
// Whether `path` lies in the data folder (`dataFolder` empty: the application-support directory), links
// resolved as far as they exist. Setting a delivered file's mode: core/platform/storage/delivered_file_mode.h.
bool isInDataFolder(const std::filesystem::path& path, const std::filesystem::path& dataFolder = {});

// Creates the folder and whichever of its parents are missing, each 0700. Folders that exist are left as
// they are. Follows links as std::filesystem::create_directories does.
void createPrivateFolders(const std::filesystem::path& folder);
bool createPrivateFolders(const std::filesystem::path& folder, std::error_code& error) noexcept;

// Creates an empty 0600 file when nothing is at the path; anything there (a link included) is left alone.
// Returns whether it created the file; `error` says why one could not be made.
bool createPrivateFileIfMissing(const std::filesystem::path& file, std::error_code& error) noexcept;

// Puts an empty 0600 file in place of whatever file or link is at the path (a link is removed, never
// followed), for a writer that truncates a file and keeps its mode (std::ofstream, fopen). False, with
// `error` saying why, when it could not.
bool replaceWithEmptyPrivateFile(const std::filesystem::path& file, std::error_code& error) noexcept;

// Before a QSettings ini file of ours is written: QSettings keeps an existing file's mode but makes a missing
// file, and the folders it lacks, readable to every user, so both are made here first (nothing is made before
// the first write, so a process that only reads creates nothing). A failure is left to QSettings to report.
void prepareSettingsFileForWrite(const std::filesystem::path& file) noexcept;

struct OwnerOnlyTightening {
  std::int64_t tightened = 0;  // entries that had group or other permissions and lost them
  std::int64_t failed = 0;     // entries whose permissions could not be read or changed
};

// Takes every group and other permission off the folder and everything below it, for folders written by
// builds that made them readable to others. Links are neither followed nor changed; a missing folder is
// nothing to do.
OwnerOnlyTightening restrictToOwner(const std::filesystem::path& folder);

// Takes every group and other permission off the folder itself (reached through a link too), leaving what
// is below it as it is: nobody else can enter it afterwards, whatever the modes below.
OwnerOnlyTightening restrictFolderToOwner(const std::filesystem::path& folder);

}  // namespace quorvane
