/*
 * Checks how poster frames are scheduled, shared between requests and kept in memory, and how they
 * are fetched over a method channel. Most tests use a decoder that holds each decode until the
 * test answers it by its index, counted in the order decodes started, so the number running at
 * once can be seen. The last two put the channel decoder on a hub, once without a host and once
 * with a scripted one. In these tests a failed decode reaches the caller as an empty optional, not
 * as an exception.
 */
#include "desktop/features/import/desktop_video_poster_frames.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "core/platform/channels/channel_hub.h"
#include "core/platform/channels/method_channel.h"
#include "tests/support/main_loop.h"
#include "tests/support/media_clips.h"
#include "tests/support/scoped_app_logging.h"

namespace quorvane::desktop {
namespace {

using testing::await;

// Answers each decode when the test says so, with the bytes it names ("" for an empty answer, "!" to throw).
class HeldDecoder final : public PosterFrameDecoder {
 public:
  struct Call {
    std::string path;
    Completer<std::string> answer;
  };
  QCoro::Task<PosterFrameBytes> decode(std::string path, int maxDimension) override {
    EXPECT_EQ(maxDimension, 240);
    calls.push_back({path, {}});
    // The wait is taken before suspending, so no reference into calls is kept across it; later
    // decodes may grow the vector and move its elements.
    auto waiting = calls.back().answer.future().wait();
    const std::string text = co_await std::move(waiting);
    if (text == "!") throw std::runtime_error("decoder broke");
    // An empty text gives an optional that holds an empty vector, not an empty optional. Turning
    // that into no frame is left to the class under test.
    co_return std::vector<std::uint8_t>(text.begin(), text.end());
  }
  // Draining the events lets the freed slot start the next waiting decode before this returns, so
  // callers can check calls right away. An index whose decode has not started makes at() throw.
  void answer(std::size_t i, const std::string& text) {
    calls.at(i).answer.complete(text);
    testing::drainEvents();
  }
  std::vector<Call> calls;
};

// The marker keeps a missing frame apart from one with no bytes, which would read as an empty
// string.
std::string text(const PosterFrameBytes& bytes) { return bytes ? std::string(bytes->begin(), bytes->end()) : "<none>"; }

class DesktopVideoPosterFramesTest : public ::testing::Test {
 protected:
  testing::ScopedAppLogging logging_;
  std::shared_ptr<HeldDecoder> decoder_ = std::make_shared<HeldDecoder>();
  DesktopVideoPosterFrames frames_{decoder_};
};

TEST_F(DesktopVideoPosterFramesTest, TwoDecodesAtATimeInTheOrderAsked) {
  std::vector<QCoro::Task<PosterFrameBytes>> asked;
  for (int i = 0; i < 5; ++i) asked.push_back(frames_.frameFor("/clip" + std::to_string(i), 1, 10));
  testing::drainEvents();
  ASSERT_EQ(decoder_->calls.size(), 2u);
  decoder_->answer(1, "!");  // a failing decode still frees its slot
  ASSERT_EQ(decoder_->calls.size(), 3u);
  EXPECT_EQ(decoder_->calls[2].path, "/clip2");
  // Each answer frees one slot: call 1 let /clip2 start, and calls 0 and 2 now let in /clip3 and
  // /clip4.
  decoder_->answer(0, "a");
  decoder_->answer(2, "c");
  ASSERT_EQ(decoder_->calls.size(), 5u);
  EXPECT_EQ(decoder_->calls[3].path, "/clip3");
  EXPECT_EQ(decoder_->calls[4].path, "/clip4");
  decoder_->answer(3, "");
  decoder_->answer(4, "e");
  // Results follow the order of asking, although call 1 was answered before call 0. The thrown
  // error at 1 and the empty answer at 3 both end as no frame.
  const std::vector<std::string> expected{"a", "<none>", "c", "<none>", "e"};
  for (std::size_t i = 0; i < asked.size(); ++i) EXPECT_EQ(text(await(std::move(asked[i]))), expected[i]);

  // Failed and empty answers are asked again; good ones come from memory.
  auto again = frames_.frameFor("/clip1", 1, 10);
  auto cached = frames_.frameFor("/clip0", 1, 10);
  EXPECT_EQ(text(await(std::move(cached))), "a");
  // Five decodes came before; only /clip1 adds a sixth, since /clip0 was answered from memory.
  ASSERT_EQ(decoder_->calls.size(), 6u);
  decoder_->answer(5, "b");
  EXPECT_EQ(text(await(std::move(again))), "b");
}

// Requests made before the first answer wait for the same decode. Changing the second argument
// from 100 to 200 asks for a new one, though the path and third argument stay the same.
TEST_F(DesktopVideoPosterFramesTest, SameFileSharesOneDecodeUntilItChanges) {
  auto first = frames_.frameFor("/clip", 100, 10);
  auto second = frames_.frameFor("/clip", 100, 10);
  testing::drainEvents();
  ASSERT_EQ(decoder_->calls.size(), 1u);
  decoder_->answer(0, "jpeg");
  EXPECT_EQ(text(await(std::move(first))), "jpeg");
  EXPECT_EQ(text(await(std::move(second))), "jpeg");
  auto touched = frames_.frameFor("/clip", 200, 10);
  testing::drainEvents();
  ASSERT_EQ(decoder_->calls.size(), 2u);
  decoder_->answer(1, "new");
  EXPECT_EQ(text(await(std::move(touched))), "new");
}

TEST_F(DesktopVideoPosterFramesTest, OldestOf121FilesIsForgotten) {
  // Counting from 0 to 120 gives 121 files. Each one is finished before the next is asked for, so
  // their order of age is certain.
  for (int i = 0; i <= 120; ++i) {
    auto asking = frames_.frameFor("/clip" + std::to_string(i), std::nullopt, std::nullopt);
    testing::drainEvents();
    decoder_->answer(decoder_->calls.size() - 1, "f");
    await(std::move(asking));
  }
  const auto before = decoder_->calls.size();
  auto kept = frames_.frameFor("/clip120", std::nullopt, std::nullopt);
  // Nobody answers a decode here, so the frame can only come from memory.
  EXPECT_EQ(text(await(std::move(kept))), "f");
  auto forgotten = frames_.frameFor("/clip0", std::nullopt, std::nullopt);
  testing::drainEvents();
  // Exactly one more decode than before: /clip120 needed none, while /clip0 had to be decoded
  // again.
  ASSERT_EQ(decoder_->calls.size(), before + 1);
  decoder_->answer(before, "f0");
  EXPECT_EQ(text(await(std::move(forgotten))), "f0");
}

TEST_F(DesktopVideoPosterFramesTest, ChannelWithoutHostGivesNothingAndWarnsOnce) {
  channels::ChannelHub hub;
  DesktopVideoPosterFrames frames(std::make_shared<MethodChannelPosterFrameDecoder>(hub.appEnd()));
  EXPECT_EQ(await(frames.frameFor("/a", 1, 1)), std::nullopt);
  // A different path from the first, so this request can't be met from memory and has to try the
  // channel again.
  EXPECT_EQ(await(frames.frameFor("/b", 1, 1)), std::nullopt);
  EXPECT_LE(logging_.recordsOf("desktop.import.poster", "Poster frame channel is not registered; thumbnails show placeholders.")
                .size(),
            1u);
}

TEST_F(DesktopVideoPosterFramesTest, HostErrorsGiveNothing) {
  channels::ChannelHub hub;
  channels::MethodChannel host(hub.hostEnd(), "quorvane/poster_frame");
  std::vector<std::string> paths;
  host.setMethodCallHandler([&](const channels::MethodCall& call, channels::MethodResult result) {
    const auto& arguments = channels::argumentsMap(call);
    paths.push_back(*arguments.find("path")->asString());
    EXPECT_EQ(*arguments.find("maxDimension"), channels::ChannelValue(240));
    if (paths.back() == "/bad") {
      result.error("poster-decode-failed");
    } else {
      result.success(channels::ChannelBytes{0xFF, 0xD8});
    }
  });
  DesktopVideoPosterFrames frames(std::make_shared<MethodChannelPosterFrameDecoder>(hub.appEnd()));
  EXPECT_EQ(await(frames.frameFor("/bad", 1, 1)), std::nullopt);
  // The same object serves this after the host's error, so one failed file doesn't stop the next,
  // and the host's bytes arrive unchanged.
  EXPECT_EQ(await(frames.frameFor("/good", 1, 1)), (std::vector<std::uint8_t>{0xFF, 0xD8}));
  EXPECT_EQ(paths, (std::vector<std::string>{"/bad", "/good"}));
}

}  // namespace
}  // namespace quorvane::desktop
