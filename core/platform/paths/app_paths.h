#pragma once

#include <filesystem>

namespace quorvane {

// The file in the application-support directory whose exclusive lock marks the copy that uses the
// data; the host looks at it too before it takes over a local socket.
inline constexpr const char* kSingleInstanceLockFileName = "single_instance.lock";

// The application-support directory: QUORVANE_HOME when set (tests always set
// it), else the user's data location (~/.local/share/quorvane). Not created here.
std::filesystem::path applicationSupportDirectory();

// The folder for caches this user may lose at any time: QUORVANE_HOME/cache when QUORVANE_HOME is set,
// else the user's cache location (~/.cache/quorvane). Not created here.
std::filesystem::path applicationCacheDirectory();

// The folder for small host settings such as the saved window frame:
// QUORVANE_HOME when set, else the user's config location (~/.config/quorvane).
std::filesystem::path hostConfigDirectory();

}  // namespace quorvane
