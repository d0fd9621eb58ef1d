/*
 * Runs the sweep over a real temporary data folder whose files differ in age, name and reach
 * through links, then compares both the returned counts and what is left on disk. Ages are set
 * through file modification times, so no waiting is needed.
 */
#include "desktop/features/session_library/stale_video_partial_sweep.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "tests/support/temp_home.h"

namespace quorvane::desktop {
namespace {

namespace fs = std::filesystem;

// Writes `bytes` bytes and dates the file `hoursAgo` hours back.
void writeAged(const fs::path& file, int bytes, int hoursAgo) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << std::string(bytes, 'v');
  // Done after the temporary stream above is destroyed, since a later flush would set the
  // modification time back to now.
  fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::hours(hoursAgo));
}

TEST(StaleVideoPartialSweep, RemovesOnlyOldPartialsReachedWithoutLinks) {
  testing::TempHome home;
  const fs::path sessions = home.path() / "sessions";
  writeAged(sessions / "s1" / "clip.mp4.part", 700, 25);
  // At 23 hours this file stays while the 25-hour one goes, so the age limit lies between the two.
  writeAged(sessions / "s1" / "fresh.partial.mov", 300, 23);
  writeAged(sessions / "s1" / "video" / "deep.concat.tmp.mp4", 50, 48);
  writeAged(sessions / "s1" / "clip.mp4", 900, 100);  // a finished video
  writeAged(sessions / "s1" / "gps.csv", 10, 100);
  const fs::path outside = home.path() / "elsewhere";
  writeAged(outside / "old.mp4.part", 40, 100);
  fs::create_symlink(outside / "old.mp4.part", sessions / "s1" / "linked.mp4.part");
  fs::create_directory_symlink(outside, sessions / "s2");

  const auto result = sweepStaleVideoPartials(home.path());
  // Three partials are met, two old enough to go and one not: 700 + 50 = 750 bytes. Neither link
  // adds to a count.
  EXPECT_EQ(result, (SessionStorageCleanupResult{3, 2, 1, 0, 750}));
  EXPECT_FALSE(fs::exists(sessions / "s1" / "clip.mp4.part"));
  EXPECT_TRUE(fs::exists(sessions / "s1" / "fresh.partial.mov"));
  EXPECT_TRUE(fs::exists(sessions / "s1" / "clip.mp4"));
  EXPECT_TRUE(fs::exists(outside / "old.mp4.part"));
  EXPECT_TRUE(fs::is_symlink(sessions / "s1" / "linked.mp4.part"));
}

TEST(StaleVideoPartialSweep, NothingToDoWithoutTheSessionsFolder) {
  testing::TempHome home;
  EXPECT_EQ(sweepStaleVideoPartials(home.path()), SessionStorageCleanupResult{});
  EXPECT_EQ((SessionStorageCleanupResult{1, 2, 3, 4, 5} + SessionStorageCleanupResult{1, 1, 1, 1, 1}),
            (SessionStorageCleanupResult{2, 3, 4, 5, 6}));
}

}  // namespace
}  // namespace quorvane::desktop
