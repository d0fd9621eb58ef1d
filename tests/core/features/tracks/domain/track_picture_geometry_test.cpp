// The geometry of small track pictures: the best fit, label placement, the travel direction and the
// catalogue lookup the pictures name corners from.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "core/features/tracks/domain/corner_label_placement.h"
#include "core/features/tracks/domain/find_catalog_track.h"
#include "core/features/tracks/domain/track_outline_fit.h"
#include "core/features/tracks/domain/track_travel_direction.h"

namespace quorvane {
namespace {

TEST(TrackOutlineBestFit, RefusesFewerThanTwoPoints) {
  for (std::size_t count : {0u, 1u}) {
    const std::vector<TrackOutlinePoint> outline(count, TrackOutlinePoint{1, 2});
    try {
      // Getting past this call means nothing was thrown. The handler then checks the text, the
      // argument name and the refused count.
      TrackOutlineBestFit::fromOutline(outline);
      FAIL() << count;
    } catch (const TrackOutlineFitError& error) {
      EXPECT_STREQ(error.what(), "A best-fit outline needs at least two points.");
      EXPECT_EQ(error.argumentName, "outline.length");
      EXPECT_EQ(error.value, count);
    }
  }
}

// A 0.004° × 0.001° rectangle centred on the equator, turned by 30°.
std::vector<TrackOutlinePoint> turnedRectangle() {
  const double a = 30 * std::numbers::pi / 180;
  std::vector<TrackOutlinePoint> outline;
  for (const auto [x, y] : {std::pair{-0.002, -0.0005}, {0.002, -0.0005}, {0.002, 0.0005}, {-0.002, 0.0005}}) {
    // The point is {latitude, longitude}, so the turned y comes first. For (0.002, -0.0005) this
    // gives latitude 0.000567 and longitude 0.001982.
    outline.push_back({x * std::sin(a) + y * std::cos(a), x * std::cos(a) - y * std::sin(a)});
  }
  return outline;
}

TEST(TrackOutlineBestFit, TurnsTheLongSideLevelAndCentresIt) {
  const auto fit = TrackOutlineBestFit::fromOutline(turnedRectangle());
  EXPECT_NEAR(fit.turnedWidth, 0.004, 1e-9);
  EXPECT_NEAR(fit.turnedHeight, 0.001, 1e-9);

  // 376 × 152 pixels available: the height limits, 94,000 pixels a degree.
  const auto viewport = fit.fitViewport(400, 176, 12);
  // The 0.004° width allows 376 / 0.004 = 94,000 and the 0.001° height allows 152 / 0.001 =
  // 152,000; the smaller scale is used so that both fit.
  EXPECT_NEAR(viewport.scale(), 94000, 1e-3);
  EXPECT_NEAR(viewport.offsetX(), 12, 1e-6);
  // At that scale the rectangle is 94 pixels high, and centring it leaves (176 - 94) / 2 = 41
  // above and below.
  EXPECT_NEAR(viewport.offsetY(), 41, 1e-6);
  double minX = 1e9, maxX = -1e9, minY = 1e9, maxY = -1e9;
  for (const auto& p : turnedRectangle()) {
    const auto at = viewport.project(p.latitude, p.longitude);
    minX = std::min(minX, at.x);
    maxX = std::max(maxX, at.x);
    minY = std::min(minY, at.y);
    maxY = std::max(maxY, at.y);
  }
  EXPECT_NEAR(minX, 12, 1e-6);
  EXPECT_NEAR(maxX, 388, 1e-6);
  EXPECT_NEAR(minY, 41, 1e-6);
  EXPECT_NEAR(maxY, 135, 1e-6);
}

TEST(TrackOutlineBestFit, ANarrowPictureStillGetsAPositiveScale) {
  // 10 - 2 × 12 is negative, so the room is held at one pixel. The 0.004° side then sets the scale
  // to 250, and centring that pixel gives (10 - 1) / 2 = 4.5.
  const auto viewport = TrackOutlineBestFit::fromOutline(turnedRectangle()).fitViewport(10, 10, 12);
  EXPECT_NEAR(viewport.scale(), 1 / 0.004, 1e-6);  // one pixel of room each way
  EXPECT_NEAR(viewport.offsetX(), 4.5, 1e-6);
}

// Bounds exactly one label high leave six candidates: right and left at gaps 4, 10 and 18.
struct PlacementCase {
  const char* name;
  std::vector<TrackPicturePoint> outline;
  double expectedX;
};

TEST(CornerLabelPlacement, TakesTheFirstCandidateCoveringTheFewestPoints) {
  const LabelBox bounds{0, 45, 100, 10};
  // The first two numbers are the point being labelled, not a corner of the box. Right at gap 4
  // gives x = 50 + 4 = 54, left gives 50 - 4 - 20 = 26, and y = 50 - 10 / 2 = 45 for both.
  const LabelBox label{50, 50, 20, 10};
  const std::vector<PlacementCase> cases{
      {"nothing in the way: right at 4", {}, 54},
      {"right covered: left at 4", {{60, 50}}, 26},
      {"gaps 4 and 10 covered: right at 18", {{60, 50}, {30, 50}}, 68},
      {"every candidate covers one: the first", {{60, 50}, {30, 50}, {80, 50}, {15, 50}}, 54},
  };
  for (const auto& c : cases) {
    // In the third case the right box at gap 10 spans 60 to 80, and the point at x = 60 on its
    // edge counts as covered, so the search goes on to 50 + 18 = 68.
    const auto placed = placeCornerLabels(bounds, {label}, c.outline);
    ASSERT_EQ(placed.size(), 1u) << c.name;
    ASSERT_TRUE(placed[0]) << c.name;
    EXPECT_EQ(*placed[0], (LabelBox{c.expectedX, 45, 20, 10})) << c.name;
  }
}

TEST(CornerLabelPlacement, LaterLabelsAvoidEarlierOnesOrGetNoPlace) {
  const LabelBox bounds{0, 45, 100, 10};
  const LabelBox label{50, 50, 20, 10};
  const auto placed = placeCornerLabels(bounds, {label, label, label}, {});
  ASSERT_EQ(placed.size(), 3u);
  EXPECT_EQ(placed[0]->x, 54);
  EXPECT_EQ(placed[1]->x, 26);
  // On the right, boxes at 60 and 68 overlap the one from 54 to 74; on the left, boxes at 20 and
  // 12 overlap the one from 26 to 46.
  EXPECT_FALSE(placed[2]);  // every other candidate overlaps one of the two

  // In open bounds every gap-4 place touches the first two boxes' interiors, so the next go above and
  // below at gap 10.
  const auto open = placeCornerLabels({0, 0, 100, 100}, {label, label, label, label}, {});
  // Centred on the point, x = 50 - 20 / 2 = 40. Above is tried before below: y = 50 - 10 - 10 =
  // 30, then 50 + 10 = 60.
  EXPECT_EQ(*open[2], (LabelBox{40, 30, 20, 10}));
  EXPECT_EQ(*open[3], (LabelBox{40, 60, 20, 10}));
}

TEST(CornerLabelPlacement, ALabelLargerThanThePictureGetsNone) {
  const auto placed = placeCornerLabels({0, 0, 30, 30}, {{15, 15, 40, 10}, {15, 15, 10, 10}}, {});
  // The result keeps one entry per label in input order, so a label without a place leaves an
  // empty entry and the next one is still placed.
  EXPECT_FALSE(placed[0]);
  EXPECT_TRUE(placed[1]);
}

TEST(TrackTravelDirection, FindsTheDirectionOfTravel) {
  struct Case {
    const char* name;
    std::vector<TrackPicturePoint> points;
    TrackPicturePoint at;
    std::optional<TrackPicturePoint> expected;
  };
  // The nearest segment, (10,0) to (10,0.5), is shorter than a unit, so the direction is taken
  // from (0,0), far enough back, to the last point (10,0.5).
  const double tail = 10 / std::hypot(10.0, 0.5);
  const std::vector<Case> cases{
      {"no points", {}, {0, 0}, std::nullopt},
      {"one point", {{0, 0}}, {0, 0}, std::nullopt},
      {"duplicates skipped", {{0, 0}, {0, 0}, {0, 0.5}, {0, 3}}, {0, 0}, TrackPicturePoint{0, 1}},
      {"near the end: towards the last point", {{0, 0}, {10, 0}, {10, 0.5}}, {10, 0.4},
       TrackPicturePoint{tail, 0.5 / std::hypot(10.0, 0.5)}},
      {"equal distances: the earlier segment", {{0, 0}, {10, 0}, {10, 10}}, {11, -1}, TrackPicturePoint{1, 0}},
      {"all within a unit", {{0, 0}, {0.5, 0}, {0.2, 0.2}}, {0, 0}, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto unit = trackTravelUnitAt(c.points, c.at);
    ASSERT_EQ(unit.has_value(), c.expected.has_value()) << c.name;
    if (!unit) continue;
    EXPECT_NEAR(unit->x, c.expected->x, 1e-12) << c.name;
    EXPECT_NEAR(unit->y, c.expected->y, 1e-12) << c.name;
  }
}

TEST(FindCatalogTrack, MatchesVenueAndLayoutWithoutFallingBackToTheVenue) {
  // Makes a new object on each call. The lookup results are compared as pointers, so the two
  // entries for ring with gp can be told apart and only the first one passes.
  const auto track = [](std::string id, std::optional<std::string> layout) {
    auto t = std::make_shared<TestTrack>();
    t->id = std::move(id);
    t->layoutId = std::move(layout);
    return TestTrackPtr(t);
  };
  const std::vector<TestTrackPtr> tracks{track("ring", "short"), track("ring", "gp"), track("ring", "gp"),
                                         track("hill", std::nullopt)};
  struct Case {
    const char* name;
    std::string trackId;
    std::optional<std::string> layoutId;
    TestTrackPtr expected;
  };
  const std::vector<Case> cases{
      {"venue and layout: the first match", "ring", "gp", tracks[1]},
      {"no layout: the venue's first", "ring", std::nullopt, tracks[0]},
      {"empty layout counts as none", "ring", "", tracks[0]},
      {"unknown layout: none", "ring", "club", nullptr},
      {"layout asked of a venue without one: none", "hill", "gp", nullptr},
      {"unknown venue", "moor", std::nullopt, nullptr},
  };
  for (const auto& c : cases) EXPECT_EQ(findCatalogTrack(tracks, c.trackId, c.layoutId), c.expected) << c.name;
}

}  // namespace
}  // namespace quorvane
