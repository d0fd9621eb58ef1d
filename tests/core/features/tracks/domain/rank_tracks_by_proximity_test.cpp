/*
 * Checks the order in which tracks are offered for a location: nearest first, ties settled by name
 * and default layout, tracks without a start/finish line last. Distances are compared with an
 * independent geodesic library, and the order with fixed lists. Where the tie rules contradict
 * each other, the tests run through input orders and random track sets to show that the result
 * still holds its rules.
 */
#include "core/features/tracks/domain/rank_tracks_by_proximity.h"

#include <GeographicLib/Geodesic.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include "core/features/gps/domain/geodesy.h"

namespace quorvane {
namespace {

// A track without a line passes nullopt, which is the case the ranking has to place without a
// distance.
TestTrackPtr track(std::string venue, std::string venueName, std::string layout, std::string layoutName, bool isDefault,
                   std::optional<TrackStartFinishLine> line) {
  auto made = std::make_shared<TestTrack>();
  made->id = std::move(venue);
  made->name = std::move(venueName);
  made->layoutId = std::move(layout);
  made->layoutName = std::move(layoutName);
  made->isDefault = isDefault;
  made->startFinishLine = line;
  return made;
}

// Only the centre matters to these tests, so bearing and width are fixed.
TrackStartFinishLine lineAt(double latitude, double longitude) { return {latitude, longitude, 0, 20}; }

std::vector<std::string> names(const std::vector<RankedTrack>& ranked) {
  std::vector<std::string> out;
  for (const auto& entry : ranked) out.push_back(entry.track->displayName());
  return out;
}

TEST(RankTracksByProximityTest, DistancesAreGreatCircleMetresToTheStartFinishCentre) {
  // GeographicLib's exact geodesic on a sphere of our radius is the independent answer.
  const GeographicLib::Geodesic sphere(gps::kEarthRadiusMetres, 0.0);
  const TrackLocation from{50.4372, 5.9714};
  // The last two centres are the extremes: the starting point itself, at distance 0, and the point
  // opposite it on the globe (5.9714 - 180 = -174.0286), where distance formulas tend to lose
  // precision.
  const std::vector<std::pair<double, double>> centres{
      {50.4437, 5.9692}, {-33.4484, 149.5566}, {36.5843, -121.7535}, {50.4372, 5.9714}, {-50.4372, -174.0286}};
  std::vector<TestTrackPtr> tracks;
  for (std::size_t i = 0; i < centres.size(); ++i) {
    tracks.push_back(track("v" + std::to_string(i), "V" + std::to_string(i), "l", "L", false,
                           lineAt(centres[i].first, centres[i].second)));
  }
  const auto ranked = rankTracksByProximity(tracks, from);
  ASSERT_EQ(ranked.size(), centres.size());
  for (const auto& entry : ranked) {
    double expected = 0;
    sphere.Inverse(from.latitude, from.longitude, entry.track->startFinishLine->latitude,
                   entry.track->startFinishLine->longitude, expected);
    ASSERT_TRUE(entry.distanceMetres.has_value());
    // Up to 1000 km the 1 mm bound applies; beyond that the relative one takes over, about 2 cm
    // for a distance of 20,000 km.
    EXPECT_NEAR(*entry.distanceMetres, expected, std::max(1e-3, expected * 1e-9)) << entry.track->id;
  }
  EXPECT_TRUE(std::is_sorted(ranked.begin(), ranked.end(), [](const RankedTrack& a, const RankedTrack& b) {
    // The distances can be read without a test here because the loop above has asserted that they
    // are set.
    return *a.distanceMetres < *b.distanceMetres;
  }));
}

TEST(RankTracksByProximityTest, TiesAndTracksWithoutALine) {
  const auto here = lineAt(47, 8.5);
  const auto there = lineAt(47.1, 8.5);
  const std::vector<TestTrackPtr> tracks{
      track("none", "Aardvark Park", "a", "", false, std::nullopt),
      track("far", "Far Ring", "gp", "GP", false, there),
      track("beta", "beta Raceway", "gp", "", false, here),
      track("ring", "Ring", "club", "Club", false, here),
      track("ring", "Ring", "full", "Full", true, here),
      track("alpha", "Alpha Raceway", "gp", "", false, here),
  };
  const auto ranked = rankTracksByProximity(tracks, {47, 8.5});
  // Four tracks share distance 0. Names compare without regard to case, since "beta" would follow
  // "Ring" in byte order, and "Full" precedes "Club" as the venue's default. "Aardvark Park" comes
  // last despite its name because it has no line.
  EXPECT_EQ(names(ranked), (std::vector<std::string>{"Alpha Raceway", "beta Raceway", "Ring · Full", "Ring · Club",
                                                     "Far Ring · GP", "Aardvark Park"}));
  EXPECT_FALSE(ranked.back().distanceMetres.has_value());
}

// A venue's default layout before its other one, and the name order between them and a third
// track: no comparator can hold all three, so the order must not depend on the input order.
TEST(RankTracksByProximityTest, DefaultsFirstStaysConsistentWhereNamesDisagree) {
  // By name the order is Alpha, Mid, Zeta, but Zeta must precede Alpha as the default of venue a.
  // The expected result matches sorting by name and then giving venue a's earlier place to its
  // default, with Mid staying in the middle.
  const auto here = lineAt(47, 8.5);
  std::vector<TestTrackPtr> tracks{
      track("a", "Kart Arena", "zeta", "Zeta", true, here),
      track("a", "Kart Arena", "alpha", "Alpha", false, here),
      track("b", "Kart Arena", "mid", "Mid", true, here),
  };
  // next_permutation stops after the last order in sequence, so the loop reaches all 6 only from a
  // sorted start. The pointers are compared, not the tracks, which is enough for that.
  std::sort(tracks.begin(), tracks.end());
  do {
    EXPECT_EQ(names(rankTracksByProximity(tracks, {47, 8.5})),
              (std::vector<std::string>{"Kart Arena · Zeta", "Kart Arena · Mid", "Kart Arena · Alpha"}));
  } while (std::next_permutation(tracks.begin(), tracks.end()));
}

TEST(RankTracksByProximityTest, OnRandomTiesEachVenuesDefaultsPrecedeItsOthers) {
  // The fixed seed gives the same rounds on each run, so a failing round number can be reproduced.
  std::mt19937 random(20261216);
  for (int round = 0; round < 200; ++round) {
    std::vector<TestTrackPtr> tracks;
    // 2 to 13 tracks over 4 venues and 3 latitudes, so equal distances within a venue are
    // frequent.
    const int count = 2 + static_cast<int>(random() % 12);
    for (int i = 0; i < count; ++i) {
      const int venue = static_cast<int>(random() % 4);
      // About one track in six has no line.
      const bool hasLine = random() % 6 != 0;
      const double latitude = 47 + 0.01 * static_cast<double>(random() % 3);
      tracks.push_back(track("v" + std::to_string(venue), "Venue", "l" + std::to_string(i),
                             std::string(1, static_cast<char>('a' + random() % 26)), random() % 2 == 0,
                             hasLine ? std::optional(lineAt(latitude, 8.5)) : std::nullopt));
    }
    const auto ranked = rankTracksByProximity(tracks, {47, 8.5});
    ASSERT_EQ(ranked.size(), tracks.size());
    // Per (distance, venue): once a non-default appeared, no default follows.
    std::map<std::pair<std::optional<double>, std::string>, bool> seenOther;
    for (std::size_t i = 0; i < ranked.size(); ++i) {
      if (i > 0) {
        const auto& previous = ranked[i - 1].distanceMetres;
        const auto& current = ranked[i].distanceMetres;
        // Distances may not fall, and once one is missing the rest must be missing too.
        ASSERT_TRUE(!current || (previous && *previous <= *current)) << "round " << round;
      }
      // A reference into the map, so setting it below is remembered for later tracks of the same
      // venue at the same distance.
      auto& other = seenOther[{ranked[i].distanceMetres, ranked[i].track->id}];
      if (ranked[i].track->isDefault) {
        EXPECT_FALSE(other) << "round " << round << " place " << i;
      } else {
        other = true;
      }
    }
  }
}

}  // namespace
}  // namespace quorvane
