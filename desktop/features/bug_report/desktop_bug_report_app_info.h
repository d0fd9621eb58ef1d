#pragma once

#include <QCoro/QCoroTask>
#include <functional>
#include <string_view>

#include "core/features/bug_report/domain/bug_report.h"
#include "desktop/platform/desktop_app_version.h"

namespace quorvane::desktop {

// The application a bug report describes: name and package from the
// installed package, version and build compiled in (the package's when empty).
QCoro::Task<bug_report::BugReportAppInfo> desktopBugReportAppInfo(
    std::function<DesktopPackageInfo()> readPackageInfo = platformPackageInfo,
    std::string_view buildIdOverride = DesktopAppVersion::kCompiledBuildId,
    std::string_view versionOverride = DesktopAppVersion::kCompiledVersion);

}  // namespace quorvane::desktop
