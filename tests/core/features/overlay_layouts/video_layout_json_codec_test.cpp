/*
 * Checks the JSON form of layouts and layout libraries in both directions. Reading is lenient
 * about single values, which fall back to defaults, but strict about the frame: version, id and
 * the widget list have to be right or the whole document is refused. Content the reader does not
 * understand inside a widget, or a whole unknown widget, is carried along and written back.
 * Writing brings values into range, so a document may change on its first round trip and must stay
 * the same after that.
 */
#include "core/features/overlay_layouts/data/video_layout_json_codec.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

#include "core/features/overlay_layouts/data/default_video_overlay_layout_sources.h"
#include "core/features/overlay_layouts/domain/default_video_overlay_layouts.h"
#include "core/platform/json/json_text.h"

namespace quorvane::overlay_layouts {
namespace {

// For texts known to be valid JSON: the parse result is dereferenced without a check. Refusals in
// these tests therefore come from the decoder, which answers with null, not from the parser.
Json parsed(std::string_view text) { return *parseJsonText(text); }

SessionVideoLayoutDocumentPtr read(std::string_view text) { return decodeVideoLayoutDocument(parsed(text)); }

// Comparing text instead of parsed values also pins the order of the keys and the way numbers are
// written, such as 0.0 for a whole double.
std::string writeThenDump(const SessionVideoLayoutDocument& document) {
  return encodeVideoLayoutDocument(document).dump();
}

// Settings left at their defaults are not written, which is why just two widgets carry a config or
// a background and no orientation appears in the header. A changed default would therefore alter
// the meaning of stored files without altering their text.
constexpr std::string_view kCanonicalDefault =
    R"({"schemaVersion":1,"id":"default","name":"Default","updatedAt":0,"widgets":[)"
    R"({"type":"routeMap","x":0.84,"y":0.1,"width":0.15,"height":0.28,"visible":true,"zIndex":0},)"
    R"({"type":"speedGauge","x":0.0,"y":0.7,"width":0.18,"height":0.3,"visible":true,"zIndex":0},)"
    R"({"type":"gForceGauge","x":0.18,"y":0.76,"width":0.12,"height":0.22,"visible":true,"zIndex":0},)"
    R"({"type":"inputTelemetry","x":0.38,"y":0.84,"width":0.34,"height":0.16,"visible":true,"zIndex":1},)"
    R"({"type":"heartRateGraph","x":0.76,"y":0.8,"width":0.24,"height":0.2,"visible":true,"zIndex":2},)"
    R"({"type":"lapTimeLog","x":0.0,"y":0.02,"width":0.28,"height":0.28,"visible":true,"zIndex":3,)"
    R"("config":{"visibleLapCount":3,"showTitle":false}},)"
    R"({"type":"watermark","x":0.86,"y":0.03,"width":0.14,"height":0.06,"visible":true,"zIndex":4,)"
    R"("background":{"visible":true,"opacity":0.58,"cornerRadius":0.16}},)"
    R"({"type":"revLights","x":0.3,"y":0.03,"width":0.4,"height":0.05,"visible":true,"zIndex":5}]})";

TEST(VideoLayoutJsonCodecTest, BuiltInDefaultWritesTheCanonicalTextAndTheShippedAssetReadsBackToIt) {
  EXPECT_EQ(writeThenDump(*builtInDefaultVideoOverlayLayout()), kCanonicalDefault);
  const auto text =
      bundledVideoLayoutAssetReader()(std::string(AssetDefaultVideoOverlayLayoutSource::kLandscapePath));
  ASSERT_TRUE(text);
  // The asset is compared after decoding, so its whitespace and key order are free. What must
  // match is the content, or the shipped file and the built-in fallback would show different
  // layouts.
  const auto fromAsset = read(*text);
  ASSERT_TRUE(fromAsset);
  EXPECT_EQ(*fromAsset, *builtInDefaultVideoOverlayLayout());
  EXPECT_TRUE(isDefaultEquivalent(*fromAsset));
}

TEST(VideoLayoutJsonCodecTest, DocumentHeaderRules) {
  EXPECT_EQ(writeThenDump(*read(R"({"schemaVersion":1,"id":"a","widgets":[]})")),
            R"({"schemaVersion":1,"id":"a","name":"","updatedAt":0,"widgets":[]})");
  struct Case {
    const char* text;
    bool accepted;
  };
  // The version is compared as a number, so 1.0 passes and the string "1" does not. An id must not
  // be empty, but a single space is accepted, as ids are not trimmed.
  const Case cases[] = {
      {R"({"schemaVersion":1.0,"id":"a","widgets":[]})", true},
      {R"({"schemaVersion":"1","id":"a","widgets":[]})", false},
      {R"({"schemaVersion":2,"id":"a","widgets":[]})", false},
      {R"({"schemaVersion":1,"id":"","widgets":[]})", false},
      {R"({"schemaVersion":1,"id":" ","widgets":[]})", true},
      {R"({"schemaVersion":1,"id":"a","widgets":{}})", false},
      {R"({"schemaVersion":1,"id":"a"})", false},
      {R"([1])", false},
  };
  for (const auto& c : cases) EXPECT_EQ(read(c.text) != nullptr, c.accepted) << c.text;

  // Wrong-typed and out-of-range header values fall back instead of failing the document.
  const auto odd = read(R"({"schemaVersion":1,"id":"a","name":7,"updatedAt":1e300,"orientation":"Portrait",)"
                        R"("mainCameraSourceId":"","mainCameraRotationQuarterTurns":-1,"mainCameraZoomScale":"2",)"
                        R"("extra":1,"widgets":[]})");
  ASSERT_TRUE(odd);
  EXPECT_EQ(odd->name, "");
  EXPECT_EQ(odd->updatedAt, 0);
  EXPECT_EQ(odd->orientation, VideoOverlayLayoutOrientation::landscape);
  EXPECT_EQ(odd->mainCameraSourceId, "gopro");
  EXPECT_EQ(odd->mainCameraRotationQuarterTurns, 3);
  EXPECT_EQ(odd->mainCameraZoomScale, 1.0);
  // A fractional time is cut, not rounded: .9 is dropped and the last digit stays 3.
  EXPECT_EQ(read(R"({"schemaVersion":1,"id":"a","updatedAt":1700000000123.9,"widgets":[]})")->updatedAt,
            1700000000123);
  // Document-level keys this version does not know are not written back.
  EXPECT_EQ(encodeVideoLayoutDocument(*odd).contains("extra"), false);
}

// One document with everything a reader must absorb.
TEST(VideoLayoutJsonCodecTest, EverythingOddDocumentIsNormalisedOnceAndThenStable) {
  // Twelve entries go in and ten are kept. The second speed gauge is dropped because that kind may
  // occur once, and the bare 7 is dropped because it is no object. The unknown kind and the route
  // map that starts at the right edge are set aside undecoded.
  const auto document = read(R"({"schemaVersion":1,"id":"odd","widgets":[
    {"keep":"me","type":"speedGauge","visible":true,"zIndex":0,"config":{"needle":"red"}},
    {"type":"hologram","x":0.1},
    {"type":"speedGauge","zIndex":9},
    {"type":"camera","x":0.9,"y":0.0,"width":0.5,"height":0.2,
     "config":{"zoomScale":12,"rotationQuarterTurns":7,"aspectMode":"portrait"}},
    {"type":"camera","config":{"rotationQuarterTurns":1.0,"zoomScale":"3","panX":"0.5"}},
    {"type":"lapTimeLog","config":{"visibleLapCount":9}},
    {"type":"introTitle","config":{"durationSeconds":30}},
    {"type":"metricValue","config":{"channelId":"   ","metric":"gear","sizing":"fitted"}},
    {"type":"metricValue","config":{"channelId":" recorded.altitude ","metric":"Gear"}},
    {"type":"panel","config":{"colour":"#fff","nested":{"a":[1,2]}}},
    {"type":"routeMap","x":1.0,"y":0.1,"width":0.1,"height":0.1},
    7
  ]})");
  ASSERT_TRUE(document);
  ASSERT_EQ(document->widgets.size(), 8u);  // second speed gauge dropped
  ASSERT_EQ(document->undecodedWidgets.size(), 2u);  // the unknown kind and the zero-width route map

