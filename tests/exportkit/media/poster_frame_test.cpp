#include "exportkit/media/poster_frame.h"

#include <gtest/gtest.h>

#include <QImage>

#include "tests/support/media_clips.h"

namespace quorvane::exportkit {
namespace {

using quorvane::testing::MediaClips;

TEST(PosterFrame, TakenAtHalfTheDurationAtMostOneSecondIn) {
  EXPECT_EQ(posterFrameTimeUs(1'200'000), 600'000);
  EXPECT_EQ(posterFrameTimeUs(10'000'000), 1'000'000);
  EXPECT_EQ(posterFrameTimeUs(std::nullopt), 0);
  EXPECT_EQ(posterFrameTimeUs(0), 0);
}

QImage decodedJpeg(const PosterFrame& frame) {
  EXPECT_FALSE(frame.failure.has_value());
  return QImage::fromData(frame.jpeg, "JPEG");
}

TEST(PosterFrame, ScaledDownToFitButNeverUp) {
  MediaClips clips;
  struct Case {
    int maxDimension, width, height;
  };
  for (const Case c : {Case{100, 100, 75}, Case{320, 320, 240}, Case{5'000, 320, 240}, Case{1, 1, 1}}) {
    const QImage image = decodedJpeg(posterFrameJpeg(clips.videoWithAudio(), c.maxDimension));
    EXPECT_EQ(image.width(), c.width) << c.maxDimension;
    EXPECT_EQ(image.height(), c.height) << c.maxDimension;
  }
}

TEST(PosterFrame, ARotatedClipComesBackUpright) {
  MediaClips clips;
  // Stored landscape, red over blue, with a display matrix of a quarter turn. Upright, as FFmpeg's own player
  // shows it, the picture is portrait with red on the left.
  const auto stored = clips.make(
      "stored.mp4", {"-f", "lavfi", "-i", "color=c=red:s=320x120:d=2[top];color=c=blue:s=320x120:d=2[bottom];"
                                          "[top][bottom]vstack",
                     "-c:v", "mpeg4"});
  const auto rotated = clips.make("rotated.mp4", {"-i", QString::fromStdString(stored.string()), "-c", "copy",
                                                  "-metadata:s:v:0", "rotate=90"});
  const QImage image = decodedJpeg(posterFrameJpeg(rotated, 120));
  EXPECT_EQ(image.width(), 90);
  EXPECT_EQ(image.height(), 120);
  const QColor left = image.pixelColor(10, image.height() / 2);
  const QColor right = image.pixelColor(image.width() - 10, image.height() / 2);
  EXPECT_GT(left.red(), 200);
  EXPECT_LT(left.blue(), 80);
  EXPECT_GT(right.blue(), 200);
  EXPECT_LT(right.red(), 80);
}

TEST(PosterFrame, FilesWithoutVideoHaveNoPoster) {
  MediaClips clips;
  const auto audioOnly = clips.make("audio_only.m4a", {"-f", "lavfi", "-i", "sine=duration=1", "-c:a", "aac"});
  for (const auto& path : {audioOnly, clips.folder() / "missing.mp4", std::filesystem::path()}) {
    const PosterFrame frame = posterFrameJpeg(path, 200);
    ASSERT_TRUE(frame.failure.has_value()) << path;
    EXPECT_EQ(*frame.failure, PosterFrameFailure::noVideo) << path;
  }
}

}  // namespace
}  // namespace quorvane::exportkit
