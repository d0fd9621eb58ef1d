/*
 * Checks the profile of a lap, a list of distances with the time each was reached, which later
 * laps are measured against. Some tests write the points by hand to check lookups in both
 * directions; others build them from GPS rows, where accuracy filtering, edge interpolation and
 * snapping decide which points exist. Those edge rules depend on the median gap between fixes,
 * taken from the rows or from a session axis attached to their table.
 */
#include "core/features/lap_timing/domain/lap_delta_reference_lap.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/features/lap_timing/domain/split_line_geometry.h"
#include "core/features/samples/domain/gps_sample_table_builder.h"
#include "core/features/gps/domain/gps_row_columns.h"
#include "core/features/playback/presentation/session_recording_window.h"

namespace quorvane::lap_timing {
namespace {

using namespace std::chrono_literals;

// A row without an accuracy passes the accuracy limit; only a stated value above it gets a fix
// left out.
struct Row {
  std::int64_t ms;
  double northMetres;
  std::optional<double> accuracy = std::nullopt;
};

// Rows moving north from (47, 8.5).
samples::GpsSampleListPtr rowsOf(const std::vector<Row>& rows) {
  samples::GpsSampleTableBuilder builder;
  for (const Row& r : rows) {
    samples::GpsSampleFields row;
    row.elapsedMs = r.ms;
    // The longitude is fixed and metres become degrees of latitude, so the distance between two
    // rows is simply the difference of their northMetres.
    row.latitude = 47.0 + r.northMetres / kMetresPerDegree;
    row.longitude = 8.5;
    row.horizontalAccuracyMetres = r.accuracy;
    row.isFreshPositionFix = true;
    builder.add(row);
  }
  return builder.build()->rows();
}

SessionLapSummary lapOf(std::int64_t startMs, std::int64_t endMs) {
  return {1, startMs, endMs, endMs - startMs, SessionLapType::timed, false, std::nullopt};
}

// The points carry no positions. reachesEnd decides whether lookups past the last point get an
// answer, and without a stored duration the last point's time stands in for it.
LapDeltaReferenceLap profile(std::vector<std::pair<double, std::int64_t>> points, bool reachesEnd = true,
                             std::optional<Micros> stored = std::nullopt) {
  std::vector<LapDeltaReferencePoint> out;
  for (auto [d, ms] : points) out.push_back({d, std::chrono::milliseconds(ms), std::nullopt, std::nullopt});
  return LapDeltaReferenceLap(std::move(out), stored, true, reachesEnd);
}

TEST(LapDeltaReferenceLap, LookupsInterpolateAndAnswerPastTheEndOnlyWhenTheProfileReachesIt) {
  // The two points at 100 m are a stop from 10 s to 12 s.
  const LapDeltaReferenceLap p = profile({{0, 0}, {100, 10'000}, {100, 12'000}, {300, 20'000}});
  EXPECT_EQ(p.elapsedAtDistance(-5), 0us);
  EXPECT_EQ(p.elapsedAtDistance(50), 5'000ms);
  EXPECT_EQ(p.elapsedAtDistance(100), 10'000ms);  // standing still: the first of equal distances
  // Interpolation beyond the stop starts from its later point: 200 m is halfway from 100 m at 12 s
  // to 300 m at 20 s, which gives 16 s.
  EXPECT_EQ(p.elapsedAtDistance(200), 16'000ms);
  EXPECT_EQ(p.elapsedAtDistance(301), 20'000ms);
  // Both ends of the stop lie at 100 m, so any time within it maps to that distance.
  EXPECT_EQ(p.distanceAtElapsed(11'000ms), 100.0);
  EXPECT_EQ(p.distanceAtElapsed(16'000ms), 200.0);
  EXPECT_EQ(p.distanceAtElapsed(25'000ms), 300.0);
  EXPECT_EQ(p.duration(), 20'000ms);

  const LapDeltaReferenceLap open = profile({{0, 0}, {300, 20'000}}, false);
  EXPECT_FALSE(open.elapsedAtDistance(301));
  EXPECT_FALSE(open.distanceAtElapsed(20'001ms));
  // Claiming to reach the end does not help a profile without points: lookups and total distance
  // are absent, and only the stored duration remains.
  const LapDeltaReferenceLap empty({}, 5s, false, true);
  EXPECT_FALSE(empty.elapsedAtDistance(0));
  EXPECT_EQ(empty.duration(), 5s);
  EXPECT_FALSE(empty.totalDistanceMetres());
}

TEST(LapDeltaReferenceLap, CompareAtDistanceNeedsAReference) {
  const LapDeltaReferenceLap p = profile({{0, 0}, {100, 10'000}});
  const auto delta = LapDeltaCalculator::compareAtDistance(6s, &p, 50);
  ASSERT_TRUE(delta);
  // The reference passes 50 m at 5 s, so 6 s is one second behind; a positive delta means slower.
  EXPECT_DOUBLE_EQ(delta->deltaSeconds(), 1.0);
  EXPECT_EQ(delta->referenceDuration, 10s);
  EXPECT_FALSE(LapDeltaCalculator::compareAtDistance(6s, nullptr, 50));
}

TEST(LapDeltaReferenceLap, BetterReferenceLapRule) {
  // The fourth argument can veto a candidate even when there is no lap to beat.
  EXPECT_FALSE(isBetterDeltaReferenceLap(std::nullopt, 60s, 100, false));
  EXPECT_TRUE(isBetterDeltaReferenceLap(std::nullopt, 60s, 100, true));
  EXPECT_TRUE(isBetterDeltaReferenceLap(61s, 60s, 100, true));
  // An equal time does not replace the current lap unless the tie can be settled by the last
  // argument: then the smaller value wins, so 100 beats 200 but 300 does not.
  EXPECT_FALSE(isBetterDeltaReferenceLap(60s, 60s, 100, true));
  EXPECT_TRUE(isBetterDeltaReferenceLap(60s, 60s, 100, true, 200));
  EXPECT_FALSE(isBetterDeltaReferenceLap(60s, 60s, 300, true, 200));
}

TEST(LapDeltaReferenceLap, SessionFixMeasures) {
  const auto measures = lapDeltaSessionFixes(rowsOf({{0, 0}, {100, 1}, {300, 2}, {400, 3}, {500, 4, 30.0}}), 25);
  // The fix with 30 m accuracy exceeds the limit of 25 and is dropped. The other four have gaps of
  // 100, 200 and 100 ms, hence a median of 100.
  EXPECT_EQ(measures.count, 4);
  EXPECT_EQ(measures.medianGapMs, 100);
  // A single fix has no gap, so the median is absent rather than 0.
  EXPECT_EQ(lapDeltaSessionFixes(rowsOf({{0, 0}}), 25), (LapDeltaSessionFixes{1, std::nullopt}));
}

TEST(LapDeltaReferenceLap, ProfileFromRowsInterpolatesItsEdgesAndCapsAtTheDuration) {
  // 10 m per second, fixes every second from 0 to 10 s.
  std::vector<Row> rows;
  for (std::int64_t s = 0; s <= 10; ++s) rows.push_back({s * 1000, 10.0 * static_cast<double>(s)});
  // Both edges fall between fixes and are interpolated: the start at 15 m and the end at 85 m,
  // which gives the 70 m checked below.
  const auto p = LapDeltaReferenceLap::fromGpsSamples(lapOf(1'500, 8'500), rowsOf(rows));
  ASSERT_TRUE(p->startsAtLapStart());
  EXPECT_TRUE(p->reachesLapEnd());
  EXPECT_TRUE(p->hasPositions());
  ASSERT_EQ(p->points().size(), 9u);  // start, 2 … 8 s, end
  EXPECT_EQ(p->points().front().elapsed, 0us);
  // Times count from the lap start, so the fix at 2 s becomes 500 ms.
  EXPECT_EQ(p->points()[1].elapsed, 500ms);
  EXPECT_EQ(p->points().back().elapsed, 7s);
  EXPECT_NEAR(*p->totalDistanceMetres(), 70.0, 1e-6);
  EXPECT_EQ(p->elapsedAtDistance(35.0), 3'500ms);
}

TEST(LapDeltaReferenceLap, ProfileEdgeCases) {
  struct Case {
    const char* name;
    std::vector<Row> rows;
    SessionLapSummary lap;
    bool startsAtLapStart;
    // Without a value the case expects a profile with no points.
    std::optional<Micros> firstElapsed;
  };
  const std::vector<Case> cases = {
      // One accurate fix and several inaccurate ones: every fix is used.
      {"mostly inaccurate", {{0, 0, 30.0}, {1000, 10, 5.0}, {2000, 20, 30.0}, {3000, 30, 30.0}}, lapOf(0, 3000),
       true, 0us},
      // A start 30,000 ms inside a gap is interpolated; 30,001 ms is not, and the first
      // inner fix then lies too far after the start.
      {"30 s gap", {{0, 0}, {30'000, 300}, {31'000, 310}}, lapOf(15'000, 31'000), true, 0us},
      {"30.001 s gap", {{0, 0}, {30'001, 300}, {31'001, 310}}, lapOf(15'000, 31'001), false, std::nullopt},
      // No start point, but the first inner fix is within the snap tolerance (2 × 1 s median, at most 1.5 s).
      {"snapped start", {{10'000, 0}, {11'000, 10}, {12'000, 20}, {13'000, 30}}, lapOf(8'800, 13'000), true,
       1'200ms},
  };
  for (const Case& c : cases) {
    const auto p = LapDeltaReferenceLap::fromGpsSamples(c.lap, rowsOf(c.rows));
    EXPECT_EQ(p->startsAtLapStart(), c.startsAtLapStart) << c.name;
    if (c.firstElapsed) {
      ASSERT_FALSE(p->points().empty()) << c.name;
      // A snapped start keeps the time of its fix: 10,000 − 8,800 = 1,200 ms, not 0.
      EXPECT_EQ(p->points().front().elapsed, *c.firstElapsed) << c.name;
    } else {
      // In the 30.001 s case the first inner fix comes 15,001 ms after the start, far beyond the
      // snap limit. The whole profile is then left empty, although two fixes lie within the lap,
      // and only the duration from the summary survives.
      EXPECT_TRUE(p->points().empty()) << c.name;
      EXPECT_EQ(p->duration(), std::chrono::milliseconds(c.lap.durationMs)) << c.name;
    }
  }
  // With two accurate fixes the strict selection is used, however many inaccurate ones there are.
  const auto strict = LapDeltaReferenceLap::fromGpsSamples(
      lapOf(0, 3000), rowsOf({{0, 0, 5.0}, {1000, 10, 30.0}, {2000, 20, 30.0}, {3000, 30, 5.0}}));
  // Only the fixes at 0 and 3 s remain; the two with 30 m accuracy are dropped.
  EXPECT_EQ(strict->points().size(), 2u);
}

TEST(LapDeltaReferenceLap, AWindowSnapsItsEdgesAsItsWholeSessionDoes) {
  // Fixes every 100 ms: a start 400 ms before the first fix is beyond the window's own snap tolerance
  // (2 × 100 ms), but within the whole session's, whose fixes lay a second apart (1.5 s at most).
  std::vector<Row> rows;
  for (std::int64_t ms = 10'000; ms <= 13'000; ms += 100) rows.push_back({ms, static_cast<double>(ms - 10'000) / 100});
  const auto window = rowsOf(rows);
  const auto lap = lapOf(9'600, 13'000);
  EXPECT_FALSE(LapDeltaReferenceLap::fromGpsSamples(lap, window)->startsAtLapStart());

  const auto* table = gps::tableBehindRows(*window);
  std::vector<std::int64_t> playback;
  for (const auto& row : rows) playback.push_back(row.ms);
  const auto measured = playback::measureSessionAxis(window, playback);
  // Summaries are keyed by accuracy limit. Measured from the window alone, the 31 fixes give a
  // median of 100 ms.
  ASSERT_EQ(measured->fixSummaries().at(25.0), (samples::GpsSessionFixSummary{31, 100}));
  // Everything but the fix summary is taken over from the measured axis. A median of 1,000 ms
  // raises the tolerance to min(2 × 1,000, 1,500) = 1,500 ms, which covers the 400 ms before the
  // first fix.
  const auto sessionWide = std::make_shared<const samples::GpsSessionAxis>(
      measured->rowCount(), measured->playbackOffsetMs(), measured->fixFlags(), measured->repairStatus(),
      samples::GpsSessionFixSummaries{{25.0, {400, 1'000}}});
  const auto p = LapDeltaReferenceLap::fromGpsSamples(lap, table->withSessionAxis(sessionWide)->rows());
  ASSERT_TRUE(p->startsAtLapStart());
  EXPECT_EQ(p->points().front().elapsed, 400ms);
}

TEST(LapDeltaReferenceLap, ProfilesFollowAStoredRowListThatGrew) {
  const auto table = rowsOf({{0, 0}, {1000, 10}, {2000, 20}, {3000, 30}});
  std::vector<samples::SessionGpsSample> samples;
  for (std::size_t i = 0; i < 3; ++i) samples.push_back((*table)[i].stored());
  auto rows = samples::StoredSampleList<samples::SessionGpsSample>::of(samples);
  // The last fix must lie within the snap tolerance (1.5 s here) of the lap end.
  const SessionLapSummary lap = lapOf(0, 4000);
  const auto before = LapDeltaReferenceLap::fromGpsSamples(lap, rows);
  // The last of the three fixes lies 2 s before the lap end, outside the tolerance.
  EXPECT_FALSE(before->reachesLapEnd());
  EXPECT_EQ(before->points().back().elapsed, 2s);
  // The row is added to the same list object, so a profile remembered for that list from the first
  // call would be out of date and fail the checks below.
  rows->add((*table)[3].stored());
  const auto after = LapDeltaReferenceLap::fromGpsSamples(lap, rows);
  EXPECT_TRUE(after->reachesLapEnd());
  // The end snaps as the start does: the fix 1 s before the lap end counts as reaching it but
  // keeps its own time of 3 s.
  EXPECT_EQ(after->points().back().elapsed, 3s);
  EXPECT_NEAR(*after->totalDistanceMetres(), 30.0, 1e-6);
}

}  // namespace
}  // namespace quorvane::lap_timing