  const auto& camera = document->widgets[1];
  // The zoom stays at 12 in memory and becomes 8 when written, while the rotation is already
  // reduced on reading: 7 modulo 4 is 3.
  EXPECT_EQ(camera.cameraConfig.zoomScale, 12.0);
  EXPECT_EQ(camera.cameraConfig.rotationQuarterTurns, 3);
  const auto* bounds = boundsOf(camera.placement);
  ASSERT_TRUE(bounds);
  // Starting at 0.9, the box has 0.1 of the picture left, so its width of 0.5 is cut to that. At x
  // = 1.0 nothing would be left, which is why the route map is not decoded.
  EXPECT_DOUBLE_EQ(bounds->width, 0.1);
  const auto& looseCamera = document->widgets[2].cameraConfig;
  // Unlike the schema version, a rotation written as 1.0 is not taken as an integer and falls back
  // to 0. Numbers inside strings are not converted either.
  EXPECT_EQ(looseCamera.rotationQuarterTurns, 0);
  EXPECT_EQ(looseCamera.zoomScale, 1.0);
  EXPECT_EQ(looseCamera.panX, 0.0);
  EXPECT_EQ(document->widgets[3].lapTimeLogConfig.visibleLapCount, 5);
  // A duration of 30 falls back to the default of 5 instead of being cut to the maximum of 15.
  EXPECT_EQ(document->widgets[4].introTitleConfig.durationSeconds, 5);
  // A channel id made of blanks counts as absent, but the padded one in the next widget keeps its
  // spaces. Metric names are case-sensitive, so "Gear" falls back to speed.
  EXPECT_EQ(document->widgets[5].channelId, std::nullopt);
  EXPECT_EQ(document->widgets[5].metricReadoutSizing, MetricReadoutSizing::fitted);
  EXPECT_EQ(document->widgets[6].channelId, " recorded.altitude ");
  EXPECT_EQ(document->widgets[6].metric, OverlayMetric::speed);

