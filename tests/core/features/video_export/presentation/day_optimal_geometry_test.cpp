#include "core/features/video_export/presentation/day_optimal_geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "core/features/lap_timing/domain/lap_timing_processor.h"
#include "tests/support/sample_tables.h"
#include "tests/support/synthetic_track.h"

namespace quorvane::video_export {
namespace {

// Rows every 100 ms to 60 s on a circle of about 500 m around (latitude, longitude); every whole second's
// row has no position.
playback::SessionPlaybackData::Ptr circling(double latitude, double longitude) {
  std::vector<samples::GpsSampleFields> rows;
  for (std::int64_t t = 0; t <= 60'000; t += 100) {
    samples::GpsSampleFields row{.elapsedMs = t};
    if (t % 1'000 != 0) {
      const double angle = static_cast<double>(t) / 60'000.0 * 2 * std::numbers::pi;
      row.latitude = latitude + 0.0045 * std::sin(angle);
      row.longitude = longitude + 0.007 * std::cos(angle);
    }
    rows.push_back(row);
  }
  playback::SessionPlaybackData::Inputs inputs;
  inputs.gpsSamples = testing::gpsTableOf(rows);
  return playback::SessionPlaybackData::make(std::move(inputs));
}

bool insideUnitSquare(double x, double y) { return x >= 0 && x <= 1 && y >= 0 && y <= 1; }

TEST(DayOptimalGeometryTest, RoutesOfEverySessionLandOnTheOutputClockInOneFitting) {
  const auto near = circling(50.0, 6.0);
  const auto far = circling(50.05, 6.08);
  const SessionRecordingSummary untimed;  // no timed lap: no outline, the fitting spans every window's rows
  const auto geometry = buildDayOptimalCompositeGeometry(
      *near, untimed, {{near, 20'000, 21'000, 0}, {far, 30'000, 30'500, 1'000}});

  EXPECT_TRUE(geometry.outline.empty());
  std::vector<std::int64_t> times;
  for (const auto& point : geometry.route) {
    times.push_back(point.telemetryMs);
    EXPECT_TRUE(insideUnitSquare(point.x, point.y)) << point.telemetryMs;
  }
  // Rows from each window's start to its end inclusive, less those without a position (whole seconds).
  std::vector<std::int64_t> expected;
  for (std::int64_t t = 100; t <= 900; t += 100) expected.push_back(t);
  for (std::int64_t t = 1'100; t <= 1'500; t += 100) expected.push_back(t);
  EXPECT_EQ(times, expected);
  // The far session sits elsewhere in the shared fitting.
  const auto& a = geometry.route.front();
  const auto& b = geometry.route.back();
  EXPECT_GT(std::hypot(a.x - b.x, a.y - b.y), 0.3);
}

TEST(DayOptimalGeometryTest, TheGeometrySessionsBestLapGivesTheOutlineAndTheFitting) {
  const auto track = testing::SyntheticTrack::circuit();
  const auto drive = testing::generateSyntheticSession(track, {});
  SessionRecordingSummary summary;
  summary.laps = lap_timing::recomputeRecordedLaps(drive.rows(), track.startFinishLine(), lap_timing::Micros{0});
  playback::SessionPlaybackData::Inputs inputs;
  inputs.gpsSamples = drive.rows();
  const auto data = playback::SessionPlaybackData::make(std::move(inputs));
  // A window session far away does not stretch the fitting made over the outline: its points pin to the edge.
  const auto far = circling(50.5, 7.0);

  const auto frame = buildDayOptimalSharedGeometryFrame({data, far}, *data, summary);
  ASSERT_FALSE(frame.outline.empty());
  EXPECT_EQ(frame.outline.front().latitude, frame.outline.back().latitude);
  EXPECT_EQ(frame.outline.front().longitude, frame.outline.back().longitude);
  EXPECT_TRUE(frame.bounds.usable);

  const auto geometry = buildDayOptimalCompositeGeometry(*data, summary, {{data, 10'000, 12'000, 0}, {far, 5'000, 5'200, 2'000}});
  EXPECT_EQ(geometry.outline.size(), frame.outline.size());
  ASSERT_FALSE(geometry.route.empty());
  const auto onEdge = [](double v) { return v == 0.0 || v == 1.0; };
  for (const auto& point : geometry.route) {
    if (point.telemetryMs <= 2'000) {
      EXPECT_FALSE(onEdge(point.x) || onEdge(point.y)) << point.telemetryMs;
    } else {
      EXPECT_TRUE(onEdge(point.x) || onEdge(point.y)) << point.telemetryMs;
    }
  }
}

TEST(DayOptimalGeometryTest, NoUsableFittingGivesNoRoute) {
  const auto empty = playback::SessionPlaybackData::make({});
  const SessionRecordingSummary untimed;
  const auto frame = buildDayOptimalSharedGeometryFrame({empty}, *empty, untimed);
  EXPECT_TRUE(frame.outline.empty());
  EXPECT_FALSE(frame.bounds.usable);
  const auto geometry = buildDayOptimalCompositeGeometry(*empty, untimed, {{empty, 0, 1'000, 0}});
  EXPECT_TRUE(geometry.outline.empty());
  EXPECT_TRUE(geometry.route.empty());
}

}  // namespace
}  // namespace quorvane::video_export
