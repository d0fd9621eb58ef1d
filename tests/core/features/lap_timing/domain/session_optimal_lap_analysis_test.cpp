/*
 * Tests the optimal lap, built by joining the fastest time of each section over a session's usable
 * laps. generate makes a session whose exact motion is known, together with the lap list and
 * distance traces the analyzer needs; the tests then recompute section times from that motion and
 * compare. Sections are bounded by given split lines or, without them, by the boundaries of a
 * corner model. Other tests cover the reasons for having no optimal lap and how cuts are picked
 * from a model.
 */
#include "core/features/lap_timing/domain/session_optimal_lap_analysis.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/features/lap_timing/domain/lap_timing_processor.h"
#include "core/features/samples/domain/sample_list.h"
#include "tests/support/synthetic_track.h"

namespace quorvane::lap_timing {
namespace {

using namespace std::chrono_literals;
using corners::CoachingLapTrace;
using corners::RecordedCoachingLapTraces;
using testing::SyntheticLapPlan;
using testing::SyntheticPaceZone;
using testing::SyntheticSession;
using testing::SyntheticTrack;

corners::ModelCorner cornerAt(double entry, double apex, double exit) {
  corners::ModelCorner corner;
  corner.entryDistance = entry;
  corner.apexDistance = apex;
  corner.exitDistance = exit;
  return corner;
}

// Leaves the boundary's first field at its default, as these tests rely on just the distance and
// the start/finish flag.
corners::CornerSegmentBoundaryPtr boundaryAt(double distance, bool isStartFinish = false) {
  return std::make_shared<const corners::CornerSegmentBoundary>(
      corners::CornerSegmentBoundary{{}, distance, isStartFinish});
}

// Index k links the members: generator lap k has its recorded number in timedNumbers[k] and its
// trace in traces.traces[k].
struct Generated {
  SyntheticTrack track = SyntheticTrack::circuit();
  SyntheticSession session;
  std::vector<SessionLapSummary> laps;
  std::vector<std::int64_t> timedNumbers;  // generator lap k → lap number
  RecordedCoachingLapTraces traces;
};

// Traces sampled every 5 m from the generator's exact motion.
Generated generate(std::vector<SyntheticLapPlan> plans) {
  Generated g;
  testing::SyntheticSessionOptions options;
  options.laps = std::move(plans);
  g.session = testing::generateSyntheticSession(g.track, options);
  g.laps = recomputeRecordedLaps(g.session.rows(), g.track.startFinishLine(), 0us);
  for (const auto& lap : g.laps) {
    // Laps of other types are skipped, so the k-th timed lap is the generator's lap k. Without
    // this, the comparisons by k would read the wrong lap.
    if (lap.type == SessionLapType::timed) g.timedNumbers.push_back(lap.number);
  }
  const auto crossings = g.session.startFinishCrossingsMs();
  for (std::size_t k = 0; k < g.timedNumbers.size(); ++k) {
    CoachingLapTrace trace;
    trace.lapNumber = g.timedNumbers[k];
    trace.lapDuration = std::chrono::microseconds(std::llround(g.session.lapDurationMs(static_cast<int>(k)) * 1000));
    const double length = g.track.lengthMetres();
    for (double d = 0;; d += 5) {
      // Clamping puts the last sample exactly on the end of the lap, and the break comes after the
      // push so that it is kept once. A 3,002 m lap would end with samples at 2,995, 3,000 and
      // 3,002 m.
      d = std::min(d, length);
      const double elapsedMs = g.session.lapElapsedAtDistanceMs(static_cast<int>(k), d);
      corners::CoachingTraceSample sample;
      sample.elapsed = std::chrono::microseconds(std::llround(elapsedMs * 1000));
      sample.distanceMetres = d;
      // The speed is looked up by session time, so the lap's own elapsed time is added to the
      // crossing that began it. The factor 3.6 turns m/s into km/h.
      sample.speedKph = g.session.speedAtMs(crossings[k] + elapsedMs) * 3.6;
      trace.samples.push_back(sample);
      if (d >= length) break;
    }
    trace.quality = corners::CoachingLapTraceQuality::synthetic(static_cast<std::int64_t>(trace.samples.size()));
    g.traces.traces.push_back(trace);
  }
  g.traces.timedLapCount = static_cast<std::int64_t>(g.timedNumbers.size());
  return g;
}

// Moves the origin from the track's zero to the start/finish line. Adding the length keeps the
// input of fmod positive for points that lie before the line.
double lapDistanceOf(const SyntheticTrack& track, double trackDistance) {
  return std::fmod(trackDistance - SyntheticTrack::kStartFinishDistance + track.lengthMetres(), track.lengthMetres());
}

// Each zone gives a start and an end in metres and a pace factor, so lap one is slow early, lap
// two in the middle and lap three late. No single lap is best everywhere, which makes the joined
// lap faster than the best real one.
TEST(SessionOptimalLap, FromSplitLinesJoinsTheFastestSectionsOfTheSession) {
  // Each lap loses time in a different part of the lap.
  Generated g = generate({SyntheticLapPlan(1.0, {{100, 800, 0.9}}), SyntheticLapPlan(1.0, {{1200, 1800, 0.9}}),
                          SyntheticLapPlan(1.0, {{2200, 2700, 0.85}})});
  auto lines = g.track.sectorLines();
  std::reverse(lines.begin(), lines.end());  // ordered by where the best lap crosses them, not by input order
  const auto analysis = SessionOptimalLapAnalyzer{}.analyze(g.session.rows(), g.laps, std::nullopt, g.traces, lines);
  ASSERT_TRUE(analysis.available);
  EXPECT_EQ(analysis.usableLapCount, 3);
  EXPECT_FALSE(analysis.sectorsAreEstimated);

  std::vector<double> cuts{0};
  // The distances are sorted after being moved to the start/finish line, because that shift can
  // change which line comes first. With 0 and the lap length added, two lines give four cuts and
  // three sections.
  for (const double d : g.track.sectorLineDistances()) cuts.push_back(lapDistanceOf(g.track, d));
  std::sort(cuts.begin(), cuts.end());
  cuts.push_back(g.track.lengthMetres());
  ASSERT_EQ(analysis.sectionCount(), cuts.size() - 1);
  ASSERT_EQ(analysis.cutDistancesMetres.size(), cuts.size() - 2);
  for (std::size_t i = 0; i + 2 < cuts.size(); ++i) {
    EXPECT_NEAR(analysis.cutDistancesMetres[i], cuts[i + 1], 2.0);
    // The first cut is where sector 2 begins, hence the offset of two from a zero-based index.
    EXPECT_EQ(analysis.sectorCuts[i].sectorNumber, static_cast<int>(i) + 2);
  }

  double optimalMs = 0;
  for (std::size_t s = 0; s + 1 < cuts.size(); ++s) {
    double fastest = 1e18;
    int fastestLap = 0;
    for (int k = 0; k < 3; ++k) {
      // Section time from the exact motion: elapsed time at the end of the section minus that at
      // its start, in milliseconds.
      const double t = g.session.lapElapsedAtDistanceMs(k, cuts[s + 1]) - g.session.lapElapsedAtDistanceMs(k, cuts[s]);
      if (t < fastest) fastest = t;
      if (t == fastest) fastestLap = k;
    }
    optimalMs += fastest;
    ASSERT_TRUE(analysis.sections[s].fastestTime);
    EXPECT_NEAR(analysis.sections[s].fastestTime->count() / 1000.0, fastest, 5.0) << s;
    // The lap number is set when another lap beats the best lap in this section. When it is
    // absent, the best lap is itself the fastest there and has nothing to gain.
    if (analysis.sections[s].fastestLapNumber) {
      EXPECT_EQ(*analysis.sections[s].fastestLapNumber, g.timedNumbers[fastestLap]);
      EXPECT_NE(*analysis.sections[s].fastestLapNumber, *analysis.bestLapNumber);
    } else {
      EXPECT_EQ(analysis.sections[s].gainSeconds, 0);
    }
  }
  EXPECT_NEAR(analysis.optimalDuration->count() / 1000.0, optimalMs, 5.0);
  // The potential gain is the difference between the best lap and the optimal lap, given in
  // seconds while the rest is in milliseconds.
  EXPECT_NEAR(analysis.bestLapDuration->count() / 1000.0 - analysis.potentialGainSeconds * 1000, optimalMs, 5.0);
  const auto summary = optimalLapSummaryForAnalysis(analysis);
  ASSERT_TRUE(summary);
  EXPECT_EQ(summary->durationMs, analysis.optimalDuration->count() / 1000);
  // The optimal lap was not driven as one lap, so its summary carries the number 0.
  EXPECT_EQ(summary->number, 0);
}

// Takes the inputs away one by one and checks the reason reported. When several are missing the
// order of the checks matters: empty rows combined with a single trace report noGps, not
// insufficientLaps.
TEST(SessionOptimalLap, ReportsWhyItIsUnavailable) {
  Generated g = generate({1.0, 1.02, 0.35});  // the slow lap is an outlier
  const auto lines = g.track.sectorLines();
  const SessionOptimalLapAnalyzer analyzer;

  RecordedCoachingLapTraces one = g.traces;
  // Keeps one trace while the lap list still holds the others, so the usable count follows the
  // traces.
  one.traces.resize(1);
  auto a = analyzer.analyze(g.session.rows(), g.laps, std::nullopt, one, lines);
  EXPECT_FALSE(a.available);
  EXPECT_EQ(a.reason, OptimalLapUnavailableReason::insufficientLaps);
  EXPECT_EQ(a.usableLapCount, 1);

  const corners::TrackCornerModel model({cornerAt(100, 120, 140), cornerAt(500, 520, 540)}, {boundaryAt(0, true)}, 2);
  const auto empty = samples::StoredSampleList<samples::SessionGpsSample>::of({});
  a = analyzer.analyze(empty, g.laps, model, one, {});
  EXPECT_EQ(a.reason, OptimalLapUnavailableReason::noGps);

  // Both sources of cuts are absent here, the split lines and the model, while rows and laps are
  // sufficient.
  a = analyzer.analyze(g.session.rows(), g.laps, std::nullopt, g.traces, {});
  EXPECT_EQ(a.reason, OptimalLapUnavailableReason::noCornerModel);
  EXPECT_EQ(a.usableLapCount, 2);  // the outlier is never usable
  EXPECT_FALSE(optimalLapSummaryForAnalysis(a));

  a = analyzer.analyze(g.session.rows(), g.laps, std::nullopt, g.traces, lines);
  ASSERT_TRUE(a.available);
  // The outlier lap is left out of the section times as well, so it cannot supply a fastest
  // section.
  EXPECT_EQ(a.sectionTimesByLap.count(g.timedNumbers[2]), 0u);
}

TEST(SessionOptimalLap, WithoutSplitLinesCutsOnTheCornerModel) {
  Generated g = generate({SyntheticLapPlan(1.0, {{100, 800, 0.9}}), SyntheticLapPlan(1.0, {{1500, 2500, 0.9}})});
  // The boundaries are given out of order to show that they get sorted. The one at 0 is the start
  // of the lap and so is not listed among the cuts, leaving 950 and 1900 and three sections.
  const corners::TrackCornerModel model({cornerAt(100, 120, 140), cornerAt(500, 520, 540)},
                                        {boundaryAt(1900), boundaryAt(0, true), boundaryAt(950)}, 2);
  const auto analysis = SessionOptimalLapAnalyzer{}.analyze(g.session.rows(), g.laps, model, g.traces, {});
  ASSERT_TRUE(analysis.available);
  EXPECT_TRUE(analysis.sectorsAreEstimated);
  EXPECT_EQ(analysis.cutDistancesMetres, (std::vector<double>{950, 1900}));
  ASSERT_EQ(analysis.sectionCount(), 3u);
  const std::vector<double> cuts{0, 950, 1900, g.track.lengthMetres()};
  double optimalMs = 0;
  for (std::size_t s = 0; s < 3; ++s) {
    double fastest = 1e18;
    for (int k = 0; k < 2; ++k) {
      fastest = std::min(fastest, g.session.lapElapsedAtDistanceMs(k, cuts[s + 1]) -
                                      g.session.lapElapsedAtDistanceMs(k, cuts[s]));
    }
    // The traces come straight from the exact motion and the cuts are exact distances, so half a
    // millisecond is enough here. The split-line test, which has to find the crossings in recorded
    // rows, allows 5 ms.
    EXPECT_NEAR(analysis.sections[s].fastestTime->count() / 1000.0, fastest, 0.5);
    optimalMs += fastest;
  }
  EXPECT_NEAR(analysis.optimalDuration->count() / 1000.0, optimalMs, 1.0);
}

TEST(SessionOptimalLap, ChoosesCutsOnTheModel) {
  const auto boundary = [](double d, bool isStartFinish = false) { return boundaryAt(d, isStartFinish); };
  // Fewer than four boundaries: all of them.
  EXPECT_EQ(selectSectorBoundaries({boundary(900), boundary(0, true), boundary(300)}, {}, {}, 3000),
            (std::vector<SectorCut>{{0, true}, {300, false}, {900, false}}));

  // Straights between corners: a cut 40 m after the exit when braking comes later, the middle when it comes too soon.
  const std::vector<corners::ModelCorner> modelCorners{cornerAt(0, 50, 100), cornerAt(900, 950, 1000),
                                                      cornerAt(1900, 1950, 2000)};
  std::vector<std::pair<double, double>> profile;
  // Pairs of distance and speed. On the first straight the speed climbs to 179 at 790 m and drops
  // to 50 at 800 m, so braking starts at 790 m. On the second it falls from 200 to 100 after 1,020
  // m, just 20 m past the corner exit.
  for (double d = 100; d <= 900; d += 10) profile.emplace_back(d, d < 800 ? 100 + d / 10 : 50);
  for (double d = 1000; d <= 1900; d += 10) profile.emplace_back(d, d < 1030 ? 200 : 100);
  const auto cuts = selectSectorBoundaries({boundary(0, true), boundary(500), boundary(1500), boundary(2500)},
                                           modelCorners, profile, 3000);
  // Four boundaries are enough to choose from. The start/finish cut stays, and the lap of 3,000 m
  // puts the first target at 1,000 m. The first straight allows 140 m (exit plus 40) to 790 m, so
  // the cut stops at 790. On the second, braking comes before 1,040 m, so the middle (1,000 +
  // 1,900) / 2 is taken.
  ASSERT_EQ(cuts.size(), 3u);
  EXPECT_EQ(cuts[0], (SectorCut{0, true}));
  EXPECT_DOUBLE_EQ(cuts[1].distanceMetres, 790);   // target 1000 clamped to the braking point
  EXPECT_DOUBLE_EQ(cuts[2].distanceMetres, 1450);  // braking within 40 m of the exit: the middle
}

}  // namespace
}  // namespace quorvane::lap_timing
