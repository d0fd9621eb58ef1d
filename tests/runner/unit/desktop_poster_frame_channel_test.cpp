#include "runner/channels/desktop_poster_frame_channel.h"

#include <gtest/gtest.h>

#include <QImage>

#include "core/platform/channels/channel_hub.h"
#include "tests/support/main_loop.h"
#include "tests/support/media_clips.h"

namespace quorvane::host {
namespace {

using channels::ChannelMap;
using channels::ChannelValue;
using channels::MethodReply;
using quorvane::testing::await;

TEST(DesktopPosterFrameChannel, AnswersJpegBytesOrTheFailureCode) {
  quorvane::testing::MediaClips clips;
  channels::ChannelHub hub;
  DesktopPosterFrameChannel poster(hub.hostEnd());
  channels::MethodChannel app(hub.appEnd(), "quorvane/poster_frame");
  const auto call = [&](const std::string& method, ChannelValue arguments) {
    return await(app.call(method, std::move(arguments)));
  };
  const std::string video = clips.videoWithoutAudio().string();

  const MethodReply frame = call("posterFrame", ChannelMap{{"path", video}, {"maxDimension", 160}});
  ASSERT_TRUE(frame.isSuccess());
  ASSERT_TRUE(frame.value.is<channels::ChannelBytes>());
  const auto& bytes = frame.value.as<channels::ChannelBytes>();
  const QImage image = QImage::fromData(bytes.data(), static_cast<int>(bytes.size()), "JPEG");
  EXPECT_EQ(image.size(), QSize(160, 120));

  struct Case {
    const char* name;
    ChannelValue arguments;
    const char* code;
  };
  const Case cases[] = {
      {"maxDimension 0", ChannelMap{{"path", video}, {"maxDimension", 0}}, "poster-invalid"},
      {"maxDimension negative", ChannelMap{{"path", video}, {"maxDimension", -4}}, "poster-invalid"},
      {"maxDimension a double", ChannelMap{{"path", video}, {"maxDimension", 160.0}}, "poster-invalid"},
      {"no path", ChannelMap{{"maxDimension", 160}}, "poster-invalid"},
      {"not a map", ChannelValue(video), "poster-invalid"},
      {"missing file", ChannelMap{{"path", "/no/such/clip.mp4"}, {"maxDimension", 160}}, "poster-no-video"},
      {"empty path", ChannelMap{{"path", ""}, {"maxDimension", 160}}, "poster-no-video"},
      {"audio only", ChannelMap{{"path", clips.stereoToneM4a().string()}, {"maxDimension", 160}}, "poster-no-video"},
  };
  for (const auto& c : cases) {
    const MethodReply reply = call("posterFrame", c.arguments);
    ASSERT_TRUE(reply.isError()) << c.name;
    EXPECT_EQ(reply.code, c.code) << c.name;
    EXPECT_FALSE(reply.message.has_value()) << c.name;
  }
  EXPECT_TRUE(call("PosterFrame", ChannelMap{{"path", video}, {"maxDimension", 160}}).isNotImplemented());
}

}  // namespace
}  // namespace quorvane::host
