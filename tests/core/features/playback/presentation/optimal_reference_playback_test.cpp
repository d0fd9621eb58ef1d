#include "core/features/playback/presentation/optimal_reference_playback.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/features/gps/domain/gps_row_columns.h"
#include "core/features/lap_timing/domain/lap_timing_processor.h"
#include "core/features/samples/domain/obd_sample_table_builder.h"
#include "tests/support/synthetic_track.h"

namespace quorvane::playback {
namespace {

using namespace std::chrono_literals;
using lap_timing::OptimalLapSectionResult;

constexpr std::int64_t kLagMs = 250;

// A generated session whose phone received every fix 250 ms late, with OBD rows every 100 ms whose
// throttle encodes their own time, so a stitched row tells where it came from.
struct Fixture {
  std::vector<SessionLapSummary> laps;
  SessionPlaybackData::Ptr playback;
  std::vector<SessionLapSummary> timed;

  Fixture() {
    const auto track = testing::SyntheticTrack::circuit();
    const auto generated = testing::generateSyntheticSession(track);
    const auto rows = gps::tableBehindRows(*generated.rows())->withDeliveryLag(kLagMs)->rows();
    laps = lap_timing::recomputeRecordedLaps(rows, track.startFinishLine(), 0us);
    for (const auto& lap : laps) {
      if (lap.type == SessionLapType::timed) timed.push_back(lap);
    }
    samples::ObdSampleTableBuilder obd;
    for (std::int64_t t = 0; t <= rows->back().elapsedMs(); t += 100) {
      obd.add({.elapsedMs = t, .throttlePositionPercent = static_cast<double>(t) / 1000.0});
    }
    playback = SessionPlaybackData::make(
        {.gpsSamples = rows, .obdSamples = obd.build()->rows(), .speedUnit = SpeedUnit::kph});
  }
};

OptimalLapSectionResult section(int number, std::chrono::microseconds time, std::optional<std::int64_t> lap) {
  return {.sectionNumber = number, .bestLapTime = time, .fastestTime = time, .fastestLapNumber = lap};
}

TEST(OptimalReferencePlaybackTest, SectionsFollowEachOtherForExactlyTheirTimes) {
  const Fixture f;
  ASSERT_GE(f.timed.size(), 2u);
  const auto& a = f.timed[0];
  const auto& b = f.timed[1];
  auto laps = f.laps;
  // A lap of the session with no GPS rows at all.
  laps.push_back({.number = 99, .startedAtMs = 10'000'000, .endedAtMs = 10'060'000, .durationMs = 60'000});

  lap_timing::SessionOptimalLapAnalysis analysis;
  analysis.bestLapNumber = a.number;
  // Section times a little off each lap's own, so every section is stretched or squeezed.
  analysis.sections = {section(1, 20'000ms, a.number), section(2, 21'500ms, b.number), section(3, 7'000ms, 99),
                       section(4, 0ms, b.number), section(5, 15'000ms, a.number)};
  analysis.optimalDuration = 63'500ms;
  const auto boundaries = [](const SessionLapSummary& lap) {
    const auto third = std::chrono::microseconds(lap.durationMs * 1000 / 3);
    return std::vector<lap_timing::OptionalDuration>{0us, third, 2 * third, 2 * third, 2 * third, 3 * third};
  };
  analysis.sectionBoundariesByLap[a.number] = boundaries(a);
  analysis.sectionBoundariesByLap[b.number] = boundaries(b);
  analysis.sectionBoundariesByLap[a.number][4] = std::nullopt;  // section 5 is placed by distance
  analysis.cutDistancesMetres = {300, 600, 600, 600};

  const SessionLapSummary optimal{.number = 0, .startedAtMs = 1'000, .endedAtMs = 64'500, .durationMs = 63'500};
  const auto start = DateTime::fromEpochMilliseconds(1'700'000'000'000, true);
  const auto result = buildOptimalReferencePlayback(analysis, f.playback, optimal, laps, "key", start);
  ASSERT_TRUE(result);
  const auto& gps = *result->playback->gpsSamples();
  ASSERT_GE(gps.size(), 10u);

  // Section 1 starts at the optimal lap's start; section 3 has no positions and leaves a gap of exactly
  // 7 s; section 4 takes no time; the output ends after the sum of the section times.
  EXPECT_EQ(gps.front().elapsedMs(), 1'000);
  EXPECT_EQ(gps.back().elapsedMs(), 1'000 + 63'500);
  std::vector<std::int64_t> times;
  for (const auto& row : gps) times.push_back(row.elapsedMs());
  EXPECT_TRUE(std::is_sorted(times.begin(), times.end()));
  EXPECT_EQ(std::adjacent_find(times.begin(), times.end()), times.end()) << "one sample per output time";
  const auto gapStart = std::find(times.begin(), times.end(), 1'000 + 41'500);
  ASSERT_NE(gapStart, times.end());
  ASSERT_NE(std::next(gapStart), times.end());
  EXPECT_EQ(*std::next(gapStart), 1'000 + 48'500);

  // Copies play at their stitched times: no week time, no delivery lag, timestamps from the start.
  for (const auto& row : gps) {
    EXPECT_FALSE(row.gpsWeekTimeMs());
    EXPECT_EQ(row.deliveryLagMs(), 0);
    EXPECT_EQ(row.timestamp(), start.plusMilliseconds(row.elapsedMs()));
  }
  EXPECT_EQ(result->playback->phoneClockLagMs(), 0);

  // Mid-section throttle equals the source lap's at the mapped time. Section 1 runs from lap a's start
  // to a third of it on the receipt clock; OBD rows are placed there by the session's lag.
  const std::int64_t g = a.startedAtMs;
  const std::int64_t e = a.startedAtMs + std::llround(static_cast<double>(a.durationMs * 1000 / 3) / 1000.0);
  const auto expectedAt = [&](double sourceReceiptMs) {
    return 1'000 + std::llround((sourceReceiptMs - static_cast<double>(g)) / static_cast<double>(e - g) * 20'000);
  };
  int checked = 0;
  for (const auto& row : *result->playback->obdSamples()) {
    if (row.elapsedMs() <= 1'000 || row.elapsedMs() >= 21'000) continue;
    const double sourceElapsed = std::round(*row.throttlePositionPercent() * 1000.0);
    EXPECT_EQ(row.elapsedMs(), expectedAt(sourceElapsed + kLagMs));
    ++checked;
  }
  EXPECT_GT(checked, 100);
  const auto mid = result->playback->obdAtPlaybackInterpolated(std::chrono::milliseconds(11'000));
  ASSERT_TRUE(mid);
  const double sourceReceipt = g + (e - g) / 2.0;
  EXPECT_NEAR(*mid->throttlePositionPercent(), (sourceReceipt - kLagMs) / 1000.0, 0.1);
}

TEST(OptimalReferencePlaybackTest, NoSourceGivesEmptyStreamsInCelsiusAndKpa) {
  lap_timing::SessionOptimalLapAnalysis analysis;
  analysis.sections = {section(1, 10'000ms, std::nullopt)};
  analysis.optimalDuration = 10'000ms;
  const Fixture f;
  const auto result = buildOptimalReferencePlayback(analysis, f.playback, {}, {}, "key", DateTime());
  ASSERT_TRUE(result);
  EXPECT_TRUE(result->playback->gpsSamples()->empty());
  EXPECT_EQ(result->playback->displayUnits().temperatureUnit, TemperatureUnit::celsius);
  EXPECT_EQ(result->playback->displayUnits().pressureUnit, PressureUnit::kpa);

  analysis.optimalDuration.reset();
  EXPECT_FALSE(buildOptimalReferencePlayback(analysis, f.playback, {}, {}, "key", DateTime()));
  EXPECT_EQ(dayOptimalLapPlaybackKey("K", 7), "K#lap7");
}

TEST(OptimalReferencePlaybackTest, SectionBoundsFallBackOnTheRouteLength) {
  const LapRouteGeometry route({{samples::SessionGpsSample(samples::GpsSampleFields{.elapsedMs = 0}), 0},
                                {samples::SessionGpsSample(samples::GpsSampleFields{.elapsedMs = 100}), 500}});
  const std::vector<double> cuts = {200, 400, 450};
  EXPECT_EQ(optimalSectionBounds(route, cuts, 0, 3), (std::pair<double, double>{0, 200}));
  EXPECT_EQ(optimalSectionBounds(route, cuts, 1, 3), (std::pair<double, double>{200, 400}));
  // The last section ends at the route's end though the cuts go on.
  EXPECT_EQ(optimalSectionBounds(route, cuts, 2, 3), (std::pair<double, double>{400, 500}));
  EXPECT_EQ(route.sampleAtDistance(250)->elapsedMs(), 50);
  EXPECT_FALSE(route.sampleAtDistance(501));
}

}  // namespace
}  // namespace quorvane::playback