  const Json written = encodeVideoLayoutDocument(*document);
  const Json& widgets = written["widgets"];
  // Kept keys first, kept config as it came, undecodable widgets verbatim at the end.
  EXPECT_EQ(widgets[0].dump(),
            R"({"keep":"me","type":"speedGauge","visible":true,"zIndex":0,"config":{"needle":"red"}})");
  EXPECT_EQ(widgets[1]["config"].dump(),
            R"({"sourceId":"gopro","fit":"cover","rotationQuarterTurns":3,"zoomScale":8.0,"panX":0.0,"panY":0.0,)"
            R"("aspectMode":"portrait"})");
  EXPECT_EQ(widgets[7]["config"].dump(), R"({"colour":"#fff","nested":{"a":[1,2]}})");
  EXPECT_EQ(widgets[8].dump(), R"({"type":"hologram","x":0.1})");
  EXPECT_EQ(widgets[9].dump(), R"({"type":"routeMap","x":1.0,"y":0.1,"width":0.1,"height":0.1})");

  const auto again = decodeVideoLayoutDocument(written);
  ASSERT_TRUE(again);
  // The first pass turned 12 into 8, so the two decoded documents differ. From here on, writing
  // and reading repeat themselves exactly.
  EXPECT_EQ(again->widgets[1].cameraConfig.zoomScale, 8.0);
  EXPECT_EQ(encodeVideoLayoutDocument(*again), written);
}

// A document whose values lie in range, with kept entries.
SessionVideoLayoutDocument randomDocument(std::mt19937& rng) {
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::uniform_int_distribution<int> pick(0, 1000);
  SessionVideoLayoutDocument d;
  d.id = "preset-" + std::to_string(pick(rng));
  d.name = "Layout \u00e9 " + std::to_string(pick(rng));
  // The LL suffix makes the product 64 bits wide; 1000 * 1'000'000'000 does not fit a 32-bit int.
  d.updatedAt = pick(rng) * 1'000'000'000LL + pick(rng);
  d.orientation = pick(rng) % 2 ? VideoOverlayLayoutOrientation::portrait : VideoOverlayLayoutOrientation::landscape;
  d.mainCameraSourceId = pick(rng) % 2 ? "gopro" : "phoneRear";
  d.mainCameraMirrorImage = pick(rng) % 2;
  d.mainCameraRotationQuarterTurns = pick(rng) % 4;
  d.mainCameraZoomScale = 1 + unit(rng) * 7;
  d.mainCameraPanX = unit(rng) - 0.5;
  std::set<OverlayWidgetType> singles;
  for (int i = 0; i < 12; ++i) {
    // The cast relies on the name table having one entry per enum value, in the same order.
    const auto type = static_cast<OverlayWidgetType>(pick(rng) % kOverlayWidgetTypeNames.size());
    // A second widget of a single-instance kind would be dropped on reading, so it is left out
    // here. A document can thus end up with fewer than twelve widgets.
    if (!allowsSeveralPerLayout(type) && !singles.insert(type).second) continue;
    SessionVideoLayoutWidget w;
    w.type = type;
    if (pick(rng) % 4 != 0) {
      const double x = unit(rng) * 0.9;
      const double y = unit(rng) * 0.9;
      // The size is a share of the room left after x and y, so the box never crosses the edge and
      // is not cut on reading. With x = 0.8 the width lies between 0.002 and 0.2. Widgets without
      // bounds keep their default placement.
      w.placement = OverlayBoundsPlacement{x, y, (0.01 + unit(rng) * 0.99) * (1 - x), (0.01 + unit(rng) * 0.99) * (1 - y)};
    }
    w.visible = pick(rng) % 3 != 0;
    w.showLabel = pick(rng) % 3 != 0;
    w.zIndex = pick(rng) - 500;
    if (pick(rng) % 2) w.background = {.visible = pick(rng) % 2 == 0, .opacity = unit(rng), .cornerRadius = unit(rng) / 2};
    if (type == OverlayWidgetType::metricStrip) w.metrics = {OverlayMetric::gear, OverlayMetric::speed};
    if (type == OverlayWidgetType::metricValue) {
      w.metric = static_cast<OverlayMetric>(pick(rng) % kOverlayMetricNames.size());
      if (pick(rng) % 2) w.channelId = "recorded.heading";
      w.metricReadoutSizing = pick(rng) % 2 ? MetricReadoutSizing::fitted : MetricReadoutSizing::scaled;
    }
    if (type == OverlayWidgetType::lapTimeLog) w.lapTimeLogConfig = {1 + pick(rng) % 5, pick(rng) % 2 == 0};
    if (type == OverlayWidgetType::revLights) w.revLightsConfig.shape = RevLightsLedShape::circle;
    if (type == OverlayWidgetType::heartRateGraph) w.heartRateConfig.mode = HeartRateOverlayMode::mini;
    if (type == OverlayWidgetType::inputTelemetry) w.inputTelemetryConfig.showGear = false;
    if (type == OverlayWidgetType::camera) {
      // The zoom stays between 1 and 8, since the writer would change anything beyond that.
      w.cameraConfig = {.sourceId = "phoneFront", .fit = CameraOverlayFit::contain, .mirrorImage = true,
                        .rotationQuarterTurns = pick(rng) % 4, .zoomScale = 1 + unit(rng) * 7,
                        .panX = unit(rng) - 0.5, .panY = unit(rng) - 0.5, .aspectMode = CameraBoxAspect::landscape};
    }
    if (type == OverlayWidgetType::trackDate) {
      w.trackDateConfig = {TrackDateOverlayStyle::pill, false, true, false, false, OverlayTrackTimeMode::liveClock,
                           OverlayTextAlignment::right};
    }
    if (type == OverlayWidgetType::introTitle) {
      w.introTitleConfig = {false, true, false, true, OverlayTrackTimeMode::off, 1 + pick(rng) % 15};
    }
    // The key must be one that the codec does not know; a known key would be read as a setting and
    // would not come back as an extra.
    if (pick(rng) % 3 == 0) w.extraFields = Json{{"future", pick(rng)}};
    if (pick(rng) % 3 == 0) w.extraConfig = Json{{"tint", "blue"}};
    d.widgets.push_back(std::move(w));
  }
  if (pick(rng) % 2) d.undecodedWidgets.push_back(Json{{"type", "nextYearsWidget"}});
  return d;
}

TEST(VideoLayoutJsonCodecTest, RandomInRangeDocumentsRoundTrip) {
  // A fixed seed makes a failure repeatable on one standard library. The distributions may produce
  // other numbers on another, so a failing index is not portable.
  std::mt19937 rng(20240601);
  for (int i = 0; i < 200; ++i) {
    const SessionVideoLayoutDocument original = randomDocument(rng);
    const Json written = encodeVideoLayoutDocument(original);
    // The trip goes through real text rather than the JSON object alone, so the printing and
    // parsing of doubles are covered as well.
    const auto back = decodeVideoLayoutDocument(*parseJsonText(jsonCompactText(written)));
    ASSERT_TRUE(back);
    // Stops at the first difference and prints the written text, which is enough to replay the
    // case by hand.
    ASSERT_EQ(*back, original) << written.dump();
    EXPECT_EQ(hashValue(*back), hashValue(original));
    for (std::size_t w = 0; w < original.widgets.size(); ++w) {
      // The kept extras need checks of their own, because == passes over unknown fields and
      // undecoded widgets and would not notice their loss.
      EXPECT_EQ(back->widgets[w].extraFields, original.widgets[w].extraFields);
      EXPECT_EQ(back->widgets[w].extraConfig, original.widgets[w].extraConfig);
    }
    EXPECT_EQ(back->undecodedWidgets, original.undecodedWidgets);
    EXPECT_EQ(encodeVideoLayoutDocument(*back), written);
  }
}

TEST(VideoLayoutJsonCodecTest, LibraryVersionsAndPresets) {
  const auto v1 = decodeVideoLayoutLibrary(parsed(
      R"({"schemaVersion":1,"updatedAt":5,"activeLayoutId":"p1","presets":[
         {"schemaVersion":1,"id":"p1","widgets":[]},{"schemaVersion":1,"id":"p1","name":"second","widgets":[]},
         {"schemaVersion":1,"id":"p2"},"junk"]})"));
  ASSERT_TRUE(v1);
  // Version 1 knew a single active layout, so its id fills both orientations. Of two presets with
  // the same id the first wins, and an entry without widgets or one that is no object is left out
  // while the library itself still loads.
  EXPECT_EQ(v1->landscapeLayoutId, "p1");
  EXPECT_EQ(v1->portraitLayoutId, "p1");
  ASSERT_EQ(v1->presets.size(), 1u);
  EXPECT_EQ(v1->presets[0]->name, "");
  EXPECT_EQ(encodeVideoLayoutLibrary(*v1).dump(),
            R"({"schemaVersion":2,"updatedAt":5,"activeLayoutId":"p1","landscapeLayoutId":"p1",)"
            R"("portraitLayoutId":"p1","presets":[{"schemaVersion":1,"id":"p1","name":"","updatedAt":0,"widgets":[]}]})");

