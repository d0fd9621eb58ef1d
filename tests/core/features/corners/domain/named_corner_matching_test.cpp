/*
 * Checks how curated corner and straight names find their way onto the corners of a lap. The first
 * tests drive a synthetic circuit through the real detector, turn the result into a model and
 * match names placed at known track positions, so the expected name follows from the geometry. The
 * later ones skip the detector and give positions, times and a route directly, which lets them
 * probe the distance limits metre by metre.
 */
#include "core/features/corners/domain/named_corner_matching.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/features/corners/domain/corner_detector.h"
#include "tests/support/coaching_traces.h"
#include "tests/support/synthetic_track.h"

namespace quorvane::corners {
namespace {

using testing::SyntheticTrack;

// Track distances of the middles of the circuit's six arcs and their directions.
using Bend = testing::SyntheticBend;
std::vector<Bend> circuitBends(const SyntheticTrack& track) { return testing::bendsOf(track); }

// Samples one full lap at one point a metre. Distance restarts at 0 wherever the lap begins, while
// the coordinates stay in the track's own frame, so start + d runs past the track length for any
// start above zero.
CoachingLapTrace lapFrom(const SyntheticTrack& track, double start) {
  CoachingLapTrace trace;
  for (double d = 0; d < track.lengthMetres(); d += 1) {
    const auto p = track.pointAt(start + d);
    CoachingTraceSample sample;
    sample.distanceMetres = d;
    sample.xMetres = p.x;
    sample.yMetres = p.y;
    sample.speedKph = 90;
    trace.samples.push_back(sample);
  }
  trace.quality = CoachingLapTraceQuality::synthetic(static_cast<std::int64_t>(trace.samples.size()));
  return trace;
}

// Corner indices start at 1 and follow the detector's order. Just the index, direction and three
// distances are filled in; the points of each corner keep their defaults.
std::vector<ModelCorner> modelOf(const std::vector<DetectedCorner>& detected) {
  std::vector<ModelCorner> model;
  for (std::size_t i = 0; i < detected.size(); ++i) {
    ModelCorner c;
    c.index = static_cast<int>(i) + 1;
    c.direction = detected[i].direction;
    c.entryDistance = detected[i].entryDistance;
    c.apexDistance = detected[i].apexDistance;
    c.exitDistance = detected[i].exitDistance;
    model.push_back(c);
  }
  return model;
}

// Places a name beside the track at the given distance; lateralMetres moves it off the line, which
// is how a test puts a name out of reach.
TrackNamedCorner namedAt(const SyntheticTrack& track, double trackDistance, std::string name, std::string direction,
                         double lateralMetres = 0) {
  const auto p = track.pointBeside(trackDistance, lateralMetres);
  TrackNamedCorner corner;
  corner.name = std::move(name);
  corner.direction = std::move(direction);
  corner.latitude = p.latitude;
  corner.longitude = p.longitude;
  return corner;
}

// The bends are computed from the track, so track has to be declared first: members are
// initialised in order of declaration.
struct Fixture {
  SyntheticTrack track = SyntheticTrack::circuit();
  std::vector<Bend> bends = circuitBends(track);
};

TEST(NamedCornerMatching, NamesEveryCornerOfTheCircuitEvenWhenTheLapStartsInACorner) {
  Fixture f;
  ASSERT_EQ(f.bends.size(), 6u);
  std::vector<TrackNamedCorner> named;
  for (std::size_t i = 0; i < f.bends.size(); ++i) {
    named.push_back(namedAt(f.track, f.bends[i].middle, "Bend " + std::to_string(i + 1), f.bends[i].direction));
  }
  // From the start/finish line, and from halfway round turn 1.
  for (const double start : {SyntheticTrack::kStartFinishDistance, f.bends[0].middle}) {
    const auto lap = lapFrom(f.track, start);
    const auto model = modelOf(CoachingTuningProfile::car().detector.detect(lap));
    ASSERT_EQ(model.size(), 6u);
    const auto names = matchNamedCorners(model, lap, named, f.track.originLatitude(), f.track.originLongitude());
    ASSERT_EQ(names.size(), 6u) << start;
    for (const auto& corner : model) {
      // The apex distance counts from this lap's start, so the start is added and the sum wrapped
      // to get back to a track distance. Without that, the lap starting in turn 1 would be
      // compared with the wrong bends.
      const double trackApex = std::fmod(start + corner.apexDistance, f.track.lengthMetres());
      std::size_t nearest = 0;
      for (std::size_t i = 0; i < f.bends.size(); ++i) {
        if (std::abs(f.bends[i].middle - trackApex) < std::abs(f.bends[nearest].middle - trackApex)) nearest = i;
      }
      EXPECT_EQ(names.at(corner.index), "Bend " + std::to_string(nearest + 1)) << start;
    }
  }
}

TEST(NamedCornerMatching, RefusesOrJoinsNamesAsThePositionsAllow) {
  Fixture f;
  const double start = SyntheticTrack::kStartFinishDistance;
  const auto lap = lapFrom(f.track, start);
  const auto model = modelOf(CoachingTuningProfile::car().detector.detect(lap));
  const auto match = [&](const std::vector<TrackNamedCorner>& named) {
    return matchNamedCorners(model, lap, named, f.track.originLatitude(), f.track.originLongitude());
  };

  // Four near, six 60 m off the track: at most four can match, fewer than half of ten.
  std::vector<TrackNamedCorner> named;
  for (int i = 0; i < 4; ++i) named.push_back(namedAt(f.track, f.bends[i].middle, "Near", f.bends[i].direction));
  for (int i = 0; i < 6; ++i) named.push_back(namedAt(f.track, f.bends[i].middle, "Far", f.bends[i].direction, 60));
  EXPECT_TRUE(match(named).empty());

  // Two names inside the sweeper (the fifth bend, 157 m of arc) are joined in lap order.
  const double sweeper = f.bends[4].middle;
  // Listed in reverse on purpose: the joined name must follow the lap, not the input. At 30 m
  // either side of the middle, both lie well within the 78 m that the arc reaches each way.
  named = {namedAt(f.track, sweeper + 30, "Second", "right"), namedAt(f.track, sweeper - 30, "First", "right")};
  auto names = match(named);
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(names.begin()->second, "First / Second");

  // A right-hand name never names a left-hand corner, and other direction texts name nothing.
  const double leftS = f.bends[2].middle;
  EXPECT_TRUE(match({namedAt(f.track, leftS, "Wrong", "right")}).empty());
  // Direction texts are compared with their case, so "Left" is not "left".
  EXPECT_TRUE(match({namedAt(f.track, leftS, "Odd", "Left")}).empty());
  names = match({namedAt(f.track, leftS, "Esses", "left")});
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(names.begin()->second, "Esses");
}

TEST(NamedCornerMatching, NamesPositionsWithinSixtyMetresOfTheirSide) {
  const TrackNamedCorner corner{"Hairpin", std::nullopt, std::nullopt, std::nullopt, "left", 47.0, 8.5};
  // One metre of latitude in degrees, so positions can be written as metres north of the corner.
  const double metre = 1 / 111320.0;
  const auto north = [&](double metres, bool right) { return CornerPosition{47.0 + metres * metre, 8.5, right}; };
  // A name goes to the nearest position on its own side. The one at 59 m is in range but loses to
  // the one at 10 m, and the one at 5 m is nearer still but turns right.
  auto names = curatedCornerNamesAt({corner}, {north(59, false), north(10, false), north(5, true)});
  EXPECT_EQ(names, (std::vector<std::optional<std::string>>{std::nullopt, "Hairpin", std::nullopt}));
  names = curatedCornerNamesAt({corner}, {north(61, false)});
  EXPECT_EQ(names, (std::vector<std::optional<std::string>>{std::nullopt}));
  // Two names for one position are joined once each.
  const TrackNamedCorner other{"Loop", std::nullopt, std::nullopt, std::nullopt, "left", 47.0, 8.5};
  // The same corner is passed twice, yet its name appears once in the result.
  names = curatedCornerNamesAt({corner, other, corner}, {north(1, false)});
  EXPECT_EQ(names, (std::vector<std::optional<std::string>>{"Hairpin / Loop"}));
}

TEST(NamedCornerMatching, AStraightBelongsToTheCornerBeforeIt) {
  const double metre = 1 / 111320.0;
  std::vector<RoutePoint> route;
  // 101 points heading north, 10 m and 1,000 ms apart, so a place 505 m along is passed at 50.5 s.
  for (int i = 0; i <= 100; ++i) route.push_back({i * 1000, 47.0 + i * 10 * metre, 8.5});
  const auto straightAt = [&](std::string name, double metres) {
    return TrackNamedStraight{std::move(name), 47.0 + metres * metre, 8.5 + 5 * metre};
  };
  // The three times are the corners', in milliseconds on the route's clock. "Back" falls between
  // 40 s and 80 s and so belongs to the second corner; "Off" lies 1,000 m beyond the route's end
  // and names nothing.
  const auto names = curatedStraightsAfter(
      {straightAt("Back", 505), straightAt("Main", 50), straightAt("Off", 2000), straightAt("Pits", 52)},
      {10'000, 40'000, 80'000}, route);
  // "Main" and "Pits" are passed at 5 s, before the first corner: they follow the lap's last corner.
  EXPECT_EQ(names, (std::vector<std::optional<std::string>>{std::nullopt, "Back", "Main / Pits"}));  // Back at 50.5 s
  // With no corners there is nothing for a straight to follow, so the result is empty and not a
  // list of blanks.
  EXPECT_TRUE(curatedStraightsAfter({straightAt("Main", 50)}, {}, route).empty());

  // A lap with a single sample has no nearest point, even for a query at the origin.
  CoachingLapTrace one;
  one.samples.resize(1);
  EXPECT_FALSE(nearestPointOnLap(one, 0, 0));
}

}  // namespace
}  // namespace quorvane::corners
