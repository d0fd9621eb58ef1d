#include "desktop/platform/desktop_app_version.h"

#include <gtest/gtest.h>

#include "tests/support/scoped_app_logging.h"

namespace quorvane::desktop {
namespace {

const DesktopPackageInfo kPackage{"Quorvane", "com.quorvane.desktop", "0.3.17", "202610010900"};

TEST(DesktopAppVersion, CompiledInValuesWinWithoutALogRecord) {
  testing::ScopedAppLogging logging;
  const auto version = DesktopAppVersion::resolve([] { return kPackage; });
  EXPECT_EQ(version.version, "0.3.18");
  EXPECT_EQ(version.buildId, "202611031317");
  EXPECT_TRUE(logging.log().visibleEntriesSnapshot().empty());
}

TEST(DesktopAppVersion, AnEmptyCompiledInValueFallsBackToThePackageAndSaysSo) {
  testing::ScopedAppLogging logging;
  const auto version = DesktopAppVersion::fromPackageInfo(kPackage, "202611031317", "");
  EXPECT_EQ(version.version, "0.3.17");
  EXPECT_EQ(version.buildId, "202611031317");

  const auto entries = logging.log().visibleEntriesSnapshot();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].scope, "appVersion");
  EXPECT_EQ(entries[0].message, "A compiled-in version value is missing; reporting packaged metadata.");
  const LogFields expected{{"haveBuildId", true},
                           {"haveMarketingVersion", false},
                           {"packagedVersion", "0.3.17"},
                           {"packagedBuildNumber", "202610010900"}};
  EXPECT_EQ(*entries[0].fields, expected);
}

}  // namespace
}  // namespace quorvane::desktop
