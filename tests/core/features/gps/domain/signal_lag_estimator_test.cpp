#include "core/features/gps/domain/signal_lag_estimator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>

namespace quorvane::gps {
namespace {

// A driving-like speed trace: a slow swing for variance and faster wiggles that the
// band-pass keeps, so correlation peaks are sharp.
double speedAt(double tMs) {
  const double t = tMs / 1000.0;
  const double twoPi = 2 * std::numbers::pi;
  return 90 + 25 * std::sin(twoPi * t / 40.0) + 6 * std::sin(twoPi * t / 2.3) +
         4 * std::sin(twoPi * t / 3.7 + 1.0) + 3 * std::sin(twoPi * t / 5.1 + 2.0);
}

struct Series {
  std::vector<double> times;
  std::vector<double> values;
};

Series sample(double fromMs, double toMs, double stepMs, const std::function<double(double)>& f) {
  Series s;
  for (int k = 0; fromMs + k * stepMs <= toMs + 1e-9; ++k) {
    const double t = fromMs + k * stepMs;
    s.times.push_back(t);
    s.values.push_back(f(t));
  }
  return s;
}

SignalLagEstimate estimate(const Series& reference, const Series& signal) {
  return estimateSignalLag(reference.times, reference.values, signal.times, signal.values);
}

Series delayed(double fromMs, double toMs, double lagMs) {
  return sample(fromMs, toMs, 40, [lagMs](double t) { return speedAt(t - lagMs); });
}

TEST(SignalLagEstimatorTest, FindsKnownLagWithinOneGridStep) {
  const Series reference = sample(0, 600000, 40, speedAt);
  for (double lag : {0.0, 37.0, 100.0, 137.0, 260.0, -60.0}) {
    const SignalLagEstimate result = estimate(reference, delayed(0, 600000, lag));
    ASSERT_EQ(result.status, SignalLagStatus::measured) << lag;
    EXPECT_NEAR(*result.lagMs, lag, 20.0) << lag;
    EXPECT_GE(result.windows, 15);
    EXPECT_EQ(result.windows, static_cast<int>(result.lagWindows.size()));
    EXPECT_LE(*result.windowMinMs, *result.lagMs);
    EXPECT_GE(*result.windowMaxMs, *result.lagMs);
    EXPECT_LT(*result.windowSpreadMs, 20.0);
  }
}

TEST(SignalLagEstimatorTest, IdenticalSeriesGiveZeroInEveryWindow) {
  const Series reference = sample(0, 300000, 40, speedAt);
  const SignalLagEstimate result = estimate(reference, reference);
  ASSERT_EQ(result.status, SignalLagStatus::measured);
  // The peak sits at shift 0; window edges leave the parabola a hair off centre.
  for (const auto& w : result.lagWindows) EXPECT_NEAR(w.lagMs, 0.0, 0.05);
}

TEST(SignalLagEstimatorTest, LagOutsideSearchRangeContributesNothing) {
  const Series reference = sample(0, 300000, 40, speedAt);
  const SignalLagEstimate result = estimate(reference, delayed(0, 300000, 500));
  EXPECT_EQ(result.status, SignalLagStatus::tooFewActiveWindows);
  EXPECT_EQ(result.windows, 0);
  EXPECT_TRUE(result.lagWindows.empty());
  EXPECT_FALSE(result.lagMs.has_value());
}

TEST(SignalLagEstimatorTest, OverlapThresholds) {
  // 59,960 ms of overlap is 2,999 grid samples.
  const SignalLagEstimate tooShort =
      estimate(sample(0, 59960, 20, speedAt), sample(0, 59960, 20, speedAt));
  EXPECT_EQ(tooShort.status, SignalLagStatus::tooLittleOverlap);
  const SignalLagEstimate noWindow =
      estimate(sample(0, 59980, 20, speedAt), sample(0, 59980, 20, speedAt));
  EXPECT_EQ(noWindow.status, SignalLagStatus::tooFewActiveWindows);
  EXPECT_EQ(noWindow.windows, 0);

  const std::vector<double> one{0};
  const Series full = sample(0, 100000, 40, speedAt);
  EXPECT_EQ(estimateSignalLag(one, one, full.times, full.values).status,
            SignalLagStatus::tooLittleOverlap);
  // No common span at all.
  EXPECT_EQ(estimate(sample(0, 100000, 40, speedAt), sample(200000, 300000, 40, speedAt)).status,
            SignalLagStatus::tooLittleOverlap);
}

TEST(SignalLagEstimatorTest, WindowCountEdgesAndMedianOfTwo) {
  // The first window needs 3,325 grid samples (ends guarded), the second 4,825.
  auto windowsFor = [](double spanMs) {
    return estimate(sample(0, spanMs, 20, speedAt), delayed(0, spanMs, 60));
  };
  const SignalLagEstimate one = windowsFor(3325 * 20 - 20);
  EXPECT_EQ(one.status, SignalLagStatus::tooFewActiveWindows);
  EXPECT_EQ(one.windows, 1);
  const SignalLagEstimate onlyOne = windowsFor(3324 * 20 - 20);
  EXPECT_EQ(onlyOne.windows, 0);
  const SignalLagEstimate two = windowsFor(4825 * 20 - 20);
  ASSERT_EQ(two.status, SignalLagStatus::measured);
  ASSERT_EQ(two.windows, 2);
  EXPECT_DOUBLE_EQ(*two.lagMs, (two.lagWindows[0].lagMs + two.lagWindows[1].lagMs) / 2);
  // The first and last 3 s of the grid never lie inside a window.
  EXPECT_DOUBLE_EQ(two.lagWindows[0].centreMs, (155 + 1500) * 20.0);
  EXPECT_DOUBLE_EQ(two.lagWindows[1].centreMs, (1655 + 1500) * 20.0);
}

// Fast wiggles only (variance about 80) around a chosen mean.
double wiggles(double tMs) {
  const double t = tMs / 1000.0;
  const double twoPi = 2 * std::numbers::pi;
  return 10 * std::sin(twoPi * t / 2.3) + 6 * std::sin(twoPi * t / 3.7 + 1.0) +
         5 * std::sin(twoPi * t / 5.1 + 2.0);
}

TEST(SignalLagEstimatorTest, InactiveWindowsAreSkippedButTheWalkAdvances) {
  auto around = [](double mean, double gain) {
    return [mean, gain](double t) { return mean + gain * wiggles(t); };
  };
  struct Case {
    double mean, gain;
    bool active;
  };
  // Variance: about 80.5 x gain^2, so gain 0.85 gives about 58 and 0.95 about 73.
  for (const Case c : {Case{29.5, 1, false}, Case{30.5, 1, true}, Case{80, 0.85, false},
                       Case{80, 0.95, true}}) {
    const Series s = sample(0, 300000, 40, around(c.mean, c.gain));
    const SignalLagEstimate result = estimate(s, s);
    EXPECT_EQ(result.windows > 0, c.active) << c.mean << " " << c.gain;
  }

  // Active only from 150 s on: the windows found there still sit on the 30 s hops.
  auto half = [](double t) { return t < 150000 ? 20 + wiggles(t) : 80 + wiggles(t); };
  const SignalLagEstimate later = estimate(sample(0, 300000, 40, half), sample(0, 300000, 40, half));
  ASSERT_EQ(later.status, SignalLagStatus::measured);
  for (const auto& w : later.lagWindows) {
    EXPECT_GE(w.centreMs - 30000, 150000 - 30000);
    EXPECT_DOUBLE_EQ(std::fmod(w.centreMs / 20.0 - 1655, 1500), 0.0);
  }
}

TEST(SignalLagEstimatorTest, SourceGapMakesItsSurroundingsUnusable) {
  Series reference = sample(0, 400000, 40, speedAt);
  Series signal = delayed(0, 400000, 80);
  // Remove signal samples to leave a 520 ms gap after 200 s.
  Series gapped;
  for (std::size_t k = 0; k < signal.times.size(); ++k) {
    if (signal.times[k] > 200000 && signal.times[k] < 200520) continue;
    gapped.times.push_back(signal.times[k]);
    gapped.values.push_back(signal.values[k]);
  }
  const SignalLagEstimate result = estimate(reference, gapped);
  ASSERT_EQ(result.status, SignalLagStatus::measured);
  // Grid samples 10,001..10,026 are flagged and 150 more either side are unusable;
  // the walk restarts with its range just after sample 10,176.
  bool foundRestart = false;
  for (const auto& w : result.lagWindows) {
    const double first = w.centreMs / 20.0 - 1500;
    EXPECT_TRUE(first + 3020 <= 10001 - 150 || first - 5 >= 10026 + 151) << first;
    if (first == 10182) foundRestart = true;
    EXPECT_NEAR(w.lagMs, 80, 20);
  }
  EXPECT_TRUE(foundRestart);
}

}  // namespace
}  // namespace quorvane::gps
