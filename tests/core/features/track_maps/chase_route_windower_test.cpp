/*
 * Checks the geometry behind a chase view: the stretch of route around a moment in time, the
 * position and bearing at that moment, and the zoom and window sizes. The routes are small sample
 * lists made by rowsOf and northRun, with times and coordinates chosen so that the results can be
 * worked out by hand. RouteWindower turns an elapsed time into a distance along the route and then
 * cuts a window by metres ahead and behind. ChaseBearingSmoother keeps its last bearing between
 * calls, so the order of calls in its test matters.
 */
#include "core/features/track_maps/domain/chase_route_windower.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/features/gps/domain/geodesy.h"

namespace quorvane::track_maps {
namespace {

using samples::GpsSampleFields;
using samples::SessionGpsSample;

// Coordinates and speed are optional so that a test can describe a sample without a fix or without
// a speed.
struct Row {
  std::int64_t ms;
  std::optional<double> lat;
  std::optional<double> lon;
  std::optional<double> speed = std::nullopt;
};

samples::GpsSampleListPtr rowsOf(const std::vector<Row>& rows) {
  std::vector<SessionGpsSample> out;
  for (const auto& r : rows) {
    GpsSampleFields f;
    f.elapsedMs = r.ms;
    f.latitude = r.lat;
    f.longitude = r.lon;
    f.speedKph = r.speed;
    out.emplace_back(f);
  }
  return samples::StoredSampleList<SessionGpsSample>::of(std::move(out));
}

// A straight run north, 0.0001° (about 11.1 m) per second.
samples::GpsSampleListPtr northRun(int count, std::int64_t stepMs = 1000) {
  std::vector<Row> rows;
  // Speed rises by 1 per row, and row i sits exactly i steps along the route, which lets the
  // window tests count in steps.
  for (int i = 0; i < count; ++i) rows.push_back({i * stepMs, 50.0 + i * 0.0001, 6.0, 100.0 + i});
  return rowsOf(rows);
}

TEST(RouteWindower, EmptyAndSingleRowRoutes) {
  // A row needs both coordinates to count. Each row here lacks one of them, so the route is empty
  // and the queries give zero or empty results rather than failing.
  const RouteWindower empty(rowsOf({{0, std::nullopt, 6.0}, {1000, 50.0, std::nullopt}}));
  EXPECT_EQ(empty.length(), 0u);
  EXPECT_FALSE(empty.firstLatitude());
  EXPECT_EQ(empty.arcAtElapsed(500), 0);
  EXPECT_TRUE(empty.coordinateRunsAt(500, 100, 100).empty());
  EXPECT_TRUE(empty.sampleWindowAt(500, 100, 100).empty());
  const RouteWindower one(rowsOf({{0, 50.0, 6.0}}));
  EXPECT_EQ(one.length(), 1u);
  EXPECT_EQ(one.firstLatitude(), 50.0);
  // A single point has no length, so there is no index window even with 100 m on both sides.
  EXPECT_FALSE(one.indexWindowAt(0, 100, 100));
}

TEST(RouteWindower, ArcAtTimes) {
  const auto rows = rowsOf({{0, 50.0, 6.0}, {1000, 50.0001, 6.0}, {1000, 50.0002, 6.0}, {3000, 50.0003, 6.0}});
  const RouteWindower w(rows);
  const double step = gps::haversineMetres(50.0, 6.0, 50.0001, 6.0);
  struct Case {
    std::int64_t ms;
    double metres;
  };
  // Two rows share 1000 ms, and the later one decides: the arc there is 2 steps, not 1. At 2000
  // ms, halfway to the row at 3000, it is 2.5 steps. Times before the first row or after the last
  // are held at the ends.
  for (const auto& c : std::vector<Case>{{-50, 0}, {0, 0}, {500, step / 2}, {1000, 2 * step}, {2000, 2.5 * step},
                                         {3000, 3 * step}, {9000, 3 * step}}) {
    EXPECT_NEAR(w.arcAtElapsed(c.ms), c.metres, 1e-6) << c.ms;
  }
}

TEST(RouteWindower, WindowsAndNegativeOrZeroLengths) {
  const RouteWindower w(northRun(20));
  const double step = gps::haversineMetres(50.0, 6.0, 50.0001, 6.0);
  // At 10,000 ms the arc is 10 steps, so the window runs from 7.5 to 13.5 steps. It widens
  // outwards to whole rows, 7 and 14, so the line reaches past both edges.
  const auto window = w.indexWindowAt(10000, 3.5 * step, 2.5 * step);
  ASSERT_TRUE(window);
  EXPECT_EQ(window->first, 7u);  // one row before the near edge
  EXPECT_EQ(window->second, 14u);
  // Negative lengths are taken by size, while two zero lengths give no window at all.
  EXPECT_EQ(w.indexWindowAt(10000, -3.5 * step, -2.5 * step), window);
  EXPECT_FALSE(w.indexWindowAt(10000, 0, 0));
  const auto samples = w.sampleWindowAt(10000, 3.5 * step, 2.5 * step);
  // Both end indices are included: rows 7 to 14 make 8 samples.
  ASSERT_EQ(samples.size(), 8u);
  EXPECT_EQ(samples.front().elapsedMs(), 7000);
  const auto runs = w.coordinateRunsAt(10000, 3.5 * step, 2.5 * step);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].front(), (ChaseLonLat{6.0, 50.0 + 7 * 0.0001}));
}

