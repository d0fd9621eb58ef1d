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

// True when the key names exactly one folder directly under `sessions/`.
bool isValidSessionStorageKey(std::string_view key);

// The folder name of a key (the key's own text). Throws InvalidSessionStorageKey.
std::string sessionFolderName(std::string_view key);

// `<root>/sessions`.
std::filesystem::path sessionsDirectory(const std::filesystem::path& root);

// `<root>/sessions/<key>`, checked to be a direct child of `<root>/sessions`. Throws
// InvalidSessionStorageKey.
std::filesystem::path sessionFolderPath(const std::filesystem::path& root, std::string_view key);

}  // namespace quorvane
