#pragma once

// The one place where a session's storage key becomes its folder, `<root>/sessions/<key>/`. The
// folder's name is the key's own text. A key that could name anything but one direct child of
// `sessions/` (empty, ".", "..", or holding "/", "\" or a NUL byte) is refused with
// InvalidSessionStorageKey, so no store can create, read or delete outside its sessions folder.

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quorvane {

// Thrown for a storage key that names no session folder. `code()` is "invalid-storage-key".
class InvalidSessionStorageKey : public std::invalid_argument {
 public:
  explicit InvalidSessionStorageKey(std::string key);

  const std::string& key() const { return key_; }
  static constexpr const char* code() { return "invalid-storage-key"; }

 private:
  std::string key_;
};

// Thrown when a session folder on disk is not a real folder: `sessions/` or the session's own folder is a
// symbolic link or not a directory. Writing through it could land outside the data root. `code()` is
// "unsafe-session-folder".
class UnsafeSessionFolder : public std::runtime_error {
 public:
  explicit UnsafeSessionFolder(const std::filesystem::path& folder);
  static constexpr const char* code() { return "unsafe-session-folder"; }
};

// True when the key names exactly one folder directly under `sessions/`.
bool isValidSessionStorageKey(std::string_view key);

// The folder name of a key (the key's own text). Throws InvalidSessionStorageKey.
std::string sessionFolderName(std::string_view key);

// `<root>/sessions`.
std::filesystem::path sessionsDirectory(const std::filesystem::path& root);

// `<root>/sessions/<key>`, checked to be a direct child of `<root>/sessions`. Throws
// InvalidSessionStorageKey.
std::filesystem::path sessionFolderPath(const std::filesystem::path& root, std::string_view key);

// The session's folder for writing: creates what is missing of `<root>/sessions/<key>` and checks that
// `sessions/` and the session folder are real directories, never links (the root itself may be one).
// Throws InvalidSessionStorageKey, UnsafeSessionFolder, or std::filesystem::filesystem_error when a
// folder cannot be created.
std::filesystem::path createSessionFolder(const std::filesystem::path& root, std::string_view key);

}  // namespace quorvane
