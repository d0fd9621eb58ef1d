/*
 * Checks the arithmetic behind the lap charts without any widget: zooming, following the cursor,
 * ruler ticks, row order and legend values, then the mapping between time and distance. Positions
 * are fractions of the lap from 0 to 1, and a LapChartWindow is the visible part of that range. A
 * point on screen is a fraction of the chart's width first and becomes a lap position through the
 * window. Functions with nothing sensible to return give an empty optional or a null mapping,
 * which callers must handle before they use the value.
 */
#include "desktop/features/lap_analysis/charts/lap_chart_window.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/features/session/domain/telemetry_trace_series.h"

namespace quorvane::desktop {
namespace {

// The ends come from floating point products, so they are compared with a tolerance and not
// exactly.
void expectWindow(const LapChartWindow& actual, double start, double end) {
  EXPECT_NEAR(actual.start, start, 1e-9);
  EXPECT_NEAR(actual.end, end, 1e-9);
}

// The span is multiplied by the factor and the focus keeps its relative place. 0.9 to 1.0 zoomed
// by 1.2 about 0.99 would be 0.882 to 1.002; it is then shifted back whole to 0.88 to 1.0, so the
// span of 0.12 survives at the edge.
TEST(LapChartWindow, ZoomKeepsTheFocusAndStopsAtTheLapsEndsAndTheNarrowestSpan) {
  // Out at a focus near the end: the end is held at 1.
  expectWindow(LapChartWindow{0.9, 1.0}.zoomed(1.2, 0.99), 0.88, 1.0);
  // Out at the start: the start is held at 0.
  expectWindow(LapChartWindow{0.0, 0.2}.zoomed(1.2, 0.01), 0.0, 0.24);
  // In around the middle keeps the focus where it was on screen.
  const auto in = LapChartWindow{0.2, 0.6}.zoomed(0.5, 0.32);
  // The focus 0.32 stands at 0.3 of the window. The new span is 0.2, so the start is 0.32 - 0.3 *
  // 0.2 = 0.26.
  expectWindow(in, 0.26, 0.46);
  EXPECT_NEAR(*in.project(0.32), *(LapChartWindow{0.2, 0.6}.project(0.32)), 1e-12);
  // Out far enough is the whole lap.
  expectWindow(LapChartWindow{0.3, 0.5}.zoomed(100, 0.4), 0.0, 1.0);
  // Nothing measurable changes nothing.
  for (const double factor : {0.0, -1.0, std::nan(""), static_cast<double>(INFINITY)}) {
    expectWindow(LapChartWindow{0.3, 0.5}.zoomed(factor, 0.4), 0.3, 0.5);
  }
  expectWindow(LapChartWindow{0.3, 0.5}.zoomed(1.2, std::nan("")), 0.3, 0.5);
}

TEST(LapChartWindow, RepeatedZoomingInStopsAtTwoPercent) {
  LapChartWindow window;
  // Sixty steps would shrink the span far below 0.02, so the loop surely reaches the limit.
  for (int i = 0; i < 60; ++i) window = window.zoomed(1 / 1.2, 0.5);
  EXPECT_NEAR(window.span(), 0.02, 1e-12);
  const auto further = window.zoomed(1 / 1.2, 0.5);
  EXPECT_NEAR(further.span(), 0.02, 1e-12);
  EXPECT_TRUE(further.isZoomed());
  EXPECT_FALSE(LapChartWindow{}.isZoomed());
}

TEST(LapChartWindow, CentringHoldingAndProjecting) {
  // Centring keeps the span: 0.01 would give -0.09 to 0.11, which is shifted to 0.0 to 0.2.
  expectWindow(LapChartWindow{0.4, 0.6}.centredOn(0.01), 0.0, 0.2);
  expectWindow(LapChartWindow{0.4, 0.6}.centredOn(0.99), 0.8, 1.0);

  // The margin is 2 percent of the span of 0.2 at either side, so 0.302 and 0.498 lie in the
  // window but are not held.
  const LapChartWindow window{0.3, 0.5};  // margin 0.004
  EXPECT_TRUE(window.holds(0.35));
  EXPECT_FALSE(window.holds(0.302));
  EXPECT_FALSE(window.holds(0.498));

  EXPECT_EQ(window.project(std::nullopt), std::nullopt);
  // A window without width has nothing to divide by, so there is no projection.
  EXPECT_EQ((LapChartWindow{0.5, 0.5}.project(0.5)), std::nullopt);
  EXPECT_NEAR(*LapChartWindow({0.5, 1.0}).project(0.25), -0.5, 1e-12);  // left of the chart, unclamped
  // The fraction 1.7 is held at 1 first, which gives the window's end.
  EXPECT_NEAR(LapChartWindow({0.2, 0.6}).axisPointAt(1.7), 0.6, 1e-12);
}

// An empty result means that the window stays. It moves only when it is zoomed and no longer holds
// the cursor, and then centres: 0.498 with a span of 0.2 gives 0.398 to 0.598.
TEST(LapChartWindow, FollowingTheCursor) {
  const auto moved = lapChartWindowFollowing({0.3, 0.5}, 0.498);
  ASSERT_TRUE(moved);
  expectWindow(*moved, 0.398, 0.598);
  EXPECT_EQ(lapChartWindowFollowing({0.3, 0.5}, 0.35), std::nullopt);  // still inside
  EXPECT_EQ(lapChartWindowFollowing({}, 0.9), std::nullopt);           // full window
  EXPECT_EQ(lapChartWindowFollowing({0.3, 0.5}, std::nullopt), std::nullopt);
  // At the lap's end the centred window is the same window: nothing moves.
  EXPECT_EQ(lapChartWindowFollowing({0.8, 1.0}, 0.999), std::nullopt);
}

TEST(LapChartWindow, CursorFractionFromDistanceOrDuration) {
  const auto byDistance = [](std::int64_t elapsed) -> std::optional<double> {
    if (elapsed > 50'000) return std::nullopt;
    return elapsed / 100'000.0;
  };
  // The distance axis goes before the duration: 20'000 of 80'000 would be 0.25. It is asked with
  // the time since the lap's start, as 21'000 would give 0.21.
  EXPECT_NEAR(*lapChartCursorFraction(1'000 + 20'000, 1'000, 80'000, byDistance), 0.2, 1e-12);
  // Where the axis gives nothing the duration serves.
  EXPECT_NEAR(*lapChartCursorFraction(1'000 + 60'000, 1'000, 80'000, byDistance), 0.75, 1e-12);
  EXPECT_NEAR(*lapChartCursorFraction(1'000 + 99'000, 1'000, 80'000, nullptr), 1.0, 1e-12);  // clamped
  // A cursor before the lap's start is held at 0.
  EXPECT_NEAR(*lapChartCursorFraction(0, 1'000, 80'000, nullptr), 0.0, 1e-12);
  EXPECT_EQ(lapChartCursorFraction(5'000, 1'000, 0, nullptr), std::nullopt);  // a lap of no duration
  EXPECT_EQ(lapChartCursorFraction(std::nullopt, 1'000, 80'000, nullptr), std::nullopt);
}

TEST(LapChartWindow, ScrollAndPinchZoom) {
  const auto scroll = lapChartScrollZoom(true, true, 300, 1000);
  ASSERT_TRUE(scroll);
  // The scroll gives its focus as a share of the chart's width, 300 / 1000 = 0.3. Only this step
  // turns it into a lap position, 0.2 + 0.3 * 0.4 = 0.32.
  const auto onAxis = lapChartZoomOnAxis(*scroll, {0.2, 0.6});
  EXPECT_DOUBLE_EQ(onAxis.factor, 1.2);
  EXPECT_NEAR(onAxis.focus, 0.32, 1e-12);
  EXPECT_NEAR(lapChartScrollZoom(true, false, 300, 1000)->factor, 1 / 1.2, 1e-12);
  EXPECT_EQ(lapChartScrollZoom(false, true, 300, 1000), std::nullopt);  // left to the scroll views
  EXPECT_EQ(lapChartScrollZoom(true, true, 300, 0), std::nullopt);

  LapChartPinch pinch;
  pinch.begin();
  EXPECT_EQ(pinch.update(1.01, 50, 100), std::nullopt);
  const auto spread = pinch.update(1.25, 50, 100);
  ASSERT_TRUE(spread);
  EXPECT_NEAR(spread->factor, 0.8, 1e-12);
  EXPECT_NEAR(spread->focus, 0.5, 1e-12);
  // 1.26 / 1.25 is a change of 0.8 percent, below the 2 percent needed for a report.
  EXPECT_EQ(pinch.update(1.26, 50, 100), std::nullopt);  // measured from the last reported step
  EXPECT_EQ(pinch.update(0.0, 50, 100), std::nullopt);
  // A new gesture measures from scale 1 again, so 0.5 gives 2.0; against the earlier 1.25 it would
  // give 2.5.
  pinch.begin();
  EXPECT_NEAR(pinch.update(0.5, 0, 100)->factor, 2.0, 1e-12);
}

TEST(LapChartWindow, RulerStepsAndTicks) {
  struct Case {
    double visible;
    int step;
  };
  // 800 m takes eight steps of 100, and 820 m would need more, so it goes to 200. At 50'000 m the
  // step is still 5000, which makes ten.
  for (const Case c : {Case{800, 100}, Case{820, 200}, Case{3600, 500}, Case{16'000, 2000}, Case{50'000, 5000}}) {
    EXPECT_EQ(lapChartRulerStep(c.visible), c.step) << c.visible;
  }
  // 1000 m are visible, hence steps of 200, and ticks that fall exactly on either end are
  // included.
  EXPECT_EQ(lapChartRulerTicks(4000, {0.25, 0.5}), (std::vector<double>{1000, 1200, 1400, 1600, 1800, 2000}));
  // A window whose ends are not multiples of the step starts at the first multiple inside.
  EXPECT_EQ(lapChartRulerTicks(1000, {0.05, 0.6}), (std::vector<double>{100, 200, 300, 400, 500, 600}));
  EXPECT_TRUE(lapChartRulerTicks(0, {}).empty());
}

TEST(LapChartWindow, ZoomChipReadsMetresOrPercent) {
  EXPECT_EQ(lapChartZoomLabel({0.25, 0.5}, 4000.0), "1000\u20132000 m");
  EXPECT_EQ(lapChartZoomLabel({0.25, 0.5}, std::nullopt), "25\u201350 %");
  // 0.1234 * 12'345 = 1523.4 and 0.5 * 12'345 = 6172.5, which rounds up to 6173.
  EXPECT_EQ(lapChartZoomLabel({0.1234, 0.5}, 12'345.0), "1523\u20136173 m");  // whole metres, no grouping
}

TEST(LapChartWindow, StoredOrderAndReordering) {
  const std::vector<std::string> built{"lap-analysis-chart-delta", "lap-analysis-chart-speed",
                                       "lap-analysis-chart-throttle", "lap-analysis-chart-rpm"};
  // The result lists indices into the built charts. Stored keys come first in their stored order,
  // a key that is no longer built is skipped, and charts that were not stored follow in built
  // order.
  EXPECT_EQ(lapChartMemberOrder(built, {"lap-analysis-chart-rpm", "lap-analysis-chart-gone", "lap-analysis-chart-speed"}),
            (std::vector<std::size_t>{3, 1, 0, 2}));
  EXPECT_EQ(lapChartMemberOrder(built, {}), (std::vector<std::size_t>{0, 1, 2, 3}));

  // The target is the index after the move, the same meaning as in the stack's reorder signal. An
  // index outside the list gives no result.
  EXPECT_EQ(lapChartReorderedKeys({"a", "b", "c"}, 0, 2), (std::vector<std::string>{"b", "c", "a"}));
  EXPECT_EQ(lapChartReorderedKeys({"a", "b", "c"}, 2, 0), (std::vector<std::string>{"c", "a", "b"}));
  EXPECT_EQ(lapChartReorderedKeys({"a", "b", "c"}, 3, 0), std::nullopt);
  EXPECT_EQ(lapChartReorderedKeys({"a", "b", "c"}, 0, -1), std::nullopt);
}

// The value at 0 holds up to and including 1000 ms, although the next point comes only at 3000.
// Before the first point, or without a cursor, there is none.
TEST(LapChartWindow, LegendValueHoldsForTheHoldWindowOnly) {
  TelemetryTraceSeriesOptions options;
  options.holdWindow = std::chrono::milliseconds(1000);
  options.id = "gear";
  const TelemetryTraceSeries gear(false, TelemetryTraceKind::custom, TracePoints({0, 3000}, {1, 2}), options);
  EXPECT_EQ(lapChartLegendValue(gear, 500), 1.0);
  EXPECT_EQ(lapChartLegendValue(gear, 1000), 1.0);
  EXPECT_EQ(lapChartLegendValue(gear, 1001), std::nullopt);
  EXPECT_EQ(lapChartLegendValue(gear, -1), std::nullopt);
  EXPECT_EQ(lapChartLegendValue(gear, std::nullopt), std::nullopt);
  const TelemetryTraceSeries speed(false, TelemetryTraceKind::speed, TracePoints({0, 3000}, {100, 120}));
  // Without those options the last value stays until the next point. It is not interpolated, which
  // would give nearly 120 here.
  EXPECT_EQ(lapChartLegendValue(speed, 2999), 100.0);
}

}  // namespace
}  // namespace quorvane::desktop

#include "desktop/features/lap_analysis/charts/lap_chart_distance.h"

namespace quorvane::desktop {
namespace {

using lap_timing::LapDeltaReferenceLap;
using lap_timing::LapDeltaReferencePoint;
using std::chrono::seconds;

// A 1,000 m lap driven at 10 m/s for its first half and 20 m/s for its second: 75 s.
LapDeltaReferenceLap::Ptr twoPaceLap() {
  // Each point starts with the distance in metres and the time taken to reach it, both rising.
  std::vector<LapDeltaReferencePoint> points;
  points.push_back({0, seconds(0), std::nullopt, std::nullopt});
  points.push_back({500, seconds(50), std::nullopt, std::nullopt});
  points.push_back({1000, seconds(75), std::nullopt, std::nullopt});
  return std::make_shared<const LapDeltaReferenceLap>(std::move(points), std::nullopt, true, true);
}

TEST(LapChartDistance, TracesAndSeeksGoThroughTheLapsProfile) {
  const auto mapping = lapTraceDistanceMapping(twoPaceLap(), 10'000, 1000.0);
  ASSERT_TRUE(mapping);
  // The mapping takes absolute time and subtracts the lap's start of 10'000. After 25 s at 10 m/s
  // the lap is at 250 m; after 62.5 s it is at 500 + 12.5 * 20 = 750 m.
  EXPECT_NEAR(*(*mapping)(10'000 + 25'000), 0.25, 1e-9);
  EXPECT_NEAR(*(*mapping)(10'000 + 62'500), 0.75, 1e-9);
  EXPECT_EQ(lapTraceDistanceMapping(twoPaceLap(), 0, 0.0), nullptr);
  EXPECT_EQ(lapTraceDistanceMapping(nullptr, 0, 1000.0), nullptr);

  // Half of the window [0.5, 1.0] is 750 m, reached at 62.5 s; three quarters 875 m, at 68.75 s.
  const auto elapsed = lapChartSeekElapsed({0.5, 1.0}, 0.5, twoPaceLap(), 1000.0);
  ASSERT_TRUE(elapsed);
  // The result counts microseconds, while the mapping above takes milliseconds.
  EXPECT_EQ(elapsed->count(), 62'500'000);
  EXPECT_EQ(lapChartSeekElapsed({0.5, 1.0}, 0.75, twoPaceLap(), 1000.0)->count(), 68'750'000);
  EXPECT_EQ(lapChartSeekElapsed({}, 0.5, nullptr, 1000.0), std::nullopt);
}

}  // namespace
}  // namespace quorvane::desktop
