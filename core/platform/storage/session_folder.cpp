#include "core/platform/storage/session_folder.h"

namespace quorvane {
namespace {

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

bool isValidSessionStorageKey(std::string_view key) {
  if (key.empty() || key == "." || key == "..") return false;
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
  const std::filesystem::path sessions = sessionsDirectory(root).lexically_normal();
  const std::filesystem::path folder = (sessions / sessionFolderName(key)).lexically_normal();
  if (folder.parent_path() != sessions || folder.filename() != std::filesystem::path(std::string(key))) {
    throw InvalidSessionStorageKey(std::string(key));
  }
  return folder;
}

}  // namespace quorvane
