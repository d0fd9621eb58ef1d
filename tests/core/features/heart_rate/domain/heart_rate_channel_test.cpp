/*
 * Checks a heart rate channel's hold window and nominal rate, first through the free functions and
 * then on channels built from a cadence or from sample times. A channel built from sample times is
 * also read from several threads through copies, which must agree on one window.
 */
#include "core/features/heart_rate/domain/heart_rate_channel.h"

#include <gtest/gtest.h>

#include <thread>

#include "core/features/heart_rate/domain/heart_rate_sampling.h"

namespace quorvane {
namespace {

using std::chrono::milliseconds;

TEST(HeartRateSamplingTest, HoldWindowIsTwiceTheMedianClamped) {
  // The result stays between 3000 and 12000 ms: steps of 1000 give 2000, raised to 3000, while
  // steps of 7000 give 14000, cut to 12000. A single time, equal times or no times leave no
  // positive step and give 3000.
  const std::pair<std::vector<int64_t>, int64_t> cases[] = {
      {{0, 1000, 2000, 3000}, 3000}, {{0, 2500, 5000}, 5000}, {{0, 7000, 14000}, 12000},
      {{500}, 3000},                 {{7, 7, 7}, 3000},       {{}, 3000},
      {{0, 2000, 1000, 5000}, 8000},  // negative step skipped; intervals 2000, 4000 → upper middle 4000
      {{0, 2000, 4400, 6600, 9100}, 4800},
  };
  for (const auto& [times, expected] : cases) {
    EXPECT_EQ(heartRateHoldWindowFor(times), milliseconds(expected));
  }
}

TEST(HeartRateSamplingTest, NominalRate) {
  // 121 readings bound 120 intervals, so 120 s gives 1 Hz. One interval in 2 s is 0.5 Hz and gives
  // no rate, although rounding alone would make it 1.
  EXPECT_EQ(heartRateNominalSampleRateHzFor(0, 120000, 121), 1);
  EXPECT_EQ(heartRateNominalSampleRateHzFor(0, 2000, 2), std::nullopt);
  EXPECT_EQ(heartRateNominalSampleRateHzFor(0, 1000, 4), 3);
  EXPECT_EQ(heartRateNominalSampleRateHzFor(0, 1000, 1), std::nullopt);
  EXPECT_EQ(heartRateNominalSampleRateHzFor(std::nullopt, 1000, 4), std::nullopt);
  EXPECT_EQ(heartRateNominalSampleRateHzFor(1000, 1000, 4), std::nullopt);
  EXPECT_EQ(heartRateNominalSampleRateHzFor(0, 400, 2), 3);  // 2.5 Hz rounds away from zero
}

TEST(HeartRateChannelTest, FromCadence) {
  const auto regular = HeartRateChannel::fromCadence(0, 9000, 10);
  EXPECT_EQ(regular.nominalSampleRateHz(), 1);
  EXPECT_EQ(regular.holdWindow(), milliseconds(3000));
  const auto sparse = HeartRateChannel::fromCadence(0, 20000, 3);
  EXPECT_EQ(sparse.nominalSampleRateHz(), std::nullopt);
  EXPECT_EQ(sparse.holdWindow(), milliseconds(12000));
  const auto odd = HeartRateChannel::fromCadence(0, 10000, 4);  // 0, 3333, 6667, 10000 → median 3333
  EXPECT_EQ(odd.holdWindow(), milliseconds(6666));
  EXPECT_EQ(HeartRateChannel::fromCadence(std::nullopt, 100, 5).holdWindow(), HeartRateChannel::defaultHoldWindow);
  EXPECT_EQ(HeartRateChannel::fromCadence(0, 100, 1).holdWindow(), HeartRateChannel::defaultHoldWindow);
}

TEST(HeartRateChannelTest, FromSamplesSharesOneLazyWindowAcrossThreads) {
  const auto channel = HeartRateChannel::fromSamples({0, 2500, 5000});
  EXPECT_EQ(channel.nominalSampleRateHz(), std::nullopt);
  std::vector<std::thread> readers;
  std::vector<milliseconds> seen(4);
  for (size_t i = 0; i < seen.size(); ++i) {
    // Each thread reads its own copy of the channel and writes a separate element of a vector
    // sized beforehand, so the writes need no lock.
    readers.emplace_back([copy = channel, &seen, i] { seen[i] = copy.holdWindow(); });
  }
  for (auto& reader : readers) reader.join();
  for (auto window : seen) EXPECT_EQ(window, milliseconds(5000));
  EXPECT_EQ(HeartRateChannel::fromSamples({}).nominalSampleRateHz(), std::nullopt);
}

}  // namespace
}  // namespace quorvane
