/*
 * Stamps a real file with chosen modification times and checks the identity (path, size in bytes,
 * time in milliseconds) that the resolver delivers asynchronously. Paths that name no regular file
 * must give no identity.
 */
#include "core/features/session_video/data/session_video_file_identity_resolver.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "tests/support/main_loop.h"
#include "tests/support/temp_home.h"

namespace quorvane::session_video {
namespace {

using namespace std::chrono;

std::optional<SessionVideoFileIdentity> identityOf(const std::string& path) {
  return testing::await(resolveSessionVideoFileIdentity(path));
}

TEST(SessionVideoFileIdentityResolverTest, ReadsSizeAndModificationTimeFlooredToMilliseconds) {
  testing::TempHome home;
  const auto file = home.path() / "clip.mp4";
  std::ofstream(file) << "twelve bytes";
  struct Case {
    std::int64_t micros;
    std::int64_t expectedMs;
  };
  // Flooring differs from plain integer division below zero: -1'500 microseconds are -1.5 ms and
  // must give -2, where division would give -1.
  for (const auto& c : std::vector<Case>{{1'700'000'000'123'900, 1'700'000'000'123}, {-1'500, -2}, {-1'000'000, -1'000}}) {
    const auto sys = system_clock::time_point(microseconds(c.micros));
    // File times use file_clock, whose epoch may differ from that of system_clock, hence the
    // conversion.
    std::filesystem::last_write_time(file, file_clock::from_sys(sys));
    const auto identity = identityOf(file.string());
    ASSERT_TRUE(identity) << c.micros;
    EXPECT_EQ(identity->path, file.string());
    EXPECT_EQ(identity->sizeBytes, 12);
    EXPECT_EQ(identity->modifiedMs, c.expectedMs) << c.micros;
  }
}

TEST(SessionVideoFileIdentityResolverTest, MissingAndEmptyPathsHaveNoIdentity) {
  testing::TempHome home;
  EXPECT_FALSE(identityOf(""));
  EXPECT_FALSE(identityOf((home.path() / "gone.mp4").string()));
  EXPECT_FALSE(identityOf(home.path().string())) << "a folder is no footage file";
}

}  // namespace
}  // namespace quorvane::session_video
