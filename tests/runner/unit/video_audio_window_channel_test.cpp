// The application's clip audio extractors against the host's real "extractAudioWindow".
#include <gtest/gtest.h>

#include <cmath>

#include "core/features/video_sync/data/clip_audio_reuse.h"
#include "core/features/video_sync/data/method_channel_video_audio_extractor.h"
#include "core/features/video_sync/data/reusing_video_audio_extractor.h"
#include "core/platform/channels/channel_hub.h"
#include "runner/channels/desktop_video_audio_extractor.h"
#include "tests/support/main_loop.h"
#include "tests/support/media_clips.h"

namespace quorvane::session {
namespace {

using quorvane::testing::await;

// Where a window first grows loud, in ms from its start; none when it stays quiet.
std::optional<double> onsetMs(const session_audio::VideoAudioWindow& window) {
  // The 0.1 threshold sits well below the 0.5 amplitude of the clip's tone and above silence. The
  // index is divided by the window's own rate, so results at different rates compare directly:
  // sample 16,000 at 16 kHz and sample 8,000 at 8 kHz both give 1,000 ms.
  for (std::size_t i = 0; i < window.samples.size(); ++i) {
    if (std::fabs(window.samples[i]) > 0.1f) return double(i) * 1000 / double(window.sampleRate);
  }
  return std::nullopt;
}

class VideoAudioWindowChannelTest : public quorvane::testing::MediaClipsTest {
 protected:
  // 8 s of picture with 48 kHz AAC sound: silence, then a 1 kHz tone from 3 s on.
  static std::string toneAfterThreeSeconds() {
    return clips()
        .make("tone_from_3s.mp4", {"-f", "lavfi", "-i", "testsrc2=size=160x90:rate=25:duration=8", "-f", "lavfi", "-i",
                                   "aevalsrc='between(t,3,8)*0.5*sin(2*PI*1000*t)':s=48000:d=8", "-c:v", "libx264",
                                   "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest"})
        .string();
  }

  // The hub comes first because the initialisers of both ends below use it, and members are
  // destroyed in reverse order, so it also outlives them.
  channels::ChannelHub hub_;
  host::DesktopVideoAudioExtractor host_{hub_.hostEnd()};
  std::shared_ptr<video_sync::MethodChannelVideoAudioExtractor> channel_ =
      std::make_shared<video_sync::MethodChannelVideoAudioExtractor>(hub_.appEnd());
  // Wraps the same channel_ the first test calls directly, so a reused window and a plain one come
  // from the same host.
  video_sync::ReusingVideoAudioExtractor reusing_{channel_};
};

TEST_F(VideoAudioWindowChannelTest, TheHostsWindowsArriveAsMonoSamplesAtTheirPlace) {
  const auto clip = toneAfterThreeSeconds();
  // Asks for 2 s from 2 s on, so the tone at 3 s must start 1,000 ms into the window.
  const auto window = await(channel_->extract({}, clip, 2'000, 2'000, 16'000));
  ASSERT_TRUE(window.has_value());
  EXPECT_EQ(window->sampleRate, 16'000);
  EXPECT_NEAR(double(window->startMs), 2'000, 1);
  // 2 s at 16 kHz is 32,000 samples; the tolerance of 16 is 1 ms.
  EXPECT_NEAR(double(window->samples.size()), 32'000, 16);
  ASSERT_TRUE(onsetMs(*window).has_value());
  EXPECT_NEAR(*onsetMs(*window), 1'000, 20);

  EXPECT_FALSE(await(channel_->extract({}, (clips().folder() / "missing.mp4").string(), 0, 500, 16'000)).has_value());
}

TEST_F(VideoAudioWindowChannelTest, InsideAReuseScopeOneHostDecodeServesEveryRateUpToTheAudioEnd) {
  const auto clip = toneAfterThreeSeconds();
  struct Seen {
    std::optional<session_audio::VideoAudioWindow> wide, at8k, pastEnd;
    video_sync::ClipAudioStoreCounters counters;
  };
  // The reuse scope is looked up through the context handed to the lambda, so each extract has to
  // pass that one on. The counters are copied out while the scope is still open.
  const auto seen = await(video_sync::ClipAudioReuse::run<Seen>({}, clip, [&](AsyncContext context) -> QCoro::Task<Seen> {
    Seen s;
    s.wide = co_await reusing_.extract(context, clip, 2'000, 2'000, 16'000);
    // 2.5 to 3.5 s lies inside the 2 to 4 s already decoded, while 7 to 10 s does not and costs
    // the second decode.
    s.at8k = co_await reusing_.extract(context, clip, 2'500, 1'000, 8'000);
    s.pastEnd = co_await reusing_.extract(context, clip, 7'000, 3'000, 16'000);
    s.counters = video_sync::ClipAudioReuse::openScopes(context).at(clip)->store()->counters();
    co_return s;
  }));
  ASSERT_TRUE(seen.wide && seen.at8k && seen.pastEnd);
  EXPECT_EQ(seen.counters.decodes, 2);  // the 8 kHz window came from the first decode
  EXPECT_EQ(seen.counters.passThroughs, 0);
  EXPECT_EQ(seen.at8k->sampleRate, 8'000);
  EXPECT_EQ(seen.at8k->startMs, 2'500);
  EXPECT_EQ(seen.at8k->samples.size(), 8'000u);
  ASSERT_TRUE(onsetMs(*seen.at8k).has_value());
  EXPECT_NEAR(*onsetMs(*seen.at8k), 500, 20);
  // The window past the end is cut where the host's audio ended, about 8 s in.
  ASSERT_TRUE(seen.counters.audioEndSamples.has_value());
  // The end is counted in 16 kHz samples, 16 to the millisecond, from the clip's start.
  EXPECT_NEAR(double(*seen.counters.audioEndSamples) / 16, 8'000, 100);
  // With an end at exactly 8 s this is 128,000 - 112,000 = 16,000 samples, not the 48,000 asked
  // for.
  EXPECT_EQ(std::int64_t(seen.pastEnd->samples.size()), *seen.counters.audioEndSamples - 7'000 * 16);
}

}  // namespace
}  // namespace quorvane::session
