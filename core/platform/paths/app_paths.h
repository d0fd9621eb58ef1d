#pragma once

#include <filesystem>

namespace quorvane {

// The application-support directory: QUORVANE_HOME when set (tests always set
// it), else the user's data location (~/.local/share/quorvane). Not created here.
std::filesystem::path applicationSupportDirectory();

// The folder for small host settings such as the saved window frame:
// QUORVANE_HOME when set, else the user's config location (~/.config/quorvane).
std::filesystem::path hostConfigDirectory();

}  // namespace quorvane
