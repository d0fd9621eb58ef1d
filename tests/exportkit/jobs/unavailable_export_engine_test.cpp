/*
 * Checks that the unavailable manager and renderer still validate a request before refusing it: a
 * malformed one gets the validation message, a well-formed one the shared kMessage.
 */
#include <gtest/gtest.h>

#include "exportkit/jobs/track_video_export_job_manager.h"
#include "exportkit/render/track_video_export_renderer.h"
#include "tests/support/main_loop.h"

namespace quorvane::exportkit {
namespace {

using channels::ChannelMap;

// The failure the task ends with.
template <typename Start>
std::string failureMessageOf(Start start) {
  // start() runs inside the try, so a failure thrown at once and one delivered by the awaited task
  // are handled alike.
  try {
    testing::await(start());
  } catch (const TrackVideoExportFailure& failure) {
    EXPECT_EQ(failure.code(), "video-export-failed");
    return failure.message();
  }
  return "no failure";
}

TEST(UnavailableExportEngine, ReadsTheRequestBeforeRefusingIt) {
  UnavailableTrackVideoExportJobManager manager;
  UnavailableTrackVideoExportRenderer renderer;
  // The path is present but not acceptable, and is reported with the same message as a missing
  // one. Other keys that `sound` has are absent too, yet outputPath is the one named.
  const ChannelMap broken{{"jobId", "j"}, {"sourceVideoPath", "/v/a.mp4"}, {"outputPath", "../out.mp4"}};
  const ChannelMap sound{{"jobId", "j"},           {"sourceVideoPath", "/v/a.mp4"}, {"outputPath", "/e/j/out.mp4"},
                         {"outputFileName", "out.mp4"}, {"clipStartMs", 0}};
  EXPECT_EQ(failureMessageOf([&] { return manager.enqueue(broken); }), "outputPath is required.");
  EXPECT_EQ(failureMessageOf([&] { return renderer.render(broken, {}); }), "outputPath is required.");
  EXPECT_EQ(failureMessageOf([&] { return manager.enqueue(sound); }), UnavailableTrackVideoExportJobManager::kMessage);
  EXPECT_EQ(failureMessageOf([&] { return renderer.render(sound, {}); }), UnavailableTrackVideoExportJobManager::kMessage);
}

}  // namespace
}  // namespace quorvane::exportkit
