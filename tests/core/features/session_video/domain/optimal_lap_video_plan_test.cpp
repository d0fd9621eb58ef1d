/*
 * Checks how the fastest sections of several laps are cut into one continuous video plan. For a
 * single session the sections come from lap boundaries added to each lap's start; for a day they
 * come from source windows, with slower candidates standing in for passes that were not filmed. In
 * both cases neighbouring sections from the same continuous footage merge into one segment, and
 * each segment carries its offset in the output. Bad input gives no plan at all instead of a
 * partial one.
 */
#include "core/features/session_video/domain/optimal_lap_video_plan.h"

#include <gtest/gtest.h>

#include <set>

#include "tests/support/session_lap.h"

namespace quorvane::session_video {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;
using lap_timing::DayOptimalSectionCandidate;

std::optional<microseconds> us(std::int64_t ms) { return microseconds(ms * 1000); }

// Laps 5 (from 100 s, 90 s long) and 7 (from 190 s, 88 s long), crossing their section boundaries at
// 30/60 s and 29/58 s; sections taken from the given laps (none: the best lap, 5).
lap_timing::SessionOptimalLapAnalysis sessionAnalysis(std::vector<std::optional<std::int64_t>> sectionLaps) {
  lap_timing::SessionOptimalLapAnalysis analysis;
  analysis.available = true;
  analysis.bestLapNumber = 5;
  for (std::size_t i = 0; i < sectionLaps.size(); ++i) {
    lap_timing::OptimalLapSectionResult result;
    // Section numbers in the analysis count from 1, while the section indexes expected in the plan
    // count from 0.
    result.sectionNumber = static_cast<int>(i) + 1;
    result.fastestLapNumber = sectionLaps[i];
    analysis.sections.push_back(result);
  }
  // Three sections need four boundaries, measured from the lap's start; section i runs from
  // boundary i to boundary i + 1.
  analysis.sectionBoundariesByLap[5] = {us(0), us(30000), us(60000), us(90000)};
  analysis.sectionBoundariesByLap[7] = {us(0), us(29000), us(58000), us(88000)};
  return analysis;
}

const std::vector<SessionLapSummary> kLaps{testing::sessionLap(5, 100000, 90000), testing::sessionLap(7, 190000, 88000)};

TEST(OptimalLapVideoPlan, SingleSessionCutsAndMerges) {
  // Sections without a fastest lap fall back to best lap 5, so all three come from one lap and
  // merge into a single segment covering section indexes 0 to 2.
  const auto whole = buildOptimalLapVideoPlan(sessionAnalysis({std::nullopt, 5, std::nullopt}), kLaps);
  ASSERT_TRUE(whole);
  EXPECT_TRUE(whole->isSingleLap());
  EXPECT_EQ(whole->segments(), (std::vector<OptimalLapVideoSegment>{{5, std::nullopt, 100000, 190000, 0, 0, 2}}));
  EXPECT_EQ(whole->lapDurationMs(), 90000);
  EXPECT_TRUE(whole->sessionKeys().empty());

  const auto mixed = buildOptimalLapVideoPlan(sessionAnalysis({5, 7, 5}), kLaps);
  ASSERT_TRUE(mixed);
  // Lap 7 starts at 190'000, so its middle section 29'000–58'000 lies at 219'000–248'000. It lasts
  // 29 s and plays from 30'000, so the last section starts in the output at 59'000 and the plan
  // lasts 89'000, shorter than either lap.
  EXPECT_EQ(mixed->segments(), (std::vector<OptimalLapVideoSegment>{{5, std::nullopt, 100000, 130000, 0, 0, 0},
                                                                    {7, std::nullopt, 219000, 248000, 30000, 1, 1},
                                                                    {5, std::nullopt, 160000, 190000, 59000, 2, 2}}));
  EXPECT_EQ(mixed->lapDuration(), milliseconds(89000));

  const auto target = mixed->exportTarget();
  EXPECT_EQ(target.type, SessionVideoExportTargetType::optimalLap);
  EXPECT_EQ(target.leadInMs, 4000);
  EXPECT_EQ(target.trailOutMs, 4000);
  EXPECT_TRUE(target.includeInAndOutLaps);
  EXPECT_FALSE(target.startWithIntroTitle);
  // The export segment keeps telemetry times and the lap number; the output offset is not part of
  // it.
  EXPECT_EQ(target.segments[1], (SessionVideoExportSegment{219000, 248000, 7}));
}

TEST(OptimalLapVideoPlan, SingleSessionFailsWholeOnAnyBadSection) {
  auto missing = sessionAnalysis({5, 7, 5});
  // Boundary 2 ends lap 7's middle section, the one taken from that lap. Losing it fails the plan
  // although laps 5's sections are intact.
  missing.sectionBoundariesByLap[7][2] = std::nullopt;
  auto backwards = sessionAnalysis({5, 7, 5});
  // An end of 20'000 lies before the section's start of 29'000, which would give a negative
  // length.
  backwards.sectionBoundariesByLap[7][2] = us(20000);
  auto unknownLap = sessionAnalysis({5, 9, 5});
  // The section names no lap, so with the best lap cleared there is nothing to fall back to.
  auto noReference = sessionAnalysis({std::nullopt});
  noReference.bestLapNumber.reset();
  auto unavailable = sessionAnalysis({5});
  unavailable.available = false;
  for (const auto* analysis : {&missing, &backwards, &unknownLap, &noReference, &unavailable}) {
    EXPECT_FALSE(buildOptimalLapVideoPlan(*analysis, kLaps));
  }
  // The last lap of a number is the one cut.
  auto laps = kLaps;
  laps.push_back(testing::sessionLap(5, 300000, 90000));
  EXPECT_EQ(buildOptimalLapVideoPlan(sessionAnalysis({5}), laps)->segments().front().telemetryStartMs, 300000);
}

TEST(OptimalLapVideoPlan, FootageLookup) {
  const auto plan = buildOptimalLapVideoPlan(sessionAnalysis({5, 7, 5}), kLaps);
  ASSERT_TRUE(plan);
  const auto& s = plan->sections();
  // Lookup clamps at both ends: -10 gives the plan's first instant, and 500'000 the end of the
  // last section. A join belongs to the section that begins there, so 29'999 is still lap 5 at
  // 129'999 while 30'000 is already lap 7 at 219'000.
  EXPECT_EQ(plan->footageAtLapElapsedMs(-10), std::pair(s[0], std::int64_t{100000}));
  EXPECT_EQ(plan->footageAtLapElapsedMs(29999), std::pair(s[0], std::int64_t{129999}));
  EXPECT_EQ(plan->footageAtLapElapsedMs(30000), std::pair(s[1], std::int64_t{219000}));
  EXPECT_EQ(plan->footageAtLapElapsedMs(500000), std::pair(s[2], std::int64_t{190000}));
  // With no sections there is nothing to clamp to, so the lookup returns no value.
  EXPECT_FALSE(OptimalLapVideoPlan::fromSections({}).footageAtLapElapsedMs(0));
}

// A day of two sessions, "a" and "b", with three sections; the best passes: a/3, b/2, a/3.
struct Day {
  lap_timing::DayOptimalLapAnalysis analysis;
  std::set<std::pair<std::string, std::int64_t>> filmedLaps{{"a", 3}, {"b", 2}, {"b", 4}};

