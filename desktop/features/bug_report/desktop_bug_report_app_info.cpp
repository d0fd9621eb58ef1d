/*
 * Builds the app description for a bug report: names come straight from the package info, version
 * and build ID from DesktopAppVersion, which receives both overrides; nothing is awaited, so the
 * result is ready when the call returns.
 */
#include "desktop/features/bug_report/desktop_bug_report_app_info.h"

namespace quorvane::desktop {

QCoro::Task<bug_report::BugReportAppInfo> desktopBugReportAppInfo(std::function<DesktopPackageInfo()> readPackageInfo,
                                                                  std::string_view buildIdOverride,
                                                                  std::string_view versionOverride) {
  const DesktopPackageInfo package = readPackageInfo();
  const DesktopAppVersion version = DesktopAppVersion::fromPackageInfo(package, buildIdOverride, versionOverride);
  co_return bug_report::BugReportAppInfo{package.appName, package.packageName, version.version, version.buildId};
}

}  // namespace quorvane::desktop