  const auto v2 = decodeVideoLayoutLibrary(
      parsed(R"({"schemaVersion":2,"activeLayoutId":"x","landscapeLayoutId":"","portraitLayoutId":"b","presets":[]})"));
  ASSERT_TRUE(v2);
  // In version 2 an empty id means that no layout is chosen, and the active id "x" does not step
  // in for it. The id "b" is kept although no preset carries it.
  EXPECT_EQ(v2->landscapeLayoutId, std::nullopt);
  EXPECT_EQ(v2->portraitLayoutId, "b");
  EXPECT_EQ(encodeVideoLayoutLibrary(*SessionVideoLayoutLibrary::empty()).dump(),
            R"({"schemaVersion":2,"updatedAt":0,"activeLayoutId":null,"landscapeLayoutId":null,)"
            R"("portraitLayoutId":null,"presets":[]})");
  for (const char* refused : {R"({"schemaVersion":3,"presets":[]})", R"({"schemaVersion":2})", R"([])"}) {
    EXPECT_FALSE(decodeVideoLayoutLibrary(parsed(refused))) << refused;
  }
}

TEST(VideoLayoutJsonCodecTest, HostileTextsAreRefusedLikeNoJson) {
  // Nesting is allowed to a depth of 64, and one more level is refused. The accepted text is no
  // layout at all, which shows that this stage checks the text and not its meaning.
  const std::string deep = std::string(65, '[') + std::string(65, ']');
  const std::string shallow = std::string(64, '[') + std::string(64, ']');
  EXPECT_FALSE(parseVideoLayoutDocumentText(deep));
  EXPECT_TRUE(parseVideoLayoutDocumentText(shallow));
  // The name alone fills the whole size limit for a document, so the keys around it push the text
  // over. The same text still passes as a library, whose limit is larger.
  std::string big = R"({"schemaVersion":1,"id":"a","name":")" + std::string(kMaxVideoLayoutDocumentTextBytes, 'x') +
                    R"(","widgets":[]})";
  EXPECT_FALSE(parseVideoLayoutDocumentText(big));
  EXPECT_TRUE(parseVideoLayoutLibraryText(big));
  EXPECT_FALSE(parseVideoLayoutLibraryText(std::string(kMaxVideoLayoutLibraryTextBytes + 1, ' ')));
}

}  // namespace
}  // namespace quorvane::overlay_layouts