TEST(RouteWindower, GapsOverThreeSecondsBreakTheLine) {
  // 3,000 ms stays joined; 3,001 ms breaks; a single point left alone is dropped.
  const auto rows = rowsOf({{0, 50.0, 6.0},
                            {1000, 50.0001, 6.0},
                            {4000, 50.0002, 6.0},
                            {7001, 50.0003, 6.0},
                            {10002, 50.0004, 6.0},
                            {11002, 50.0005, 6.0}});
  const RouteWindower w(rows);
  // 5,000 m each way takes in the whole route, so only the time gaps decide where the runs split.
  const auto runs = w.coordinateRunsAt(5000, 5000, 5000);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].size(), 3u);
  EXPECT_EQ(runs[1].size(), 2u);
  // The row at 7001 ms has a gap of 3,001 ms on either side and disappears, so the second run
  // starts with the row at 10,002 ms.
  EXPECT_EQ(runs[1][0][1], 50.0004);
}

TEST(InterpolatedRoutePosition, BeforeBetweenAcrossGapsAndEmpty) {
  // The first pair is 1 s apart and is interpolated; the second is 7 s apart, too long a gap to
  // draw a position across.
  const auto rows = rowsOf({{1000, 50.0, 6.0, 100.0}, {2000, 50.0002, 6.0002, 120.0}, {9000, 50.001, 6.001, 130.0}});
  const auto before = interpolatedRoutePosition(rows, 0);
  ASSERT_TRUE(before);
  EXPECT_EQ(before->latitude, 50.0);
  const auto mid = interpolatedRoutePosition(rows, 1500);
  ASSERT_TRUE(mid);
  EXPECT_NEAR(mid->latitude, 50.0001, 1e-12);
  EXPECT_NEAR(mid->longitude, 6.0001, 1e-12);
  EXPECT_NEAR(*mid->speedKph, 110, 1e-9);
  // Inside the long gap the position stays at the last fix before it instead of sliding towards
  // the next one.
  const auto held = interpolatedRoutePosition(rows, 5000);
  EXPECT_EQ(held->latitude, 50.0002);
  EXPECT_EQ(interpolatedRoutePosition(rows, 99999)->latitude, 50.001);
  EXPECT_FALSE(interpolatedRoutePosition(rowsOf({{0, std::nullopt, std::nullopt}}), 0));
  // When one end has no speed, the other end's speed is used as it stands and not averaged with
  // zero.
  const auto oneSpeed = interpolatedRoutePosition(rowsOf({{0, 50.0, 6.0, std::nullopt}, {1000, 50.1, 6.0, 80.0}}), 500);
  EXPECT_EQ(oneSpeed->speedKph, 80.0);
}

TEST(ForwardTravelBearing, ForwardBackwardAndStationary) {
  const auto run = northRun(5);
  EXPECT_NEAR(*forwardTravelBearingDegrees(run, 1500), 0, 1e-6);
  // At the last fix it looks back for the direction.
  EXPECT_NEAR(*forwardTravelBearingDegrees(run, 99999), 0, 1e-6);
  // These fixes move by about a metre, too little to give a direction, so the result is empty
  // rather than a bearing made of GPS noise.
  const auto still = rowsOf({{0, 50.0, 6.0}, {1000, 50.00001, 6.0}, {2000, 50.0, 6.00001}});
  EXPECT_FALSE(forwardTravelBearingDegrees(still, 1000));
  ChaseBearingSmoother smoother;
  // With no bearing yet to hold on to, the smoother answers 0.
  EXPECT_EQ(smoother.bearingFor(still, 1000), 0);
  const auto east = rowsOf({{0, 50.0, 6.0}, {1000, 50.0, 6.001}});
  // The first real bearing is taken at once; smoothing from the 0 above would have given 36.
  EXPECT_NEAR(smoother.bearingFor(east, 0), 90, 1e-3);
  EXPECT_NEAR(smoother.bearingFor(run, 0), 54, 1e-3);  // 40 % of the way back towards north
  // A stationary stretch keeps the last smoothed bearing instead of returning to 0.
  EXPECT_NEAR(smoother.bearingFor(still, 0), 54, 1e-3);
}

