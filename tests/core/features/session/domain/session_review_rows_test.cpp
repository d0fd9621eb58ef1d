/*
 * Checks the rows of a session's lap review: their order, gaps to the best lap, sector times,
 * selection and how far video clips cover them. Rows are built from the laps alone or enriched
 * with an analysis report, sector times and clips, and the tests add these one at a time. Coverage
 * is measured by laying clips, grouped by camera, over the lap's span on the session clock. When
 * only several cameras together film the whole lap, the row also lists where one hands over to the
 * next.
 */
#include "core/features/session/domain/session_review_rows.h"

#include <gtest/gtest.h>

#include "tests/support/session_lap.h"

namespace quorvane::session {
namespace {

using session_video::SessionVideoSegment;

// A generic lambda passes on however many arguments it is given, so the helper's trailing ones can
// be left out; a plain function pointer would demand them all.
constexpr auto lap = [](auto... arguments) { return testing::sessionLap(arguments...); };

// An out lap, the flagged best and a slower lap, stored out of order.
std::vector<SessionLapSummary> threeLaps(bool flagBest = true) {
  // Start times put the laps back to back in the order 1, 2, 3. Lap 3 is 200 ms slower than lap 2,
  // which is the gap the first test expects.
  return {lap(3, 190000, 95200), lap(1, 0, 95000, SessionLapType::out), lap(2, 95000, 95000, SessionLapType::timed, flagBest)};
}

// Clips with the same group id are chapters of one camera; another id stands for another camera.
SessionVideoSegment clip(std::string group, std::int64_t startMs, std::int64_t endMs) {
  SessionVideoSegment s;
  s.groupId = std::move(group);
  s.sessionStartMs = startMs;
  s.sessionEndMs = endMs;
  return s;
}

TEST(SessionReviewRows, StartFromTheSummaryInSessionOrder) {
  const auto laps = threeLaps();
  const auto rows = buildSessionReviewRows(laps, nullptr, nullptr, {});
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].lap.number, 1);
  EXPECT_FALSE(rows[0].gapMs);  // not timed
  EXPECT_FALSE(rows[1].gapMs);  // the best lap itself
  EXPECT_EQ(rows[2].gapMs, 200);
  // Without any clips coverage is unknown, which is kept apart from none, where clips exist but
  // miss the lap.
  EXPECT_EQ(rows[2].coverage, SessionLapFootageCoverage::unknown);
  EXPECT_FALSE(rows[2].sectorMicros);
  // Without a flagged best lap no lap gets a gap.
  for (const auto& row : buildSessionReviewRows(threeLaps(false), nullptr, nullptr, {})) EXPECT_FALSE(row.gapMs);
}

TEST(SessionReviewRows, SelectionKeepsItsLapOrFallsBackToTheBestThenTheEarliest) {
  const auto laps = threeLaps();
  const auto rows = buildSessionReviewRows(laps, nullptr, nullptr, {});
  // The key joins lap number and start time, as in "2-95000". A key that matches no row falls back
  // to the flagged lap, and without a flag to the earliest row, even if that is the out lap.
  EXPECT_EQ(sessionReviewSelection(rows, laps, std::nullopt), "2-95000");
  EXPECT_EQ(sessionReviewSelection(rows, laps, "3-190000"), "3-190000");
  EXPECT_EQ(sessionReviewSelection(rows, laps, "4-300000"), "2-95000");
  const auto unflagged = threeLaps(false);
  EXPECT_EQ(sessionReviewSelection(buildSessionReviewRows(unflagged, nullptr, nullptr, {}), unflagged, std::nullopt),
            "1-0");
  EXPECT_EQ(sessionReviewSelection({}, {}, std::nullopt), std::nullopt);
}

TEST(SessionReviewRows, TheReportDecidesGapsOutliersAndTopSpeeds) {
  // Lap 4 takes more than twice the fastest: an outlier, with no gap, even though lap 2 carries the flag.
  auto laps = threeLaps();
  laps.push_back(lap(4, 285200, 200000));
  laps.push_back(lap(5, 485200, 94000));
  // The sample lists stay empty, so the report has to reach its verdict from the laps alone.
  samples::StoredSampleList<samples::SessionGpsSample> gps;
  samples::StoredSampleList<samples::SessionHeartRateSample> heartRate;
  samples::StoredSampleList<samples::SessionTelemetrySample> obd;
  const auto report = SessionAnalysisReport::build(gps, heartRate, laps, obd);
  const auto rows = buildSessionReviewRows(laps, &report, nullptr, {});
  // The fastest lap is lap 5 at 94000 ms, so the outlier limit is 188000 ms and lap 4 exceeds it
  // with 200000 ms. Lap 2 keeps its flag but is now measured against lap 5, hence its gap of 1000
  // ms.
  EXPECT_TRUE(rows[3].isOutlier);
  EXPECT_FALSE(rows[3].gapMs);
  EXPECT_FALSE(rows[4].gapMs);  // the fastest clean lap
  EXPECT_EQ(rows[1].gapMs, 1000);
}

TEST(SessionReviewRows, SectorTimesForTimedLapsWithEmptyEntriesWhenTheSnapshotMissesALap) {
  const auto laps = threeLaps();
  SessionReviewSectorTimes sectors;
  sectors.sectorCount = 3;
  // Answers for lap 2 alone. Lap 3 is timed but unknown to the snapshot, so its row gets three
  // empty entries to keep the columns aligned, whereas the out lap gets no sector list at all.
  sectors.durationsForLap = [](std::int64_t number) -> std::optional<std::vector<std::optional<std::int64_t>>> {
    if (number == 2) return std::vector<std::optional<std::int64_t>>{30'000'000, std::nullopt, 33'000'000};
    return std::nullopt;
  };
  const auto rows = buildSessionReviewRows(laps, nullptr, &sectors, {});
  EXPECT_FALSE(rows[0].sectorMicros);  // the out lap
  EXPECT_EQ(rows[1].sectorMicros->at(2), 33'000'000);
  EXPECT_EQ(*rows[2].sectorMicros, (std::vector<std::optional<std::int64_t>>(3, std::nullopt)));
}

