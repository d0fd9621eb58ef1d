/*
 * Checks how the gap to a reference lap is smoothed for display, recorded over a lap and split
 * into stretches. The filter handles one value at a time and carries state between calls, so each
 * sequence starts with a new or cleared filter. A trace holds raw deltas or already smoothed ones,
 * marked by a flag, and its display lookups and chart series use smoothed values in both cases.
 * The segment functions cut a lap between its corners and report what each stretch gained or lost.
 */
#include "core/features/lap_timing/domain/lap_delta_trace.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "core/features/lap_timing/domain/lap_delta_display_filter.h"

namespace quorvane::lap_timing {
namespace {

using namespace std::chrono_literals;

TEST(LapDeltaDisplayFilter, SmoothsWithAHalfSecondTimeConstant) {
  LapDeltaDisplayFilter filter;
  EXPECT_DOUBLE_EQ(filter.updateValue(0s, 0s, 0.0), 0.0);
  // The first value passes unchanged. One second later, two time constants have gone by, so the
  // step from 0 to 1 has reached 1 − e^(−2), about 0.865.
  EXPECT_NEAR(filter.updateValue(1s, 1s, 1.0), 1 - std::exp(-2.0), 1e-12);
}

TEST(LapDeltaDisplayFilter, RestartsFromTheRawValue) {
  struct Case {
    const char* name;
    Micros secondAt;
    Micros secondElapsed;
    bool smooths;
  };
  // A gap of 2 s already restarts the filter while 1.999 s still smooths. A step back in either
  // clock, session time or lap time, also restarts it.
  for (const Case c : {Case{"gap of 2 s", 12s, 12s, false}, Case{"gap of 1.999 s", 11'999ms, 11'999ms, true},
                       Case{"time backwards", 9s, 11s, false}, Case{"lap elapsed back", 11s, 1s, false}}) {
    LapDeltaDisplayFilter filter;
    filter.updateValue(10s, 10s, 0.0);
    const double out = filter.updateValue(c.secondElapsed, c.secondAt, 1.0);
    // A smoothed step from 0 stays below 1, while a restart returns exactly the raw 1.0.
    EXPECT_EQ(out < 1.0, c.smooths) << c.name;
  }
}

TEST(LapDeltaDisplayFilter, NonFiniteInputPassesThroughAndClears) {
  LapDeltaDisplayFilter filter;
  filter.updateValue(0s, 0s, 5.0);
  EXPECT_TRUE(std::isnan(filter.updateValue(100ms, 100ms, std::numeric_limits<double>::quiet_NaN())));
  // Had the 5.0 been kept, this value only 100 ms later would be blended with it and come out
  // above 1.
  EXPECT_DOUBLE_EQ(filter.updateValue(200ms, 200ms, 1.0), 1.0);
  EXPECT_TRUE(std::isinf(filter.updateValue(300ms, 300ms, std::numeric_limits<double>::infinity())));
  EXPECT_DOUBLE_EQ(filter.updateValue(400ms, 400ms, 2.0), 2.0);
}

TEST(LapDeltaDisplayFilter, SmoothedReferenceElapsedStaysWithinTheReferenceLap) {
  LapDeltaDisplayFilter filter;
  // A raw delta of −5 s at 2 s into the lap would put the reference at 7 s: fine.
  auto out = filter.update(LapDelta{2s, 7s, 90s, 10}, 100s);
  EXPECT_EQ(out->referenceElapsed, 7s);
  // Clearing lets the next delta through unsmoothed, so each case tests only the limits on the
  // reference time.
  filter.clear();
  // +3 s at 2 s would put it before its start: cut at 0.
  out = filter.update(LapDelta{2s, -1s, 90s, 10}, 100s);
  EXPECT_EQ(out->referenceElapsed, 0s);
  filter.clear();
  // The raw reference time of 95 s lies beyond the 90 s reference lap and is cut to its duration.
  out = filter.update(LapDelta{88s, 95s, 90s, 10}, 100s);
  EXPECT_EQ(out->referenceElapsed, 90s);
  EXPECT_FALSE(filter.update(std::nullopt, 101s));
}

TEST(LapDeltaTrace, FromProfilesComparesAtEqualDistance) {
  auto profile = [](std::vector<std::pair<double, std::int64_t>> points) {
    std::vector<LapDeltaReferencePoint> out;
    for (auto [d, ms] : points) out.push_back({d, std::chrono::milliseconds(ms), std::nullopt, std::nullopt});
    return LapDeltaReferenceLap(std::move(out), std::nullopt, true, true);
  };
  const LapDeltaReferenceLap reference = profile({{0, 0}, {100, 10'000}, {200, 20'000}});
  const LapDeltaReferenceLap lap = profile({{0, 0}, {50, 6'000}, {200, 21'000}});
  const SessionLapSummary summary{2, 100'000, 121'000, 21'000, SessionLapType::timed, false, std::nullopt};
  const auto trace = LapDeltaTrace::fromProfiles(lap, summary, reference);
  ASSERT_TRUE(trace);
  ASSERT_EQ(trace->points().size(), 3u);
  // Each point of the lap gives a trace point at lap start plus elapsed time. At 50 m the lap
  // shows 6 s and the reference 5 s, hence +1.0 at 106,000 ms.
  EXPECT_EQ(trace->points()[1], (LapDeltaTracePoint{106'000, 1.0}));
  EXPECT_EQ(trace->points()[2], (LapDeltaTracePoint{121'000, 1.0}));
  EXPECT_TRUE(trace->reachesLapEnd());
  EXPECT_EQ(trace->referenceDuration(), 20s);
  EXPECT_FALSE(trace->deltaAt(99'999));
  // deltaAt holds the last point's value until the next one is reached, whereas
  // interpolatedDeltaAt draws a line between them: 103,000 is halfway from 100,000 to 106,000 and
  // gives 0.5.
  EXPECT_EQ(trace->deltaAt(105'999), 0.0);
  EXPECT_EQ(trace->interpolatedDeltaAt(103'000), 0.5);
  EXPECT_EQ(trace->interpolatedDeltaAt(200'000), 1.0);

  SessionLapSummary zero = summary;
  zero.durationMs = 0;
  // A lap with no duration yields no trace, even if its profile has points.
  EXPECT_FALSE(LapDeltaTrace::fromProfiles(lap, zero, reference));
}

TEST(LapDeltaTrace, SmoothingKeepsTheRawFinalGapWhenTheTraceReachesTheLapEnd) {
  const std::vector<LapDeltaTracePoint> points = {{0, 0.0}, {1'000, 1.0}, {1'100, 1.0}};
  const LapDeltaTrace reaching(points, 0, 90s, true, false);
  const auto smoothed = reaching.toDisplaySmoothed();
  EXPECT_TRUE(smoothed->displaySmoothed());
  EXPECT_NEAR(smoothed->points()[1].deltaSeconds, 1 - std::exp(-2.0), 1e-6);
  // Smoothing alone would give about 0.889 here. The raw value is kept so that the final gap
  // agrees with the difference of the lap times; a trace that stops early, as below, has no such
  // final gap to keep.
  EXPECT_DOUBLE_EQ(smoothed->points()[2].deltaSeconds, 1.0);
  const LapDeltaTrace open(points, 0, std::nullopt, false, false);
  EXPECT_LT(open.toDisplaySmoothed()->points()[2].deltaSeconds, 1.0);
  EXPECT_EQ(open.displayDeltaAt(1'050), open.toDisplaySmoothed()->deltaAt(1'050));
}

TEST(LapDeltaTrace, ChartSeriesIsSymmetricAroundZeroAndAtLeastATenth) {
  struct Case {
    std::vector<LapDeltaTracePoint> points;
    double bound;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {{}, 0.1},
      {{{0, -0.04}, {100, 0.06}}, 0.1},
      {{{0, 0.3}, {100, -2.5}, {200, 1.0}}, 2.5},
      {{{0, 0.3}, {100, nan}, {200, 0.2}}, 0.3},  // a gap never widens the range
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.points.size() << " points");
    // The last argument marks the points as already smoothed, so the bounds come from exactly
    // these values.
    const auto series = LapDeltaTrace(c.points, 0, std::nullopt, false, true).toTraceSeries();
    EXPECT_EQ(series.kind(), TelemetryTraceKind::delta);
    EXPECT_EQ(series.downsampleStrategy(), TraceDownsampleStrategy::average);
    EXPECT_FALSE(series.estimated());
    EXPECT_DOUBLE_EQ(series.minValue(), -c.bound);
    EXPECT_DOUBLE_EQ(series.maxValue(), c.bound);
    ASSERT_EQ(series.points().size(), c.points.size());
    for (std::size_t i = 0; i < c.points.size(); ++i) EXPECT_EQ(series.points().timeAt(i), c.points[i].sessionMs);
  }
  // An unsmoothed trace is drawn with its display values.
  const LapDeltaTrace raw({{0, 0.0}, {1'000, 1.0}}, 0, std::nullopt, false, false);
  EXPECT_NEAR(raw.toTraceSeries().points().valueAt(1), 1 - std::exp(-2.0), 1e-6);
}

TEST(LapSegments, CornerBoundariesAndStretches) {
  // The corner at 900 lies before the lap start at 1,000 and is dropped. The boundary between the
  // other two is their midpoint, (1,500 + 4,000) / 2 = 2,750. The lap end is passed before the lap
  // start.
  EXPECT_EQ(cornerSegmentBoundariesMs({1'500, 900, 4'000}, 5'000, 1'000),
            (std::vector<std::int64_t>{1'000, 2'750, 5'000}));
  EXPECT_TRUE(cornerSegmentBoundariesMs({1'500, 4'000}, 1'000, 1'000).empty());
  // A single corner leaves nothing to divide, so there are no boundaries at all.
  EXPECT_TRUE(cornerSegmentBoundariesMs({1'500}, 5'000, 1'000).empty());
  const std::vector<std::int64_t> b = {1'000, 2'750, 5'000};
  EXPECT_EQ(stretchIndexAt(b, 1'000), 0);
  EXPECT_EQ(stretchIndexAt(b, 2'749), 0);
  // An inner boundary belongs to the stretch it opens, but the final one belongs to the last
  // stretch, so the lap end still has an index.
  EXPECT_EQ(stretchIndexAt(b, 2'750), 1);
  EXPECT_EQ(stretchIndexAt(b, 5'000), 1);
  EXPECT_FALSE(stretchIndexAt(b, 5'001));
  EXPECT_FALSE(stretchIndexAt({1'000}, 1'000));
}

TEST(LapSegments, GainOrLossRunsFromTheTurningPoint) {
  // Already smoothed, so the values are used as they are.
  const LapDeltaTrace trace({{0, 0.0}, {1'000, -0.1}, {2'000, -0.2}, {3'000, 0.0}, {4'000, 0.3}, {6'000, 0.1}}, 0,
                            std::nullopt, false, true);
  const auto segments = lapDeltaBySegment(trace, {0, 4'000, 4'000, 6'000});
  ASSERT_EQ(segments.size(), 2u);
  EXPECT_EQ(segments[0].segmentIndex, 0);
  // The change is the value at the end less that at the start, 0.3 − 0.0. The turning point at
  // −0.2 sets only turnMs, the moment from which the gap began to grow.
  EXPECT_NEAR(segments[0].deltaSeconds, 0.3, 1e-12);
  EXPECT_EQ(segments[0].turnMs, 2'000);
  EXPECT_EQ(segments[1].segmentIndex, 2);  // the empty pair is skipped
  EXPECT_NEAR(segments[1].deltaSeconds, -0.2, 1e-12);
  // The gap shrinks throughout this stretch, so its turning point is the start itself.
  EXPECT_EQ(segments[1].turnMs, 4'000);
  EXPECT_TRUE(lapDeltaBySegment(trace, {0}).empty());
}

}  // namespace
}  // namespace quorvane::lap_timing
