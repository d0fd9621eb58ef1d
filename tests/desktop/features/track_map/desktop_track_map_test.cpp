#include "desktop/features/track_map/desktop_track_map.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>
#include <cmath>

#include "desktop/features/track_map/map_tile_loader.h"
#include "tests/desktop/features/track_map/track_map_fixture.h"
#include "tests/support/fake_tile_server.h"
#include "tests/support/main_loop.h"
#include "tests/support/scoped_app_logging.h"

namespace quorvane::desktop {
namespace {

using namespace track_map_testing;

constexpr const char* kMapScope = "desktop.lap_analysis.map";
constexpr const char* kReframed = "Lap map re-framed.";
constexpr const char* kTilesUnavailable = "Satellite tiles unavailable; drawing the lap without imagery.";

struct Extent {
  double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
  double width() const { return maxX - minX; }
  double height() const { return maxY - minY; }
};

Extent projectedExtent(const DesktopTrackMap& map, const std::vector<TrackOutlinePoint>& outline) {
  Extent e;
  const auto projection = map.projection();
  for (const auto& p : outline) {
    const QPointF v = projection.project(p);
    e.minX = std::min(e.minX, v.x());
    e.maxX = std::max(e.maxX, v.x());
    e.minY = std::min(e.minY, v.y());
    e.maxY = std::max(e.maxY, v.y());
  }
  return e;
}

QToolButton* button(DesktopTrackMap& map, const char* key) { return map.findChild<QToolButton*>(QString::fromLatin1(key)); }

// A map of the given outline, shown at 400 × 300, without imagery unless an origin is given.
std::unique_ptr<DesktopTrackMap> shownMap(TrackOutline outline, const QString& origin = {}) {
  auto map = std::make_unique<DesktopTrackMap>(origin);
  map->resize(400, 300);
  map->setOutline(std::move(outline));
  map->show();
  testing::drainEvents();
  return map;
}

TEST(DesktopTrackMap, OpensTurnedAlongTheLapAndFittedWithItsMargin) {
  struct Case {
    const char* name;
    double east;
    double north;
    double rotation;
  };
  const Case cases[] = {
      {"east-west stays level", 600, 60, 0},
      {"north-south turns level", 60, 600, -90},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto outline = ellipseOutline(c.east, c.north);
    const auto map = shownMap(outline);
    ASSERT_TRUE(map->camera());
    EXPECT_NEAR(map->camera()->rotationDegrees, c.rotation, 0.5);
    const auto e = projectedExtent(*map, *outline);
    // The lap runs across the view and fills its width up to the 18 px margins.
    EXPECT_GT(e.width(), 4 * e.height());
    EXPECT_NEAR(e.minX, 18, 1.0);
    EXPECT_NEAR(e.maxX, 400 - 18, 1.0);
    EXPECT_NEAR((e.minY + e.maxY) / 2, 150, 1.0);
  }
}

TEST(DesktopTrackMap, AMapFramedBeforeItsLayoutOpensOnTheWholeLapAndAMovedOneKeepsItsCamera) {
  // A card's map gets its outline while still at a child's first small size, then grows into its row.
  const auto outline = ellipseOutline(600, 60);
  QWidget row;
  auto* map = new DesktopTrackMap(QString(), &row);
  map->setOutline(outline);
  ASSERT_TRUE(map->camera());
  map->resize(400, 300);
  row.show();
  testing::drainEvents();
  ASSERT_TRUE(map->fitZoom());
  EXPECT_NEAR(map->camera()->zoom, *map->fitZoom(), 1e-9);
  const auto e = projectedExtent(*map, *outline);
  EXPECT_NEAR(e.minX, 18, 1.0);
  EXPECT_NEAR(e.maxX, 400 - 18, 1.0);

  // Once the user zoomed, a new size leaves the camera as it is.
  map->zoomBy(1);
  const auto zoomed = *map->camera();
  map->resize(500, 300);
  testing::drainEvents();
  EXPECT_EQ(*map->camera(), zoomed);
  // Fit frames the new size, and the size after that again.
  button(*map, "desktop-track-map-fit")->click();
  map->resize(360, 240);
  testing::drainEvents();
  EXPECT_NEAR(map->camera()->zoom, *map->fitZoom(), 1e-9);
}

TEST(DesktopTrackMap, ZoomButtonsStayWithinTheZoomRangeAndCentreOnTheFollowedCar) {
  const auto outline = circuitLine();
  const auto map = shownMap(outline);
  const auto camera = *map->camera();

  struct Step {
    double from;
    const char* key;
    double to;
  };
  for (const Step& step : {Step{18.8, "desktop-track-map-zoom-in", 19}, Step{10.2, "desktop-track-map-zoom-out", 10},
                           Step{15, "desktop-track-map-zoom-in", 15.5}}) {
    SCOPED_TRACE(step.key);
    // The camera is moved to the starting zoom by zooming from the fit.
    map->zoomBy(step.from - map->camera()->zoom);
    ASSERT_DOUBLE_EQ(map->camera()->zoom, step.from);
    button(*map, step.key)->click();
    EXPECT_DOUBLE_EQ(map->camera()->zoom, step.to);
    // Without a followed car the centre stays.
    EXPECT_DOUBLE_EQ(map->camera()->centre.latitude, camera.centre.latitude);
  }

  const auto car = circuitPoint(900);
  map->setFollowPosition(car);
  button(*map, "desktop-track-map-zoom-out")->click();
  EXPECT_DOUBLE_EQ(map->camera()->centre.latitude, car.latitude);
  EXPECT_DOUBLE_EQ(map->camera()->centre.longitude, car.longitude);
}

TEST(DesktopTrackMap, FollowsTheCarOnlyWhenZoomedInPastTheWholeLap) {
  const auto outline = circuitLine();
  const auto map = shownMap(outline);
  const double fit = *map->fitZoom();
  const auto fitted = *map->camera();

  map->zoomBy(0.3);  // at the edge of the slack: the car moves, the camera does not
  const auto atSlack = *map->camera();
  map->setFollowPosition(circuitPoint(400));
  map->setFollowPosition(circuitPoint(1200));
  EXPECT_TRUE(*map->camera() == atSlack);
  EXPECT_DOUBLE_EQ(map->camera()->centre.latitude, fitted.centre.latitude);

  map->zoomBy(0.1);
  ASSERT_GT(map->camera()->zoom, fit + 0.3);
  for (double d : {400.0, 1200.0, 2000.0}) {
    map->setFollowPosition(circuitPoint(d));
    EXPECT_DOUBLE_EQ(map->camera()->centre.latitude, circuitPoint(d).latitude) << d;
    EXPECT_DOUBLE_EQ(map->camera()->centre.longitude, circuitPoint(d).longitude) << d;
  }
}

TEST(DesktopTrackMap, ANewOutlineKeepsTheCameraWhenItFitsInsideTheOldBounds) {
  testing::ScopedAppLogging logging;
  const auto map = shownMap(ellipseOutline(600, 300));
  map->zoomBy(1.5);
  const auto zoomed = *map->camera();

  // A tighter line on the same track keeps the user's camera.
  map->setOutline(ellipseOutline(590, 290));
  EXPECT_TRUE(*map->camera() == zoomed);
  EXPECT_TRUE(logging.recordsOf(kMapScope, kReframed).empty());

  // A larger one re-frames, keeping the starting turn.
  map->setOutline(ellipseOutline(900, 300));
  EXPECT_LT(map->camera()->zoom, zoomed.zoom);
  EXPECT_DOUBLE_EQ(map->camera()->rotationDegrees, zoomed.rotationDegrees);
  const auto records = logging.recordsOf(kMapScope, kReframed);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(*records[0].fields->find("reason"), LogValue(std::string("lap changed shape")));

  button(*map, "desktop-track-map-fit")->click();
  const auto asked = logging.recordsOf(kMapScope, kReframed);
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(*asked[1].fields->find("reason"), LogValue(std::string("member asked")));
}

TEST(DesktopTrackMap, AnOutlineOfOnePointShowsNothing) {
  auto single = std::make_shared<std::vector<TrackOutlinePoint>>(1, circuitPoint(0));
  const auto map = shownMap(single, QStringLiteral("http://127.0.0.1:9"));
  EXPECT_FALSE(map->bounds());
  EXPECT_FALSE(map->camera());
  for (auto* b : map->findChildren<QToolButton*>()) EXPECT_FALSE(b->isVisible()) << b->objectName().toStdString();
  QImage picture(map->size(), QImage::Format_ARGB32);
  picture.fill(Qt::transparent);
  map->render(&picture, {}, {}, QWidget::DrawChildren);
  EXPECT_EQ(picture.pixel(200, 150), QColor(Qt::transparent).rgba());
}

TEST(DesktopTrackMap, ImageryButtonNamesWhatItWillDoAndTurningImageryOffDropsTheTiles) {
  testing::FakeTileServer tiles;
  const auto map = shownMap(circuitLine(), tiles.origin());
  auto* satellite = button(*map, "desktop-track-map-satellite");
  ASSERT_TRUE(satellite->isVisible());
  EXPECT_EQ(satellite->toolTip(), QStringLiteral("Show satellite"));
  bool asked = false;
  QObject::connect(map.get(), &DesktopTrackMap::satelliteToggled, [&](bool shown) { asked = shown; });
  satellite->click();
  EXPECT_TRUE(asked);
  map->setSatellite(true);
  EXPECT_EQ(satellite->toolTip(), QStringLiteral("Hide satellite"));
  map->repaint();
  EXPECT_TRUE(map->hasTileLoader());
  map->setSatellite(false);
  EXPECT_FALSE(map->hasTileLoader());

  // Without an imagery host there is nothing to toggle.
  const auto plain = shownMap(circuitLine());
  EXPECT_FALSE(button(*plain, "desktop-track-map-satellite")->isVisible());
}

TEST(DesktopTrackMap, TilesComeFromTheConfiguredHostAndAreDrawnUnderTheLap) {
  testing::FakeTileServer tiles;
  const auto map = shownMap(circuitLine(), tiles.origin());
  map->setSatellite(true);
  map->repaint();
  ASSERT_TRUE(testing::runLoopUntil([&] { return tiles.requests() >= 4; }));
  for (const auto& path : tiles.paths()) {
    EXPECT_TRUE(path.startsWith(QStringLiteral("/ArcGIS/rest/services/World_Imagery/MapServer/tile/"))) << path.toStdString();
  }
  EXPECT_EQ(tiles.userAgents().front(), MapTileLoader::userAgent());
  EXPECT_TRUE(MapTileLoader::userAgent().contains("com.quorvane.quorvaneDesktop"));
  testing::runLoopUntil([&] { return false; }, std::chrono::milliseconds(300));
  QImage picture(map->size(), QImage::Format_ARGB32);
  map->render(&picture);
  // The generated fields are green under the wash; the plain background is blue-grey.
  long green = 0, blue = 0;
  for (int y = 20; y < 280; y += 10) {
    for (int x = 20; x < 340; x += 10) {
      green += picture.pixelColor(x, y).green();
      blue += picture.pixelColor(x, y).blue();
    }
  }
  EXPECT_GT(green, blue * 5 / 4);
}

TEST(DesktopTrackMap, ManyFailingTilesLogOneLineAndTheLapIsStillDrawn) {
  struct Case {
    testing::FakeTileServer::Mode mode;
    std::string error;
  };
  for (const auto& c : {Case{testing::FakeTileServer::Mode::notImage, "NotAnImage"},
                        Case{testing::FakeTileServer::Mode::notFound, "ContentNotFoundError"},
                        // A redirect is not followed: it would lead away from the configured host.
                        Case{testing::FakeTileServer::Mode::redirect, "HttpStatus302"}}) {
    SCOPED_TRACE(c.error);
    testing::ScopedAppLogging logging;
    testing::FakeTileServer tiles;
    tiles.setMode(c.mode);
    const auto map = shownMap(circuitLine(), tiles.origin());
    int layerPaints = 0;
    map->setLayerPainter([&](QPainter&, const MapProjection&) { ++layerPaints; });
    map->setSatellite(true);
    map->repaint();
    ASSERT_TRUE(testing::runLoopUntil([&] { return tiles.requests() >= 4; }));
    testing::runLoopUntil([&] { return false; }, std::chrono::milliseconds(300));
    map->repaint();
    const auto records = logging.recordsOf(kMapScope, kTilesUnavailable);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(*records[0].fields->find("error"), LogValue(c.error));
    EXPECT_GT(layerPaints, 0);
    EXPECT_EQ(tiles.elsewhereVisits(), 0);
    // A failed tile is not asked for again on every repaint.
    const int asked = tiles.requests();
    map->repaint();
    testing::runLoopUntil([&] { return false; }, std::chrono::milliseconds(100));
    EXPECT_LE(tiles.requests(), asked + 24);
  }
}

TEST(DesktopTrackMap, DraggingAndZoomingKeepTheGroundUnderThePointerOnATurnedMap) {
  // A north–south lap: the map is turned a quarter, so a drag that ignored the turn would move it sideways.
  const auto map = shownMap(ellipseOutline(60, 600));
  const QPoint from(120, 200), to(260, 90);
  const QPointF grabbed = map->projection().worldAt(from);
  QTest::mousePress(map.get(), Qt::LeftButton, {}, from);
  QMouseEvent move(QEvent::MouseMove, QPointF(to), map->mapToGlobal(QPointF(to)), Qt::NoButton, Qt::LeftButton, {});
  QApplication::sendEvent(map.get(), &move);
  QTest::mouseRelease(map.get(), Qt::LeftButton, {}, to);
  const QPointF landed = map->projection().projectWorld(grabbed);
  EXPECT_NEAR(landed.x(), to.x(), 0.01);
  EXPECT_NEAR(landed.y(), to.y(), 0.01);

  const double zoom = map->camera()->zoom;
  const QPointF pointer(300, 220);
  const QPointF under = map->projection().worldAt(pointer);
  QWheelEvent wheel(pointer, map->mapToGlobal(pointer), {}, QPoint(0, 240), Qt::NoButton, {}, Qt::NoScrollPhase, false);
  QApplication::sendEvent(map.get(), &wheel);
  EXPECT_DOUBLE_EQ(map->camera()->zoom, zoom + 1);
  const QPointF still = map->projection().projectWorld(under);
  EXPECT_NEAR(still.x(), pointer.x(), 0.01);
  EXPECT_NEAR(still.y(), pointer.y(), 0.01);
  EXPECT_NEAR(map->camera()->rotationDegrees, -90, 0.5);
}

TEST(MapTileLoader, AcceptsOnlyAPlainSecureOriginOrALoopbackOne) {
  struct Case {
    const char* text;
    bool accepted;
  };
  const Case cases[] = {
      {"https://tiles.example.com", true},
      {"https://tiles.example.com:8443/", true},
      {"http://127.0.0.1:8080", true},
      {"http://localhost:8080", true},
      {"", false},
      {"http://tiles.example.com", false},
      {"https://tiles.example.com/elsewhere", false},
      {"https://user:secret@tiles.example.com", false},
      {"https://tiles.example.com?redirect=x", false},
      {"file:///etc/passwd", false},
      {"ftp://tiles.example.com", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MapTileLoader::acceptedOrigin(QString::fromLatin1(c.text)).has_value(), c.accepted) << c.text;
  }
  const auto origin = *MapTileLoader::acceptedOrigin(QStringLiteral("https://tiles.example.com:8443"));
  EXPECT_EQ(MapTileLoader::tileUrl(origin, 17, 68000, 45000).toString(),
            QStringLiteral("https://tiles.example.com:8443/ArcGIS/rest/services/World_Imagery/MapServer/tile/17/45000/68000"));
}

TEST(DesktopTrackMap, NeitherMapNorButtonsMirrorInARightToLeftWindow) {
  QWidget window;
  window.setLayoutDirection(Qt::RightToLeft);
  window.resize(400, 300);
  auto* map = new DesktopTrackMap(QString(), &window);
  map->resize(400, 300);
  map->setOutline(ellipseOutline(600, 60));
  window.show();
  testing::drainEvents();
  const auto reference = shownMap(ellipseOutline(600, 60));
  const auto east = TrackOutlinePoint{47.0, 8.505};
  EXPECT_EQ(map->projection().project(east), reference->projection().project(east));
  EXPECT_GT(map->projection().project(east).x(), 200);
  EXPECT_GT(button(*map, "desktop-track-map-fit")->x(), 300);
}

}  // namespace
}  // namespace quorvane::desktop
