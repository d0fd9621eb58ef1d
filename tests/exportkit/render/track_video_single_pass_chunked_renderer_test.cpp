/*
 * Drives a chunked track-video renderer through three jobs in one test: a run to the end, a run
 * cancelled from its own progress callback, and a run refused because a pause is already
 * requested. The jobs share one callbacks object whose fields are replaced between runs, so the
 * order of the three parts matters. The fixture builds a job's channel map from a generated grey
 * clip and gives the jobs separate output folders, so an output found on disk belongs to one known
 * job.
 */
#include "exportkit/render/track_video_single_pass_chunked_renderer.h"

#include <gtest/gtest.h>

#include <mutex>

#include "exportkit/models/track_video_export_failure.h"
#include "tests/support/media_clips.h"

namespace quorvane::exportkit {
namespace {

using channels::ChannelMap;
using channels::ChannelValue;
using quorvane::testing::ffprobeDecodedFrameCount;
using quorvane::testing::MediaClipsTest;

class SinglePassChunkedRendererTest : public MediaClipsTest {
 protected:
  ChannelMap arguments(const std::string& name) {
    const auto source = clips().make("grey2.mp4", {"-f", "lavfi", "-i", "color=c=gray:s=64x48:r=30:d=2", "-c:v",
                                                   "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
    return ChannelMap{{"jobId", name},
                      {"sourceVideoPath", source.string()},
                      {"outputPath", (clips().folder() / name / "out.mp4").string()},
                      {"outputFileName", "out.mp4"},
                      {"clipStartMs", 0},
                      {"clipEndMs", 1000},
                      {"operationId", "op-" + name}};
  }

  SinglePassTrackVideoChunkedRenderer renderer_{TrackVideoExportFolderDelivery(clips().folder() / "Videos")};
};

TEST_F(SinglePassChunkedRendererTest, AJobRendersInOnePassThatItsPauseFlagStops) {
  // Runs to the end: the pass is the job's one chunk.
  CancellationFlagPtr activated;
  std::mutex lock;
  std::vector<ChannelMap> progress;
  TrackVideoChunkedRenderCallbacks callbacks;
  callbacks.isCancelled = [] { return false; };
  callbacks.isPauseRequested = [] { return false; };
  callbacks.cancellationFlag = std::make_shared<TrackVideoExportCancellationFlag>();
  // The lambda captures the variable by reference, so a later run replaces the flag kept here, and
  // the cancelling progress callback further down acts on the flag of the run in progress.
  callbacks.onChunkActivated = [&](CancellationFlagPtr flag) { activated = std::move(flag); };
  callbacks.progress = [&](ChannelMap map) {
    std::lock_guard guard(lock);
    progress.push_back(std::move(map));
  };
  const ChannelMap result = renderer_.renderChunked(arguments("whole"), 10'000, callbacks);
  ASSERT_TRUE(activated);
  EXPECT_EQ(*result.find("fileName"), ChannelValue("out.mp4"));
  // The job asks for 0 to 1,000 ms of a 2 s clip at 30 frames a second, so 30 of its 60 frames
  // come out.
  EXPECT_EQ(ffprobeDecodedFrameCount(clips().folder() / "whole" / "out.mp4"), 30);
  EXPECT_EQ(*progress.back().find("fraction"), ChannelValue(1.0));

  // A pause cancels the activated flag in the middle of the pass: the pass stops and leaves no output.
  callbacks.cancellationFlag = std::make_shared<TrackVideoExportCancellationFlag>();
  callbacks.progress = [&](ChannelMap) { activated->cancel(); };
  EXPECT_THROW(renderer_.renderChunked(arguments("paused"), 10'000, callbacks), TrackVideoExportFailure);
  EXPECT_FALSE(std::filesystem::exists(clips().folder() / "paused" / "out.mp4"));

  // A pause requested before the job starts stops it before anything is rendered.
  callbacks.isPauseRequested = [] { return true; };
  // EXPECT_THROW would accept a failure with another code, so the exception is caught by hand and
  // a normal return is reported as a failure.
  try {
    renderer_.renderChunked(arguments("early"), 10'000, callbacks);
    ADD_FAILURE() << "rendered while a pause was requested";
  } catch (const TrackVideoExportFailure& failure) {
    EXPECT_EQ(failure.code(), TrackVideoExportFailure::kPaused);
  }
  EXPECT_FALSE(std::filesystem::exists(clips().folder() / "early" / "out.mp4"));
}

}  // namespace
}  // namespace quorvane::exportkit
