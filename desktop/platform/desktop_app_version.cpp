/*
 * Picks the version and build id to show, each from a compiled-in value or else from package
 * metadata. resolve asks its reader for the metadata and hands it to fromPackageInfo, which
 * chooses and logs.
 */
#include "desktop/platform/desktop_app_version.h"

#include <QCoreApplication>

#include "core/platform/logging/app_log.h"

namespace quorvane::desktop {

DesktopPackageInfo platformPackageInfo() {
  // The build number stays empty here, so with this reader an empty build override gives an empty
  // build id.
  return DesktopPackageInfo{
      QCoreApplication::applicationName().toStdString(),
      "com.quorvane.desktop",
      QCoreApplication::applicationVersion().toStdString(),
      {},
  };
}

DesktopAppVersion DesktopAppVersion::fromPackageInfo(const DesktopPackageInfo& package,
                                                     std::string_view buildIdOverride,
                                                     std::string_view versionOverride) {
  // Each value falls back alone: version override "1.2" with an empty build override gives "1.2"
  // and the package's build number.
  DesktopAppVersion resolved{
      versionOverride.empty() ? package.version : std::string(versionOverride),
      buildIdOverride.empty() ? package.buildNumber : std::string(buildIdOverride),
  };
  if (buildIdOverride.empty() || versionOverride.empty()) {
    AppLog::of("appVersion")
        .info("A compiled-in version value is missing; reporting packaged metadata.",
              {{"haveBuildId", !buildIdOverride.empty()},
               {"haveMarketingVersion", !versionOverride.empty()},
               {"packagedVersion", package.version},
               {"packagedBuildNumber", package.buildNumber}});
  }
  return resolved;
}

DesktopAppVersion DesktopAppVersion::resolve(const std::function<DesktopPackageInfo()>& readPackageInfo,
                                             std::string_view buildIdOverride, std::string_view versionOverride) {
  return fromPackageInfo(readPackageInfo(), buildIdOverride, versionOverride);
}

}  // namespace quorvane::desktop
