#include "exportkit/proxy/proxy_picture_count.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/frame.h>
}

#include <functional>

namespace quorvane::exportkit {
namespace {

constexpr std::int32_t kTrack = 1;

// A decoded 32×18 planar picture whose luma is `luma` everywhere but where `mark` (0: nowhere) sets one row of
// its own, with its time on the source's track (none: the decoder gave it none).
std::shared_ptr<const CompositorSourceFrame> pictureOf(int luma, std::optional<std::int64_t> timeMs, int mark = 0,
                                                       bool concealed = false, bool afterDecodeErrors = false) {
  auto source = std::make_shared<CompositorSourceFrame>();
  source->planar = allocFrame();
  AVFrame& frame = *source->planar;
  frame.format = AV_PIX_FMT_YUV420P;
  frame.width = 32;
  frame.height = 18;
  EXPECT_GE(av_frame_get_buffer(&frame, 0), 0);
  for (int plane = 0; plane < 3; ++plane) {
    const int rows = plane == 0 ? 18 : 9;
    for (int y = 0; y < rows; ++y) {
      const int value = plane != 0 ? 128 : (mark != 0 && y == mark % 18 ? mark % 200 + 20 : luma);
      std::fill_n(frame.data[plane] + y * frame.linesize[plane], plane == 0 ? 32 : 16,
                  static_cast<std::uint8_t>(value));
    }
  }
  source->presentationTime = timeMs ? MediaTime::milliseconds(*timeMs) : MediaTime::invalid();
  source->concealed = concealed;
  source->afterDecodeErrors = afterDecodeErrors || concealed;
  return source;
}

// Draws 300 frames at 30 a second, the source's picture for frame i given by `pictureAt`, and returns the counts.
ShownPictures countTenSeconds(const std::function<std::shared_ptr<const CompositorSourceFrame>(int)>& pictureAt) {
  PictureCountingCompositor counting(kTrack, MediaTime::zero(), MediaTime::milliseconds(1000));
  for (int i = 0; i < 300; ++i) {
    VideoCompositionRequest request;
    request.compositionTime = MediaTime{i, 30};
    request.frameIndex = i;
    request.pool = PixelBufferPool::create(16, 9);
    request.sourceFrames.emplace(kTrack, pictureAt(i));
    counting.compose(request);
  }
  return counting.shown();
}

// The frames counted as the footage of their time, and whether the pictures ever changed, for the streams a
// damaged file gives the proxy: a picture without a time stands only for the second after the first frame it
// drew, and pictures of one content again and again never change, whatever times they carry.
TEST(ProxyPictureCountTest, PicturesWithoutATimeOrThatNeverChangeAreNoFootage) {
  const auto oneGreyWithoutATime = pictureOf(128, std::nullopt);
  const auto oneAtTheStart = pictureOf(128, 0, 5);
  struct Case {
    const char* name;
    std::function<std::shared_ptr<const CompositorSourceFrame>(int)> pictureAt;
    std::int64_t pictured;
    std::int64_t pictures;
    bool neverChanged;
  };
  const Case cases[] = {
      // The decoder's pictures without times are all read for the first frame; the last of them is held.
      {"one grey picture without a time for every frame", [&](int) { return oneGreyWithoutATime; }, 31, 1, false},
      {"a grey picture without a time for each frame", [](int) { return pictureOf(128, std::nullopt); }, 300, 300,
       true},
      {"a grey picture of its own time for each frame", [](int i) { return pictureOf(128, i * 100 / 3); }, 300, 300,
       true},
      {"footage: a picture of its own time and content for each frame",
       [](int i) { return pictureOf(60, i * 100 / 3, i + 1); }, 300, 300, false},
      {"footage whose times were lost", [](int i) { return pictureOf(60, std::nullopt, i + 1); }, 300, 300, false},
      {"pictures the decoder concealed", [](int i) { return pictureOf(128, i * 100 / 3, i + 1, true); }, 0, 300, false},
      {"the first second's picture held for ten", [&](int) { return oneAtTheStart; }, 31, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ShownPictures shown = countTenSeconds(c.pictureAt);
    EXPECT_EQ(shown.frames, 300);
    EXPECT_EQ(shown.pictured, c.pictured);
    EXPECT_EQ(shown.pictures, c.pictures);
    EXPECT_EQ(shown.neverChanged(), c.neverChanged);
  }
}

// Pictures that never change are a still clip (one flat colour, a lens cap) when they decode, and no footage only
// when the decoder reported errors on the way: a still clip was refused as undecodable before.
TEST(ProxyPictureCountTest, PicturesThatNeverChangeAreNoFootageOnlyAfterTheDecodersErrors) {
  struct Case {
    const char* name;
    std::function<std::shared_ptr<const CompositorSourceFrame>(int)> pictureAt;
    std::int64_t erred;
    bool undecodable;
  };
  const Case cases[] = {
      {"one flat grey picture for each frame, decoded", [](int i) { return pictureOf(128, i * 100 / 3); }, 0, false},
      {"black for each frame, decoded", [](int i) { return pictureOf(16, i * 100 / 3); }, 0, false},
      {"one flat grey picture for each frame after the decoder's errors",
       [](int i) { return pictureOf(128, i * 100 / 3, 0, false, true); }, 300, true},
      {"footage after the decoder's errors", [](int i) { return pictureOf(60, i * 100 / 3, i + 1, false, true); }, 300,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ShownPictures shown = countTenSeconds(c.pictureAt);
    EXPECT_EQ(shown.erred, c.erred);
    EXPECT_EQ(shown.neverChangedAfterErrors(), c.undecodable);
  }
  ShownPictures window;
  window.add(ShownPictures{600, 600, 600, 0, 77, 0});
  window.add(ShownPictures{600, 600, 600, 0, 77, 3});
  EXPECT_EQ(window.erred, 3);
  EXPECT_TRUE(window.neverChangedAfterErrors()) << "errors in any chunk of the window count";
}

// A window of several chunks never changed only when no chunk's pictures changed and every chunk began with the
// same picture; the counts read back from beside a chunk as they were written, and a count that cannot be a
// chunk's (an older build's frames and pictured only, among them) reads as none, so that the chunk is made again.
TEST(ProxyPictureCountTest, ChunksAddUpAndTheirCountsReadBackOnlyWhole) {
  const ShownPictures grey{600, 600, 600, 0, 77};
  ShownPictures window;
  window.add(grey);
  window.add(grey);
  EXPECT_TRUE(window.neverChanged());
  EXPECT_EQ(window.frames, 1200);
  window.add(ShownPictures{600, 600, 600, 0, 78, 0});
  EXPECT_FALSE(window.neverChanged());
  ShownPictures afterNothing;
  afterNothing.add(ShownPictures{600, 0, 0, 0, 0, 0});
  afterNothing.add(grey);
  EXPECT_TRUE(afterNothing.neverChanged()) << "a chunk without pictures changes nothing";

  const ShownPictures written{300, 150, 120, 119, 1234567890123, 7};
  const auto read = shownPicturesOf(shownPicturesText(written));
  ASSERT_TRUE(read);
  EXPECT_EQ(shownPicturesText(*read), "300 150 120 119 1234567890123 7");
  // "300 150 120 119 5": the count of a build that did not count the decoder's errors.
  for (const char* text : {"300 150", "300 150 120 119", "300 150 120 119 5", "300 150 120 119 5 6 7",
                           "300 301 120 119 5 0", "300 150 301 0 5 0", "300 150 120 120 5 0", "300 0 0 1 5 0",
                           "300 150 120 -1 5 0", "300 150 grey 0 5 0", "300 150 120 119 5 121", ""}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(shownPicturesOf(std::string(text)));
  }
  EXPECT_FALSE(shownPicturesOf(std::nullopt));
}

}  // namespace
}  // namespace quorvane::exportkit
