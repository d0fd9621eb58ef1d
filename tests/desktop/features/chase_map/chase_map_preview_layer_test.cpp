/*
 * Checks the adapter that lets the video overlay preview draw the chase map. The tests paint it
 * into a picture filled with a marker colour and compare that with the map's own layer painted
 * directly, or read the label version and the repaint count. The time drawn comes from the shared
 * frame holder when it has a frame, otherwise from the view's playhead. Two tests run without
 * imagery, the third against a local tile server.
 */
#include "desktop/features/chase_map/chase_map_preview_layer.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "tests/support/chase_routes.h"
#include "tests/support/fake_tile_server.h"
#include "tests/support/main_loop.h"

namespace quorvane::desktop {
namespace {

// Fills the pictures before painting, so a pixel that still has this colour was not painted. It is
// opaque, so the premultiplied format stores it unchanged.
constexpr QColor kUntouched(255, 0, 255);

// With nullopt the holder is returned without a frame.
std::shared_ptr<video_overlay::OverlayFrameHolder> holderAt(std::optional<std::int64_t> telemetryMs) {
  auto holder = std::make_shared<video_overlay::OverlayFrameHolder>();
  if (telemetryMs) {
    video_overlay::SessionVideoOverlayFrame frame;
    frame.telemetryMs = *telemetryMs;
    holder->setFrame(std::make_shared<const video_overlay::SessionVideoOverlayFrame>(std::move(frame)));
  }
  return holder;
}

video_overlay::ChaseMapLayerSpec previewSpec(const std::shared_ptr<video_overlay::OverlayFrameHolder>& frame) {
  video_overlay::ChaseMapLayerSpec spec;
  spec.positionedRows = testing::chaseNorthRoute(60);
  spec.frame = frame;
  spec.speedUnit = SpeedUnit::kmh;
  spec.minSpeedLabel = "MIN";
  return spec;
}

video_overlay::ChaseMapLayerView viewIn(QRectF rect, std::int64_t positionMs) {
  video_overlay::ChaseMapLayerView view;
  view.rect = rect;
  view.positionMs = positionMs;
  return view;
}

// The chase map layer itself, painted at the origin of a picture of the rect's size.
QImage directPicture(const DesktopChaseMap& map, std::int64_t telemetryMs, QSize size) {
  // This is the desktop layer's spec, not the video_overlay one of the same name. Route, unit and
  // caption must match previewSpec, or the pixel comparison fails for reasons other than time.
  ChaseMapLayerSpec spec;
  spec.sessionRoute = testing::chaseNorthRoute(60);
  spec.positionMs = telemetryMs;
  spec.speedUnit = SpeedUnit::kmh;
  spec.labelCaption = "MIN";
  auto layer = map.layerFor(spec);
  QImage picture(size, QImage::Format_ARGB32_Premultiplied);
  picture.fill(kUntouched);
  QPainter painter(&picture);
  layer->paint(painter, QSizeF(size), 1.0);
  return picture;
}

// The canvas is 640 by 360 whatever the view's rect, so painting outside a smaller rect shows up.
QImage previewPicture(video_overlay::ChaseMapLayer& layer, const video_overlay::ChaseMapLayerView& view) {
  QImage picture(640, 360, QImage::Format_ARGB32_Premultiplied);
  picture.fill(kUntouched);
  QPainter painter(&picture);
  layer.paint(painter, view);
  return picture;
}

TEST(ChaseMapPreviewLayer, DrawsTheShownFrameInsideTheViewRect) {
  // No imagery: the pictures are the map's background, route and car alone, the same on every run.
  const auto map = DesktopChaseMap::create(std::nullopt, "", "");
  const QRect rect(100, 50, 320, 180);
  const QImage atFrame = directPicture(*map, 58'000, rect.size());
  const QImage atPlayhead = directPicture(*map, 20'000, rect.size());
  // If both times gave the same picture, the checks below could not tell which one the layer used.
  ASSERT_NE(atFrame, atPlayhead);  // near the route's end the line ahead runs out

  const auto frame = holderAt(58'000);
  const auto layer = chaseMapPreviewLayerBuilder(map)(previewSpec(frame));
  ASSERT_TRUE(layer);
  // The holder says 58,000 ms and the view 20,000 ms; the frame's time must win.
  const QImage shown = previewPicture(*layer, viewIn(rect, 20'000));
  EXPECT_EQ(shown.copy(rect), atFrame);
  // The rect covers x 100 to 419 and y 50 to 229, so the first four points lie one pixel beyond
  // its left, right, top and bottom edges.
  for (const QPoint outside : {QPoint(99, 100), QPoint(420, 100), QPoint(200, 49), QPoint(200, 230), QPoint(0, 0)}) {
    EXPECT_EQ(shown.pixelColor(outside), kUntouched) << outside.x() << "," << outside.y();
  }
  // Before the preview has a frame the playhead stands in.
  frame->setFrame(nullptr);
  // The layer shares the holder, so clearing it after the layer was built takes effect at the next
  // paint, which falls back to 20,000 ms.
  EXPECT_EQ(previewPicture(*layer, viewIn(rect, 20'000)).copy(rect), atPlayhead);
}

TEST(ChaseMapPreviewLayer, BakesCornerLabelsOnlyWhenTheMarkersOrScaleChange) {
  const auto map = DesktopChaseMap::create(std::nullopt, "", "");
  // Built directly rather than through the builder, because the test needs layer() to read the
  // labels and their version.
  auto layer = std::make_unique<ChaseMapPreviewLayer>(*map, previewSpec(holderAt(9'000)));
  corners::CornerSpeedMarker corner;
  corner.latitude = 50.33 + 10 * 0.0002;
  corner.longitude = 6.94;
  corner.speedKph = 87;
  corner.elapsedMs = 10'000;
  corner.turnSign = 1;
  auto view = viewIn(QRectF(0, 0, 640, 360), 9'000);
  view.markers = std::make_shared<const std::vector<corners::CornerSpeedMarker>>(1, corner);
  previewPicture(*layer, view);
  EXPECT_EQ(layer->layer().labels().iconIds.size(), 1u);
  // Read after the first paint, which has already baked the one label.
  const int version = layer->layer().labelVersion();
  view.positionMs = 9'500;
  previewPicture(*layer, view);
  previewPicture(*layer, view);
  EXPECT_EQ(layer->layer().labelVersion(), version);  // the playhead alone bakes nothing
  // The markers stay the same list here, so the new scale alone must cause exactly one more bake.
  view.cornerLabelScale = 2;
  previewPicture(*layer, view);
  EXPECT_EQ(layer->layer().labelVersion(), version + 1);
  // An empty list must also clear the labels of the list before it.
  view.markers = std::make_shared<const std::vector<corners::CornerSpeedMarker>>();
  previewPicture(*layer, view);
  EXPECT_TRUE(layer->layer().labels().iconIds.empty());
}

TEST(ChaseMapPreviewLayer, AsksThePreviewToRepaintWhenTilesArriveButNotWhilePainting) {
  testing::FakeTileServer server;
  const auto map = DesktopChaseMap::create(std::nullopt, server.origin(), "");
  const auto layer = chaseMapPreviewLayerBuilder(map)(previewSpec(holderAt(10'000)));
  int repaints = 0;
  layer->requestRepaint = [&] { ++repaints; };
  previewPicture(*layer, viewIn(QRectF(0, 0, 640, 360), 10'000));
  // The first paint finds no tiles loaded. A repaint asked for during that paint would re-enter
  // the painting, so the request must come later, from the event loop.
  EXPECT_EQ(repaints, 0);
  ASSERT_TRUE(testing::runLoopUntil([&] { return repaints > 0; }));
  EXPECT_GT(server.requests(), 0);
  // Without a map the builder itself is empty, so a caller has to test it before calling it.
  EXPECT_FALSE(chaseMapPreviewLayerBuilder(nullptr));
}

}  // namespace
}  // namespace quorvane::desktop
