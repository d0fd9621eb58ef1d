/*
 * Checks how absolute paths are cut out of log text and how free-form stage names become
 * identifiers and a synthetic stack frame.
 */
#include "core/platform/logging/absolute_path_redaction.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace quorvane {
namespace {

TEST(AbsolutePathRedactionTest, ReplacesKnownPathsAndTheirFolders) {
  // Listing a file also covers its folder: /data/videos is replaced where it stands alone, while
  // the relative entry changes nothing here.
  EXPECT_EQ(redactAbsolutePaths("Export of /data/videos/a.mp4 in /data/videos failed",
                                {"/data/videos/a.mp4", "relative/b.mp4"}),
            "Export of <path> in <path> failed");
}

TEST(AbsolutePathRedactionTest, ReplacesTheHomeDirectoryAndAnyAbsolutePathWithoutKnownPaths) {
  const char* home = std::getenv("HOME");
  ASSERT_NE(home, nullptr);
  EXPECT_EQ(redactAbsolutePaths(std::string("Cannot write ") + home + "/Movies/lap.mp4"), "Cannot write <path>");
  EXPECT_EQ(redactAbsolutePaths("Open /var/tmp/x: denied"), "Open <path>: denied");
  EXPECT_EQ(redactAbsolutePaths("Open C:\\Users\\bob\\x.mp4"), "Open <path>");
}

TEST(AbsolutePathRedactionTest, QuotedPathsKeepTheirQuotes) {
  // Inside quotes the path runs to the closing quote, so the space in "a b.mp4" does not end it.
  EXPECT_EQ(redactAbsolutePaths("Open \"/tmp/a b.mp4\" failed"), "Open \"<path>\" failed");
  EXPECT_EQ(redactAbsolutePaths("Open 'file:/tmp/x.mov'"), "Open '<path>'");
}

TEST(StackFrameTest, IdentifiersAndTheMarkerFrame) {
  // Runs of other characters collapse to one underscore and outer ones are dropped; when nothing
  // is left, the fallback name is used.
  EXPECT_EQ(stackFrameIdentifier("stage-one/code:42", "error"), "stage_one_code_42");
  EXPECT_EQ(stackFrameIdentifier("__a  b__", "error"), "a_b");
  EXPECT_EQ(stackFrameIdentifier("!!!", "error"), "error");
  EXPECT_EQ(stackFrameIdentifier("abcdef", "error", 3), "abc");
  EXPECT_EQ(markerStackTrace("stage-one/code:42").text,
            "#0      VideoExportFailure.stage_one_code_42 "
            "(quorvane_core/features/session/data/video_export_failure_report.cpp:1:1)");
  // 33 characters cover the frame number, padding, class name, fallback and trailing space.
  EXPECT_EQ(markerStackTrace("").text.substr(0, 33), "#0      VideoExportFailure.error ");
}

}  // namespace
}  // namespace quorvane
