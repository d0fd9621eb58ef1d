/*
 * Decides by name alone which entries a media scan skips; the path check applies the name check to
 * each part, so one excluded folder rules out everything below it.
 */
#include "core/features/session_video/domain/media_scan_exclusions.h"

#include <algorithm>
#include <array>
#include <string>

#include "core/platform/text/ascii_case.h"

namespace quorvane::session_video {

bool isExcludedFromMediaScan(std::string_view name) {
  if (name.starts_with('.')) return true;
  static constexpr std::array<std::string_view, 3> kSystemFolders = {"$recycle.bin", "recycler",
                                                                     "system volume information"};
  const auto lower = asciiLowerCopy(name);
  return std::ranges::find(kSystemFolders, lower) != kSystemFolders.end();
}

// Empty parts, from a leading or doubled separator, are skipped, while a "." or ".." part counts
// as hidden.
bool isPathExcludedFromMediaScan(std::string_view relativePath) {
  std::size_t start = 0;
  while (start <= relativePath.size()) {
    const auto end = std::min(relativePath.find_first_of("/\\", start), relativePath.size());
    const auto part = relativePath.substr(start, end - start);
    if (!part.empty() && isExcludedFromMediaScan(part)) return true;
    // After the last part, end equals the path's length, so this step ends the loop.
    start = end + 1;
  }
  return false;
}

}  // namespace quorvane::session_video
