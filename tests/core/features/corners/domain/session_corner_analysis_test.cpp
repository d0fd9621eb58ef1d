/*
 * Tests the analysis that tells a driver where the fastest lap lost time, and to which lap. Most
 * cases build laps on a straight line with a fixed time per metre and add delays to chosen
 * stretches, so each loss is known to the microsecond. A lap made slow between two corner windows
 * stays slower overall while serving as the quicker reference inside them. Other tests cover the
 * window layout, the reasons for giving no comparison, and a full run from generated GPS rows
 * through lap timing and trace building to a learned model.
 */
#include "core/features/corners/domain/session_corner_analysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "core/features/corners/domain/coaching_lap_trace_builder.h"
#include "core/features/lap_timing/domain/lap_timing_processor.h"
#include "tests/support/synthetic_track.h"

namespace quorvane::corners {
namespace {

using namespace std::chrono_literals;
using std::chrono::microseconds;

// Laps run due north along x = 0 at 40 m/s (25 ms a metre, one sample a metre), so lap
// distance d sits at y = d; `Zone`s add time spread evenly over a stretch.
struct Zone {
  double from, to;
  microseconds extra;
};
// At 25 ms a metre, a lap without zones takes exactly 50 s.
constexpr double kLapMetres = 2000;

// The zones alone decide the elapsed time; speedAt changes the recorded speed and nothing else, so
// a test can vary speeds without moving any time loss.
CoachingLapTrace lap(std::int64_t number, const std::vector<Zone>& zones,
                     const std::function<double(double)>& speedAt = {}) {
  CoachingLapTrace trace;
  trace.lapNumber = number;
  for (double d = 0; d <= kLapMetres; d += 1) {
    CoachingTraceSample s;
    double micros = d * 25'000;
    for (const auto& z : zones) {
      // The share of the zone already covered, held between 0 and 1. With 300 ms over 150 to 390,
      // the lap is 0 ms late at 150, 150 ms at 270 and the full 300 ms from 390 on.
      micros += static_cast<double>(z.extra.count()) * std::clamp((d - z.from) / (z.to - z.from), 0.0, 1.0);
    }
    s.elapsed = microseconds(std::llround(micros));
    s.distanceMetres = d;
    s.yMetres = d;
    s.speedKph = speedAt ? speedAt(d) : 144.0;
    trace.samples.push_back(s);
  }
  // The loop includes the 2,000 m sample, so the last elapsed time is that of the whole lap.
  trace.lapDuration = trace.samples.back().elapsed;
  trace.quality = CoachingLapTraceQuality::synthetic(static_cast<std::int64_t>(trace.samples.size()));
  return trace;
}

// The corner's points lie on x = 0 with y equal to the distance, the same line that lap() drives,
// so positions and distances agree.
ModelCorner cornerAt(int index, double entry, double apex, double exit) {
  ModelCorner c;
  c.id = "c" + std::to_string(index);
  c.index = index;
  c.direction = CornerDirection::right;
  c.entry = {0, entry, 0};
  c.apex = {0, apex, 0};
  c.exit = {0, exit, 0};
  c.entryDistance = entry;
  c.apexDistance = apex;
  c.exitDistance = exit;
  return c;
}

// Five corners whose windows are 140–400, 540–800, 940–1200, 1340–1600, 1660–1900.
TrackCornerModel fiveCorners() {
  std::vector<ModelCorner> corners;
  const double apexes[] = {300, 700, 1100, 1500, 1800};
  for (int i = 0; i < 5; ++i) corners.push_back(cornerAt(i + 1, apexes[i] - 40, apexes[i], apexes[i] + 40));
  // The final 2 is what referenceVersion() returns later on.
  return TrackCornerModel(std::move(corners), {}, 4, 2);
}

// Every lap counts as timed here; a test that needs fewer timed laps than traces changes the count
// afterwards.
RecordedCoachingLapTraces session(std::vector<CoachingLapTrace> laps) {
  RecordedCoachingLapTraces traces;
  traces.timedLapCount = static_cast<std::int64_t>(laps.size());
  traces.traces = std::move(laps);
  traces.originLatitude = 47;
  traces.originLongitude = 8;
  return traces;
}

// Uses the five-corner model unless a test passes its own. Passing std::nullopt makes the analyzer
// learn one from the laps.
SessionCornerAnalysis analyze(const RecordedCoachingLapTraces& traces,
                              const std::optional<TrackCornerModel>& model = fiveCorners()) {
  return SessionCornerAnalyzer(VehicleType::car).analyze(true, model, traces);
}

TEST(SessionCornerAnalysis, KeepsTheThreeLargestLossesOfTheFastestLapFromAtLeastFiftyMilliseconds) {
  // Lap 1 is fastest overall but loses time in every corner window to lap 2, which loses 3 s
  // on the stretch between the first two windows.
  const auto fastest = lap(1, {{150, 390, 300ms}, {550, 790, 200ms}, {950, 1190, 100ms}, {1350, 1590, 400ms},
                               {1670, 1890, 49'999us}});
  // The 3 s fall between 410 and 530, after the first window ends at 400 and before the second
  // starts at 540. Lap 2 therefore takes 53 s against about 51.05 s, yet is the quicker one in
  // every window.
  const auto other = lap(2, {{410, 530, 3s}});
  const auto result = analyze(session({fastest, other}));
  EXPECT_EQ(result.usableLapCount, 2);
  EXPECT_EQ(result.measuredFromLap, 1);
  EXPECT_FALSE(result.limit);
  EXPECT_FALSE(result.modelFromConsensus);
  ASSERT_EQ(result.opportunities.size(), 3u);
  // Ordered by gain, largest first. Corner 3 with 100 ms is dropped as the fourth largest, and
  // corner 5 falls 1 µs short of the 50 ms minimum.
  const int expectedCorners[] = {4, 1, 2};
  const double expectedGains[] = {0.4, 0.3, 0.2};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(result.opportunities[i].cornerIndex, expectedCorners[i]);
    EXPECT_DOUBLE_EQ(result.opportunities[i].estimatedGainSeconds, expectedGains[i]);
    EXPECT_EQ(result.opportunities[i].referenceLapNumber, 2);
    EXPECT_EQ(result.opportunities[i].lapsLostOn, 1);
  }

  // Counts the opportunities when the fastest lap loses the given time in the last corner alone.
  const auto edge = [](microseconds loss) {
    return analyze(session({lap(1, {{1670, 1890, loss}}), lap(2, {{410, 530, 3s}})})).opportunities.size();
  };
  EXPECT_EQ(edge(49'999us), 0u);
  EXPECT_EQ(edge(50ms), 1u);
  EXPECT_EQ(edge(0us), 0u) << "the fastest lap is also quickest through the corner";
}

TEST(SessionCornerAnalysis, LapsLostOnCountsLapsAtLeastHalfTheGainBehind) {
  // The gain is 300 ms, so a lap counts from 150 ms behind. Lap 1 itself and lap 3 do, lap 4
  // misses by 1 µs, and lap 2 is the reference. The 3 s on laps 2 to 4 keep lap 1 the fastest.
  const auto result = analyze(session({lap(1, {{150, 390, 300ms}}), lap(2, {{410, 530, 3s}}),
                                       lap(3, {{150, 390, 150ms}, {410, 530, 3s}}),
                                       lap(4, {{150, 390, 149'999us}, {410, 530, 3s}})}));
  ASSERT_EQ(result.opportunities.size(), 1u);
  EXPECT_EQ(result.opportunities[0].lapsLostOn, 2);
}

TEST(SessionCornerAnalysis, ThePhaseFollowsSpeedDifferencesAboveTwoKph) {
  struct Case {
    double fastMin, referenceMin, fastExit, referenceExit;
    SessionCornerPhase phase;
  };
  using enum SessionCornerPhase;
  // Each difference is reference minus fastest lap and must exceed 2 km/h to count. 102 - 100 is
  // not enough, so the phase falls back to braking; 102.5 gives cornerSpeed, and 112.5 - 110 at
  // the exit gives exit.
  const std::vector<Case> cases = {
      {100, 102, 110, 110, braking},
      {100, 102.5, 110, 110, cornerSpeed},
      {100, 102, 110, 112.5, exit},
      {100, 100, 110, 112, braking},
  };
  // Corner 1 runs 260–340: its slowest stretch from 255 to 305, its exit stretch from 305 to 350.
  const auto speeds = [](double minimum, double exitSpeed) {
    // Outside the two stretches the speed is 144 km/h, above all the test speeds, so the minimum
    // is found where the test put it.
    return [=](double d) { return d >= 255 && d < 305 ? minimum : d >= 305 && d <= 350 ? exitSpeed : 144.0; };
  };
  for (const auto& c : cases) {
    const auto result = analyze(session({lap(1, {{150, 390, 300ms}}, speeds(c.fastMin, c.fastExit)),
                                         lap(2, {{410, 530, 3s}}, speeds(c.referenceMin, c.referenceExit))}));
    ASSERT_EQ(result.opportunities.size(), 1u);
    const auto& opportunity = result.opportunities[0];
    EXPECT_EQ(opportunity.phase, c.phase) << c.referenceMin << " " << c.referenceExit;
    EXPECT_DOUBLE_EQ(*opportunity.delta.minSpeedDeltaKph, c.referenceMin - c.fastMin);
    EXPECT_DOUBLE_EQ(*opportunity.delta.exitSpeedDeltaKph, c.referenceExit - c.fastExit);
    // No brake start is known for these laps, and the phase can be braking all the same.
    EXPECT_FALSE(opportunity.delta.brakeStartDeltaMetres);
  }
}

TEST(SessionCornerAnalysis, TheFollowingStraightRunsToTheNextWindowOrRoundToTheFirstCorner) {
  const auto laps = session({lap(1, {{150, 390, 300ms}, {1670, 1890, 300ms}}),
                             lap(2, {{410, 530, 1s}, {1950, 1990, 2s}})});
  auto result = analyze(laps);
  ASSERT_EQ(result.opportunities.size(), 2u);
  for (const auto& opportunity : result.opportunities) {
    if (opportunity.cornerIndex == 1) {
      EXPECT_EQ(opportunity.delta.followingStraightMetres, 140);  // 400 to 540
      // Fastest lap minus reference: lap 2 spends its extra second between 410 and 530, inside
      // this straight, so the difference is negative.
      EXPECT_EQ(opportunity.delta.followingStraightDeltaMs, -1000);
    } else {
      // The first corner's entry lies 260 m into the lap, so the last straight runs to the line.
      EXPECT_EQ(opportunity.delta.followingStraightMetres, 100);  // 1900 to 2000
      EXPECT_EQ(opportunity.delta.followingStraightDeltaMs, -2000);
    }
  }

  // A first corner entered 80 m after the line ends the last straight 40 m before the line;
  // the straight after corner 1 (window ending at 200) is 49 m up to the next window at 249.
  std::vector<ModelCorner> corners = {cornerAt(1, 80, 120, 140), cornerAt(2, 369, 400, 1800)};
  // Corner 2 is entered at 369, so its window starts 120 m earlier at 249. Corner 1 would start at
  // -40, which is why the last straight ends at 1960 and not at 2000.
  const TrackCornerModel shortStraights(corners, {}, 2);
  const auto windows = cornerAnalysisWindows(shortStraights.corners());
  ASSERT_EQ(windows.at(2).start, 249);
  // The 3 s lie between 210 and 240, in the gap between the windows, so lap 1 stays fastest and
  // loses 300 ms in both corners.
  result = analyze(session({lap(1, {{100, 190, 300ms}, {1000, 1100, 300ms}}), lap(2, {{210, 240, 3s}})}),
                   shortStraights);
  ASSERT_EQ(result.opportunities.size(), 2u);
  for (const auto& opportunity : result.opportunities) {
    if (opportunity.cornerIndex == 1) {
      // A straight of 49 m is too short to report, so both its length and its time stay empty.
      EXPECT_FALSE(opportunity.delta.followingStraightMetres);
      EXPECT_FALSE(opportunity.delta.followingStraightDeltaMs);
    } else {
      EXPECT_EQ(opportunity.delta.followingStraightMetres, 100);  // 1860 to 1960
    }
  }
}

TEST(SessionCornerAnalysis, WindowsNeverOverlap) {
  struct Case {
    std::vector<ModelCorner> corners;
    // Keyed by corner index. The window literals give the end first and then the start: {410, 180}
    // is 350 + 60 and 300 - 120.
    std::map<int, CornerAnalysisWindow> windows;
  };
  const std::vector<Case> cases = {
      // Far apart: 120 m before the entry, 60 m after the exit.
      {{cornerAt(1, 300, 320, 350), cornerAt(2, 700, 720, 750)}, {{1, {410, 180}}, {2, {810, 580}}}},
      // The earlier exit + 60 passes the later entry: both meet at that entry.
      {{cornerAt(1, 300, 320, 350), cornerAt(2, 380, 400, 420)}, {{1, {380, 180}}, {2, {480, 380}}}},
      // Close, but with room: the later one starts 60 m after the earlier exit.
      {{cornerAt(1, 300, 320, 350), cornerAt(2, 450, 470, 490)}, {{1, {410, 180}}, {2, {550, 410}}}},
      // Listed out of order, and the first window stops at the line.
      {{cornerAt(2, 450, 470, 490), cornerAt(1, 50, 70, 90)}, {{1, {150, 0}}, {2, {550, 330}}}},
      // A corner squeezed to nothing between its neighbours gets no window.
      {{cornerAt(1, 300, 320, 350), cornerAt(2, 320, 330, 340), cornerAt(3, 320, 345, 400)},
       {{1, {320, 180}}, {3, {460, 320}}}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(cornerAnalysisWindows(cases[i].corners), cases[i].windows) << i;
}

// Builds a lap from its quality figures alone, without samples. The parameters are in a different
// order from the quality's members, where the sample count comes third.
CoachingLapTrace withQuality(std::int64_t samples, double accurateShare, double largestStep,
                             std::optional<std::chrono::milliseconds> medianFix = {}) {
  CoachingLapTrace trace;
  trace.quality = {accurateShare, largestStep, samples, {}, medianFix, {}};
  return trace;
}

TEST(SessionCornerAnalysis, TooFewUsableLapsSayWhyTheGpsFellShort) {
  const auto usable = lap(1, {});
  // Enough samples and a high accurate share, but steps of up to 45 m; the median fix interval
  // then decides whether the lap counts as sparse.
  const auto sparse = [](int ms) { return withQuality(60, 0.95, 45, std::chrono::milliseconds(ms)); };
  const auto inaccurate = withQuality(60, 0.7, 5);
  const auto tooShort = withQuality(49, 0.1, 5);
  using enum SessionCornerAnalysisLimit;
  struct Case {
    const char* name;
    std::vector<CoachingLapTrace> rejected;
    std::optional<SessionCornerAnalysisLimit> limit;
    std::optional<microseconds> interval;
  };
  // A tie between sparse and inaccurate laps goes to sparse. An interval is reported with
  // sparseGps alone, and for an even count it is the upper middle one: 200, 300, 400, 500 gives
  // 400.
  const std::vector<Case> cases = {
      {"one sparse, one inaccurate", {sparse(200), inaccurate}, sparseGps, 200ms},
      {"one sparse, two inaccurate", {sparse(200), inaccurate, inaccurate}, inaccurateGps, {}},
      {"the middle of the sparse intervals", {sparse(400), sparse(200), sparse(300), sparse(500)}, sparseGps, 400ms},
      {"fewer than 50 samples are neither", {tooShort, tooShort}, {}, {}},
      {"frequent fixes with a long step are neither", {sparse(100), withQuality(60, 0.95, 45)}, {}, {}},
  };
  for (const auto& c : cases) {
    std::vector<CoachingLapTrace> laps = c.rejected;
    // One good lap joins the rejected ones, which is still too few to compare.
    laps.insert(laps.begin(), usable);
    const auto result = analyze(session(laps));
    EXPECT_EQ(result.usableLapCount, 1) << c.name;
    EXPECT_EQ(result.limit, c.limit) << c.name;
    EXPECT_EQ(result.typicalFixInterval, c.interval) << c.name;
    EXPECT_TRUE(result.opportunities.empty()) << c.name;
    ASSERT_TRUE(result.model) << c.name << ": the given model is kept";
  }
}

TEST(SessionCornerAnalysis, NoRowsOrOneTimedLapGiveNoComparison) {
  const auto laps = session({lap(1, {{150, 390, 300ms}}), lap(2, {{410, 530, 3s}})});
  // Without rows even the model that was passed in is left out of the result.
  const auto empty = SessionCornerAnalyzer(VehicleType::car).analyze(false, fiveCorners(), laps);
  EXPECT_FALSE(empty.model);
  EXPECT_FALSE(empty.limit);
  EXPECT_TRUE(empty.opportunities.empty());
  EXPECT_EQ(empty.usableLapCount, 0);

  // Both traces are still there; the timed lap count alone stops the analysis, before any lap is
  // counted as usable. Unlike the case without rows, the model is kept.
  auto oneTimed = laps;
  oneTimed.timedLapCount = 1;
  const auto tooFew = analyze(oneTimed);
  EXPECT_EQ(tooFew.limit, SessionCornerAnalysisLimit::tooFewLaps);
  ASSERT_TRUE(tooFew.model);
  EXPECT_EQ(tooFew.model->referenceVersion(), 2);
  EXPECT_EQ(tooFew.usableLapCount, 0);
  EXPECT_FALSE(tooFew.hasCornerData() && !tooFew.opportunities.empty());
}

TEST(SessionCornerAnalysis, StraightLapsTeachNoModelAndWithNamesKeepsEverythingElse) {
  // Laps without a bend: the builder finds nothing, so there is no model and no limit.
  const auto plain = analyze(session({lap(1, {}), lap(2, {})}), std::nullopt);
  EXPECT_FALSE(plain.hasCornerData());
  EXPECT_FALSE(plain.limit);
  EXPECT_FALSE(plain.modelFromConsensus);
  EXPECT_EQ(plain.usableLapCount, 2);

  // Each field gets a value other than its default, so one that withNames failed to carry over
  // would show.
  SessionCornerAnalysis analysis;
  analysis.limit = SessionCornerAnalysisLimit::sparseGps;
  analysis.typicalFixInterval = 200ms;
  analysis.modelFromConsensus = true;
  analysis.usableLapCount = 1;
  const auto named = analysis.withNames({{1, "Hook"}});
  EXPECT_EQ(named.cornerNames, (std::map<int, std::string>{{1, "Hook"}}));
  EXPECT_EQ(named.limit, analysis.limit);
  EXPECT_EQ(named.typicalFixInterval, analysis.typicalFixInterval);
  EXPECT_TRUE(named.modelFromConsensus);
  EXPECT_EQ(named.usableLapCount, 1);
}

TEST(SessionCornerAnalysis, LearnsTheCircuitFromItsOwnLapsAndFindsWhereTheFastestLapLost) {
  const auto track = testing::SyntheticTrack::circuit();
  testing::SyntheticSessionOptions options;
  // The first timed lap is quicker overall but slow through the stretch from 1,000 to 1,300 m.
  options.laps = {testing::SyntheticLapPlan(1.0, {{1000, 1300, 0.9}}), testing::SyntheticLapPlan(0.97)};
  // The steps depend on each other in this order: rows are generated, laps are cut at the
  // start/finish line, traces are built from both, and the analyzer learns its model from the
  // traces.
  const auto generated = testing::generateSyntheticSession(track, options);
  const auto laps = lap_timing::recomputeRecordedLaps(generated.rows(), track.startFinishLine(), 0us);
  const auto traces = RecordedCoachingLapTraceBuilder{}.build(CoastProfile(), generated.rows(), laps, nullptr);
  const auto result = SessionCornerAnalyzer(VehicleType::car).analyze(true, std::nullopt, traces);
  ASSERT_TRUE(result.hasCornerData());
  EXPECT_EQ(result.model->corners().size(), 6u);
  // A model learned from the session's own laps carries no reference version.
  EXPECT_FALSE(result.model->referenceVersion());
  EXPECT_FALSE(result.modelFromConsensus);
  ASSERT_FALSE(result.opportunities.empty());
  const auto windows = cornerAnalysisWindows(result.model->corners());
  for (const auto& opportunity : result.opportunities) {
    EXPECT_NE(opportunity.referenceLapNumber, *result.measuredFromLap);
    const auto& window = windows.at(opportunity.cornerIndex);
    // The window must overlap the slowed stretch: it ends after 1,000 m and starts before 1,300 m.
    EXPECT_TRUE(window.end > 1000 && window.start < 1300) << "corner " << opportunity.cornerIndex;
  }
}

TEST(SessionCornerAnalysis, WindowTimeNeedsBothEndsOnTheLapAndTimeMovingForward) {
  const auto trace = lap(1, {});
  // 40 m at 25 ms a metre is 1 s.
  EXPECT_EQ(cornerWindowElapsed(trace, 100, 140), 1s);
  EXPECT_FALSE(cornerWindowElapsed(trace, 140, 100));
  // One metre past the last sample there is no time to read, and the window is not cut short to
  // fit.
  EXPECT_FALSE(cornerWindowElapsed(trace, 100, kLapMetres + 1));
  EXPECT_FALSE(cornerWindowElapsed(trace, std::nan(""), 100));
  // An empty trace gives no time even for a window of zero length at the start.
  EXPECT_FALSE(cornerWindowElapsed(CoachingLapTrace{}, 0, 0));
}

}  // namespace
}  // namespace quorvane::corners
