// The overlay painter: z-order and passes, lifted chrome per canvas size, bands around chase maps, the intro
// fade and the repaint test.

#include <gtest/gtest.h>

#include "tests/support/overlay_layout_widgets.h"

#include <QImage>
#include <QPainter>

#include <functional>

#include "core/features/overlay_layouts/domain/default_video_overlay_layouts.h"
#include "overlay/painters/session_video_overlay_painter.h"
#include "tests/support/overlay_kind_paint.h"
#include "tests/support/recording_paint_device.h"

namespace quorvane::video_overlay {
namespace {

using overlay_layouts::OverlayBoundsPlacement;
using overlay_layouts::OverlayWidgetType;
using overlay_layouts::SessionVideoLayoutDocument;
using Pass = SessionVideoOverlayPainter::Pass;
using Draw = std::pair<Pass, std::size_t>;

constexpr auto widgetAt = testing::overlayWidgetAt;

// Passing withFrame as false still creates a holder, just with no frame in it, which is how the
// painter sees a session whose first frame hasn't arrived.
SessionVideoOverlayPainterInputs inputsFor(SessionVideoLayoutDocument layout, bool withFrame = true) {
  SessionVideoOverlayPainterInputs inputs;
  inputs.layout = std::move(layout);
  inputs.frame = std::make_shared<OverlayFrameHolder>(
      withFrame ? std::make_shared<const video_overlay::SessionVideoOverlayFrame>(testing::busyOverlayFrame()) : nullptr);
  inputs.revLightsMaxRpm = 8000;
  return inputs;
}

// Returns the painter's draw calls in order. The position in each pair counts widgets sorted by
// zIndex, not by their place in the layout's list, so expected values below can be read straight
// from z-order.
std::vector<Draw> drawsOf(SessionVideoOverlayPainter& painter, QSize size) {
  std::vector<Draw> draws;
  painter.setDrawObserver([&](Pass pass, std::size_t position) { draws.emplace_back(pass, position); });
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter canvas(&image);
  painter.paint(canvas, QSizeF(size));
  return draws;
}

// z-order: 0 panel, 1 chase map, 2 readout over the first map (lifted), 3 chase map, 4 watermark.
SessionVideoLayoutDocument twoChaseMapLayout() {
  SessionVideoLayoutDocument layout;
  layout.id = "bands";
  // Listed out of order: the painter sorts by zIndex.
  layout.widgets = {widgetAt(OverlayWidgetType::watermark, 4, {0.8, 0.9, 0.1, 0.05}),
                    widgetAt(OverlayWidgetType::panel, 0, {0.0, 0.0, 0.1, 0.1}),
                    widgetAt(OverlayWidgetType::mapboxChaseMap, 1, {0.5, 0.5, 0.3, 0.3}),
                    widgetAt(OverlayWidgetType::metricValue, 2, {0.6, 0.6, 0.1, 0.1}),
                    widgetAt(OverlayWidgetType::mapboxChaseMap, 3, {0.0, 0.5, 0.2, 0.2})};
  return layout;
}

TEST(SessionVideoOverlayPainterTest, BandsSplitTheValuePassAtEachChaseMapAndOnlyBandZeroDrawsChrome) {
  struct Case {
    std::optional<int> band;
    std::vector<Draw> draws;
  };
  // Two maps make three bands. Band 0 holds the chrome pass and the values below the first map,
  // band 1 the readout with its lifted chrome, band 2 the watermark's values; band 3 lies past the
  // last map and is empty. Bands 0 to 2 joined give exactly the unbanded sequence. Positions 1 and
  // 3 never appear, because the maps only mark boundaries and this painter draws nothing for them.
  const std::vector<Case> cases = {
      {std::nullopt,
       {{Pass::chrome, 0}, {Pass::chrome, 4}, {Pass::values, 0}, {Pass::chrome, 2}, {Pass::values, 2},
        {Pass::values, 4}}},
      {0, {{Pass::chrome, 0}, {Pass::chrome, 4}, {Pass::values, 0}}},
      {1, {{Pass::chrome, 2}, {Pass::values, 2}}},
      {2, {{Pass::values, 4}}},
      {3, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.band ? *c.band : -1);
    auto inputs = inputsFor(twoChaseMapLayout());
    inputs.chaseMapBand = c.band;
    SessionVideoOverlayPainter painter(inputs);
    EXPECT_EQ(drawsOf(painter, {1920, 1080}), c.draws);
    // The lifted set depends on the layout and canvas, not on the band, so separate painters for
    // separate bands agree on which chrome to hold back.
    EXPECT_EQ(painter.liftedChrome(), (std::set<std::size_t>{2}));
  }
}

TEST(SessionVideoOverlayPainterTest, WithoutAFrameOnlyChromeIsDrawnAndHiddenLayoutsDrawNothing) {
  SessionVideoOverlayPainter noFrame(inputsFor(twoChaseMapLayout(), false));
  // Lifted chrome is still drawn at its later turn, after the shared chrome, even though there are
  // no values to draw around it.
  EXPECT_EQ(drawsOf(noFrame, {1920, 1080}), (std::vector<Draw>{{Pass::chrome, 0}, {Pass::chrome, 4}, {Pass::chrome, 2}}));

  auto hidden = twoChaseMapLayout();
  for (auto& widget : hidden.widgets) widget.visible = false;
  SessionVideoOverlayPainter painter(inputsFor(hidden));
  QImage image(320, 180, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter canvas(&image);
  painter.paint(canvas, QSizeF(320, 180));
  canvas.end();
  QImage empty(320, 180, QImage::Format_ARGB32_Premultiplied);
  // Comparing whole images catches any stray pixel, which a check on the draw calls alone could
  // miss.
  empty.fill(Qt::transparent);
  EXPECT_EQ(image, empty);
}

TEST(SessionVideoOverlayPainterTest, LiftedChromeFollowsTheCanvasSize) {
  // A corner label (values only) below a speed gauge whose grown square reaches it on a landscape canvas
  // but not on a portrait one, where the gauge's radius (0.061 W) is small.
  SessionVideoLayoutDocument layout;
  layout.id = "lift";
  SessionVideoLayoutWidget gauge;
  gauge.type = OverlayWidgetType::speedGauge;
  gauge.zIndex = 1;
  layout.widgets = {widgetAt(OverlayWidgetType::currentCorner, 0, {0.0, 0.70, 0.2, 0.02}), gauge};
  // One painter serves all three sizes, so the lifted set has to be worked out again whenever the
  // size changes. Going back to landscape after portrait would expose a stale set.
  SessionVideoOverlayPainter painter(inputsFor(layout));
  struct Case {
    QSize size;
    std::set<std::size_t> lifted;
  };
  for (const Case& c : std::vector<Case>{{{1920, 1080}, {1}}, {{1080, 1920}, {}}, {{1280, 720}, {1}}}) {
    SCOPED_TRACE(c.size.width());
    const auto draws = drawsOf(painter, c.size);
    EXPECT_EQ(painter.liftedChrome(), c.lifted);
    // The gauge's chrome is drawn exactly once either way.
    EXPECT_EQ(std::count(draws.begin(), draws.end(), Draw{Pass::chrome, 1}), 1);
  }
}

TEST(SessionVideoOverlayPainterTest, StackedBandsPaintWhatOnePainterPaintsWhenTheMapsAreEmpty) {
  auto layout = *overlay_layouts::builtInDefaultVideoOverlayLayout();
  // The default layout and two chase maps slotted among its widgets.
  layout.widgets.push_back(widgetAt(OverlayWidgetType::mapboxChaseMap, 0, {0.6, 0.1, 0.3, 0.3}));
  layout.widgets.push_back(widgetAt(OverlayWidgetType::mapboxChaseMap, 2, {0.1, 0.5, 0.3, 0.3}));
  const QSize size(960, 540);
  // Paints the given bands in order onto one canvas, with a new painter for each, as stacked
  // layers would.
  const auto paintWith = [&](std::vector<std::optional<int>> bands) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter canvas(&image);
    for (const auto band : bands) {
      auto inputs = inputsFor(layout);
      inputs.chaseMapBand = band;
      SessionVideoOverlayPainter(inputs).paint(canvas, QSizeF(size));
    }
    return image;
  };
  const QImage whole = paintWith({std::nullopt});
  EXPECT_EQ(paintWith({0, 1, 2}), whole);
  // Proves that the last band adds visible pixels; without this the equality above could hold with
  // band 2 drawing nothing.
  EXPECT_NE(paintWith({0, 1}), whole);
}

TEST(SessionVideoOverlayPainterTest, IntroTitleFadesOverTheLastHalfSecondOfAnExportOnly) {
  SessionVideoLayoutWidget intro;
  intro.type = OverlayWidgetType::introTitle;
  intro.introTitleConfig.durationSeconds = 5;
  struct Case {
    std::optional<std::int64_t> elapsed;
    double opacity;
  };
  // The remaining time over 500 ms is rounded to a step of 1/255. For a 5 s title at 4501, 499/500
  // × 255 is 254.49, giving 254; at 4750, 127.5 rounds up to 128; at 4999, 0.51 rounds up to 1. A
  // negative or missing time hides the title in an export, while design mode shows it in full
  // regardless.
  const std::vector<Case> cases = {{0, 1},          {4499, 1},          {4500, 1},       {4501, 254 / 255.0},
                                   {4750, 128 / 255.0}, {4999, 1 / 255.0}, {5000, 0},       {9000, 0},
                                   {-1, 0},         {std::nullopt, 0}};
  for (const auto& c : cases) {
    // The missing time is traced as -999 because -1 is a real case in the table.
    SCOPED_TRACE(c.elapsed ? *c.elapsed : -999);
    video_overlay::SessionVideoOverlayFrame frame;
    frame.exportElapsedMs = c.elapsed;
    EXPECT_DOUBLE_EQ(introTitleOpacity(intro, frame, OverlayTimelineMode::exportTimeline), c.opacity);
    EXPECT_DOUBLE_EQ(introTitleOpacity(intro, frame, OverlayTimelineMode::design), 1.0);
  }
  // Durations are clamped to 1 … 15 s.
  video_overlay::SessionVideoOverlayFrame frame;
  // Zero seconds counts as one, so at 700 ms there are 300 left: 300/500 × 255 is 153.
  frame.exportElapsedMs = 700;
  intro.introTitleConfig.durationSeconds = 0;
  EXPECT_DOUBLE_EQ(introTitleOpacity(intro, frame, OverlayTimelineMode::exportTimeline), 153 / 255.0);
  // Twenty seconds counts as fifteen, which leaves 1000 ms, so the fade hasn't begun.
  frame.exportElapsedMs = 14'000;
  intro.introTitleConfig.durationSeconds = 20;
  EXPECT_DOUBLE_EQ(introTitleOpacity(intro, frame, OverlayTimelineMode::exportTimeline), 1.0);
}

TEST(SessionVideoOverlayPainterTest, RepaintsOnlyWhenSomethingDrawnChanged) {
  const auto base = inputsFor(twoChaseMapLayout());
  const SessionVideoOverlayPainter old(base);
  EXPECT_FALSE(SessionVideoOverlayPainter(base).shouldRepaint(old));
  // Equal values in new objects: the layout and texts compare by value.
  auto copied = base;
  copied.layout = twoChaseMapLayout();
  copied.heartRateLabel = QString("");
  EXPECT_FALSE(SessionVideoOverlayPainter(copied).shouldRepaint(old));

  using Change = std::function<void(SessionVideoOverlayPainterInputs&)>;
  // Each row changes one input to something different from the base. Shared objects such as the
  // route, traces and track text are compared by identity, so a new object counts as a change even
  // if its contents are equal. An input added later needs its own row, or this test won't notice
  // when shouldRepaint ignores it.
  const std::vector<std::pair<const char*, Change>> changes = {
      {"frame holder", [](auto& i) { i.frame = std::make_shared<OverlayFrameHolder>(); }},
      {"route", [](auto& i) { i.route = OverlayRoute::of({}); }},
      {"outline", [](auto& i) { i.outline = std::make_shared<const OverlayOutline>(); }},
      {"input trace", [](auto& i) { i.inputTrace = std::make_shared<const OverlayInputTrace>(); }},
      {"heart-rate trace", [](auto& i) { i.heartRateTrace = OverlayHeartRateTrace::of({}); }},
      {"equal track text, new object",
       [](auto& i) { i.trackText = std::make_shared<const video_overlay::SessionVideoTrackOverlayText>(); }},
      {"timeline", [](auto& i) { i.timelineMode = OverlayTimelineMode::design; }},
      {"trace clock", [](auto& i) { i.traceClock = OverlayTraceClock::video; }},
      {"layout", [](auto& i) { i.layout.widgets.pop_back(); }},
      {"input label", [](auto& i) { i.inputTelemetryLabel = "Pedals"; }},
      {"heart-rate label", [](auto& i) { i.heartRateLabel = "HR"; }},
      {"peak label", [](auto& i) { i.peakHeartRateLabel = "Peak"; }},
      {"lap log label", [](auto& i) { i.lapTimeLogLabel = "Laps"; }},
      {"camera labels",
       [](auto& i) { i.cameraSourceLabelResolver = std::make_shared<const CameraSourceLabelResolver>(); }},
      {"band", [](auto& i) { i.chaseMapBand = 0; }},
      {"speed maximum", [](auto& i) { i.maxDisplaySpeed = 260; }},
      {"rev maximum", [](auto& i) { i.revLightsMaxRpm = 9000; }},
  };
  for (const auto& [name, change] : changes) {
    SCOPED_TRACE(name);
    // Starts from a new copy each time, so a row can't pass because of an earlier row's change.
    auto changed = base;
    change(changed);
    EXPECT_TRUE(SessionVideoOverlayPainter(changed).shouldRepaint(old));
  }
}

TEST(SessionVideoOverlayPainterTest, CameraPlaceholderShowsTheResolvedLabelElseTheRawSourceId) {
  SessionVideoLayoutDocument layout;
  layout.id = "camera";
  SessionVideoLayoutWidget camera;
  camera.type = OverlayWidgetType::camera;
  camera.cameraConfig.sourceId = "phoneRear";
  layout.widgets = {camera};
  struct Case {
    std::shared_ptr<const CameraSourceLabelResolver> resolver;
    QString label;
  };
  // Covers the two ways to end up with the raw id, no resolver at all and a resolver that knows no
  // label, next to one that does return a label.
  const auto rear = std::make_shared<const CameraSourceLabelResolver>(
      [](const std::string& id) -> std::optional<QString> { return id == "phoneRear" ? std::optional<QString>("Rear") : std::nullopt; });
  const auto silent = std::make_shared<const CameraSourceLabelResolver>(
      [](const std::string&) -> std::optional<QString> { return std::nullopt; });
  for (const Case& c : std::vector<Case>{{nullptr, "phoneRear"}, {silent, "phoneRear"}, {rear, "Rear"}}) {
    SCOPED_TRACE(c.label.toStdString());
    auto inputs = inputsFor(layout);
    inputs.cameraSourceLabelResolver = c.resolver;
    testing::RecordingPaintDevice device(QSize(1280, 720));
    QPainter canvas(&device);
    SessionVideoOverlayPainter(inputs).paint(canvas, QSizeF(1280, 720));
    canvas.end();
    // Exactly one match also rules out the label being drawn twice.
    EXPECT_EQ(device.textsNamed(c.label).size(), 1u);
  }
}

}  // namespace
}  // namespace quorvane::video_overlay
