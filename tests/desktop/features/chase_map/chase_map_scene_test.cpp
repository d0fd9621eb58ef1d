/*
 * Checks the geometry and painting of the chase map: overlay scale, camera frames, clipping of the
 * route behind the camera, smoothed bearings, corner labels and tile drawing. A scene turns a
 * route and its corners into a frame for a given time, and the frame's projection says which tiles
 * cover the view. The painter draws those tiles from a cache that must have been filled
 * beforehand. The tile tests use fetchers that serve one zoom level, so no network is needed.
 */
#include "desktop/features/chase_map/chase_map_scene.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QPainter>
#include <cmath>
#include <limits>
#include <set>

#include "desktop/features/chase_map/chase_map_tile_cache.h"
#include "tests/support/fake_tile_server.h"
#include "core/features/gps/domain/geodesy.h"
#include "tests/support/chase_routes.h"
#include "tests/support/main_loop.h"

namespace quorvane::desktop {
namespace {
namespace tm = track_maps;
using testing::FakeTileServer;

TEST(ChaseOverlayScale, ByViewHeight) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The scale is the height divided by 324, kept between 0.3 and 3: 97.2 gives 0.3 and 972 gives
  // 3, while 10 is raised to 0.3 and 2000 cut to 3. Zero, negative, infinite and NaN heights give
  // 1.
  for (const auto& [height, scale] : std::vector<std::pair<double, double>>{
           {0, 1}, {-1, 1}, {INFINITY, 1}, {nan, 1}, {97.2, 0.3}, {10, 0.3}, {324, 1}, {972, 3}, {2000, 3}}) {
    EXPECT_NEAR(chaseOverlayScaleForViewHeight(height), scale, 1e-12) << height;
  }
}

TEST(ChaseMapScene, FramesFollowTheCarAndKartsDrawFurnitureCloser) {
  const auto route = testing::chaseNorthRoute(60);
  corners::CornerSpeedMarker corner;
  corner.latitude = 50.33 + 10 * 0.0002;
  corner.longitude = 6.94;
  corner.elapsedMs = 10'000;
  corner.turnSign = 1;
  corner.brakingLatitude = corner.latitude - 0.0001;
  corner.brakingLongitude = 6.94;
  // The key is the corner's index in the list given to the scene.
  const std::map<std::size_t, std::string> icons{{0, "label"}};
  const ChaseMapScene car({corner}, icons, route, VehicleType::car, QSizeF(640, 360));
  const ChaseMapScene kart({corner}, icons, route, VehicleType::kart, QSizeF(640, 360));
  // One zoom level more doubles the size of the ground on screen. The label distance below halves
  // from 35 to 17.5 metres, so it stays the same in pixels.
  EXPECT_NEAR(kart.zoom(), car.zoom() + 1, 1e-12);
  const auto labelMetres = [](const ChaseMapScene& scene) {
    // GeoJSON puts longitude first, so c[1] is the latitude.
    const auto& c = (*scene.cornerItems()[0].labelFeature)["geometry"]["coordinates"];
    return gps::haversineMetres(50.33 + 10 * 0.0002, 6.94, c[1].get<double>(), c[0].get<double>());
  };
  EXPECT_NEAR(labelMetres(car), 35, 1e-6);
  EXPECT_NEAR(labelMetres(kart), 17.5, 1e-6);

  const auto frame = car.frameAt(9'500, 0);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->elapsedMs, 9'500);
  ASSERT_EQ(frame->routeRuns.size(), 1u);
  // The corner has braking coordinates but none for power, so the frame has a label and a braking
  // tick and no power tick.
  EXPECT_EQ(frame->labels.size(), 1u);
  EXPECT_EQ(frame->brakingTicks.size(), 1u);
  EXPECT_TRUE(frame->powerTicks.empty());
  // Before the first fix the car stands on the first fix.
  const auto early = car.frameAt(-5'000, 0);
  // Ground points are measured from the car, so y is 0 at the first fix when the car stands there.
  EXPECT_NEAR(early->projection.groundPoint(50.33, 6.94).y, 0, 1e-9);

  // The one sample has no position, so there is nowhere to put the car and frameAt answers empty.
  const auto noFix = samples::StoredSampleList<samples::SessionGpsSample>::of({samples::SessionGpsSample(samples::GpsSampleFields{})});
  EXPECT_FALSE(ChaseMapScene({}, {}, noFix, VehicleType::car, QSizeF(640, 360)).frameAt(0, 0));
}

TEST(ChaseRunInFront, CutsAtTheDepthPlane) {
  const tm::ChaseCameraProjection projection(0, 50, 6, 360, 640, 17);
  // Looking north: depth falls towards +y (behind). Depth 0.05 lies at t = 0.95 / k.
  const double k = std::sin(M_PI / 3) / (1.5 * 360);
  // Depth is 1 - k * y. With k about 0.0016 it falls to 0.05 at y of about 592, and this is where
  // runs are cut.
  const double cut = 0.95 / k;
  // The run starts in front of the plane, has two points behind it and returns between the third
  // and fourth point, so it must split in two. Each part gets a new point at y = cut.
  const ChaseGroundRun under{{0, -100}, {0, cut + 100}, {10, cut + 200}, {20, cut - 50}, {20, -10}};
  const auto parts = chaseRunInFront(under, projection);
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_NEAR(parts[0].back().y, cut, 1e-6);
  EXPECT_NEAR(parts[1].front().y, cut, 1e-6);
  // Points in front of the plane are passed on unchanged.
  EXPECT_EQ(parts[1].back(), (ChaseGroundPoint{20, -10}));
  EXPECT_TRUE(chaseRunInFront({{0, cut + 1}, {5, cut + 10}}, projection).empty());
  // The point is in front of the plane, but a single point makes no line.
  EXPECT_TRUE(chaseRunInFront({{0, 0}}, projection).empty());
}

TEST(ChaseBearingTrack, InterpolatesBetweenBucketsAndRewarmsAfterAJump) {
  // East for 3 s, then north.
  std::vector<samples::SessionGpsSample> rows;
  // Rows 0 to 3 move in longitude alone and rows 4 to 9 in latitude alone, so the turn comes at
  // 3,000 ms.
  for (int i = 0; i < 10; ++i) {
    samples::GpsSampleFields f;
    f.elapsedMs = i * 1000;
    f.latitude = 50.0 + (i > 3 ? (i - 3) * 0.0002 : 0);
    f.longitude = 6.0 + std::min(i, 3) * 0.0003;
    rows.emplace_back(f);
  }
  const auto route = samples::StoredSampleList<samples::SessionGpsSample>::of(std::move(rows));
  ChaseBearingTrack stepping(route);
  // Moves forward in small steps, as playback does, so that the smoothing builds up without a
  // jump.
  for (std::int64_t t = 0; t <= 1'000; t += 50) stepping.bearingAt(t);
  const double a = stepping.bearingAt(1'000), b = stepping.bearingAt(1'100);
  // 1,050 lies halfway between the values at 1,000 and 1,100, hence the weight of 0.5. It is asked
  // for after 1,100, so a small step back must not disturb the result.
  EXPECT_NEAR(stepping.bearingAt(1'050), tm::smoothBearingDegrees(a, b, 0.5), 1e-9);
  // A jump re-warms over the 2 s before it, the same as a fresh track.
  ChaseBearingTrack fresh(route);
  EXPECT_NEAR(stepping.bearingAt(5'000), fresh.bearingAt(5'000), 1e-9);
  EXPECT_EQ(chaseBearingsForFrames(route, {5'000, 5'100}).size(), 2u);
  const double late = ChaseBearingTrack(route).bearingAt(8'000);
  // North is both 0 and 360 degrees, so a value just to either side of it is right, such as 0.4 or
  // 359.6.
  EXPECT_TRUE(late < 1 || late > 359) << late;
}

TEST(ChaseCornerLabels, IdsAndSharedImages) {
  // Spaces and slashes become underscores, so 62 km/h turns into 62_km_h. A missing second part is
  // written as x, and a blank third part adds nothing.
  EXPECT_EQ(chaseCornerLabelImageId("62 km/h", "3", std::nullopt), "quorvane-chase-corner-62_km_h-3");
  EXPECT_EQ(chaseCornerLabelImageId("62 mph", std::nullopt, " "), "quorvane-chase-corner-62_mph-x");
  // rfind from position 0 tests the start of the id; what follows the n for a named corner is left
  // open.
  EXPECT_EQ(chaseCornerLabelImageId("101 km/h", "4", "Eau Rouge").rfind("quorvane-chase-corner-101_km_h-4-n", 0), 0u);
  corners::CornerSpeedMarker a;
  a.speedKph = 62;
  a.gear = 3;
  auto b = a;
  auto c = a;
  c.speedKph = 120;
  // The first two markers look alike and share one image, so three icon ids lead to two images.
  const auto baked = bakeChaseCornerLabels({a, b, c}, "MIN", SpeedUnit::kmh, Qt::LeftToRight, 1);
  ASSERT_EQ(baked.iconIds.size(), 3u);
  EXPECT_EQ(baked.iconIds.at(0), baked.iconIds.at(1));
  EXPECT_EQ(baked.images.size(), 2u);
  const auto bigger = bakeChaseCornerLabels({a}, "MIN", SpeedUnit::kmh, Qt::LeftToRight, 2);
  // Twice the label scale draws the label about twice as large (text metrics round).
  const double ratio = static_cast<double>(bigger.images.begin()->second.image.width()) /
                       baked.images.at(baked.iconIds.at(0)).image.width();
  EXPECT_NEAR(ratio, 2.0, 0.05);
}

// Serves tiles of a single zoom level and answers 404 for the others. The path ends in zoom, y, x,
// so the last part is x. The URL is taken by value, so the coroutine owns its copy.
QCoro::Task<QByteArray> tileOnlyAt(int zoom, QUrl url) {
  const auto parts = url.path().split('/');
  const int z = parts.at(parts.size() - 3).toInt();
  if (z != zoom) throw ChaseTileFetchException(404);
  co_return FakeTileServer::tilePng(z, parts.last().toInt(), parts.at(parts.size() - 2).toInt());
}

TEST(PaintChaseMapFrame, AncestorTilesStandInForMissingOnes) {
  const auto route = testing::chaseNorthRoute(60);
  const ChaseMapScene scene({}, {}, route, VehicleType::car, QSizeF(640, 360));
  const auto frame = *scene.frameAt(10'000, 20);
  const auto tiles = frame.projection.coveringTiles(19);
  const int target = tiles.back().zoom;
  ChaseMapTileCache::Options options;
  // The cache can supply nothing at the wanted zoom, only tiles three levels coarser.
  options.fetcher = [target](QUrl url) { return tileOnlyAt(target - 3, std::move(url)); };
  ChaseMapTileCache cache(std::nullopt, ChaseMapImagery::forToken("http://127.0.0.1:1", ""), options);
  std::set<std::tuple<int, std::int64_t, std::int64_t>> ancestors;
  std::vector<ChaseTileKey> wanted;
  for (const auto& key : tiles) {
    // Each level up halves x and y, so three levels up x 1000 becomes 1000 >> 3 = 125. The shift
    // must not be negative, so the covering tiles may be at most three levels coarser than target.
    // Neighbours share an ancestor, and the set keeps it from being listed twice.
    const int up = key.zoom - (target - 3);
    if (ancestors.insert({target - 3, key.x >> up, key.y >> up}).second) wanted.push_back({target - 3, key.x >> up, key.y >> up});
  }
  // ensure answers how many tiles it could not provide. Zero means that the ancestors are in
  // memory before painting starts.
  EXPECT_EQ(testing::await(cache.ensure(wanted, false)), 0);

  QImage picture(640, 360, QImage::Format_ARGB32_Premultiplied);
  QPainter painter(&picture);
  ChaseMapPaintStats stats;
  paintChaseMapFrame(painter, frame, tiles, {}, false, cache, &stats);
  // Painting has to end before the pixels are read.
  painter.end();
  EXPECT_EQ(stats.tilesRequested, static_cast<std::int64_t>(tiles.size()));
  EXPECT_GT(stats.tilesDrawnFromAncestor, 0);
  EXPECT_EQ(stats.tilesMissing, 0);
  // Imagery everywhere: the corners of the view show ground, not the background.
  const QRgb background = qRgb(0x0A, 0x0D, 0x10);
  // The four points lie two pixels in from each corner, where a gap in the cover would show first.
  for (const auto& [x, y] : std::vector<std::pair<int, int>>{{2, 2}, {637, 2}, {2, 357}, {637, 357}}) {
    EXPECT_NE(picture.pixel(x, y), background) << x << "," << y;
  }
  // The car dot sits at the centre.
  EXPECT_EQ(picture.pixel(320, 180), qRgb(0x2D, 0xD4, 0xBF));
  // The picture is an extra for looking at; the checks run with or without the variable.
  if (const QByteArray dir = qgetenv("QUORVANE_SCREENSHOT_DIR"); !dir.isEmpty()) {
    QDir().mkpath(QString::fromUtf8(dir));
    picture.save(QString::fromUtf8(dir) + "/chase_map_ancestor_tiles.png");
  }

  // Seven levels up is too far: nothing is drawn and every tile counts as missing.
  ChaseMapTileCache::Options far;
  far.fetcher = [target](QUrl url) { return tileOnlyAt(target - 7, std::move(url)); };
  ChaseMapTileCache farCache(std::nullopt, ChaseMapImagery::forToken("http://127.0.0.1:1", ""), far);
  const auto& nearest = tiles.back();
  // The coarse tile does load, so the miss counted below comes from the painter's limit on levels
  // and not from an empty cache.
  EXPECT_EQ(testing::await(farCache.ensure({{target - 7, nearest.x >> 7, nearest.y >> 7}}, false)), 0);
  ChaseMapPaintStats farStats;
  QImage other(640, 360, QImage::Format_ARGB32_Premultiplied);
  QPainter otherPainter(&other);
  // Only one tile is asked for, so the missing count must be exactly 1.
  paintChaseMapFrame(otherPainter, frame, {nearest}, {}, false, farCache, &farStats);
  EXPECT_EQ(farStats.tilesMissing, 1);
  EXPECT_EQ(farStats.tilesDrawnFromAncestor, 0);
}

}  // namespace
}  // namespace quorvane::desktop
