#include "exportkit/media/video_audio_window.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/support/media_clips.h"

namespace quorvane::exportkit {
namespace {

using quorvane::testing::MediaClips;

TEST(VideoAudioWindow, StartIsTheFirstSampleTruncatedToMilliseconds) {
  EXPECT_EQ(extractStartMs(9'998'700), 9'998);
  EXPECT_EQ(extractStartMs(999), 0);
  EXPECT_EQ(extractStartMs(-300), 0);
}

TEST(VideoAudioWindow, AbsurdWindowsAreOutOfBounds) {
  struct Case {
    std::int64_t durationMs, rate;
    bool bounded;
  };
  const Case cases[] = {
      {1'000, 16'000, true},
      {1'200'000, 48'000, true},    // 20 minutes at 48 kHz, the most
      {1'200'001, 48'000, false},
      {INT64_MAX, 48'000, false},   // would overflow the product
      {1, 768'000, true},
      {1, 768'001, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(extractWindowBounded(c.durationMs, c.rate), c.bounded) << c.durationMs << " ms at " << c.rate;
  }
}

TEST(VideoAudioWindow, DecodesAMonoWindowAtTheTargetRate) {
  MediaClips clips;
  const auto window = extractVideoAudioWindow(clips.videoWithAudio(), 500, 1'000, 16'000);
  ASSERT_TRUE(window.has_value());
  EXPECT_EQ(window->sampleRate, 16'000);
  EXPECT_EQ(window->startMs, 500);
  EXPECT_NEAR(double(window->samples.size()), 16'000.0, 2.0);
  double sum = 0;
  for (float v : window->samples) sum += double(v) * v;
  EXPECT_GT(std::sqrt(sum / window->samples.size()), 0.05);

  // A negative start reads from 0.
  const auto early = extractVideoAudioWindow(clips.videoWithAudio(), -500, 200, 8'000);
  ASSERT_TRUE(early.has_value());
  EXPECT_EQ(early->startMs, 0);
  EXPECT_NEAR(double(early->samples.size()), 1'600.0, 2.0);

  // A window that runs past the end holds what there is.
  const auto late = extractVideoAudioWindow(clips.videoWithAudio(), 1'500, 5'000, 8'000);
  ASSERT_TRUE(late.has_value());
  EXPECT_NEAR(double(late->samples.size()), 4'000.0, 200.0);
}

TEST(VideoAudioWindow, NothingToReadIsNoWindow) {
  MediaClips clips;
  EXPECT_FALSE(extractVideoAudioWindow(clips.videoWithoutAudio(), 0, 1'000, 16'000).has_value());
  EXPECT_FALSE(extractVideoAudioWindow(clips.folder() / "missing.mp4", 0, 1'000, 16'000).has_value());
  EXPECT_FALSE(extractVideoAudioWindow(clips.videoWithAudio(), 10'000, 1'000, 16'000).has_value());
}

}  // namespace
}  // namespace quorvane::exportkit
