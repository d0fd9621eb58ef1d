#pragma once

#include <QCoro/QCoroTask>
#include <filesystem>
#include <optional>
#include <string>

#include "desktop/platform/desktop_cloud.h"

namespace quorvane::desktop {

// The embedded cloud of a data folder, signed in as the local member the application signs in (named by
// QUORVANE_CLOUD_MEMBER or the desktop login), so that the store's access rules apply to every read and write.
// For the headless tools; none (logged) when the cloud cannot be opened or its member not found, and then
// `problem`, when given, says why in plain words ("the cloud data in the data folder is damaged").
struct LocalMemberCloud {
  DesktopCloud cloud;
  std::string uid;

  static std::optional<LocalMemberCloud> open(const std::filesystem::path& dataFolder, std::string* problem = nullptr);

  // The chosen cloud: the embedded one as above, or a cloud server signed in as the member the application
  // signed in there (the refresh token in this installation's secret store). None, with `problem`, when nobody
  // is signed in to that server here or it cannot be reached.
  static QCoro::Task<std::optional<LocalMemberCloud>> open(std::filesystem::path dataFolder, CloudServerChoice choice,
                                                           std::string* problem = nullptr);
};

}  // namespace quorvane::desktop
