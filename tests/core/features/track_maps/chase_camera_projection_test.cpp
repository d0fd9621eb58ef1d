/*
 * Checks the geometry of a tilted map camera: geographic points to ground coordinates centred on
 * the camera, ground to screen and back, and the choice of map tiles for the visible ground.
 * Cameras are built with bearing, latitude, longitude, view height, view width and zoom, in that
 * order. The tile cover is tested in both directions, that no tile is needless and no visible spot
 * is left out, using the polygon clipper that has its own test further down.
 */
#include "core/features/track_maps/domain/chase_camera_projection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace quorvane::track_maps {
namespace {

TEST(ChaseCameraProjection, WorldSizeAndLatitudeLimit) {
  // The world is 512 × 2^zoom wide. Powers of two are exact in a double, which is why these cases
  // compare with plain equality.
  for (const auto& [zoom, size] : std::vector<std::pair<double, double>>{{0, 512}, {1, 1024}, {2, 2048}, {3, 4096}}) {
    EXPECT_EQ(ChaseCameraProjection(0, 0, 0, 360, 640, zoom).worldSize(), size) << zoom;
  }
  EXPECT_DOUBLE_EQ(ChaseCameraProjection(0, 0, 0, 360, 640, 17.3).worldSize(), 512 * std::exp2(17.3));
  const ChaseCameraProjection limit(0, 85.05112878, 10, 360, 640, 3);
  // The Mercator projection runs to infinity at the poles, so latitudes beyond the limit are
  // clamped to it; 89.9 lands on the same point as 85.05112878. That limit is the map's top edge,
  // hence world y of 0.
  EXPECT_EQ(limit.groundPoint(89.9, 10), limit.groundPoint(85.05112878, 10));
  EXPECT_NEAR(limit.centreWorldY(), 0, 1e-6);
}

TEST(ChaseCameraProjection, PointsAcrossTheAntimeridianStayNearTheCentre) {
  const ChaseCameraProjection p(0, 0, 179.999, 360, 640, 10);
  // The two longitudes are 0.002 degrees apart across the date line. At zoom 10 the world is
  // 524288 wide, so the point lies about 2.9 to the right; without wrapping it would land almost a
  // whole world to the left.
  const auto across = p.groundPoint(0, -179.999);
  EXPECT_GT(across.x, 0);
  EXPECT_LT(across.x, 10);
}

TEST(ChaseCameraProjection, ScreenRoundTripsAndTheCentre) {
  for (double bearing : {0.0, 37.0, 181.0, 300.0}) {
    const ChaseCameraProjection p(bearing, 50.33, 6.94, 360, 640, 17.2);
    // The middle of a view 640 wide and 360 high. Ground coordinates have their origin at the
    // camera's centre, so it maps to 0, 0 for any bearing.
    const auto centre = p.groundPointAtScreen(320, 180);
    ASSERT_TRUE(centre);
    EXPECT_NEAR(centre->x, 0, 1e-9);
    EXPECT_NEAR(centre->y, 0, 1e-9);
    for (const auto& [vx, vy] : std::vector<std::pair<double, double>>{{0, 0}, {640, 0}, {13, 350}, {500, 100}}) {
      const auto ground = p.groundPointAtScreen(vx, vy);
      ASSERT_TRUE(ground);
      const auto back = p.groundToScreen(*ground);
      ASSERT_TRUE(back);
      EXPECT_NEAR(back->x, vx, 1e-6);
      EXPECT_NEAR(back->y, vy, 1e-6);
      // The matrix applies the same mapping.
      const auto m = p.groundToScreenMatrix();
      // The matrix is stored by columns, with the translation in elements 12 to 15. Ground has no
      // height, so the third column drops out, and dividing by w gives the perspective.
      const double w = m[3] * ground->x + m[7] * ground->y + m[15];
      EXPECT_NEAR((m[0] * ground->x + m[4] * ground->y + m[12]) / w, vx, 1e-6);
      EXPECT_NEAR((m[1] * ground->x + m[5] * ground->y + m[13]) / w, vy, 1e-6);
    }
  }
}

TEST(ChaseCameraProjection, TopEdgeIsAheadBottomBehindAndTheHorizonHasNoGround) {
  const ChaseCameraProjection p(0, 50, 6, 360, 640, 17);  // looking north: ahead is −y
  EXPECT_LT(p.groundPointAtScreen(320, 0)->y, 0);
  EXPECT_GT(p.groundPointAtScreen(320, 360)->y, 0);
  // The horizon lies 0.366 view heights above the top edge.
  EXPECT_TRUE(p.groundPointAtScreen(320, -0.36 * 360));
  // Close on both sides of the horizon: 0.36 × 360 = 129.6 above the edge still hits ground, 133.2
  // does not. Beyond it the result is empty, not a point behind the camera.
  EXPECT_FALSE(p.groundPointAtScreen(320, -0.37 * 360));
  EXPECT_FALSE(p.groundPointAtScreen(320, -5000));
}

TEST(ChaseCameraProjection, TileCoverZoomsAndVisibility) {
  const ChaseCameraProjection p(25, 50.33, 6.94, 360, 640, 17.3);
  const auto tiles = p.coveringTiles(20);
  ASSERT_FALSE(tiles.empty());
  std::set<int> zooms;
  for (std::size_t i = 0; i < tiles.size(); ++i) {
    zooms.insert(tiles[i].zoom);
    // The cover lists coarser tiles before finer ones; callers may depend on that order.
    if (i > 0) EXPECT_LE(tiles[i - 1].zoom, tiles[i].zoom);
  }
  // For a camera zoom of 17.3 the finest tiles are 18, although 20 was passed in; ground farther
  // away may use tiles down to 15.
  EXPECT_EQ(*zooms.rbegin(), 18);
  EXPECT_GE(*zooms.begin(), 15);
  const auto& window = *p.visibleGround();
  // No tile is wasted: the rectangle of each one, clipped to the visible ground, must leave
  // something over.
  for (const auto& key : tiles) {
    const auto r = p.tileRect(key);
    EXPECT_FALSE(clipConvexPolygon({{r.left, r.top}, {r.left + r.size, r.top}, {r.left + r.size, r.top + r.size},
                                    {r.left, r.top + r.size}},
                                   window)
                     .empty())
        << key.toString();
  }
  // Brute force: every sampled visible pixel lies on some tile of the cover.
  for (int vy = 0; vy <= 360; vy += 24) {
    for (int vx = 0; vx <= 640; vx += 32) {
      // Can be dereferenced for every sample because the horizon lies above the top edge, so each
      // pixel in view has ground.
      const auto g = *p.groundPointAtScreen(vx, vy);
      const bool covered = std::any_of(tiles.begin(), tiles.end(), [&](const ChaseTileKey& key) {
        const auto r = p.tileRect(key);
        // The small tolerance keeps points exactly on a shared tile edge from falling between two
        // tiles through rounding.
        return g.x >= r.left - 1e-6 && g.x <= r.left + r.size + 1e-6 && g.y >= r.top - 1e-6 &&
               g.y <= r.top + r.size + 1e-6;
      });
      EXPECT_TRUE(covered) << vx << "," << vy;
    }
  }
  // Zooms do not go below 0, even when a negative one is passed.
  const auto low = ChaseCameraProjection(0, 10, 10, 360, 640, 0.2).coveringTiles(-3);
  ASSERT_FALSE(low.empty());
  for (const auto& key : low) EXPECT_EQ(key.zoom, 0);
  // A view only 4 high gets no tiles at all, so callers must cope with an empty cover.
  EXPECT_TRUE(ChaseCameraProjection(0, 10, 10, 4, 640, 17).coveringTiles(20).empty());
}

TEST(ClipConvexPolygon, InsideDisjointAndOrientation) {
  const std::vector<ChaseGroundPoint> square{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  const std::vector<ChaseGroundPoint> triangle{{2, 2}, {8, 2}, {5, 8}};
  const std::vector<ChaseGroundPoint> reversed{{5, 8}, {8, 2}, {2, 2}};
  const auto inside = clipConvexPolygon(triangle, square);
  // A polygon wholly inside the window comes back unchanged, with the same starting corner and
  // direction.
  EXPECT_EQ(inside, triangle);
  EXPECT_TRUE(clipConvexPolygon(square, {{20, 20}, {30, 20}, {25, 30}}).empty());
  // Two points enclose no area, so such a window leaves nothing instead of acting as a line.
  EXPECT_TRUE(clipConvexPolygon(square, {{0, 0}, {1, 1}}).empty());
  const auto a = clipConvexPolygon(square, triangle);
  const auto b = clipConvexPolygon(square, reversed);
  ASSERT_EQ(a.size(), 3u);
  // Compared as sets, because the direction of the window may change which corner the result
  // starts from.
  const auto corners = [](const std::vector<ChaseGroundPoint>& p) {
    std::set<std::pair<double, double>> out;
    for (const auto& q : p) out.insert({q.x, q.y});
    return out;
  };
  EXPECT_EQ(corners(a), corners(b));
  // Half of the square against a larger half-plane-like triangle.
  const auto half = clipConvexPolygon(square, {{5, -100}, {100, -100}, {100, 100}, {5, 100}});
  // The shoelace sum gives twice the area, signed by direction, hence the absolute value and the
  // half. The window's edge at x = 5 leaves a piece 5 by 10, so 50.
  double area = 0;
  for (std::size_t i = 0; i < half.size(); ++i) {
    area += half[i].x * half[(i + 1) % half.size()].y - half[(i + 1) % half.size()].x * half[i].y;
  }
  EXPECT_NEAR(std::abs(area) / 2, 50, 1e-9);
}

TEST(ChaseTileKey, TextAndEquality) {
  EXPECT_EQ((ChaseTileKey{17, 5, 9}).toString(), "17/5/9");
  EXPECT_EQ((ChaseTileKey{17, 5, 9}), (ChaseTileKey{17, 5, 9}));
  EXPECT_NE((ChaseTileKey{17, 5, 9}), (ChaseTileKey{17, 9, 5}));
  // Equal keys must hash alike for use in hash containers; different keys are not required to hash
  // differently.
  EXPECT_EQ(std::hash<ChaseTileKey>{}({17, 5, 9}), std::hash<ChaseTileKey>{}({17, 5, 9}));
}

}  // namespace
}  // namespace quorvane::track_maps
