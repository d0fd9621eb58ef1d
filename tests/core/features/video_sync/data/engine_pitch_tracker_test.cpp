/*
 * Checks pitch and level tracing on a made tone, on silence and on input too short to analyse,
 * then the smoothing and peak helpers on small arrays.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "core/features/video_sync/data/engine_pitch_tracker.h"

namespace quorvane::video_sync {
namespace {

TEST(EnginePitchTrackerTest, TracesAToneAndLeavesSilenceAndShortTailsAtZero) {
  std::vector<float> tone(8'000 * 2);
  for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = float(0.5 * std::sin(2 * std::numbers::pi * 220 * i / 8'000.0));
  const auto analysis = analyzeClipAudio({tone, 8'000, 25});
  // A 25 ms step is 200 samples, so 16,000 samples give 80 frames.
  ASSERT_EQ(analysis.pitches.size(), 80u);
  ASSERT_EQ(analysis.levels.size(), 80u);
  // Frame 74 starts at sample 14,800 and still has 1,024 samples ahead of it; frame 75 has 1,000.
  // The tolerance is a quarter of 8,000 / 1,024 Hz.
  for (std::size_t i = 0; i < 75; ++i) EXPECT_NEAR(analysis.pitches[i], 220, 7.8125 * 0.25) << i;
  EXPECT_NEAR(analysis.levels[10], 0.5, 0.01);
  EXPECT_EQ(analysis.pitches.back(), 0);  // the last frames hold fewer than 512 samples

  EXPECT_TRUE(analyzeClipAudio({{}, 8'000, 25}).pitches.empty());
  const auto shortOne = analyzeClipAudio({std::vector<float>(300, 0.25f), 8'000, 25});
  EXPECT_EQ(shortOne.levels, (std::vector<float>{0.25f, 0.25f}));
  EXPECT_EQ(shortOne.pitches, (std::vector<float>{0, 0}));
  const auto silence = analyzeClipAudio({std::vector<float>(8'000, 0), 8'000, 25});
  for (const float p : silence.pitches) EXPECT_EQ(p, 0);
}

TEST(EnginePitchTrackerTest, MedianFilterAndParabolicPeak) {
  std::vector<float> run{100, 100, 400, 100, 100};
  medianFilterNonZero(run);
  EXPECT_EQ(run, (std::vector<float>{100, 100, 100, 100, 100}));
  std::vector<float> lone{0, 0, 300, 0, 0, 120, 130};
  medianFilterNonZero(lone);
  EXPECT_EQ(lone, (std::vector<float>{0, 0, 300, 0, 0, 120, 130}));

  EXPECT_EQ(parabolicPeakOffset(1, 2, 1), 0);
  // (0 - 0.5) / (2 * (0 - 2 + 0.5)) is 1/6, towards the higher neighbour. Three equal values would
  // make the divisor 0.
  EXPECT_NEAR(parabolicPeakOffset(0, 1, 0.5), 1.0 / 6, 1e-9);
  EXPECT_EQ(parabolicPeakOffset(1, 1, 1), 0);
  EXPECT_EQ(hannWindow()[0], 0);
  EXPECT_NEAR(hannWindow()[1023], 0, 1e-12);
}

}  // namespace
}  // namespace quorvane::video_sync