TEST(SessionLapFootageCoverage, CountsWhatTheClipsCover) {
  const auto l = lap(2, 10000, 90000);  // 10 s … 100 s
  struct Case {
    const char* name;
    std::vector<SessionVideoSegment> segments;
    SessionLapFootageCoverage expected;
  };
  // Clips that merely touch the lap's edges cover nothing, and up to 500 ms may be lacking before
  // full becomes partial. In the overlap case the clips cover 50000 and 40000 ms of the lap, which
  // would add up to its full 90000 ms if shared time were counted twice; merged, they cover 50000.
  const std::vector<Case> cases{
      {"no segments", {}, SessionLapFootageCoverage::unknown},
      {"nothing overlaps", {clip("a", 0, 10000), clip("a", 100000, 200000)}, SessionLapFootageCoverage::none},
      {"500 ms missing", {clip("a", 0, 99500)}, SessionLapFootageCoverage::full},
      {"501 ms missing", {clip("a", 0, 99499)}, SessionLapFootageCoverage::partial},
      {"touching chapters merge", {clip("a", 50000, 200000), clip("a", 0, 50000)}, SessionLapFootageCoverage::full},
      {"overlapping clips count once", {clip("a", 0, 60000), clip("b", 20000, 60000)},
       SessionLapFootageCoverage::partial},
      {"two cameras film it only together", {clip("a", 0, 60000), clip("b", 55000, 200000)},
       SessionLapFootageCoverage::noSingleCamera},
      {"one of two cameras films it all", {clip("a", 0, 60000), clip("b", 5000, 200000)},
       SessionLapFootageCoverage::full},
      {"chapters of one camera film it all", {clip("a", 0, 60000), clip("b", 30000, 70000), clip("a", 60000, 200000)},
       SessionLapFootageCoverage::full},
  };
  for (const auto& c : cases) EXPECT_EQ(sessionLapFootageCoverage(l, c.segments), c.expected) << c.name;
  // A lap without length has nothing to cover, so it counts as none even though a clip spans its
  // position.
  EXPECT_EQ(sessionLapFootageCoverage(lap(2, 10000, 0), {clip("a", 0, 20000)}), SessionLapFootageCoverage::none);
}

// A lap the cameras film only together: from its start, the camera that films furthest, then the one that films
// on furthest from where that one stops; a camera that films nothing past the others is never named.
TEST(SessionLapFootageCoverage, ALapFilmedOnlyTogetherNamesWhereEachCameraStops) {
  const auto l = lap(2, 10000, 90000);  // 10 s … 100 s
  struct Case {
    const char* name;
    std::vector<SessionVideoSegment> segments;
    std::vector<session_video::SessionVideoCameraHandover> expected;
  };
  // An expected entry reads: the camera that stops, when it stops, the next camera, and when that
  // one started. With three in a row, a stops at 40000; c would reach 45000 but b reaches 80000,
  // so b takes over and c is skipped. In the last case a returns as a separate stretch, since its
  // two clips lie 25000 ms apart.
  const std::vector<Case> cases{
      {"two overlapping", {clip("b", 55000, 200000), clip("a", 0, 60000)}, {{"a", 60000, "b", 55000}}},
      {"three in a row, one inside the others",
       {clip("a", 0, 40000), clip("c", 30000, 45000), clip("b", 35000, 80000), clip("d", 70000, 120000)},
       {{"a", 40000, "b", 35000}, {"b", 80000, "d", 70000}}},
      {"back to the first camera", {clip("a", 0, 40000), clip("b", 39000, 70000), clip("a", 65000, 200000)},
       {{"a", 40000, "b", 39000}, {"b", 70000, "a", 65000}}},
  };
  for (const auto& c : cases) {
    const auto rows = buildSessionReviewRows({l}, nullptr, nullptr, c.segments);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].coverage, SessionLapFootageCoverage::noSingleCamera) << c.name;
    EXPECT_EQ(rows[0].handovers, c.expected) << c.name;
  }
  // Filmed whole by one camera, or not filmed whole at all: no handovers to tell.
  EXPECT_TRUE(buildSessionReviewRows({l}, nullptr, nullptr, {clip("a", 0, 200000), clip("b", 0, 50000)})[0].handovers.empty());
  // Nobody films from 40000 to 60000, so the lap is partial and there is no unbroken chain to
  // describe.
  EXPECT_TRUE(buildSessionReviewRows({l}, nullptr, nullptr, {clip("a", 0, 40000), clip("b", 60000, 200000)})[0].handovers.empty());
}

TEST(SessionLapFootageCoverage, SameSegmentsCompareGroupsAndPlaces) {
  const std::vector<SessionVideoSegment> a{clip("a", 0, 1000), clip("a", 1000, 2000)};
  auto renamed = a;
  // The file path plays no part in the comparison, but a shift of a single millisecond or a
  // different number of clips does.
  renamed[0].localPath = "/elsewhere.mp4";  // a new list with the same clips in the same places
  EXPECT_TRUE(sameSessionVideoSegments(a, renamed));
  auto moved = a;
  moved[1].sessionEndMs = 2001;
  EXPECT_FALSE(sameSessionVideoSegments(a, moved));
  EXPECT_FALSE(sameSessionVideoSegments(a, {clip("a", 0, 1000)}));
}

}  // namespace
}  // namespace quorvane::session
