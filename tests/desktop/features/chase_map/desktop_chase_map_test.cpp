#include "desktop/features/chase_map/desktop_chase_map.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QSignalSpy>

#include "desktop/features/chase_map/desktop_chase_frame_prerenderer.h"
#include "tests/support/fake_tile_server.h"
#include "tests/support/chase_routes.h"
#include "tests/support/main_loop.h"
#include "tests/support/scoped_app_logging.h"

namespace quorvane::desktop {
namespace {

TEST(DesktopChaseMap, ResolvesTheImageryAndLogsWithoutTheToken) {
  testing::ScopedAppLogging logging;
  const auto map = DesktopChaseMap::create(std::nullopt, "https://tiles.example", "   ");
  EXPECT_EQ(map->tileCache()->imagery().sourceName, "esri-world-imagery");
  EXPECT_EQ(map->prerenderer(), map->prerenderer());
  const auto withToken = DesktopChaseMap::create(std::nullopt, "https://tiles.example", "pk.secret-token");
  const auto records = logging.recordsOf("desktop.chase_map", "Desktop chase map resolved.");
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(*records[0].fields->find("mapboxToken"), LogValue(false));
  EXPECT_EQ(*records[0].fields->find("diskCache"), LogValue(false));
  EXPECT_EQ(*records[1].fields->find("source"), LogValue("mapbox-satellite"));
  EXPECT_EQ(*records[1].fields->find("mapboxToken"), LogValue(true));
  for (const auto& entry : logging.log().visibleEntriesSnapshot()) {
    EXPECT_EQ(entry.toJsonLine().find("secret"), std::string::npos);
  }
}

TEST(DesktopChaseMapLayer, PaintsAtTheFrameTimeAsksForTilesAndRepaintsWhenTheyArrive) {
  testing::FakeTileServer server;
  const auto map = DesktopChaseMap::create(std::nullopt, server.origin(), "");
  ChaseMapLayerSpec spec;
  spec.sessionRoute = samples::StoredSampleList<samples::SessionGpsSample>::of({(*testing::chaseNorthRoute(1))[0]});
  spec.windowedRoute = testing::chaseNorthRoute(60);  // the session route has one sample: the windowed one is drawn
  spec.positionMs = 10'000;
  auto layer = map->layerFor(spec);
  QSignalSpy repaint(layer.get(), &DesktopChaseMapLayer::repaintNeeded);
  QImage picture(640, 360, QImage::Format_ARGB32_Premultiplied);
  {
    QPainter painter(&picture);
    layer->paint(painter, QSizeF(640, 360), 1.0);
  }
  EXPECT_EQ(picture.pixel(320, 180), qRgb(0x2D, 0xD4, 0xBF));
  ASSERT_TRUE(testing::runLoopUntil([&] { return repaint.count() > 0; }));
  EXPECT_GT(server.requests(), 0);
  const int requests = server.requests();
  {
    QPainter painter(&picture);
    layer->paint(painter, QSizeF(0, 360), 1.0);  // no usable size: nothing drawn, nothing asked for
  }
  EXPECT_EQ(server.requests(), requests);
  const auto* scene = layer->scene();
  layer->setTelemetryMs(12'000);
  EXPECT_GT(repaint.count(), 1);
  {
    QPainter painter(&picture);
    layer->paint(painter, QSizeF(640, 360), 1.0);
  }
  EXPECT_EQ(layer->scene(), scene);  // a new time alone keeps the scene
}

}  // namespace
}  // namespace quorvane::desktop
