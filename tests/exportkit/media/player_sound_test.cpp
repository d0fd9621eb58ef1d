/*
 * Checks the arithmetic behind playing sound and the buffer between the writer and the device,
 * using plain numbers and arrays without opening an audio device. The timing functions decide
 * which frames to write next and convert between frames and media time. The buffer then takes
 * interleaved left and right samples, hands them out in order and counts what was played.
 */
#include "exportkit/media/player_sound.h"

#include <gtest/gtest.h>

#include <array>

namespace quorvane::exportkit {
namespace {

constexpr std::int64_t kLead = 9'600;  // 0.2 s

TEST(PlayerSoundTimingTest, TheNextSpanFillsUpToTheLeadAndNeverPastTheEnd) {
  struct Case {
    const char* name;
    // All three are positions in sound frames, and the expected span is a start followed by a
    // count.
    std::int64_t clock, queuedEnd, end;
    SoundSpan expected;
  };
  const Case cases[] = {
      {"nothing written yet", 0, 0, 480'000, {0, kLead}},
      {"the clock moved on", 4'800, kLead, 480'000, {kLead, 4'800}},
      {"already a lead ahead", 0, kLead, 480'000, {kLead, 0}},
      {"started in the middle", 96'000, 96'000, 480'000, {96'000, kLead}},
      {"the written sound fell behind the clock", 20'000, 10'000, 480'000, {10'000, 19'600}},
      {"near the end", 475'000, 478'000, 480'000, {478'000, 2'000}},
      {"at the end", 480'000, 480'000, 480'000, {480'000, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The span starts at queuedEnd and reaches to clock + lead or the end, whichever comes first.
    // Near the end, 475,000 + 9,600 is capped at 480,000, leaving 2,000 after 478,000. Behind the
    // clock, 29,600 - 10,000 gives 19,600, with no frames skipped.
    EXPECT_EQ(nextSoundSpan(c.clock, c.queuedEnd, kLead, c.end), c.expected);
  }
}

TEST(PlayerSoundTimingTest, TimesAndSoundFramesConvertAtTheSoundRate) {
  EXPECT_EQ(soundFrameAt(MediaTime{1, 30}), 1'600);
  EXPECT_EQ(soundFrameAt(MediaTime{1'001, 30'000}), 1'602);  // 1,601.6 rounds to the nearest frame
  // Times before zero keep their sign and are not clamped to 0.
  EXPECT_EQ(soundFrameAt(MediaTime::milliseconds(-500)), -24'000);
  EXPECT_EQ(soundFrameAt(MediaTime::invalid()), 0);
  // 24,000 frames at 48,000 a second are 500 ms, added to the start time of 1,500 ms.
  EXPECT_EQ(soundClockTime(MediaTime::milliseconds(1'500), 24'000), MediaTime::milliseconds(2'000));
  EXPECT_EQ(soundClockTime(MediaTime{1, 30}, 0), (MediaTime{1, 30}));
}

TEST(PlayerSoundTimingTest, ChannelsInterleaveLeftFirstAndAreLimitedToFullScale) {
  const std::array<float, 4> left{0.25f, 1.5f, -3.0f, 1.0f};
  const std::array<float, 4> right{-0.5f, 0.0f, -1.0f, -1.25f};
  std::array<float, 8> out{};
  interleaveLimited(left, right, out);
  // Samples beyond full scale are cut to it, not scaled down: 1.5 becomes 1 and -3 becomes -1,
  // while 0.25 stays as it was.
  EXPECT_EQ(out, (std::array<float, 8>{0.25f, -0.5f, 1.0f, 0.0f, -1.0f, -1.0f, 1.0f, -1.0f}));
}

TEST(PlayerSoundBufferTest, TheDeviceTakesQueuedFramesInOrderAndSilenceBeyond) {
  PlayerSoundBuffer buffer;
  EXPECT_FALSE(buffer.playedFrames()) << "no device takes the sound yet";
  buffer.setDeviceRunning(true);
  const std::array<float, 6> written{0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f};
  buffer.write(written);
  EXPECT_EQ(buffer.queuedFrames(), 3);

  std::array<float, 5> odd{};  // two whole frames and a half: the half stays silent
  // Filling with 9 shows that pull overwrites the whole span: a sample it left alone would still
  // read 9.
  odd.fill(9.0f);
  EXPECT_EQ(buffer.pull(odd), 2);
  EXPECT_EQ(odd, (std::array<float, 5>{0.1f, 0.2f, 0.3f, 0.4f, 0.0f}));
  std::array<float, 6> more{};
  more.fill(9.0f);
  EXPECT_EQ(buffer.pull(more), 1);  // an underrun: only queued sound counts as played
  EXPECT_EQ(more, (std::array<float, 6>{0.5f, 0.6f, 0.0f, 0.0f, 0.0f, 0.0f}));
  EXPECT_EQ(buffer.playedFrames(), 3);

  // The earlier pulls emptied the queue, so new sound is written to give restart something to
  // drop.
  buffer.write(written);
  buffer.restart();
  EXPECT_EQ(buffer.queuedFrames(), 0);
  EXPECT_EQ(buffer.playedFrames(), 0);
  buffer.setDeviceRunning(false);
  // Without a running device there is no count at all, which differs from the 0 just after a
  // restart.
  EXPECT_FALSE(buffer.playedFrames());
}

}  // namespace
}  // namespace quorvane::exportkit
