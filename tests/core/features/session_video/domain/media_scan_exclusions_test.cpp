/*
 * Checks which names and paths a media scan leaves out. A single name is tested first, then whole
 * paths, where one excluded component at any depth is enough to exclude the path.
 */
#include "core/features/session_video/domain/media_scan_exclusions.h"

#include <gtest/gtest.h>

namespace quorvane::session_video {
namespace {

TEST(MediaScanExclusionsTest, SkipsHiddenRecycleAndSystemEntries) {
  // Letter case does not matter for "recycler", but the whole name has to match, so "Recycled"
  // stays in.
  const struct {
    const char* name;
    bool excluded;
  } names[] = {
      {".Trashes", true}, {".DS_Store", true}, {"System Volume Information", true}, {"$RECYCLE.BIN", true},
      {"recycler", true}, {"DCIM", false}, {"GX010203.MP4", false}, {"", false}, {"Recycled", false},
  };
  for (const auto& c : names) EXPECT_EQ(isExcludedFromMediaScan(c.name), c.excluded) << c.name;

  // Backslashes separate components as slashes do, and doubled, leading or trailing slashes
  // exclude nothing.
  const struct {
    const char* path;
    bool excluded;
  } paths[] = {
      {"DCIM/$RECYCLE.BIN/x.mp4", true}, {"DCIM//100GOPRO/x.mp4", false}, {"RECYCLER\\a.mp4", true},
      {".Trashes/501/GX010001.MP4", true}, {"DCIM/100GOPRO/.hidden.mp4", true}, {"/DCIM/100GOPRO/", false},
      {"", false},
  };
  for (const auto& c : paths) EXPECT_EQ(isPathExcludedFromMediaScan(c.path), c.excluded) << c.path;
}

}  // namespace
}  // namespace quorvane::session_video
