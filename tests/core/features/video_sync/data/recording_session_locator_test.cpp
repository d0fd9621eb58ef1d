/*
 * Checks how a session is located inside a longer sound recording by matching its activity trace
 * against the recording's loudness. A synthetic pair with a known offset comes from a seeded
 * generator, runs through the locator and is compared with that offset. Further cases thin out the
 * input until no candidate is left, then feed hand-made results to the confidence rule and
 * hand-made times to the coverage measure.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "core/features/video_sync/data/recording_session_locator.h"

namespace quorvane::video_sync {
namespace {

// A session whose activity is a random walk sampled every second, and a recording whose loudness follows it
// (plus noise) from `offsetMs` on.
RecordingLocatorRequest buildCase(std::int64_t sessionMs, std::int64_t recordingMs, std::int64_t offsetMs, unsigned seed) {
  std::mt19937 random(seed);
  std::normal_distribution<double> step(0, 1);
  RecordingLocatorRequest r;
  r.sessionDurationMs = sessionMs;
  std::vector<double> activity;
  double value = 0;
  for (std::int64_t t = 0; t < sessionMs; t += 1000) {
    value += step(random) * 5;
    r.activityMs.push_back(std::int32_t(t));
    r.activityValues.push_back(float(value));
    activity.push_back(value);
  }
  r.levels.resize(std::size_t(recordingMs / 100));
  for (std::size_t i = 0; i < r.levels.size(); ++i) {
    // Level i stands at recording time i × 100 ms, so with an offset of 4,321,000 ms level 43,210
    // is session time 0. Earlier levels give a negative time and keep the quiet noise around -60.
    const std::int64_t sessionT = std::int64_t(i) * 100 - offsetMs;
    double loud = -60 + step(random) * 3;
    if (sessionT >= 0 && sessionT < sessionMs) loud = -40 + activity[std::size_t(sessionT / 1000)] * 0.3 + step(random);
    r.levels[i] = float(loud);
  }
  return r;
}

TEST(RecordingSessionLocatorTest, FindsTheSessionInsideALongRecording) {
  const auto request = buildCase(20 * 60'000, 3 * 3600'000, 4'321'000, 7);
  const auto result = locateSessionInRecording(request);
  ASSERT_FALSE(result.candidates.empty());
  EXPECT_LE(result.candidates.size(), 4u);
  // The true offset falls halfway between two 2 s bins, so the 1,000 ms tolerance is half a bin.
  EXPECT_NEAR(double(result.candidates[0].offsetMs), 4'321'000.0, 1'000.0);
  EXPECT_TRUE(result.confident());
  for (std::size_t i = 1; i < result.candidates.size(); ++i) {
    EXPECT_GE(result.candidates[i - 1].refined, result.candidates[i].refined);
    EXPECT_GT(std::llabs(result.candidates[i].offsetMs - result.candidates[0].offsetMs), 44'000 - 8'000);
  }
}

TEST(RecordingSessionLocatorTest, TooLittleInputAndConfidenceRule) {
  // Activity every 10 s over a 100 s session: the 4-bin bridging fills every 2 s bin.
  const auto full = buildCase(100'000, 600'000, 100'000, 3);
  auto sparse = full;
  sparse.activityMs.clear();
  sparse.activityValues.clear();
  for (std::size_t i = 0; i < 10; ++i) {
    sparse.activityMs.push_back(full.activityMs[i * 10]);
    sparse.activityValues.push_back(full.activityValues[i * 10]);
  }
  EXPECT_FALSE(locateSessionInRecording(sparse).candidates.empty());
  // Without the point at 90,000 ms nine remain, the last at 80,000 ms, and nothing may be located.
  sparse.activityMs.pop_back();
  sparse.activityValues.pop_back();
  EXPECT_TRUE(locateSessionInRecording(sparse).candidates.empty());
  // A 10 s session has 5 bins but needs 10 overlapping: never located.
  EXPECT_TRUE(locateSessionInRecording(buildCase(10'000, 600'000, 0, 3)).candidates.empty());
  EXPECT_TRUE(locateSessionInRecording({}).candidates.empty());

  // The second value has a floor of its own: 0.35 passes with a margin of 0.3, while 0.29 fails
  // with 0.9. NaN must fail too, although it compares as neither below nor above the floor.
  const struct {
    std::vector<RecordingLocatorCandidate> candidates;
    double margin;
    bool confident;
  } cases[] = {{{{0, 0.35, 0.3}}, 0.3, true},
               {{{0, 0.5, 0.5}, {0, 0.5, 0.45}}, 0.05, false},
               {{{0, 0.29, 0.9}}, 0.9, false},
               {{{0, 0.9, -1}}, -1, false},
               {{{0, NAN, 0.9}}, 0.9, false}};
  for (const auto& c : cases) EXPECT_EQ((RecordingLocatorResult{c.candidates, c.margin}.confident()), c.confident);
}

TEST(RecordingSessionLocatorTest, ActivityCoverage) {
  // Buckets are 2 s wide: 0 and 9,999 ms mark buckets 0 and 4 of five, hence 2 ÷ 5.
  EXPECT_DOUBLE_EQ(activityCoverage({0, 9'999}, 10'000), 0.4);
  EXPECT_DOUBLE_EQ(activityCoverage({0}, 0), 0.0);
  // Times truncate toward zero: -5 ms still marks the first bucket, -2,000 ms and 20,000 ms lie outside.
  EXPECT_DOUBLE_EQ(activityCoverage({-5, 20'000}, 10'000), 0.2);
  EXPECT_DOUBLE_EQ(activityCoverage({-2'000, 20'000}, 10'000), 0.0);
}

}  // namespace
}  // namespace quorvane::video_sync
