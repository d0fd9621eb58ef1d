#pragma once

#include <string_view>

namespace quorvane::session_video {

// Hidden entries (a leading ".") and the recycle and system folders that operating systems leave on
// removable media ("$RECYCLE.BIN", "RECYCLER", "System Volume Information", any letter case).
bool isExcludedFromMediaScan(std::string_view name);

// A relative path, split at "/" and "\", of which some non-empty part is excluded by name.
bool isPathExcludedFromMediaScan(std::string_view relativePath);

}  // namespace quorvane::session_video
