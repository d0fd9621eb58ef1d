/*
 * Checks the synthetic track and session on which other tests base their expected values. The
 * track has to be a closed, continuous loop with its timing lines on straights, and the session
 * has to agree with itself: time and distance convert both ways, and positions in the rows move as
 * their speeds say.
 */
#include "tests/support/synthetic_track.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/features/gps/domain/geodesy.h"

namespace quorvane::testing {
namespace {

TEST(SyntheticTrack, CircuitIsAClosedLoopOfAFewKilometres) {
  const SyntheticTrack track = SyntheticTrack::circuit();
  EXPECT_GT(track.lengthMetres(), 2500);
  EXPECT_LT(track.lengthMetres(), 3500);
  const SyntheticTrackPoint start = track.pointAt(0);
  // Stops a hair short of the full length to test the end of the last piece rather than a distance
  // wrapped to 0.
  const SyntheticTrackPoint end = track.pointAt(track.lengthMetres() - 1e-6);
  EXPECT_NEAR(start.x, end.x, 1e-5);
  EXPECT_NEAR(start.y, end.y, 1e-5);
  // The centre line is continuous: 1 m steps never jump.
  for (double d = 0; d < track.lengthMetres(); d += 1) {
    const SyntheticTrackPoint a = track.pointAt(d);
    const SyntheticTrackPoint b = track.pointAt(d + 1);
    // In a bend the straight line between two points is shorter than the 1 m arc, by about 0.0004
    // m at a radius of 10 m, so the tolerance leaves room for that. The last step passes the track
    // length and so checks the join as well.
    EXPECT_NEAR(std::hypot(b.x - a.x, b.y - a.y), 1.0, 1e-3) << d;
  }
}

TEST(SyntheticTrack, TimingLinesLieSquareOnStraights) {
  const SyntheticTrack track = SyntheticTrack::circuit();
  const TrackStartFinishLine line = track.startFinishLine();
  EXPECT_DOUBLE_EQ(line.bearingDegrees, 0);
  // A radius of 0 means straight, so a lap crosses each line at a right angle with a steady
  // heading.
  for (double d : track.sectorLineDistances()) EXPECT_EQ(track.pointAt(d).radiusMetres, 0) << d;
  const auto lines = track.sectorLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NEAR(lines[0].bearingDegrees, 90, 1e-9);
  EXPECT_NEAR(lines[1].bearingDegrees, 180, 1e-9);
}

TEST(SyntheticSession, TimeAndDistanceAreInversesAndRowsFollowTheMotion) {
  const SyntheticTrack track = SyntheticTrack::circuit();
  SyntheticSessionOptions options;
  options.standingStartSeconds = 3;
  const SyntheticSession session = generateSyntheticSession(track, options);
  // The uneven step of 137.3 m spreads the samples over straights, bends and laps.
  for (double s = 0; s < session.totalDistanceMetres(); s += 137.3) {
    EXPECT_NEAR(session.sessionDistanceAtMs(session.timeAtSessionDistanceMs(s)), s, 1e-6);
  }
  const auto rows = session.rows();
  ASSERT_GT(rows->size(), 1000u);
  // 40 ms between rows means 25 rows a second, the 0.04 s used below.
  EXPECT_EQ((*rows)[1].elapsedMs() - (*rows)[0].elapsedMs(), 40);
  // The car moves by its speed between rows.
  const auto a = (*rows)[2000];
  const auto b = (*rows)[2001];
  const double metres = gps::haversineMetres(*a.latitude(), *a.longitude(), *b.latitude(), *b.longitude());
  // Mean speed times the row interval: at 180 km/h, 50 m/s × 0.04 s = 2 m.
  EXPECT_NEAR(metres, (*a.speedKph() + *b.speedKph()) / 2 / 3.6 * 0.04, 0.01);
  // Each lap ends where the next begins, so n laps have n + 1 crossings.
  EXPECT_EQ(session.startFinishCrossingsMs().size(), options.laps.size() + 1);
}

}  // namespace
}  // namespace quorvane::testing
