/*
 * Decides from the text of a path alone, without touching the disk, whether it names a session
 * video or an unfinished copy of one. The extension lookup is the base, and both yes-or-no checks
 * rest on it.
 */
#include "core/features/session_video/domain/session_video_file_paths.h"

#include <algorithm>
#include <array>

#include "core/platform/text/ascii_case.h"

namespace quorvane::session_video {
namespace session_video_file_paths {
namespace {

constexpr std::array<std::string_view, 9> kSupportedVideoExtensions = {"mp4",  "mov", "m4v",  "avi", "mkv",
                                                                       "3gp", "webm", "mts", "m2ts"};

bool endsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace
}  // namespace session_video_file_paths

using namespace session_video_file_paths;

std::optional<std::string> supportedSessionVideoFileExtension(std::string_view path) {
  std::string name = asciiLowerCopy(path);
  std::replace(name.begin(), name.end(), '\\', '/');
  // Cutting the folders off first keeps a dot in a folder name from passing as the extension:
  // "clips.mp4/readme" gives none.
  if (const auto slash = name.rfind('/'); slash != std::string::npos) name.erase(0, slash + 1);
  const auto dot = name.rfind('.');
  // A name ending in a dot has no extension, while a bare ".mp4" does count as "mp4".
  if (dot == std::string::npos || dot + 1 == name.size()) return std::nullopt;
  const std::string extension = name.substr(dot + 1);
  if (std::find(kSupportedVideoExtensions.begin(), kSupportedVideoExtensions.end(), extension) ==
      kSupportedVideoExtensions.end()) {
    return std::nullopt;
  }
  return extension;
}

bool isSupportedSessionVideoFilePath(std::string_view path) { return supportedSessionVideoFileExtension(path).has_value(); }

bool isSupportedSessionVideoPartialPath(std::string_view path) {
  const std::string text = asciiLowerCopy(path);
  // The 5 is the length of ".part". What remains must itself be a video name, so "clip.mp4.part"
  // passes and "clip.part" does not.
  if (endsWith(text, ".part")) return isSupportedSessionVideoFilePath(std::string_view(text).substr(0, text.size() - 5));
  const auto extension = supportedSessionVideoFileExtension(text);
  if (!extension) return false;
  // The extra 1 removes the dot: "clip.partial.mp4" has 16 characters, less 3 and 1 leaves the 12
  // of "clip.partial".
  const std::string_view stem = std::string_view(text).substr(0, text.size() - extension->size() - 1);
  return endsWith(stem, ".partial") || endsWith(stem, ".concat.tmp");
}

}  // namespace quorvane::session_video
