/*
 * Tests where a lap is cut into sectors, from corner distances to finished split lines. The first
 * three tests take small hand-made inputs: corners become cut fractions, fractions become lines on
 * lap fixes, and a catalogue of tracks supplies lines for a session's layout. The last two run the
 * whole session analysis on a generated circuit, whose geometry is known, so the lines and corner
 * names it finds can be held against the track itself. Both start from circuitSession, which
 * generates rows and then derives the laps from them.
 */
#include "core/features/lap_timing/domain/sector_split_lines.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/features/corners/domain/corner_detector.h"
#include "core/features/lap_timing/domain/lap_timing_processor.h"
#include "tests/support/coaching_traces.h"
#include "tests/support/main_loop.h"
#include "tests/support/synthetic_track.h"

namespace quorvane::lap_timing {
namespace {

using namespace std::chrono_literals;
using corners::ModelCorner;
using testing::SyntheticTrack;

// Sets just the three distances in metres from the start of the lap and leaves the other fields at
// their defaults. An exit smaller than the entry describes a corner that runs across the line.
ModelCorner cornerAt(double entry, double apex, double exit) {
  ModelCorner corner;
  corner.entryDistance = entry;
  corner.apexDistance = apex;
  corner.exitDistance = exit;
  return corner;
}

// For the first case, target 300 has the straights at 290 (20 m long) and 380 (60 m) within 100 m,
// so the longer one wins although it is farther away. Target 600 has just 505 in reach, 95 m off,
// because 720 is 120 m off. In the case with one corner across the line, the straight 100–800 has
// its middle at 450, 150 m from both targets; both fall back to it and the duplicate collapses
// into one cut.
TEST(SectorSplitLines, CutsGoOnTheLongestStraightNearEachThird) {
  struct Case {
    const char* name;
    std::vector<ModelCorner> corners;
    std::vector<double> fractions;
  };
  // L = 900: targets 300 and 600, "near" within 100 m.
  const std::vector<Case> cases = {
      {"a longer straight within L/9 beats a nearer short one",
       {cornerAt(100, 120, 280), cornerAt(300, 320, 350), cornerAt(410, 430, 450), cornerAt(560, 580, 640),
        cornerAt(800, 850, 890)},
       // Straights: 280–300 (mid 290, 20 m), 350–410 (380, 60 m), 450–560 (505, 110 m), 640–800 (720, 160 m),
       // 890–100 wraps and is skipped.
       {380.0 / 900, 505.0 / 900}},
      {"nothing near a target: the nearest straight",
       {cornerAt(10, 20, 50), cornerAt(60, 70, 800)},
       // Straights: 50–60 (mid 55) and 800–10 wraps: one straight, one cut.
       {55.0 / 900}},
      {"every exit lies beyond the next entry: no cut", {cornerAt(100, 200, 700), cornerAt(600, 650, 150)}, {}},
      {"one corner across the line leaves the rest of the lap", {cornerAt(800, 850, 100)}, {450.0 / 900}},
      {"corners listed out of order", {cornerAt(560, 580, 640), cornerAt(100, 120, 280)},
       // Straights: 280–560 (mid 420), 640–100 wraps.
       {420.0 / 900}},
  };
  // The fractions are compared exactly, so a result has to equal the middle divided by the lap
  // length to the last bit. A change in the order of the arithmetic can fail this without moving a
  // cut noticeably.
  for (const auto& c : cases) EXPECT_EQ(sectorCutFractions(c.corners, 900), c.fractions) << c.name;
}

// Fixes due north from (47, 8), 10 m apart.
std::vector<SectorTimingFix> northboundFixes(int count) {
  std::vector<SectorTimingFix> fixes;
  for (int i = 0; i < count; ++i) {
    // Each step is 10 m in 250 ms, or 40 m/s, with 111,320 m to a degree of latitude. Longitude
    // stays constant, so the bearing between neighbouring fixes is 0.
    fixes.push_back({47.0 + i * 10 / 111'320.0, 8.0, std::chrono::milliseconds(250 * i)});
  }
  return fixes;
}

TEST(SectorSplitLines, LinesSitOnTheFixAtTheirShareOfTheDistance) {
  auto fixes = northboundFixes(11);
  // A degree of longitude shrinks with the cosine of the latitude, so dividing by it makes the
  // eastward part 10 m as well, equal to the northward part.
  fixes.back().longitude = 8.0 + 10 / (111'320.0 * std::cos(47.0 * M_PI / 180));  // the last step turns east
  const auto lines = estimatedSectorSplitLines({0.0, 0.34, 1.0, 1.5}, fixes);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].latitude, fixes[1].latitude) << "a fraction of 0 lies on the second fix";
  EXPECT_NEAR(lines[0].bearingDegrees, 0, 1e-6);
  EXPECT_EQ(lines[1].latitude, fixes[4].latitude);
  EXPECT_EQ(lines[2].latitude, fixes[10].latitude);
  EXPECT_EQ(lines[2].longitude, fixes[10].longitude);
  // From the fix before the last to the last: about 45° through the north-east step.
  EXPECT_NEAR(lines[2].bearingDegrees, 45, 0.5);
  EXPECT_EQ(lines[3], lines[2]) << "fractions clamp into [0, 1]";
  for (const auto& line : lines) {
    EXPECT_EQ(line.widthMetres, 14);
    EXPECT_EQ(line.source, "estimated");
  }
  // One fix has no step to take a bearing from, no fractions ask for no lines, and five equal
  // fixes cover no distance to share out. Each gives an empty list.
  EXPECT_TRUE(estimatedSectorSplitLines({0.5}, northboundFixes(1)).empty());
  EXPECT_TRUE(estimatedSectorSplitLines({}, fixes).empty());
  std::vector<SectorTimingFix> standing(5, fixes[0]);
  EXPECT_TRUE(estimatedSectorSplitLines({0.5}, standing).empty());
}

// Stores the sector number as the split line's latitude too, so a test can read from a returned
// line which sector it belongs to. Segments keep the order of the given numbers, which lets the
// caller pass them unsorted.
TestTrackPtr catalogTrack(std::string venue, std::optional<std::string> layout, std::vector<std::int64_t> sectors) {
  auto track = std::make_shared<TestTrack>();
  track->id = std::move(venue);
  track->layoutId = std::move(layout);
  for (const auto sector : sectors) {
    TrackSegment segment;
    segment.id = "s" + std::to_string(sector);
    segment.sectorIndex = sector;
    segment.splitLine.latitude = static_cast<double>(sector);
    track->segments.push_back(segment);
  }
  return track;
}

// The layout decides which track of a venue supplies the lines. An empty layout string counts as
// no layout and matches on the venue alone, giving the three lines of the first "ring" track
// rather than the single line of "short". A named layout that is not in the list, such as "club",
// gives nothing and does not fall back to the venue.
TEST(SectorSplitLines, CuratedLinesComeFromTheSessionsLayoutInSectorOrder) {
  const std::vector<TestTrackPtr> tracks = {catalogTrack("ring", "gp", {3, 1, 2}), catalogTrack("ring", "short", {1}),
                                            catalogTrack("bare", std::nullopt, {})};
  const auto linesFor = [&](std::string venue, std::optional<std::string> layout) {
    SessionRecordingSummary session;
    session.trackId = std::move(venue);
    session.layoutId = std::move(layout);
    return curatedSectorSplitLinesFromTracks(tracks, session);
  };
  const auto gp = linesFor("ring", "gp");
  ASSERT_TRUE(gp);
  ASSERT_EQ(gp->size(), 3u);
  EXPECT_EQ((*gp)[0].latitude, 1);
  EXPECT_EQ((*gp)[1].latitude, 2);
  EXPECT_EQ((*gp)[2].latitude, 3);
  const auto byVenue = linesFor("ring", "");
  ASSERT_TRUE(byVenue);
  EXPECT_EQ(byVenue->size(), 3u);
  EXPECT_FALSE(linesFor("ring", "club"));
  EXPECT_FALSE(linesFor("bare", std::nullopt)) << "no segments gives none, not an empty list";
  EXPECT_FALSE(linesFor("elsewhere", std::nullopt));
}

struct Circuit {
  SyntheticTrack track = SyntheticTrack::circuit();
  testing::SyntheticSession session;
  std::vector<SessionLapSummary> laps;
};

// The laps come from the generated rows and the start/finish line, not from the plans, so their
// numbers and times are those the lap processor finds in such a recording.
Circuit circuitSession() {
  Circuit c;
  testing::SyntheticSessionOptions options;
  options.laps = {testing::SyntheticLapPlan(1.0), testing::SyntheticLapPlan(0.98), testing::SyntheticLapPlan(0.99)};
  c.session = testing::generateSyntheticSession(c.track, options);
  c.laps = recomputeRecordedLaps(c.session.rows(), c.track.startFinishLine(), 0us);
  return c;
}

// Track distance of the centre-line point nearest to a position.
double trackDistanceOf(const SyntheticTrack& track, double latitude, double longitude) {
  // The gap is in plain degrees and serves just to rank candidates, so it needs no conversion to
  // metres. Its huge starting value lets the first point win, and the result is accurate to the
  // 0.5 m step.
  double best = 0, bestGap = 1e18;
  for (double d = 0; d < track.lengthMetres(); d += 0.5) {
    const auto p = track.pointAt(d);
    const double gap = std::hypot(p.latitude - latitude, p.longitude - longitude);
    if (gap < bestGap) {
      bestGap = gap;
      best = d;
    }
  }
  return best;
}

std::vector<TrackNamedCorner> circuitBendNames(const SyntheticTrack& track) {
  std::vector<TrackNamedCorner> named;
  for (const auto& bend : testing::bendsOf(track)) {
    const auto middle = track.pointAt(bend.middle);
    TrackNamedCorner corner;
    // The size is read before the push, so the first bend is "Bend 1".
    corner.name = "Bend " + std::to_string(named.size() + 1);
    corner.direction = bend.direction;
    corner.latitude = middle.latitude;
    corner.longitude = middle.longitude;
    named.push_back(corner);
  }
  return named;
}

TEST(SectorSplitLines, TheCircuitGetsTwoEstimatedLinesOnItsStraightsNearItsThirds) {
  const auto c = circuitSession();
  // No stored reference and no split lines are passed, so the analysis has to learn the corners
  // from the laps and estimate the lines itself.
  const auto analysis = analyzeSessionSectors(CoastProfile(), nullptr, std::nullopt, c.session.rows(), c.laps, nullptr,
                                              VehicleType::car);
  ASSERT_TRUE(analysis.cornerAnalysis.hasCornerData());
  ASSERT_EQ(analysis.splitLines.size(), 2u);
  const double length = c.track.lengthMetres();
  for (std::size_t i = 0; i < 2; ++i) {
    const auto& line = analysis.splitLines[i];
    const double at = trackDistanceOf(c.track, line.latitude, line.longitude);
    // A radius of 0 marks a straight, so this shows that neither line falls inside a bend.
    EXPECT_EQ(c.track.pointAt(at).radiusMetres, 0) << "line " << i << " at " << at;
    // Distance from the start/finish line instead of the track's own zero. The length is added
    // first because fmod keeps the sign of its input: on a 3000 m lap, a point 200 m before the
    // line gives -200 + 3000 = 2800.
    const double lapDistance = std::fmod(at - SyntheticTrack::kStartFinishDistance + length, length);
    EXPECT_NEAR(lapDistance, length * (i + 1) / 3, length / 9 + 200) << "line " << i;
    // remainder folds the difference into -180 to 180, so headings of 359° and 1° differ by 2° and
    // not by 358°.
    EXPECT_NEAR(std::remainder(line.bearingDegrees - c.track.pointAt(at).headingDegrees, 360.0), 0, 2);
  }
  EXPECT_TRUE(analysis.optimalLap.available);

  // The same lines come out of the task.
  const auto resolved = testing::await(resolveSectorSplitLines(analysis.cornerAnalysis.model, c.session.rows(), c.laps,
                                                               analysis.traces));
  EXPECT_EQ(resolved, analysis.splitLines);
  // Without a corner model there are no straights to cut on, so the task yields an empty list.
  EXPECT_TRUE(testing::await(resolveSectorSplitLines(std::nullopt, c.session.rows(), c.laps, analysis.traces)).empty());

  // Given lines are used as they are: an empty list is not estimated.
  const auto given = analyzeSessionSectors(CoastProfile(), nullptr, std::vector<TrackSectorSplitLine>{},
                                           c.session.rows(), c.laps, nullptr, VehicleType::car);
  EXPECT_TRUE(given.splitLines.empty());
  EXPECT_TRUE(given.cornerAnalysis.hasCornerData());
}

// Runs the analysis once with a stored reference and once without, and expects the same names from
// both. This needs the analysis to number corners from the start/finish line in the order in which
// bendsOf lists the bends, since corner n must be called "Bend n".
TEST(SectorSplitLines, CornerNamesComeFromTheReferenceOrFromTheNamingLap) {
  const auto c = circuitSession();
  const auto named = circuitBendNames(c.track);
  ASSERT_EQ(named.size(), 6u);

  // A stored reference measured on a lap from the start/finish line.
  const auto lap = testing::traceAlongTrack(c.track, SyntheticTrack::kStartFinishDistance, c.track.lengthMetres());
  TrackCornerReference reference;
  reference.version = 4;
  reference.vehicleType = "car";
  reference.lapLengthMetres = c.track.lengthMetres();
  reference.lapsObserved = 3;
  // The stored corners are detected on a trace of the centre line that starts at the start/finish
  // line, so their distances share the zero point of recorded laps.
  for (const auto& corner : corners::CoachingTuningProfile::car().detector.detect(lap)) {
    reference.corners.push_back({corner.direction, corner.entryDistance, corner.apexDistance, corner.exitDistance,
                                 corner.peakCurvature, std::nullopt, corner.wrapsStartFinish, corner.apexSpeedKph});
  }
  for (double d = 0; d <= c.track.lengthMetres(); d += 5) {
    // The path is shifted by the same start distance as the trace, so its points and the corner
    // distances count from one origin. Near the end of the lap the argument passes the track
    // length and pointAt has to wrap it.
    const auto p = c.track.pointAt(SyntheticTrack::kStartFinishDistance + d);
    reference.path.push_back({p.latitude, p.longitude});
  }

  const auto analyze = [&](const TrackCornerReference* stored, const std::vector<TrackNamedCorner>& names) {
    return analyzeSessionSectors(CoastProfile(), stored, std::nullopt, c.session.rows(), c.laps, nullptr,
                                 VehicleType::car, names);
  };
  std::map<int, std::string> expected;
  for (int i = 0; i < 6; ++i) expected[i + 1] = "Bend " + std::to_string(i + 1);

  const auto fromReference = analyze(&reference, named);
  ASSERT_TRUE(fromReference.cornerAnalysis.model);
  // The version number proves that the stored corners were used; the learned model further down
  // has none.
  EXPECT_EQ(fromReference.cornerAnalysis.model->referenceVersion(), 4);
  EXPECT_EQ(fromReference.cornerAnalysis.cornerNames, expected);

  const auto learned = analyze(nullptr, named);
  ASSERT_TRUE(learned.cornerAnalysis.model);
  EXPECT_FALSE(learned.cornerAnalysis.model->referenceVersion());
  EXPECT_EQ(learned.cornerAnalysis.cornerNames, expected);

  // With no named corners to match, the corners stay unnamed whichever model is used.
  EXPECT_TRUE(analyze(&reference, {}).cornerAnalysis.cornerNames.empty());
  EXPECT_TRUE(analyze(nullptr, {}).cornerAnalysis.cornerNames.empty());
}

}  // namespace
}  // namespace quorvane::lap_timing
