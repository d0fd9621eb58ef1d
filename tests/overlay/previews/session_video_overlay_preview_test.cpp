// The live overlay: frames on the 33 ms grid, extrapolation at the playback rate between playhead updates,
// republishing only on change, and the bands stacked with live chase maps.

#include "overlay/previews/session_video_overlay_preview.h"

#include <gtest/gtest.h>

#include "tests/support/overlay_layout_widgets.h"

#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QSignalSpy>

#include "core/features/tracks/data/runtime_track_catalog.h"
#include "tests/support/sample_tables.h"

namespace quorvane::video_overlay {
namespace {

using namespace std::chrono_literals;
using overlay_layouts::OverlayBoundsPlacement;
using overlay_layouts::OverlayWidgetType;
using overlay_layouts::SessionVideoLayoutDocument;

video_overlay::SessionVideoOverlayLabels labels() {
  video_overlay::SessionVideoOverlayLabels labels;
  labels.speed = "SPEED";
  labels.sectorLabelPattern = "S{section}";
  return labels;
}

constexpr auto widgetAt = testing::overlayWidgetAt;

overlay_layouts::SessionVideoLayoutDocumentPtr layoutOf(std::vector<SessionVideoLayoutWidget> widgets) {
  auto layout = std::make_shared<SessionVideoLayoutDocument>();
  layout->id = "preview";
  layout->widgets = std::move(widgets);
  return layout;
}

SessionVideoOverlayPreviewInputs inputsAt(std::chrono::microseconds position, bool playing = false, double rate = 1) {
  SessionVideoOverlayPreviewInputs inputs;
  // Coolant readings every second for a minute, so a layout can ask for a recorded channel.
  std::vector<samples::TelemetrySampleFields> rows;
  for (std::int64_t t = 1'000; t <= 60'000; t += 1'000) rows.push_back({.elapsedMs = t, .coolantTemperatureCelsius = 90});
  playback::SessionPlaybackData::Inputs data;
  data.obdSamples = testing::obdTableOf(rows);
  inputs.playbackData = playback::SessionPlaybackData::make(std::move(data));
  inputs.labels = labels();
  inputs.frameSource = std::make_shared<video_overlay::SessionVideoOverlayFrameSource>(inputs.labels, inputs.playbackData,
                                                                                 SessionRecordingSummary{},
                                                                                 video_overlay::SessionVideoOverlayTarget{});
  inputs.layout = layoutOf({widgetAt(OverlayWidgetType::metricValue, 0, {0.1, 0.1, 0.1, 0.1})});
  inputs.position = position;
  inputs.isPlaying = playing;
  inputs.playbackRate = rate;
  return inputs;
}

std::int64_t shownMs(const SessionVideoOverlayPreview& preview) {
  return preview.frameHolder()->frame() ? preview.frameHolder()->frame()->telemetryMs : -1;
}

TEST(SessionVideoOverlayPreviewTest, FramesSitOnTheThirtyThreeMillisecondGrid) {
  struct Case {
    std::chrono::microseconds position;
    std::int64_t ms;
  };
  for (const Case& c : std::vector<Case>{{0us, 0}, {32'999us, 0}, {65'999us, 33}, {66'000us, 66}, {1'000'000us, 990}}) {
    SCOPED_TRACE(c.position.count());
    const SessionVideoOverlayPreview preview(inputsAt(c.position));
    EXPECT_EQ(shownMs(preview), c.ms);
  }
}

TEST(SessionVideoOverlayPreviewTest, PlayingRunsOnAtTheRateAndReanchorsWithoutRestartingTheTicker) {
  SessionVideoOverlayPreview preview(inputsAt(1s, true, 2.0));
  EXPECT_TRUE(preview.isTicking());
  preview.handlePlaybackTick(100ms);  // 200 ms of footage at rate 2
  EXPECT_EQ(shownMs(preview), 1188);  // 1,200 ms on the grid

  // A new playhead while playing: the next tick counts from the last one seen (100 ms).
  preview.setInputs(inputsAt(5s, true, 2.0));
  EXPECT_TRUE(preview.isTicking());
  preview.handlePlaybackTick(150ms);
  EXPECT_EQ(shownMs(preview), 5082);  // 5,000 + 2 × 50 = 5,100 → 5,082 on the grid

  // Pausing stops the ticker and shows the given position; later ticks change nothing.
  auto paused = preview.inputs();
  paused.position = 7s;
  paused.isPlaying = false;
  preview.setInputs(paused);
  EXPECT_FALSE(preview.isTicking());
  EXPECT_EQ(shownMs(preview), 6996);
  preview.handlePlaybackTick(900ms);
  EXPECT_EQ(shownMs(preview), 6996);
}

TEST(SessionVideoOverlayPreviewTest, RepublishesOnlyWhenTheFrameTimeChangesOrChannelsDo) {
  SessionVideoOverlayPreview preview(inputsAt(0s, true));
  QSignalSpy published(preview.frameHolder().get(), &OverlayFrameHolder::frameChanged);
  preview.handlePlaybackTick(40ms);  // 33
  preview.handlePlaybackTick(50ms);  // still 33
  preview.handlePlaybackTick(65ms);  // still 33
  EXPECT_EQ(published.count(), 1);
  preview.handlePlaybackTick(66ms);
  EXPECT_EQ(published.count(), 2);

  // A layout that adds a recorded channel while paused is republished at once, same time or not.
  auto paused = preview.inputs();
  paused.isPlaying = false;
  paused.position = 66ms;
  preview.setInputs(paused);
  const int before = published.count();
  auto withChannel = paused;
  auto channelWidget = widgetAt(OverlayWidgetType::metricValue, 1, {0.3, 0.3, 0.1, 0.1});
  channelWidget.channelId = "recorded.coolantTemperature";
  withChannel.layout = layoutOf({paused.layout->widgets[0], channelWidget});
  preview.setInputs(withChannel);
  EXPECT_EQ(published.count(), before + 1);
  ASSERT_EQ(preview.frameHolder()->frame()->channelValues.size(), 1u);
  EXPECT_EQ(preview.frameHolder()->frame()->channelValues[0].first, "recorded.coolantTemperature");

  // A new track catalogue may rename corners: the frame is published again.
  const int beforeCatalog = published.count();
  RuntimeTrackCatalog::shared()->replaceTracks(RuntimeTrackCatalog::shared()->tracks());
  EXPECT_EQ(published.count(), beforeCatalog + 1);
}

class FakeChaseLayer : public ChaseMapLayer {
 public:
  void paint(QPainter& painter, const ChaseMapLayerView& view) override {
    painter.fillRect(view.rect, Qt::red);
    ++paints;
  }
  int paints = 0;
};

// A window that knows only a few samples, or none.
class FakeRouteWindow : public ChaseRouteSampler {
 public:
  explicit FakeRouteWindow(std::size_t samples) : samples_(samples) {}
  std::optional<double> firstLatitude() const override { return 51.0; }
  std::vector<samples::SessionGpsSample> sampleWindowAt(std::int64_t, double, double) const override {
    ++calls;
    return std::vector<samples::SessionGpsSample>(samples_, samples::SessionGpsSample(samples::GpsSampleFields{}));
  }
  mutable int calls = 0;

 private:
  std::size_t samples_;
};

TEST(SessionVideoOverlayPreviewTest, ChaseMapsStackBetweenBandsWithRoundedCorners) {
  auto inputs = inputsAt(0s);
  auto roundedMap = widgetAt(OverlayWidgetType::mapboxChaseMap, 3, {0.5, 0.5, 0.4, 0.2});
  roundedMap.background.cornerRadius = 0.5;  // the export's 0.04 holds instead
  inputs.layout = layoutOf({widgetAt(OverlayWidgetType::mapboxChaseMap, 1, {0.0, 0.0, 0.3, 0.3}),
                            widgetAt(OverlayWidgetType::metricValue, 0, {0.1, 0.1, 0.1, 0.1}),
                            roundedMap,
                            widgetAt(OverlayWidgetType::metricValue, 2, {0.2, 0.2, 0.1, 0.1})});
  {
    const SessionVideoOverlayPreview plain(inputs);
    EXPECT_EQ(plain.painters().size(), 1u);
    EXPECT_FALSE(plain.painters()[0]->inputs().chaseMapBand);
  }
  std::vector<FakeChaseLayer*> layers;
  inputs.chaseMapLayerBuilder = [&](const ChaseMapLayerSpec&) {
    auto layer = std::make_unique<FakeChaseLayer>();
    layers.push_back(layer.get());
    return layer;
  };
  const auto window = std::make_shared<FakeRouteWindow>(1);
  inputs.chaseRouteSamplerFactory = [&](const samples::GpsSampleListPtr&) { return window; };
  SessionVideoOverlayPreview preview(inputs);
  preview.resize(1000, 500);
  ASSERT_EQ(preview.painters().size(), 3u);
  EXPECT_EQ(preview.stackOrder(), (std::vector<std::pair<std::string, std::int64_t>>{
                                      {"overlay-band", 0}, {"chase-map", 0}, {"overlay-band", 1},
                                      {"chase-map", 2}, {"overlay-band", 2}}));
  for (int band = 0; band < 3; ++band) EXPECT_EQ(preview.painters()[band]->inputs().chaseMapBand, band);

  const auto view = preview.chaseMapViewFor(2);
  ASSERT_TRUE(view);
  EXPECT_EQ(view->rect, QRectF(500, 250, 400, 100));
  EXPECT_DOUBLE_EQ(view->cornerRadius, 4.0);
  // A window of fewer than two samples gives the whole route (here: no positioned rows at all).
  EXPECT_TRUE(view->routeSamples.empty());

  QImage image(1000, 500, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  preview.render(&image);
  ASSERT_EQ(layers.size(), 2u);
  EXPECT_EQ(layers[0]->paints, 1);
  EXPECT_EQ(layers[1]->paints, 1);
  EXPECT_EQ(QColor(image.pixel(700, 300)), QColor(Qt::red));
  // The rounded corner leaves the rect's very corner clear.
  EXPECT_EQ(qAlpha(image.pixel(500, 250)), 0);
}

TEST(SessionVideoOverlayPreviewTest, RouteWindowIsAskedOncePerHundredMillisecondBucket) {
  auto inputs = inputsAt(0s);
  inputs.layout = layoutOf({widgetAt(OverlayWidgetType::mapboxChaseMap, 0, {0.0, 0.0, 0.5, 0.5})});
  inputs.chaseMapLayerBuilder = [](const ChaseMapLayerSpec&) { return std::make_unique<FakeChaseLayer>(); };
  const auto window = std::make_shared<FakeRouteWindow>(5);
  inputs.chaseRouteSamplerFactory = [&](const samples::GpsSampleListPtr&) { return window; };
  SessionVideoOverlayPreview preview(inputs);
  preview.resize(640, 360);
  struct Step {
    std::chrono::microseconds position;
    int calls;
  };
  for (const Step& step : std::vector<Step>{{10ms, 1}, {99ms, 1}, {100ms, 2}, {150ms, 2}, {10ms, 3}}) {
    auto next = preview.inputs();
    next.position = step.position;
    preview.setInputs(next);
    ASSERT_TRUE(preview.chaseMapViewFor(0));
    EXPECT_EQ(window->calls, step.calls) << step.position.count();
  }
}

TEST(SessionVideoOverlayPreviewTest, OverAWindowItDrawsItsDialsOnceAndWhereItStandsWhereverThatIs) {
  // The dials' kept chrome and outlined texts are laid as images in device pixels. On a window the painter
  // carries the widget's place; the picture of the widget must not depend on it (a scrolled page puts the
  // stage above the window's top, which once drew a second set of dials over the footage).
  auto inputs = inputsAt(5s);
  inputs.layout = layoutOf({widgetAt(OverlayWidgetType::speedGauge, 0, {0.05, 0.55, 0.3, 0.4}),
                            widgetAt(OverlayWidgetType::gForceGauge, 1, {0.65, 0.55, 0.3, 0.4})});
  QWidget window;
  window.resize(900, 700);
  window.setAttribute(Qt::WA_DontShowOnScreen);
  QPalette black;
  black.setColor(QPalette::Window, Qt::black);
  window.setPalette(black);
  window.setAutoFillBackground(true);
  auto* preview = new SessionVideoOverlayPreview(std::move(inputs), &window);
  preview->resize(480, 270);
  // The widget by itself, laid over black as the window shows it.
  QImage alone(preview->size(), QImage::Format_RGB32);
  alone.fill(Qt::black);
  {
    QPainter painter(&alone);
    painter.drawPixmap(0, 0, preview->grab());
  }
  ASSERT_FALSE(preview->painters().empty());
  for (const QPoint place : {QPoint(0, 0), QPoint(300, 200), QPoint(120, -150), QPoint(-90, 60)}) {
    SCOPED_TRACE(QStringLiteral("at %1,%2").arg(place.x()).arg(place.y()).toStdString());
    preview->move(place);
    const QImage shot = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRect seen = QRect(place, preview->size()).intersected(shot.rect());
    std::int64_t differing = 0;
    for (int y = seen.top(); y <= seen.bottom(); ++y) {
      for (int x = seen.left(); x <= seen.right(); ++x) {
        if (shot.pixel(x, y) != alone.pixel(x - place.x(), y - place.y())) ++differing;
      }
    }
    EXPECT_EQ(differing, 0);
  }
}

}  // namespace
}  // namespace quorvane::video_overlay