TEST(SmoothBearing, ShorterWayRound) {
  struct Case {
    double current, target, factor, expected;
  };
  // From 350 to 10 the short way is +20, so half of it lands on 360, given as 0. An exact half
  // turn goes by increasing degrees: 0 towards 180 passes through 90. A factor of 1 reaches the
  // target.
  for (const auto& c : std::vector<Case>{{350, 10, 0.5, 0}, {10, 350, 0.5, 0}, {0, 180, 0.5, 90}, {90, 270, 1, 270},
                                         {100, 120, 0.4, 108}}) {
    EXPECT_NEAR(smoothBearingDegrees(c.current, c.target, c.factor), c.expected, 1e-9)
        << c.current << "→" << c.target;
  }
}

TEST(SelectPivotWindow, EndsAndMiddle) {
  const std::vector<double> items{1, 2, 3, 4, 5};
  const std::function<double(const double&)> value = [](const double& v) { return v; };
  // The window is three items centred on the first value above the pivot, shifted inwards at the
  // ends. For pivot 3 that value is 4, giving 3, 4, 5; for 2.5 it is 3, giving 2, 3, 4. Lists
  // shorter than three come back whole.
  EXPECT_EQ(selectPivotWindow(items, value, 0), (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(selectPivotWindow(items, value, 10), (std::vector<double>{3, 4, 5}));
  EXPECT_EQ(selectPivotWindow(items, value, 3), (std::vector<double>{3, 4, 5}));
  EXPECT_EQ(selectPivotWindow(items, value, 2.5), (std::vector<double>{2, 3, 4}));
  EXPECT_EQ(selectPivotWindow(std::vector<double>{7, 8}, value, 100), (std::vector<double>{7, 8}));
  EXPECT_TRUE(selectPivotWindow(std::vector<double>{}, value, 1).empty());
}

TEST(ChaseZoom, FollowBaseWindowAndScale) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Each doubling of the height adds one zoom level, from 17 at 162. A height of 10 would give
  // about 12.98 and is held at 13.5; 2000 would give about 20.6 and is held at 20. Zero and
  // non-finite heights fall back to 17.
  for (const auto& [height, zoom] : std::vector<std::pair<double, double>>{
           {162, 17}, {324, 18}, {10, 13.5}, {2000, 20}, {0, 17}, {nan, 17}, {INFINITY, 17}}) {
    EXPECT_DOUBLE_EQ(chaseFollowZoomForViewHeight(height), zoom) << height;
  }
  // A kart gets one level more than a car, capped at 20, so 19.5 becomes 20 and not 20.5.
  EXPECT_EQ(chaseBaseZoomForVehicle(VehicleType::kart, 19.5), 20);
  EXPECT_EQ(chaseBaseZoomForVehicle(VehicleType::kart, 17), 18);
  EXPECT_EQ(chaseBaseZoomForVehicle(VehicleType::car, 12), 12);
  const auto window = chaseRouteWindowMetres(0, 324, 17);
  // Metres per pixel halve with each zoom level. At 17 this is about 1.194, so a height of 324
  // gives about 387 m ahead and 116 m behind.
  const double metresPerPixel = 156543.03392 / std::exp2(17);
  EXPECT_NEAR(window.aheadMetres, 324 * metresPerPixel, 1e-9);
  EXPECT_NEAR(window.behindMetres, 0.3 * 324 * metresPerPixel, 1e-9);
  EXPECT_EQ(chaseRouteWindowMetres(60, -324, 17).aheadMetres, chaseRouteWindowMetres(60, 324, 17).aheadMetres);
  // The scale doubles per level above the base and halves per level below it; a NaN zoom leaves
  // distances unscaled at 1.
  for (int d = 0; d <= 3; ++d) EXPECT_EQ(chaseGroundDistanceScaleForZoom(17 + d, 17), 1 << d);
  EXPECT_EQ(chaseGroundDistanceScaleForZoom(17, 18), 0.5);
  EXPECT_EQ(chaseGroundDistanceScaleForZoom(nan, 18), 1);
}

}  // namespace
}  // namespace quorvane::track_maps
