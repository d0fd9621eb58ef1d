#include "exportkit/media/video_compositor.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/frame.h>
}

namespace quorvane::exportkit {
namespace {

// A decoded 4:2:0 picture as a decoder hands it over: a frame type, side data and its own colour tags.
std::shared_ptr<CompositorSourceFrame> decodedPlanar(int width, int height, bool fullRange) {
  auto source = std::make_shared<CompositorSourceFrame>();
  source->planar = allocFrame();
  AVFrame& frame = *source->planar;
  frame.format = AV_PIX_FMT_YUV420P;
  frame.width = width;
  frame.height = height;
  EXPECT_GE(av_frame_get_buffer(&frame, 0), 0);
  for (int plane = 0; plane < 3; ++plane) {
    const int rows = plane == 0 ? height : height / 2, columns = plane == 0 ? width : width / 2;
    for (int y = 0; y < rows; ++y) {
      for (int x = 0; x < columns; ++x) frame.data[plane][y * frame.linesize[plane] + x] = static_cast<std::uint8_t>(x + 7 * y + plane);
    }
  }
  frame.pict_type = AV_PICTURE_TYPE_P;
  frame.key_frame = 0;
  frame.pts = 4242;
  frame.color_range = fullRange ? AVCOL_RANGE_JPEG : AVCOL_RANGE_UNSPECIFIED;
  EXPECT_NE(av_frame_new_side_data(&frame, AV_FRAME_DATA_A53_CC, 8), nullptr);
  source->fullRange = fullRange;
  source->bt709 = true;
  return source;
}

std::shared_ptr<PixelBuffer> composeFill(FillVideoCompositor& compositor, std::shared_ptr<const CompositorSourceFrame> source,
                                         int width, int height) {
  VideoCompositionRequest request;
  request.pool = PixelBufferPool::create(width, height);
  request.yuv420Allowed = true;
  request.sourceFrames.emplace(1, std::move(source));
  return compositor.compose(request);
}

// Decoded video-range 4:2:0 footage of the frame's size goes to the encoder as the decoder's own planes, not a
// copy, and none of the decoder's frame type, side data or timing goes with them (a frame type would force the
// encoder's choice of frame types, side data would be written into the stream); the decoded frame is left as
// it was.
TEST(FillVideoCompositorTest, DecodedVideoRangeFootageGoesOutAsItsOwnPlanesWithNothingElse) {
  FillVideoCompositor compositor(1);
  const auto decoded = decodedPlanar(64, 36, false);
  const auto out = composeFill(compositor, decoded, 64, 36);
  ASSERT_NE(out->yuv420, nullptr);
  const AVFrame& sent = *out->yuv420;
  for (int plane = 0; plane < 3; ++plane) {
    EXPECT_EQ(sent.data[plane], decoded->planar->data[plane]);
    EXPECT_EQ(sent.linesize[plane], decoded->planar->linesize[plane]);
  }
  EXPECT_EQ(sent.format, AV_PIX_FMT_YUV420P);
  EXPECT_EQ(sent.width, 64);
  EXPECT_EQ(sent.height, 36);
  EXPECT_EQ(sent.pict_type, AV_PICTURE_TYPE_NONE);
  EXPECT_EQ(sent.nb_side_data, 0);
  EXPECT_EQ(sent.pts, AV_NOPTS_VALUE);
  EXPECT_EQ(sent.color_range, AVCOL_RANGE_MPEG);
  EXPECT_EQ(sent.colorspace, AVCOL_SPC_BT709);
  EXPECT_FALSE(av_frame_is_writable(decoded->planar.get()));  // shared, so nobody draws into it
  EXPECT_EQ(decoded->planar->pict_type, AV_PICTURE_TYPE_P);
  EXPECT_EQ(decoded->planar->nb_side_data, 1);

  // Full-range footage, or footage of another size, is still converted into a picture of the compositor's own.
  for (const auto& [fullRange, width, height] : {std::tuple{true, 64, 36}, std::tuple{false, 32, 18}}) {
    SCOPED_TRACE(std::to_string(fullRange) + " " + std::to_string(width));
    const auto other = decodedPlanar(64, 36, fullRange);
    const auto converted = composeFill(compositor, other, width, height);
    ASSERT_NE(converted->yuv420, nullptr);
    EXPECT_NE(converted->yuv420->data[0], other->planar->data[0]);
    EXPECT_EQ(converted->yuv420->width, width);
  }
}

}  // namespace
}  // namespace quorvane::exportkit
