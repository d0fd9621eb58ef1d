/*
 * Checks the trace series on short lists whose results can be worked out by hand: value range,
 * lookup by time, shifting, windows and cuts. Downsampling is tested the same way and then on
 * random series, where the test works out the expected window itself and checks properties instead
 * of fixed results. Points are always added in rising time order, which the lookups by time depend
 * on. The helpers pointsOf() and seriesOf() go through TracePointsBuilder, so the builder is
 * exercised along the way.
 */
#include "core/features/session/domain/telemetry_trace_series.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

namespace quorvane {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TracePoints pointsOf(std::vector<TelemetryTracePoint> points) {
  TracePointsBuilder builder;
  for (const auto& p : points) builder.add(p.elapsedMs, p.value);
  return builder.build();
}

// Options left empty let the series work out its range from the points.
TelemetryTraceSeries seriesOf(std::vector<TelemetryTracePoint> points, TelemetryTraceSeriesOptions options = {}) {
  return TelemetryTraceSeries(false, TelemetryTraceKind::speed, pointsOf(std::move(points)), std::move(options));
}

TEST(TelemetryTraceSeriesTest, RangeIgnoresNaNAndFallsBackWhenNotFinite) {
  struct Case {
    const char* name;
    std::vector<double> values;
    double min;
    double max;
  };
  // NaN values are skipped. Each bound then falls back separately, the minimum to 0 and the
  // maximum to 1, so {-inf, 5} keeps its 5 and gives 0 to 5.
  const Case cases[] = {
      {"plain", {3, -2, 8}, -2, 8},
      {"NaN ignored", {kNaN, 4, 1}, 1, 4},
      {"all NaN", {kNaN, kNaN}, 0, 1},
      {"no points", {}, 0, 1},
      {"infinite maximum", {2, kInf}, 2, 1},
      {"infinite minimum", {-kInf, 5}, 0, 5},
  };
  for (const auto& c : cases) {
    std::vector<TelemetryTracePoint> points;
    for (std::size_t i = 0; i < c.values.size(); ++i) points.push_back({static_cast<std::int64_t>(i) * 100, c.values[i]});
    const auto series = seriesOf(points);
    EXPECT_EQ(series.minValue(), c.min) << c.name;
    EXPECT_EQ(series.maxValue(), c.max) << c.name;
  }
  // A range given in the options wins over the points: 150 lies outside 0 to 100 and is held to
  // 1.0, and -20 to 0.0.
  const auto fixed = seriesOf({{0, 50}, {100, 150}}, {.minValue = 0.0, .maxValue = 100.0});
  EXPECT_EQ(fixed.normalize(50), 0.5);
  EXPECT_EQ(fixed.normalize(150), 1.0);
  EXPECT_EQ(fixed.normalize(-20), 0.0);
  // A flat series has a range of width zero, and dividing by it would give no usable number; every
  // value goes to the middle instead.
  EXPECT_EQ(seriesOf({{0, 7}, {100, 7}}).normalize(123), 0.5);
  EXPECT_EQ(fixed.id(), "speed");
}

TEST(TelemetryTraceSeriesTest, PointAtFindsTheLastPointNotAfterTheTime) {
  const auto series = seriesOf({{1000, 1}, {2000, 2}, {3000, 3}});
  struct Case {
    std::int64_t ms;
    std::optional<TelemetryTracePoint> expected;
  };
  // Before the first point there is no value, but after the last one that point holds for any
  // later time.
  const Case cases[] = {
      {999, std::nullopt}, {1000, TelemetryTracePoint{1000, 1}}, {2500, TelemetryTracePoint{2000, 2}},
      {3000, TelemetryTracePoint{3000, 3}}, {1'000'000'000, TelemetryTracePoint{3000, 3}},
  };
  for (const auto& c : cases) EXPECT_EQ(series.pointAt(c.ms), c.expected) << c.ms;
  EXPECT_EQ(seriesOf({}).pointAt(0), std::nullopt);
}

TEST(TelemetryTraceSeriesTest, ShiftMovesTimesAndKeepsTheRestShared) {
  const auto series = seriesOf({{1000, 1}, {2000, 5}});
  const auto moved = series.shifted(120);
  EXPECT_EQ(moved.points().toVector(), (std::vector<TelemetryTracePoint>{{1120, 1}, {2120, 5}}));
  EXPECT_EQ(moved.minValue(), 1);
  EXPECT_EQ(moved.maxValue(), 5);
  // The shift gives a new series; the one it came from keeps its times.
  EXPECT_EQ(series.points().front().elapsedMs, 1000);
  EXPECT_EQ(series.shifted(0).points(), series.points());
  // A window of a shifted series still reads the right values.
  EXPECT_EQ(moved.cutForWindow(2120, 3000).points().toVector(), (std::vector<TelemetryTracePoint>{{1120, 1}, {2120, 5}}));
}

TEST(TelemetryTraceSeriesTest, WindowsAndCuts) {
  const auto series = seriesOf({{1000, 1}, {2000, 2}, {3000, 3}, {4000, 4}});
  // Reduces a series to its times, which is enough to tell which points were kept.
  const auto times = [](const TelemetryTraceSeries& s) {
    std::vector<std::int64_t> out;
    for (const auto& p : s.points().toVector()) out.push_back(p.elapsedMs);
    return out;
  };
  EXPECT_EQ(series.windowed(1500, 2500), std::nullopt);  // one point
  EXPECT_EQ(series.windowed(3000, 3000), std::nullopt);
  ASSERT_TRUE(series.windowed(1000, 3000));
  // The end is exclusive here: the point at 3000 is left out. A window with fewer than two points
  // gives nothing, as the two calls above show.
  EXPECT_EQ(times(*series.windowed(1000, 3000)), (std::vector<std::int64_t>{1000, 2000}));
  EXPECT_EQ(series.windowed(1000, 3000)->maxValue(), 4);  // the range is kept

  // Unlike windowed, a cut always returns a series. With no point inside, the nearest neighbour
  // stays: the first one for a window before the data, the last one for a window after it.
  EXPECT_EQ(times(series.cutForWindow(0, 500)), (std::vector<std::int64_t>{1000}));
  // Only 2000 lies inside; 1000 and 3000 are its neighbours.
  EXPECT_EQ(times(series.cutForWindow(1500, 2500)), (std::vector<std::int64_t>{1000, 2000, 3000}));
  EXPECT_EQ(times(series.cutForWindow(9000, 9500)), (std::vector<std::int64_t>{4000}));
  EXPECT_EQ(times(series.cutForWindow(0, 99999)), (std::vector<std::int64_t>{1000, 2000, 3000, 4000}));
  EXPECT_TRUE(seriesOf({}).cutForWindow(0, 10).points().empty());
}

TEST(TelemetryTraceSeriesTest, BuilderGrowsPastItsCapacity) {
  // The capacity is only a hint: the builder has to grow from 3 to 1000 points without losing or
  // reordering any.
  TracePointsBuilder builder(3);
  for (int i = 0; i < 1000; ++i) builder.add(i, i * 0.5);
  const auto points = builder.build();
  ASSERT_EQ(points.size(), 1000u);
  EXPECT_EQ(points[999], (TelemetryTracePoint{999, 499.5}));
  // build() hands the points over, so a second call finds the builder empty.
  EXPECT_TRUE(builder.build().empty());
}

TEST(DownsampleTracePointsTest, EdgeCases) {
  const auto points = pointsOf({{0, 5}, {100, 1}, {200, 9}, {300, 4}, {400, 7}, {500, 2}});
  using S = TraceDownsampleStrategy;
  // A window of no width, a limit of no points and an empty series each give an empty result, not
  // an error.
  EXPECT_TRUE(downsampleTracePoints(points, 200, 200, S::average, 10).empty());
  EXPECT_TRUE(downsampleTracePoints(points, 0, 500, S::average, 0).empty());
  EXPECT_TRUE(downsampleTracePoints({}, 0, 500, S::average, 10).empty());

  // Each bucket writes its minimum and its maximum, so a limit of 3 leaves room for one bucket.
  // Its two points come out in time order, not smallest first.
  const auto extremes = downsampleTracePoints(points, 0, 500, S::preserveExtrema, 3);
  EXPECT_LE(extremes.size(), 2u);
  EXPECT_EQ(extremes, (std::vector<TelemetryTracePoint>{{100, 1}, {200, 9}}));

  // The mean of the window with its neighbours: 100 … 400 widened to 0 … 500.
  const auto mean = downsampleTracePoints(points, 150, 350, S::average, 1);
  ASSERT_EQ(mean.size(), 1u);
  // Inside the window are 200 and 300; the neighbours 100 and 400 join them. The values give 21 /
  // 4 = 5.25 and the times 1000 / 4 = 250.
  EXPECT_EQ(mean[0], (TelemetryTracePoint{250, (1 + 9 + 4 + 7) / 4.0}));

  // A point exactly at the window's end belongs to it; so does one neighbour each side.
  EXPECT_EQ(downsampleTracePoints(points, 100, 300, S::preserveExtrema, 10).size(), 5u);

  // A NaN first point stays its bucket's minimum and maximum.
  const auto withNaN = pointsOf({{0, kNaN}, {10, 3}, {20, 8}, {30, 1}, {40, 6}});
  // Comparisons with NaN are false, so no later point replaces the first one. Minimum and maximum
  // are then the same point, which is written once.
  EXPECT_EQ(downsampleTracePoints(withNaN, 0, 40, S::preserveExtrema, 2).size(), 1u);

  // Averaged buckets between the first and the last point.
  const auto averaged = downsampleTracePoints(points, 0, 500, S::average, 4);
  // The first and last point stay as they are and the four between them share two buckets: 100 and
  // 200 average to (150, 5), 300 and 400 to (350, 5.5).
  EXPECT_EQ(averaged, (std::vector<TelemetryTracePoint>{{0, 5}, {150, 5}, {350, 5.5}, {500, 2}}));
}

// Random series, both strategies: never more than max(n, 2) points, in time order, inside the
// widened window; extrema are a subsequence that keeps the window's smallest and largest value.
TEST(DownsampleTracePointsTest, PropertiesOnRandomSeries) {
  // The fixed seed makes the rounds repeat, so a failure can be reproduced from the round number
  // in the trace.
  std::mt19937_64 random(7);
  for (int round = 0; round < 300; ++round) {
    const int count = std::uniform_int_distribution<int>(1, 400)(random);
    std::vector<TelemetryTracePoint> raw;
    std::int64_t t = std::uniform_int_distribution<std::int64_t>(-5000, 5000)(random);
    for (int i = 0; i < count; ++i) {
      // Steps of at least 1 ms keep the times strictly rising, so no two points share a time.
      t += std::uniform_int_distribution<std::int64_t>(1, 40)(random);
      raw.push_back({t, std::uniform_real_distribution<double>(-100, 100)(random)});
    }
    const auto points = pointsOf(raw);
    // The window may start before the data or well past its end, so windows with no point inside
    // come up too.
    const std::int64_t start = raw.front().elapsedMs + std::uniform_int_distribution<std::int64_t>(-200, 3000)(random);
    const std::int64_t end = start + std::uniform_int_distribution<std::int64_t>(1, 8000)(random);
    const int n = std::uniform_int_distribution<int>(1, 80)(random);

    const auto lo = points.lowerBound(start);
    // Times are whole milliseconds, so the first point at or after end + 1 is the first one after
    // the window; a point exactly at the end counts as inside.
    const auto hi = points.lowerBound(end + 1);
    // One neighbour is added on each side where there is one. Even a window beyond the data keeps
    // one point this way, so the result may never be empty.
    const std::size_t windowStart = lo > 0 ? lo - 1 : 0;
    const std::size_t windowEnd = std::min(hi + 1, points.size());
    std::vector<TelemetryTracePoint> window(raw.begin() + windowStart, raw.begin() + windowEnd);

    for (auto strategy : {TraceDownsampleStrategy::preserveExtrema, TraceDownsampleStrategy::average}) {
      SCOPED_TRACE(::testing::Message() << "round " << round << " strategy " << static_cast<int>(strategy));
      const auto reduced = downsampleTracePoints(points, start, end, strategy, n);
      // The lower bound of 2 is there for a limit of 1: a bucket still writes both its minimum and
      // its maximum.
      ASSERT_LE(reduced.size(), static_cast<std::size_t>(std::max(n, 2)));
      ASSERT_FALSE(reduced.empty());
      for (std::size_t i = 1; i < reduced.size(); ++i) ASSERT_LE(reduced[i - 1].elapsedMs, reduced[i].elapsedMs);
      ASSERT_GE(reduced.front().elapsedMs, window.front().elapsedMs);
      ASSERT_LE(reduced.back().elapsedMs, window.back().elapsedMs);
      // Averages are new points that need not occur in the window, so the remaining checks apply
      // to extrema only.
      if (strategy == TraceDownsampleStrategy::average) continue;
      // A subsequence of the window.
      std::size_t at = 0;
      for (const auto& p : reduced) {
        while (at < window.size() && !(window[at] == p)) ++at;
        ASSERT_LT(at, window.size());
        ++at;
      }
      // The extrema matter only when points have to be dropped, that is, when the window holds
      // more than the limit.
      if (window.size() > static_cast<std::size_t>(n) && window.back().elapsedMs - window.front().elapsedMs >= 1) {
        const auto [minIt, maxIt] = std::minmax_element(
            window.begin(), window.end(), [](const auto& a, const auto& b) { return a.value < b.value; });
        // Exact comparison is right here, since kept points are copied without arithmetic.
        const auto has = [&](double value) {
          return std::any_of(reduced.begin(), reduced.end(), [&](const auto& p) { return p.value == value; });
        };
        EXPECT_TRUE(has(minIt->value));
        EXPECT_TRUE(has(maxIt->value));
      }
    }
  }
}

}  // namespace
}  // namespace quorvane
