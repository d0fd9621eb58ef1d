#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace quorvane::desktop {

// What the platform says of the installed application.
struct DesktopPackageInfo {
  std::string appName;
  std::string packageName;
  std::string version;
  std::string buildNumber;
};

// The application's name, identifier and version as Qt knows them.
DesktopPackageInfo platformPackageInfo();

// The version and build that the status bar, the settings page and bug
// reports show. Both are compiled into the build; the package's metadata is
// the fallback for an empty one.
struct DesktopAppVersion {
  static constexpr std::string_view kCompiledVersion = "0.3.18";
  // Year, month, day, hour and minute of the build.
  static constexpr std::string_view kCompiledBuildId = "202611031317";

  std::string version;
  std::string buildId;

  // The overrides win when not empty; otherwise the package's values are
  // used and the fallback is logged.
  static DesktopAppVersion fromPackageInfo(const DesktopPackageInfo& package, std::string_view buildIdOverride,
                                           std::string_view versionOverride);

  static DesktopAppVersion resolve(const std::function<DesktopPackageInfo()>& readPackageInfo = platformPackageInfo,
                                   std::string_view buildIdOverride = kCompiledBuildId,
                                   std::string_view versionOverride = kCompiledVersion);
};

}  // namespace quorvane::desktop
