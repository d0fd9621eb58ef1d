#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "desktop/platform/desktop_cloud.h"

namespace quorvane::desktop {

// The embedded cloud of a data folder, signed in as the local member the application signs in (named by
// QUORVANE_CLOUD_MEMBER or the desktop login), so that the store's access rules apply to every read and write.
// For the headless tools; none (logged) when the cloud cannot be opened or its member not found.
struct LocalMemberCloud {
  DesktopCloud cloud;
  std::string uid;

  static std::optional<LocalMemberCloud> open(const std::filesystem::path& dataFolder);
};

}  // namespace quorvane::desktop
