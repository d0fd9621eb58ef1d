/*
 * Steps the day-wide optimal lap analysis through generated sessions on one synthetic circuit and
 * checks what it reports. Lap plans become GPS rows, and the laps are recomputed from those same
 * rows, so lap times and samples agree. An analyzer makes a run from a fingerprint, the split
 * lines and the sessions; the run has to be stepped until step() returns false before its result
 * can be read. The cache and fingerprint tests need no run and work on hand-built values.
 */
#include "core/features/lap_timing/domain/day_optimal_lap_analysis.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/features/corners/domain/coaching_lap_trace_builder.h"
#include "core/features/lap_timing/domain/lap_timing_processor.h"
#include "core/platform/database/state_error.h"
#include "tests/support/synthetic_track.h"

namespace quorvane::lap_timing {
namespace {

using namespace std::chrono_literals;
using testing::SyntheticLapPlan;
using testing::SyntheticTrack;

// Built on the first call and kept for the whole program, so sessions, sector lines and edges come
// from one and the same track.
const SyntheticTrack& circuit() {
  static const SyntheticTrack track = SyntheticTrack::circuit();
  return track;
}

// One plan per lap, sampled at 10 Hz; a dropout names a span of session milliseconds without rows.
// Only key, GPS rows and laps are filled in, the other inputs keep their defaults.
DayOptimalSessionInput sessionOf(std::string key, std::vector<SyntheticLapPlan> plans,
                                 std::vector<testing::SyntheticDropout> dropouts = {}) {
  testing::SyntheticSessionOptions options;
  options.rateHz = 10;
  options.laps = std::move(plans);
  options.dropouts = std::move(dropouts);
  const auto session = testing::generateSyntheticSession(circuit(), options);
  DayOptimalSessionInput input;
  input.sessionKey = std::move(key);
  input.gpsSamples = session.rows();
  input.laps = recomputeRecordedLaps(session.rows(), circuit().startFinishLine(), 0us);
  return input;
}

// Steps a run to its end; the number of steps taken, the last included.
int runToEnd(DayOptimalLapAnalysisRun& run) {
  // Starts at 1 because the call that returns false does the last piece of work and is not counted
  // by the loop: three times true and then false make four steps.
  int steps = 1;
  while (run.step()) ++steps;
  return steps;
}

// Lap distances of the cuts: the sector lines less the start/finish's place on the track.
std::vector<double> sectionEdges() {
  // n lines give n + 2 edges, so section i runs from edges[i] to edges[i + 1], in metres from the
  // start/finish line.
  std::vector<double> edges{0};
  for (const double d : circuit().sectorLineDistances()) edges.push_back(d - SyntheticTrack::kStartFinishDistance);
  edges.push_back(circuit().lengthMetres());
  return edges;
}

// The number must be among the session's laps, since the search result is dereferenced directly.
// The reference points into the session, which has to outlive it.
const SessionLapSummary& lapNumbered(const DayOptimalSessionInput& session, std::int64_t number) {
  return *std::find_if(session.laps.begin(), session.laps.end(),
                       [&](const SessionLapSummary& lap) { return lap.number == number; });
}

// Each case runs to its end and compares reason, usable laps and step count. The reason is known
// only after every session has been stepped through, which is why even thin days take one step per
// session.
TEST(DayOptimalLapAnalysis, ThinDaysAreUnavailableAfterTheDecision) {
  const auto lines = circuit().sectorLines();
  const auto& analyzer = DayOptimalLapAnalyzer::shared();
  struct Case {
    const char* what;
    std::vector<DayOptimalSessionInput> sessions;
    std::vector<TrackSectorSplitLine> lines;
    std::optional<OptimalLapUnavailableReason> reason;
    int usable;
  };
  // Two timed laps; five seconds without rows in the second (from 100 s) leave only the first usable.
  const auto oneUsable = [](std::string key) {
    return sessionOf(std::move(key), {1.0, 1.0}, {{100'000, 105'000}});
  };
  DayOptimalSessionInput noGps;
  noGps.sessionKey = "empty";
  auto offTrack = lines;
  for (auto& line : offTrack) line.latitude += 0.05;  // 5.5 km north of the circuit
  // The fourth case shows that the laps needed are counted over the day and not per session: one
  // usable lap in each of two is enough. The last two have laps enough, so only the lines can be
  // the cause.
  const std::vector<Case> cases = {
      {"no sessions", {}, lines, OptimalLapUnavailableReason::noGps, 0},
      {"no GPS", {noGps}, lines, OptimalLapUnavailableReason::noGps, 0},
      {"one usable lap", {oneUsable("a")}, lines, OptimalLapUnavailableReason::insufficientLaps, 1},
      {"one lap in each of two", {oneUsable("a"), oneUsable("b")}, lines, std::nullopt, 2},
      {"no split lines", {sessionOf("a", {1.0, 1.0})}, {}, OptimalLapUnavailableReason::noCornerModel, 2},
      {"no line crossed", {sessionOf("a", {1.0, 1.0})}, offTrack, OptimalLapUnavailableReason::noCornerModel, 2},
  };
  for (const auto& c : cases) {
    const std::size_t sessionCount = c.sessions.size();
    auto run = analyzer.analysisRun("print", c.lines, c.sessions);
    // No step has been taken yet, so asking for the result throws, even with no sessions at all.
    EXPECT_THROW(run.result(), db::StateError) << c.what;
    const int steps = runToEnd(run);
    const auto& result = run.result();
    EXPECT_EQ(result.sessionsFingerprint, "print");
    EXPECT_EQ(result.analysis.available, !c.reason) << c.what;
    EXPECT_EQ(result.analysis.reason, c.reason) << c.what;
    EXPECT_EQ(result.analysis.usableLapCount, c.usable) << c.what;
    if (c.reason) {
      EXPECT_EQ(steps, static_cast<int>(sessionCount) + 1) << c.what;
      // The day's own count stays 0 when unavailable; the laps found are told by
      // analysis.usableLapCount alone.
      EXPECT_EQ(result.usableLapCount, 0) << c.what;
      EXPECT_TRUE(result.sectionSessionKeys.empty() && result.contributingSessionKeys.empty()) << c.what;
    } else {
      // An available day adds one step per usable lap: 2 sessions + 2 laps + 1 = 5.
      EXPECT_EQ(steps, static_cast<int>(sessionCount) + c.usable + 1) << c.what;
    }
    // Stepping a finished run is allowed and goes on returning false.
    EXPECT_FALSE(run.step());
  }
  // Caught by hand because the message is compared too; FAIL() is reached only if result()
  // returns.
  try {
    auto run = analyzer.analysisRun("x", lines, {});
    run.result();
    FAIL();
  } catch (const db::StateError& e) {
    EXPECT_EQ(e.message(), "The day analysis has not finished.");
  }
}

TEST(DayOptimalLapAnalysis, NamesTheSessionAndLapOfEachSection) {
  const auto edges = sectionEdges();
  ASSERT_EQ(edges.size(), 4u);
  // Session "b" is slower everywhere but on its lap 3 through the second section.
  const auto a = sessionOf("a", {1.0, 0.99, 0.98});
  const auto b = sessionOf("b", {0.9, 0.9, SyntheticLapPlan(0.9, {{edges[1], edges[2], 1.1}})});
  auto run = DayOptimalLapAnalyzer::shared().analysisRun("print", circuit().sectorLines(), {a, b});
  // Two sessions, six usable laps and the final step: 9.
  EXPECT_EQ(runToEnd(run), 2 + 6 + 1);
  const auto& day = run.result();
  ASSERT_TRUE(day.analysis.available);
  ASSERT_EQ(day.analysis.sectionCount(), 3u);
  EXPECT_EQ(day.usableLapCount, 6);
  EXPECT_EQ(day.bestLapSessionKey, "a");
  EXPECT_EQ(day.sectionSessionKeys, (std::vector<std::string>{"a", "b", "a"}));
  // No number means that the best lap itself holds the section; sourceForSection(0) below then
  // fills in that lap and its session.
  EXPECT_EQ(day.analysis.sections[0].fastestLapNumber, std::nullopt);
  // Each session is listed once, though "a" supplies two sections.
  EXPECT_EQ(day.contributingSessionKeys, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(day.analysis.sections[1].fastestLapNumber, 3);
  EXPECT_GT(day.analysis.sections[1].gainSeconds, 0);
  // Both sessions have a lap 3, so a lap number identifies a pass only together with its session
  // key.
  EXPECT_EQ(day.sourceForSection(1), (std::pair<std::int64_t, std::string>{3, "b"}));
  // Three sections have the indices 0 to 2; an index past them gives nothing instead of throwing.
  EXPECT_EQ(day.sourceForSection(3), std::nullopt);
  const auto bestLap = *day.analysis.bestLapNumber;
  EXPECT_EQ(day.sourceForSection(0), (std::pair<std::int64_t, std::string>{bestLap, "a"}));
  EXPECT_TRUE(day.analysis.sectionTimesByLap.empty());
  // The gain is a double in seconds and is rounded to whole microseconds before the subtraction: a
  // gain of 0.25 s takes off 250,000 µs.
  EXPECT_EQ(*day.analysis.optimalDuration,
            *day.analysis.bestLapDuration - std::chrono::microseconds(std::llround(day.analysis.potentialGainSeconds * 1e6)));

  // Windows: the second section from b's lap 3, the others from a's best lap, the last one up to
  // the lap's recorded end rather than its last boundary.
  ASSERT_EQ(day.sectionSourceWindows.size(), 3u);
  const auto& bestSummary = lapNumbered(a, bestLap);
  const auto& first = day.sectionSourceWindows[0];
  ASSERT_TRUE(first);
  EXPECT_EQ(first->sessionKey, "a");
  EXPECT_EQ(first->lapNumber, bestLap);
  EXPECT_EQ(first->startMs, bestSummary.startedAtMs);
  const auto& middle = day.sectionSourceWindows[1];
  ASSERT_TRUE(middle);
  EXPECT_EQ(middle->sessionKey, "b");
  EXPECT_EQ(middle->lapNumber, 3);
  EXPECT_GT(middle->startMs, lapNumbered(b, 3).startedAtMs);
  // Bounds are whole milliseconds while the section time is cut down from microseconds, so they
  // may differ by one: 99.8 ms becomes 99, yet bounds of 100 and 200 lie 100 apart.
  EXPECT_NEAR(middle->endMs - middle->startMs, day.analysis.sections[1].fastestTime->count() / 1000, 1);
  const auto& last = day.sectionSourceWindows[2];
  ASSERT_TRUE(last);
  EXPECT_EQ(last->endMs, bestSummary.endedAtMs);

  // Every usable pass with a window is a candidate, fastest first.
  for (const auto& candidates : day.sectionCandidates) {
    EXPECT_EQ(candidates.size(), 6u);
    for (std::size_t i = 1; i < candidates.size(); ++i) {
      EXPECT_LE(candidates[i - 1].sectionTime, candidates[i].sectionTime);
    }
  }
  EXPECT_EQ(day.sectionCandidates[1].front().window, *middle);
}

TEST(DayOptimalLapAnalysis, EqualTimesRankBySessionKeyThenLap) {
  // Two identical days' sessions: each pass has a twin of equal time.
  const auto twin = sessionOf("twin", {1.0, 1.0});
  auto alpha = twin;
  alpha.sessionKey = "alpha";
  // "twin" is passed first although "alpha" sorts first, so list order and key order disagree and
  // the checks can tell which one decided.
  auto run = DayOptimalLapAnalyzer::shared().analysisRun("print", circuit().sectorLines(), {twin, alpha});
  runToEnd(run);
  const auto& day = run.result();
  ASSERT_TRUE(day.analysis.available);
  EXPECT_EQ(day.bestLapSessionKey, "twin");  // the earlier of equal laps stays best
  for (const auto& candidates : day.sectionCandidates) {
    ASSERT_EQ(candidates.size(), 4u);
    // Walks the twins in pairs. This needs laps 1 and 2 to differ in section time: were they equal
    // too, both passes of "alpha" would come before those of "twin".
    for (std::size_t i = 0; i < candidates.size(); i += 2) {
      EXPECT_EQ(candidates[i].sectionTime, candidates[i + 1].sectionTime);
      EXPECT_EQ(candidates[i].window.sessionKey, "alpha");
      EXPECT_EQ(candidates[i + 1].window.sessionKey, "twin");
    }
  }
}

TEST(DayOptimalLapAnalysis, ALapWithoutItsSummaryGivesNoWindow) {
  const auto a = sessionOf("a", {1.0, 1.0, 1.0});
  // A source that also hands over a copy of lap 2 under a number the session does not have.
  const DayOptimalLapAnalyzer analyzer([](const DayOptimalSessionInput& session) {
    auto traces = corners::RecordedCoachingLapTraceBuilder{}.build(session.coastProfile, session.gpsSamples,
                                                                    session.laps, session.obdSamples);
    auto orphan = traces.traces.at(1);
    orphan.lapNumber = 99;
    // A second longer than lap 2, so the copy can never be the day's best lap.
    orphan.lapDuration += 1s;
    traces.traces.push_back(orphan);
    return traces;
  });
  auto run = analyzer.analysisRun("print", circuit().sectorLines(), {a});
  runToEnd(run);
  const auto& day = run.result();
  ASSERT_TRUE(day.analysis.available);
  // The three real laps and the copy: a missing summary costs a lap its window, not its place
  // among the usable laps.
  EXPECT_EQ(day.usableLapCount, 4);
  for (const auto& candidates : day.sectionCandidates) {
    for (const auto& c : candidates) EXPECT_NE(c.window.lapNumber, 99);
  }
}

TEST(DayOptimalLapSlices, ASliceEndsAtTheFirstStepReachingTheBudget) {
  const auto a = sessionOf("a", {1.0, 1.0});
  auto run = DayOptimalLapAnalyzer::shared().analysisRun("print", circuit().sectorLines(), {a});
  // Each reading of the clock moves it 2,500 µs on.
  std::chrono::microseconds now{0};
  const auto clock = [&] { return now += 2500us; };
  int slices = 0;
  bool more = true;
  while (more) {
    // In the first slice the elapsed time reads 2,500, 5,000 and 7,500 µs after its steps; the
    // third is the first to reach 6,000. The second slice takes the fourth step, which ends the
    // run.
    more = stepDayOptimalSlice(run, clock, 6000us);
    ++slices;
  }
  // 1 + 2 + 1 steps; a slice reads the clock at its start and after each step, so takes three steps.
  EXPECT_EQ(slices, 2);
  EXPECT_TRUE(run.finished());
}

// A small result that carries a fingerprint without any analysis having run.
DayOptimalLapAnalysis cached(std::string fingerprint) {
  return DayOptimalLapAnalysis::unavailable(OptimalLapUnavailableReason::insufficientLaps, std::move(fingerprint), 1);
}

TEST(InMemoryDayOptimalLapCache, KeepsResultsForUnchangedDays) {
  InMemoryDayOptimalLapCache cache;
  EXPECT_FALSE(cache.get("day", "v1"));
  cache.put("day", cached("v1"));
  EXPECT_EQ(cache.get("day", "v1")->sessionsFingerprint, "v1");
  EXPECT_FALSE(cache.get("day", "v2"));  // outdated: removed
  // The lookup with "v2" dropped the entry, so the old fingerprint no longer finds it either.
  EXPECT_FALSE(cache.get("day", "v1"));

  // The cache holds eight entries: the ninth put pushes out key0, the one unused for longest.
  for (int i = 0; i < 9; ++i) cache.put("key" + std::to_string(i), cached("f"));
  EXPECT_EQ(cache.size(), 8u);
  EXPECT_FALSE(cache.get("key0", "f"));
  EXPECT_TRUE(cache.get("key1", "f"));  // now the most recent
  // The lookup just before moved key1 to the front, which leaves key2 as the oldest and the one to
  // go.
  cache.put("key9", cached("f"));
  EXPECT_TRUE(cache.get("key1", "f"));
  EXPECT_FALSE(cache.get("key2", "f"));
  cache.put("key3", cached("g"));  // a put replaces the entry under its key
  EXPECT_EQ(cache.get("key3", "g")->sessionsFingerprint, "g");
}

TEST(DayOptimalSessionsFingerprint, ListsEverySessionInTextOrder) {
  SessionRecordingSummary first;
  first.id = "id-1";
  first.localKey = "local-1";
  first.startedAt = DateTime::utc(2024, 6, 1, 8);
  // The trailing 7 µs do not show in the expected text, where times are whole milliseconds.
  first.stoppedAt = DateTime::utc(2024, 6, 1, 8, 30, 0, 0, 7);
  first.vehicleType = VehicleType::kart;
  // The out lap counts towards the 3 laps but is not listed. The optional last field has three
  // spellings: absent is "-", empty is nothing, {1, 3} is "1.3".
  first.laps = {{0, 0, 60'000, 60'000, SessionLapType::out, false, std::nullopt},
                {1, 60'000, 150'500, 90'500, SessionLapType::timed, true, std::vector<std::int64_t>{}},
                {2, 150'500, 242'000, 91'500, SessionLapType::timed, false, std::vector<std::int64_t>{1, 3}}};
  first.firebaseSavedAt = DateTime::fromEpochMilliseconds(1'717'300'000'123, true);
  SessionRecordingSummary second;
  second.id = "id-0";
  second.startedAt = DateTime::utc(2024, 6, 1, 10);
  second.stoppedAt = DateTime::utc(2024, 6, 1, 10, 5);
  // The stored count wins over the single lap listed below, so the text says 4.
  second.lapCount = 4;
  second.laps = {{1, 0, 100'000, 100'000, SessionLapType::timed, false, std::nullopt}};

  // Without a local key the id stands in its place, and without a saved time -1 does. The best
  // time is the shortest timed lap even if none is flagged: 100000 here. "id-0" sorts before
  // "local-1", against the order of their start times reversed by neither argument order.
  const std::string expected =
      "id-0#id-0#1717236000000#1717236300000#4#100000#-1#car#1:100000:false:-|"
      "local-1#id-1#1717228800000#1717230600000#3#90500#1717300000123#kart#1:90500:true:,2:91500:false:1.3";
  EXPECT_EQ(dayOptimalSessionsFingerprint({first, second}), expected);
  EXPECT_EQ(dayOptimalSessionsFingerprint({second, first}), expected);
  EXPECT_EQ(dayOptimalSessionsFingerprint({}), "");
}

}  // namespace
}  // namespace quorvane::lap_timing
