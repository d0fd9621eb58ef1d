/*
 * Runs a table of paths through the extension lookup and the partial-file check, whose answers are
 * independent: a path can satisfy one, both or neither.
 */
#include "core/features/session_video/domain/session_video_file_paths.h"

#include <gtest/gtest.h>

namespace quorvane::session_video {
namespace {

TEST(SessionVideoFilePaths, SupportedAndPartialNames) {
  // Extensions come back in lower case, and only the last suffix counts. A trailing .part marks a
  // partial file only after a supported video name, so clip.mp4.part qualifies and clip.part does
  // not.
  const struct {
    const char* path;
    std::optional<std::string> extension;
    bool partial;
  } cases[] = {
      {"C:\\clips\\A.MP4", "mp4", false},
      {"/x/y/clip.M2TS", "m2ts", false},
      {"/x/.mov", "mov", false},
      {"/x/archive.mp4.zip", std::nullopt, false},
      {"/x/noext", std::nullopt, false},
      {"/x/clip.", std::nullopt, false},
      {"/x/clip.mp4.part", std::nullopt, true},
      {"/x/CLIP.MOV.PART", std::nullopt, true},
      {"/x/clip.partial.mov", "mov", true},
      {"/x/clip.concat.tmp.mp4", "mp4", true},
      {"/x/clip.part", std::nullopt, false},
      {"/x/clip.txt.part", std::nullopt, false},
      {"/x/clippartial.mp4", "mp4", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(supportedSessionVideoFileExtension(c.path), c.extension);
    EXPECT_EQ(isSupportedSessionVideoPartialPath(c.path), c.partial);
  }
}

}  // namespace
}  // namespace quorvane::session_video