  Day() {
    analysis.analysis.available = true;
    analysis.analysis.sections.resize(3);
    analysis.sectionSourceWindows = {DayOptimalSectionSourceWindow{"a", 3, 1000, 31000},
                                     DayOptimalSectionSourceWindow{"b", 2, 62000, 92000},
                                     DayOptimalSectionSourceWindow{"a", 3, 61000, 91000}};
    // Each section lists its passes with their times, the chosen pass first. Only the middle
    // section has an alternative, b/4, which is 300 ms slower than b/2.
    analysis.sectionCandidates = {
        {{{"a", 3, 1000, 31000}, microseconds(30'000'000)}},
        {{{"b", 2, 62000, 92000}, microseconds(30'000'000)}, {{"b", 4, 200000, 230300}, microseconds(30'300'000)}},
        {{{"a", 3, 61000, 91000}, microseconds(30'000'000)}}};
  }
  DayOptimalWindowTest filmed() const {
    // The returned test refers to this Day and reads filmedLaps when it is called, so the Day must
    // outlive it, and laps have to be erased before a plan is built with it.
    return [this](const DayOptimalSectionSourceWindow& w) { return filmedLaps.count({w.sessionKey, w.lapNumber}) > 0; };
  }
};

TEST(DayOptimalLapVideoPlan, SubstitutesUnfilmedPassesAndRecordsTheLoss) {
  Day day;
  day.filmedLaps.erase({"b", 2});
  const auto result = buildDayOptimalLapVideoPlan(day.analysis, day.filmed());
  ASSERT_TRUE(result);
  // With b/2 unfilmed, b/4 takes its place: 30.3 s instead of 30 s loses 300 ms. The optimal
  // duration stays at 90'000 while the plan itself lasts 90'300.
  EXPECT_EQ(result->substitutions, (std::vector<DayOptimalVideoSubstitution>{{1, "b", 2, microseconds(300'000)}}));
  EXPECT_EQ(result->lostTime(), microseconds(300'000));
  EXPECT_EQ(result->optimalLapDuration, milliseconds(90000));
  EXPECT_EQ(result->plan.lapDuration(), milliseconds(90300));
  EXPECT_EQ(result->plan.sessionKeys(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(result->plan.sections()[1], (OptimalLapVideoSection{1, 4, "b", 200000, 230300}));

  // A substitute must pass the verified test when one is given.
  const auto refused = buildDayOptimalLapVideoPlan(day.analysis, day.filmed(), [](const auto&) { return false; });
  EXPECT_FALSE(refused);
  // With b/4 gone too, the middle section has no filmed pass left, and the whole plan fails.
  day.filmedLaps.erase({"b", 4});
  EXPECT_FALSE(buildDayOptimalLapVideoPlan(day.analysis, day.filmed()));
}

TEST(DayOptimalLapVideoPlan, UnknownLossAndMissingWindows) {
  Day day;
  day.filmedLaps.erase({"b", 2});
  // Removing b/2 from the candidates takes away the time that b/4 would be compared with. The
  // substitution still happens, but its loss is unknown, and one unknown loss makes the total
  // unknown; an empty list totals zero.
  day.analysis.sectionCandidates[1].erase(day.analysis.sectionCandidates[1].begin());
  const auto result = buildDayOptimalLapVideoPlan(day.analysis, day.filmed());
  ASSERT_TRUE(result);
  EXPECT_EQ(result->substitutions.at(0).lostTime, std::nullopt);
  EXPECT_EQ(result->lostTime(), std::nullopt);
  EXPECT_EQ(totalDayOptimalLostTime({}), microseconds(0));

  Day empty;
  // A window that ends where it starts has no footage to cut.
  empty.analysis.sectionSourceWindows[2]->endMs = empty.analysis.sectionSourceWindows[2]->startMs;
  EXPECT_FALSE(buildDayOptimalLapVideoPlan(empty.analysis));
  Day short_;
  // Two windows remain for three sections, and the counts have to agree.
  short_.analysis.sectionSourceWindows.pop_back();
  EXPECT_FALSE(buildDayOptimalLapVideoPlan(short_.analysis));
}

TEST(DayOptimalLapVideoPlan, MergesOnlyAcrossFilmedJoins) {
  Day day;
  // The middle section now comes from a/3 as well and meets both neighbours exactly, so the three
  // windows run on from 1'000 to 91'000.
  day.analysis.sectionSourceWindows[1] = DayOptimalSectionSourceWindow{"a", 3, 31000, 61000};
  day.analysis.sectionCandidates[1] = {{{"a", 3, 31000, 61000}, microseconds(30'000'000)}};
  const auto merged = buildDayOptimalLapVideoPlan(day.analysis, day.filmed());
  ASSERT_TRUE(merged);
  EXPECT_TRUE(merged->plan.isSingleLap());
  EXPECT_TRUE(merged->substitutions.empty());
  EXPECT_EQ(merged->lostTime(), microseconds(0));

  // Every section is filmed on its own, but the footage has a gap across the first join.
  const auto gap = [](const DayOptimalSectionSourceWindow& w) { return w.endMs - w.startMs <= 30000; };
  const auto split = buildDayOptimalLapVideoPlan(day.analysis, gap);
  ASSERT_TRUE(split);
  EXPECT_EQ(split->plan.segments().size(), 3u);
  // Two unmerged 30 s segments come before the third, hence 60'000.
  EXPECT_EQ(split->plan.segments()[2].outputOffsetMs, 60000);
}

}  // namespace
}  // namespace quorvane::session_video
