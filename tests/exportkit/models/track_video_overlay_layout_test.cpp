/*
 * Exercises the parsing of overlay layouts: which documents are accepted, which widgets survive,
 * and how their settings fall back to defaults. Most tests build a document with layoutDocument
 * and widgetOf, then parse it through parsedLayout or, for a single widget, onlyWidget. The rules
 * run from strict to lenient: an unusable document gives no layout, an unusable placement drops
 * its widget, and a mistyped setting takes its default. Names are matched with exact case
 * throughout. The closing tests check backgrounds and wire names directly, without a layout around
 * them.
 */
#include "exportkit/models/track_video_overlay_layout.h"

#include <gtest/gtest.h>

#include <limits>

namespace quorvane::exportkit {
namespace {

using channels::ChannelList;
using channels::ChannelMap;
using channels::ChannelValue;
using Type = TrackVideoOverlayWidgetType;
using Metric = TrackVideoOverlayMetric;

// Schema version 1 is the one the tests expect to be accepted. Tests that need a bad document
// start from this good one and overwrite a single key, so a refusal can be put down to that key.
ChannelMap layoutDocument(ChannelList widgets) {
  return ChannelMap{{"schemaVersion", 1}, {"id", "layout-1"}, {"widgets", std::move(widgets)}};
}

// The extra entries are set after the type, so a "type" among them would replace it.
ChannelMap widgetOf(const char* type, ChannelMap extra = {}) {
  ChannelMap widget{{"type", type}};
  for (const auto& [key, value] : extra) widget.set(key, value);
  return widget;
}

// The parser is given a pointer to a local value, which lives until the result has been returned
// by value.
std::optional<TrackVideoOverlayLayout> parsedLayout(const ChannelMap& document) {
  const ChannelValue value(document);
  return TrackVideoOverlayLayout::parse(&value);
}

// The one widget a layout of this widget alone keeps; none when it is dropped.
std::optional<TrackVideoOverlayWidget> onlyWidget(ChannelMap widget) {
  // A refused document and a dropped widget both come back as nullopt. The document built here has
  // a valid version and list, so nullopt points to the widget.
  const auto layout = parsedLayout(layoutDocument(ChannelList{std::move(widget)}));
  if (!layout || layout->widgets.empty()) return std::nullopt;
  return layout->widgets.front();
}

std::vector<Type> typesOf(const std::vector<TrackVideoOverlayWidget>& widgets) {
  std::vector<Type> types;
  for (const auto& widget : widgets) types.push_back(widget.type);
  return types;
}

TEST(TrackVideoOverlayLayout, AnUnusableDocumentGivesNoLayout) {
  const ChannelList widgets{widgetOf("speedGauge")};
  ChannelMap version2 = layoutDocument(widgets);
  version2.set("schemaVersion", 2);
  ChannelMap textVersion = layoutDocument(widgets);
  textVersion.set("schemaVersion", "1");
  const ChannelMap noVersion{{"widgets", widgets}};
  // Setting the key again replaces the empty list with a map, which must be refused even though it
  // holds a valid widget.
  ChannelMap widgetsAsMap = layoutDocument({});
  widgetsAsMap.set("widgets", ChannelMap{{"0", widgetOf("speedGauge")}});
  // The version must be the number 1: 2, the text "1" and a missing version all fail. Widgets must
  // be a list, so a map or no entry fails too.
  for (const ChannelMap& document : {version2, textVersion, noVersion, widgetsAsMap, ChannelMap{{"schemaVersion", 1}}}) {
    EXPECT_FALSE(parsedLayout(document).has_value()) << ::testing::PrintToString(document.size());
  }
  const ChannelValue list(ChannelList{});
  EXPECT_FALSE(TrackVideoOverlayLayout::parse(&list));
  EXPECT_FALSE(TrackVideoOverlayLayout::parse(nullptr));

  // An empty list differs from a missing one: it gives a layout with its id and no widgets.
  const auto empty = parsedLayout(layoutDocument({}));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->widgets.empty());
  EXPECT_TRUE(empty->visibleWidgetsInZOrder().empty());
  EXPECT_EQ(empty->id, "layout-1");
}

TEST(TrackVideoOverlayLayout, KeepsOneWidgetPerKindExceptValuesPanelsAndCameras) {
  // Nine of the fourteen entries stay. The second speedGauge and one of the two routeMaps fall to
  // the rule of one per kind, "SpeedGauge" and "rainRadar" are no known names, and the text is no
  // widget. The three cameras, two metricValues and two panels are all kept.
  const auto layout = parsedLayout(layoutDocument(ChannelList{
      widgetOf("speedGauge", {{"visible", false}}), widgetOf("camera"), widgetOf("speedGauge"), widgetOf("metricValue"),
      widgetOf("camera"), widgetOf("SpeedGauge"), widgetOf("rainRadar"), widgetOf("metricValue"), widgetOf("camera"),
      widgetOf("panel"), widgetOf("panel"), "not a widget", widgetOf("routeMap", {{"x", 0.1}}), widgetOf("routeMap")}));
  ASSERT_TRUE(layout);
  EXPECT_EQ(typesOf(layout->widgets), (std::vector<Type>{Type::speedGauge, Type::camera, Type::metricValue, Type::camera,
                                                          Type::metricValue, Type::camera, Type::panel, Type::panel,
                                                          Type::routeMap}));
  EXPECT_FALSE(layout->widgets[0].visible) << "the hidden first gauge still claims its kind";
  // The hidden gauge stays in widgets but not in the drawing list, so the camera after it comes
  // first.
  EXPECT_EQ(typesOf(layout->visibleWidgetsInZOrder()).front(), Type::camera);
}

TEST(TrackVideoOverlayLayout, BoundsAreClippedAtTheRightAndBottomEdges) {
  // Two outcomes have no bounds: a dropped widget, and a kept one that was given no placement. The
  // kept flag tells them apart.
  struct Case {
    ChannelMap placement;
    std::optional<TrackVideoOverlayWidgetBounds> bounds;
    bool kept;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // A negative x moves to 0 without shortening the width, so 0.5 stays 0.5, while height 0.9 from
  // y 0.5 is cut to the 0.5 that is left. Likewise width 2 from x 0.25 becomes 0.75. A widget
  // wholly past the right edge, a zero, NaN, text or null width, or a placement with missing parts
  // drops the widget. An empty placement keeps it without bounds.
  const Case cases[] = {
      {{{"x", -0.2}, {"y", 0.5}, {"width", 0.5}, {"height", 0.9}}, TrackVideoOverlayWidgetBounds{0, 0.5, 0.5, 0.5}, true},
      {{{"x", 0.25}, {"y", 0}, {"width", 2}, {"height", 1}}, TrackVideoOverlayWidgetBounds{0.25, 0, 0.75, 1}, true},
      {{{"x", 1.2}, {"y", 0.5}, {"width", 0.2}, {"height", 0.2}}, std::nullopt, false},
      {{{"x", 0.1}, {"y", 0.1}, {"width", 0}, {"height", 0.2}}, std::nullopt, false},
      {{{"x", 0.1}, {"y", 0.1}, {"width", nan}, {"height", 0.2}}, std::nullopt, false},
      {{{"x", 0.1}, {"y", 0.1}, {"width", "0.2"}, {"height", 0.2}}, std::nullopt, false},
      {{{"x", 0.1}, {"y", 0.1}, {"width", ChannelValue()}, {"height", 0.2}}, std::nullopt, false},
      {{{"x", 0.1}, {"y", 0.1}}, std::nullopt, false},
      {{}, std::nullopt, true},
  };
  for (const Case& c : cases) {
    const auto widget = onlyWidget(widgetOf("routeMap", c.placement));
    // Stops the test on a mismatch; the check below then compares bounds for the kept widgets
    // alone.
    ASSERT_EQ(widget.has_value(), c.kept) << c.placement.size();
    if (widget) EXPECT_EQ(widget->bounds, c.bounds);
  }
}

TEST(TrackVideoOverlayLayout, DrawsByZIndexAndDocumentOrderAmongEquals) {
  // The speedGauge and the routeMap share zIndex 3 and keep their document order. The panel is
  // hidden and so is not drawn, although its -5 would put it first.
  const auto layout = parsedLayout(layoutDocument(ChannelList{
      widgetOf("speedGauge", {{"zIndex", 3}}), widgetOf("gForceGauge", {{"zIndex", 1}}), widgetOf("routeMap", {{"zIndex", 3}}),
      widgetOf("watermark", {{"zIndex", 0}}), widgetOf("panel", {{"zIndex", -5}, {"visible", false}})}));
  ASSERT_TRUE(layout);
  EXPECT_EQ(typesOf(layout->visibleWidgetsInZOrder()),
            (std::vector<Type>{Type::watermark, Type::gForceGauge, Type::speedGauge, Type::routeMap}));
  EXPECT_EQ(layout->widgets[4].zIndex, -5);
}

TEST(TrackVideoOverlayLayout, MainCameraSettingsTakeTheirDefaultsWhenMistyped) {
  ChannelMap document = layoutDocument({});
  // Turns wrap modulo 4 and negative ones come out positive: -1 gives 3, and below 5 gives 1 and 4
  // gives 0. The number 1 is no bool and the text "0.5" no number, so those two settings take
  // their defaults.
  document.set("mainCameraRotationQuarterTurns", -1);
  document.set("mainCameraMirrorImage", 1);
  document.set("mainCameraZoomScale", 7.5);
  document.set("mainCameraPanX", "0.5");
  auto layout = parsedLayout(document);
  ASSERT_TRUE(layout);
  EXPECT_EQ(layout->mainCameraRotationQuarterTurns, 3);
  EXPECT_FALSE(layout->mainCameraMirrorImage);
  EXPECT_EQ(layout->mainCameraZoomScale, 7.5) << "not clamped";
  EXPECT_EQ(layout->mainCameraPanX, 0.0);
  for (const auto& [turns, expected] : {std::pair{ChannelValue(5), 1}, std::pair{ChannelValue(4), 0},
                                        std::pair{ChannelValue("2"), 0}}) {
    document.set("mainCameraRotationQuarterTurns", turns);
    EXPECT_EQ(parsedLayout(document)->mainCameraRotationQuarterTurns, expected);
  }
}

TEST(TrackVideoOverlayLayout, MetricsOfStripsAndValues) {
  // Returns the metrics by value, because the widget they come from is a temporary that ends with
  // the statement.
  const auto strip = [](ChannelValue metrics) {
    return onlyWidget(widgetOf("metricStrip", {{"config", ChannelMap{{"metrics", std::move(metrics)}}}}))->metrics;
  };
  // The repeated speed counts once, while the unknown "boost" and the number 3 are skipped. What
  // remains keeps its order.
  EXPECT_EQ(strip(ChannelList{"speed", "speed", "boost", 3, "gear"}), (std::vector<Metric>{Metric::speed, Metric::gear}));
  // A strip never ends up bare here: an empty list and a value that is no list both give the
  // default metrics.
  EXPECT_EQ(strip(ChannelList{}), kDefaultStripMetrics);
  EXPECT_EQ(strip("speed"), kDefaultStripMetrics);
  EXPECT_EQ(kDefaultStripMetrics,
            (std::vector<Metric>{Metric::lapTime, Metric::delta, Metric::revs, Metric::heartRate, Metric::throttle, Metric::brake}));

  // Dereferences without a check, which holds because a metricValue without a placement is always
  // kept.
  const auto value = [](ChannelMap config) { return *onlyWidget(widgetOf("metricValue", {{"config", std::move(config)}})); };
  EXPECT_EQ(value({{"metric", "gear"}}).metrics, std::vector<Metric>{Metric::gear});
  // A missing or unknown metric falls back to speed, and "Gear" counts as unknown because of its
  // capital.
  EXPECT_EQ(value({{"metric", "Gear"}}).metrics, std::vector<Metric>{Metric::speed});
  EXPECT_EQ(value({}).metrics, std::vector<Metric>{Metric::speed});
  // Space, tab and the UTF-8 no-break space \xC2\xA0 make a blank id, which reads as none.
  EXPECT_EQ(value({{"channelId", " \t\xC2\xA0"}}).metricValueChannelId, std::nullopt);
  EXPECT_EQ(value({{"channelId", "\n"}}).metricValueChannelId, "\n") << "a line break is not blank";
  // The blank test does not trim: an id with other characters keeps its surrounding spaces.
  EXPECT_EQ(value({{"channelId", " oil "}}).metricValueChannelId, " oil ");
  EXPECT_EQ(value({{"sizing", "fitted"}}).metricReadoutSizing, TrackVideoMetricReadoutSizing::fitted);
  EXPECT_EQ(value({{"sizing", "Fitted"}}).metricReadoutSizing, TrackVideoMetricReadoutSizing::scaled);
}

TEST(TrackVideoOverlayLayout, IntroDurationComesFromTheFirstVisibleIntroTitle) {
  // A hidden title counts as no title, so the duration is absent and not zero. A visible one turns
  // its seconds into milliseconds, 12 into 12'000.
  auto layout = parsedLayout(layoutDocument(ChannelList{widgetOf("introTitle", {{"visible", false}})}));
  EXPECT_EQ(layout->visibleIntroTitleDurationMs(), std::nullopt);
  layout = parsedLayout(layoutDocument(ChannelList{widgetOf("introTitle", {{"config", ChannelMap{{"durationSeconds", 12}}}})}));
  EXPECT_EQ(layout->visibleIntroTitleDurationMs(), 12'000);
}

TEST(TrackVideoOverlayWidgetSettings, ReadEachKindsConfigWithItsDefaults) {
  const auto configured = [](const char* type, ChannelValue config) {
    return *onlyWidget(widgetOf(type, {{"config", std::move(config)}}));
  };
  struct LapCase {
    ChannelValue count;
    std::int64_t expected;
  };
  // Counts are cut to whole numbers and clamped to 1 through 5: 0 gives 1, 9 gives 5, 2.9 gives 2.
  // The text "3" is not converted and takes the default, which is also 5.
  for (const LapCase& c : {LapCase{0, 1}, LapCase{9, 5}, LapCase{2.9, 2}, LapCase{"3", 5}, LapCase{3, 3}}) {
    EXPECT_EQ(configured("lapTimeLog", ChannelMap{{"visibleLapCount", c.count}}).lapTimeLogConfig.visibleLapCount, c.expected);
  }
  EXPECT_FALSE(configured("lapTimeLog", ChannelMap{{"showTitle", false}}).lapTimeLogConfig.showTitle);
  // Unlike the lap count, a duration out of range is not clamped but replaced by the default: 20
  // gives 5 and not 15. Both 1 and 15 are still accepted.
  for (const LapCase& c : {LapCase{20, 5}, LapCase{0, 5}, LapCase{-3, 5}, LapCase{15, 15}, LapCase{1, 1}}) {
    EXPECT_EQ(configured("introTitle", ChannelMap{{"durationSeconds", c.count}}).introTitleConfig.durationSeconds, c.expected);
  }
  struct TurnCase {
    ChannelValue turns;
    std::int64_t expected;
  };
  // Turns wrap modulo 4, so 6 gives 2 and -1 gives 3. A fraction is not cut here as it is for the
  // lap count: 1.5 gives 0, while 3.0 is whole and gives 3.
  for (const TurnCase& c : {TurnCase{6, 2}, TurnCase{-1, 3}, TurnCase{1.5, 0}, TurnCase{3.0, 3}, TurnCase{true, 0}}) {
    EXPECT_EQ(configured("camera", ChannelMap{{"rotationQuarterTurns", c.turns}}).cameraConfig.rotationQuarterTurns, c.expected);
  }
  // An empty sourceId takes the default source and "Contain" the default fit, while the valid
  // entries next to them are kept. The whole number 2 is accepted as the zoom 2.0.
  const auto camera = configured("camera", ChannelMap{{"sourceId", ""}, {"fit", "Contain"}, {"mirrorImage", true},
                                                      {"zoomScale", 2}, {"panX", -0.5}});
  EXPECT_EQ(camera.cameraConfig, (TrackVideoCameraOverlayConfig{"gopro", TrackVideoCameraOverlayFit::cover, true, 0, 2.0, -0.5, 0.0}));
  // A source id of one space is not empty and stays, in contrast to the blank channelId of a
  // metricValue.
  EXPECT_EQ(configured("camera", ChannelMap{{"sourceId", " "}, {"fit", "contain"}}).cameraConfig.sourceId, " ");
  EXPECT_EQ(configured("camera", ChannelMap{{"fit", "contain"}}).cameraConfig.fit, TrackVideoCameraOverlayFit::contain);
  EXPECT_EQ(configured("camera", "not a map").cameraConfig, TrackVideoCameraOverlayConfig{});

  EXPECT_EQ(configured("heartRateGraph", ChannelMap{{"mode", "MINI"}}).heartRateMode, TrackVideoOverlayHeartRateMode::full);
  EXPECT_EQ(configured("heartRateGraph", ChannelMap{{"mode", "mini"}}).heartRateMode, TrackVideoOverlayHeartRateMode::mini);
  EXPECT_EQ(configured("revLights", ChannelMap{{"shape", "circle"}}).revLightsShape, TrackVideoOverlayRevLightsShape::circle);
  EXPECT_FALSE(configured("inputTelemetry", ChannelMap{{"showGear", false}}).inputTelemetryConfig.showGear);
  // The number 0 is not false, so showGear keeps its default of true.
  EXPECT_TRUE(configured("inputTelemetry", ChannelMap{{"showGear", 0}}).inputTelemetryConfig.showGear);
  EXPECT_EQ(configured("trackDate", ChannelMap{{"style", "pill"}, {"align", "right"}}).trackDateConfig,
            (TrackVideoTrackDateConfig{TrackVideoTrackDateStyle::pill, TrackVideoTextAlignment::right}));
  EXPECT_EQ(configured("trackDate", ChannelMap{{"align", "Center"}}).trackDateConfig.alignment, TrackVideoTextAlignment::left);
  EXPECT_EQ(configured("sectorStatus", ChannelMap{{"benchmark", "optimal"}}).sectorBenchmark,
            TrackVideoSectorBenchmark::sessionBest);
  // Another kind's settings are never read.
  EXPECT_EQ(configured("speedGauge", ChannelMap{{"shape", "circle"}, {"visibleLapCount", 2}}),
            *onlyWidget(widgetOf("speedGauge")));
}

TEST(TrackVideoOverlayWidgetSettings, BackgroundsClampOpacityAndRadius) {
  struct Case {
    ChannelValue background;
    TrackVideoOverlayWidgetBackground expected;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Opacity is clamped to 0 through 1 and the radius to 0 through 0.5, so 1.7 gives 1.0 and 0.8
  // gives 0.5. NaN cannot be clamped to a sensible end and counts as missing: 0.74 for the
  // opacity, no radius at all. A background that is no map gives the full set of defaults.
  const Case cases[] = {
      {ChannelMap{{"opacity", 1.7}}, {true, 1.0, std::nullopt}},
      {ChannelMap{{"opacity", -0.3}}, {true, 0.0, std::nullopt}},
      {ChannelMap{{"opacity", "0.5"}}, {true, 0.74, std::nullopt}},
      {ChannelMap{{"opacity", nan}}, {true, 0.74, std::nullopt}},
      {ChannelMap{{"cornerRadius", 0.8}}, {true, 0.74, 0.5}},
      {ChannelMap{{"cornerRadius", -1}}, {true, 0.74, 0.0}},
      {ChannelMap{{"cornerRadius", nan}}, {true, 0.74, std::nullopt}},
      {ChannelMap{{"visible", false}, {"opacity", 1}}, {false, 1.0, std::nullopt}},
      {ChannelList{ChannelMap{{"opacity", 0.1}}}, {true, 0.74, std::nullopt}},
  };
  for (const Case& c : cases) EXPECT_EQ(TrackVideoOverlayWidgetBackground::parse(&c.background), c.expected);
}

TEST(TrackVideoOverlayWidgetSettings, WireNamesAreExactAndInOrder) {
  // The loop below relies on this count. A new widget type has to raise the number here as well,
  // or the test fails.
  ASSERT_EQ(kTrackVideoOverlayWidgetTypeCount, 18u);
  for (std::size_t i = 0; i < kTrackVideoOverlayWidgetTypeCount; ++i) {
    // The cast needs the enumerators to run from 0 without gaps. For each one, the name it is
    // written as must lead back to the same type.
    const auto type = static_cast<Type>(i);
    EXPECT_EQ(trackVideoWidgetTypeNamed(wireName(type)), type);
  }
  // The round trip alone would also pass with two names swapped in both directions, so a few names
  // are pinned literally.
  EXPECT_EQ(wireName(Type::currentCorner), "currentCorner");
  EXPECT_EQ(wireName(Metric::allTimeBestLap), "allTimeBestLap");
  EXPECT_EQ(trackVideoMetricNamed("LapTime"), std::nullopt);
  EXPECT_EQ(trackVideoAlignmentNamed("center"), TrackVideoTextAlignment::center);
  EXPECT_EQ(trackVideoTrackDateStyleNamed("Pill"), std::nullopt);
}

}  // namespace
}  // namespace quorvane::exportkit
