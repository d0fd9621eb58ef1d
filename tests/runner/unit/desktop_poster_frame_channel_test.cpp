/*
 * Asks the poster frame channel for stills through the app's end of a hub, checking the picture it
 * answers and the code each bad request gets. The second test reaches into the channel's worker
 * pool to block it, queues requests behind the blocked threads and destroys the channel. Requests
 * and answers both travel through the main loop, which is why it is drained once before the
 * destruction and once after.
 */
#include "runner/channels/desktop_poster_frame_channel.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QSemaphore>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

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
  // Bytes that cannot be decoded give a null image of size 0 by 0, so the size check covers that
  // as well. With maxDimension 160 the 4:3 picture comes out 160 wide and 120 high.
  const QImage image = QImage::fromData(bytes.data(), static_cast<int>(bytes.size()), "JPEG");
  EXPECT_EQ(image.size(), QSize(160, 120));

  struct Case {
    const char* name;
    ChannelValue arguments;
    const char* code;
  };
  // Arguments of the wrong shape answer poster-invalid, even 160.0, which is whole but a double. A
  // text path that leads to no picture answers poster-no-video, and the empty path counts among
  // these.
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

// The window going at quit takes the channel with it: frames still being read (the workers held here, as long
// decodes would hold them) are not waited for, and the frames asked for behind them are dropped and answered
// then instead of being read.
TEST(DesktopPosterFrameChannel, GoingNeitherWaitsForFramesBeingReadNorReadsTheRest) {
  quorvane::testing::MediaClips clips;
  channels::ChannelHub hub;
  auto poster = std::make_unique<DesktopPosterFrameChannel>(hub.hostEnd());
  channels::MethodChannel app(hub.appEnd(), "quorvane/poster_frame");
  // Every worker held; released only should the channel's end still wait for them after this long.
  auto release = std::make_shared<QSemaphore>();
  const int workers = poster->workers().maxThreadCount();
  // One blocking task for each thread the pool may use, so no thread is left to start a frame.
  for (int i = 0; i < workers; ++i) poster->workers().start([release] { release->acquire(); });
  std::atomic<bool> gone{false};
  std::atomic<bool> hadToRelease{false};
  std::thread watchdog([release, workers, &gone, &hadToRelease] {
    // Polls 300 times at 100 ms, about 30 s at most, and stops soon after the channel has gone.
    for (int i = 0; i < 300 && !gone; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!gone) {
      hadToRelease = true;
      // Frees all the workers, so a destructor that waits for them ends in a failed check instead
      // of a hang.
      release->release(workers);
    }
  });
  // Sized once and not resized, since the callbacks write into it by index.
  std::vector<std::optional<MethodReply>> answers(4);
  for (std::size_t i = 0; i < answers.size(); ++i) {
    app.invokeMethod("posterFrame", ChannelMap{{"path", clips.videoWithoutAudio().string()}, {"maxDimension", 160}},
                     [&answers, i](MethodReply reply) { answers[i] = std::move(reply); });
  }
  quorvane::testing::drainEvents();  // the asks reach the channel and wait behind the held workers
  poster.reset();
  gone = true;
  // Joined before the flag is read and before the locals it refers to go. Keep ASSERT macros out
  // of the stretch from the thread's start to here: returning with a joinable thread ends the
  // process.
  watchdog.join();
  EXPECT_FALSE(hadToRelease) << "the channel's end waited for the frames being read";
  quorvane::testing::drainEvents();
  for (std::size_t i = 0; i < answers.size(); ++i) {
    ASSERT_TRUE(answers[i].has_value()) << "ask " << i << " was neither read nor dropped";
    EXPECT_TRUE(answers[i]->isNotImplemented()) << "ask " << i << " was read after the channel went";
  }
  // Lets the blocked tasks return, so their threads are not left waiting.
  release->release(workers);
}

}  // namespace
}  // namespace quorvane::host
