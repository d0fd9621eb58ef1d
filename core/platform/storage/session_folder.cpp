/*
 * Turns a session storage key into a folder path and creates that folder for writing. The key is
 * first judged as text, before the disk is touched; the folders are then made one level at a time
 * and looked at without following links. sessionFolderPath does only the first stage,
 * createSessionFolder both.
 */
#include "core/platform/storage/session_folder.h"

#include <sys/stat.h>

#include "core/platform/paths/private_storage.h"

namespace quorvane {
namespace {

// A raw NUL would cut the exception's what() short, since that is read as a C string.
std::string printable(std::string_view key) {
  std::string out;
  for (const char c : key) {
    if (c == '\0') {
      out += "\\0";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

InvalidSessionStorageKey::InvalidSessionStorageKey(std::string key)
    : std::invalid_argument("A session storage key must name one folder under sessions/: \"" +
                            printable(key) + "\""),
      key_(std::move(key)) {}

UnsafeSessionFolder::UnsafeSessionFolder(const std::filesystem::path& folder)
    : std::runtime_error("A session folder is a link or not a folder; nothing is written through it: " +
                         folder.string()) {}

bool isValidSessionStorageKey(std::string_view key) {
  if (key.empty() || key == "." || key == "..") return false;
  // The length is spelled out because the set ends in a NUL, which would otherwise end the literal
  // and drop out of the search.
  return key.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

std::string sessionFolderName(std::string_view key) {
  if (!isValidSessionStorageKey(key)) throw InvalidSessionStorageKey(std::string(key));
  return std::string(key);
}

std::filesystem::path sessionsDirectory(const std::filesystem::path& root) {
  return root / "sessions";
}

std::filesystem::path sessionFolderPath(const std::filesystem::path& root, std::string_view key) {
  // Normalised so that the parent comparison below holds for a root like /data/./app, which
  // becomes /data/app/sessions here and in the folder's parent.
  const std::filesystem::path sessions = sessionsDirectory(root).lexically_normal();
  const std::filesystem::path folder = (sessions / sessionFolderName(key)).lexically_normal();
  if (folder.parent_path() != sessions || folder.filename() != std::filesystem::path(std::string(key))) {
    throw InvalidSessionStorageKey(std::string(key));
  }
  return folder;
}

namespace {

// Creates the folder when missing, then looks at what is there without following a link.
void ensureRealFolder(const std::filesystem::path& folder) {
  // Made 0700; a folder already there is looked at below.
  ::mkdir(folder.c_str(), kPrivateFolderMode);
  std::error_code error;
  const auto status = std::filesystem::symlink_status(folder, error);
  if (error) throw std::filesystem::filesystem_error("Cannot create the session folder", folder, error);
  if (std::filesystem::is_symlink(status) || !std::filesystem::is_directory(status)) throw UnsafeSessionFolder(folder);
}

}  // namespace

std::filesystem::path createSessionFolder(const std::filesystem::path& root, std::string_view key) {
  const std::filesystem::path folder = sessionFolderPath(root, key);
  createPrivateFolders(root);
  // sessions/ is checked before the key's folder is made: the lookup detects a link only in the
  // last part of a path, so checking the inner folder alone would miss a linked sessions/.
  ensureRealFolder(folder.parent_path());
  ensureRealFolder(folder);
  return folder;
}

}  // namespace quorvane
