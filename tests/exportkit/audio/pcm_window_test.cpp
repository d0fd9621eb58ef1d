/*
 * Pins the integer arithmetic that turns a time window into stereo float samples: how many frames
 * a window holds, at which frame a decoded chunk starts, and how chunks are copied in. The first
 * two tests run tables of durations and timestamps through the calculations. The last builds one
 * window up step by step, so its placements depend on their order.
 */
#include "exportkit/audio/pcm_window.h"

#include <gtest/gtest.h>

#include <vector>

namespace quorvane::exportkit {
namespace {

TEST(PcmWindow, FramesRoundUpToWholeFrames) {
  struct Case {
    std::int64_t durationUs, rate, frames;
  };
  const Case cases[] = {
      {1, 8'000, 1},                  // one microsecond still needs a frame
      {1'000'000, 44'100, 44'100},    // 352,800 bytes
      {1'000'000, 48'000, 48'000},
      {10'000'000, 48'000, 480'000},  // the largest window
      {20, 48'000, 1},                // 0.96 of a frame
      {21, 48'000, 2},                // 1.008 frames
      {0, 48'000, 0},
      {INT64_MAX, 48'000, 442'721'857'769'029'239LL},  // exact where 64 bits would wrap
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pcmWindowFrames(c.durationUs, c.rate), c.frames) << c.durationUs << " µs at " << c.rate;
  }
}

TEST(PcmWindow, ChunkOffsetsRoundHalvesAwayFromZero) {
  struct Case {
    const char* name;
    std::int64_t pts, num, den, startUs, rate, offset;
  };
  // Worked through for "half a frame early": 15,999/16,000 s is 62.5 µs before the 1 s start,
  // which at 8,000 frames a second is -0.5 of a frame and rounds to -1.
  const Case cases[] = {
      {"at the start", 16'000, 1, 16'000, 1'000'000, 8'000, 0},
      {"half a frame early", 15'999, 1, 16'000, 1'000'000, 8'000, -1},
      {"half a frame late", 16'001, 1, 16'000, 1'000'000, 8'000, 1},
      {"a quarter frame late", 4'000'001, 1, 4'000'000, 0, 1, 1},
      {"a frame and a bit late", 48'025, 1, 48'000, 1'000'000, 48'000, 25},
      {"one second before the window", 0, 1, 48'000, 1'000'000, 48'000, -48'000},
      {"a coarse time base", 3, 1, 2, 1'000'000, 8'000, 4'000},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pcmChunkOffset(c.pts, c.num, c.den, c.startUs, c.rate), c.offset) << c.name;
  }
}

TEST(PcmWindow, PlacementDropsWhatFallsOutsideAndLaterChunksWin) {
  std::vector<float> window(2 * 4, 0.0f);
  const std::vector<float> early = {1, 1, 2, 2, 3, 3};
  placeStereoFrames(window, -1, early);  // its first frame falls before the window
  EXPECT_EQ(window, (std::vector<float>{2, 2, 3, 3, 0, 0, 0, 0}));

  const std::vector<float> late = {7, 8, 9, 10, 11, 12};
  placeStereoFrames(window, 2, late);  // its last frame falls after the window
  EXPECT_EQ(window, (std::vector<float>{2, 2, 3, 3, 7, 8, 9, 10}));

  const std::vector<float> overlap = {5, 6};
  placeStereoFrames(window, 1, overlap);
  EXPECT_EQ(window, (std::vector<float>{2, 2, 5, 6, 7, 8, 9, 10}));

  // The window holds 4 frames, so offset 4 starts just past it and -3 ends the 3-frame chunk just
  // before it. The two extreme offsets must be dropped without the bounds arithmetic overflowing.
  for (const std::int64_t outside : {std::int64_t{4}, std::int64_t{-3}, INT64_MIN, INT64_MAX}) {
    placeStereoFrames(window, outside, late);
  }
  EXPECT_EQ(window, (std::vector<float>{2, 2, 5, 6, 7, 8, 9, 10}));
}

}  // namespace
}  // namespace quorvane::exportkit
