/*
 * Checks how an export request is put together from a layout, a target and a session's playback
 * data. One half covers the key that tells renders apart: parts for target, intro title, framing,
 * picture and audio are added in front of the source assignments only when they matter. The other
 * half covers resolving a layout for export, which hides widgets that have no data, adds a
 * watermark and replaces the main camera's framing with that of the background clip. Building a
 * request does not resolve its layout, so a caller who wants a resolved layout has to pass one in.
 */
#include "core/features/video_export/presentation/video_export_request_builder.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>

#include "tests/support/export_footage.h"
#include "tests/support/scoped_app_logging.h"

namespace quorvane::video_export {
namespace {

using overlay_layouts::OverlayBoundsPlacement;
using overlay_layouts::OverlayWidgetType;
using overlay_layouts::SessionVideoLayoutDocument;
using overlay_layouts::SessionVideoLayoutWidget;
using session_video::SessionVideoExportTarget;
using session_video::SessionVideoExportTargetType;

// The key of a plain whole-video export with no sources assigned. The other expected keys are this
// text with parts in front of it.
constexpr const char* kEmptyAssignments = "bg:|cam:";

// Computes the expected digest on its own, as lowercase hex, so the tests can spell out the exact
// text that gets hashed.
std::string sha256Of(const std::string& text) {
  return QCryptographicHash::hash(QByteArray::fromStdString(text), QCryptographicHash::Sha256).toHex().toStdString();
}

SessionVideoLayoutWidget widgetOf(OverlayWidgetType type, std::int64_t zIndex = 0, bool visible = true) {
  SessionVideoLayoutWidget widget;
  widget.type = type;
  widget.zIndex = zIndex;
  widget.visible = visible;
  return widget;
}

// With no arguments the session has neither footage nor heart-rate samples. A single sample is
// enough to count as having heart rate.
playback::SessionPlaybackData::Ptr playbackWith(std::vector<session_video::SessionVideoSegment> clips = {}, bool heartRate = false) {
  playback::SessionPlaybackData::Inputs inputs;
  inputs.videoSegments = std::move(clips);
  if (heartRate) {
    inputs.heartRateSamples = samples::StoredSampleList<samples::SessionHeartRateSample>::of(
        {samples::SessionHeartRateSample({0, DateTime::utc(2026, 5, 1, 10), 130, true})});
  }
  return playback::SessionPlaybackData::make(std::move(inputs));
}

SessionRecordingSummary sessionOf() {
  SessionRecordingSummary session;
  session.id = "s1";
  session.trackName = "Ring";
  return session;
}

// Varies only the inputs a test names and leaves the rest empty or fixed, so a difference between
// two keys comes from the layout, target, data or prefix passed in.
std::string keyOf(const VideoExportRequestBuilder& builder, const SessionVideoLayoutDocument& layout,
                  const SessionVideoExportTarget& target, const playback::SessionPlaybackData::Ptr& data = playbackWith(),
                  std::optional<DayOptimalVideoExportRequestData> dayOptimal = std::nullopt,
                  const std::string& prefix = "") {
  // The key is optional and is dereferenced unchecked, so this helper suits only requests that are
  // sure to have one.
  return *builder
              .buildRequest({}, layout, {}, data, std::nullopt, sessionOf(), target, {}, std::move(dayOptimal), prefix)
              .metadata.sourceAssignmentKey;
}

TEST(VideoExportRequestBuilderTest, TheSourceAssignmentKeyNamesWhatMakesARenderDiffer) {
  const VideoExportRequestBuilder builder(true, nullptr);
  const SessionVideoExportTarget whole;
  const SessionVideoLayoutDocument plain;
  EXPECT_EQ(keyOf(builder, plain, whole), kEmptyAssignments);

  auto timedLaps = whole;
  timedLaps.includeInAndOutLaps = false;
  auto range = whole;
  range.lapRange = session_video::SessionVideoExportLapRange::of(3, 5, 1'000, 9'000);
  auto framed = plain;
  // The key shows this zoom as 1.5 although there is no background clip. Resolving the same layout
  // for export would reset it to 1.0, so the request is built from the layout exactly as given.
  framed.mainCameraZoomScale = 1.5;
  framed.mainCameraPanX = -0.25;
  auto turned = plain;
  turned.mainCameraRotationQuarterTurns = 1;
  auto mirrored = plain;
  mirrored.mainCameraMirrorImage = true;
  auto intro = plain;
  intro.widgets = {widgetOf(OverlayWidgetType::introTitle)};
  auto hiddenIntro = plain;
  // A hidden intro title must give the same key as no intro title, so the key depends on
  // visibility and not on the widget merely being there.
  hiddenIntro.widgets = {widgetOf(OverlayWidgetType::introTitle, 0, false)};
  struct Case {
    const char* what;
    SessionVideoLayoutDocument layout;
    SessionVideoExportTarget target;
    std::string key;
  };
  // Target and intro parts end in "|", while framing and picture parts end in ":". The framing
  // part lists three numbers, and the untouched third one prints as 0.0, not 0. The picture part
  // hashes quarter turns and mirror, so one turn without mirroring hashes "1_false".
  const Case cases[] = {
      {"timed laps only", plain, timedLaps, std::string("timed-laps|") + kEmptyAssignments},
      {"a lap range", plain, range, std::string("laps-3-5@1000-9000|") + kEmptyAssignments},
      {"a visible intro title", intro, whole, std::string("intro|") + kEmptyAssignments},
      {"a hidden intro title", hiddenIntro, whole, kEmptyAssignments},
      {"a framed main camera", framed, whole, std::string("framing-1.5_-0.25_0.0:") + kEmptyAssignments},
      {"a quarter-turned picture", turned, whole, "picture-" + sha256Of("1_false") + ":" + kEmptyAssignments},
      {"a mirrored picture", mirrored, whole, "picture-" + sha256Of("0_true") + ":" + kEmptyAssignments},
  };
  for (const auto& c : cases) EXPECT_EQ(keyOf(builder, c.layout, c.target), c.key) << c.what;

  // A day-optimal request starts with its prefix and never computes corner markers, chase map or not.
  auto chase = plain;
  chase.widgets = {widgetOf(OverlayWidgetType::mapboxChaseMap)};
  bool markersAsked = false;
  const auto request = builder.buildRequest(
      [&] {
        markersAsked = true;
        return std::vector<corners::CornerSpeedMarker>{};
      },
      chase, {}, playbackWith(), std::nullopt, sessionOf(), whole, {}, DayOptimalVideoExportRequestData{}, "day-optimal|");
  // The chase map widget leaves no part of its own in the key: after the prefix come only the
  // empty assignments.
  EXPECT_EQ(*request.metadata.sourceAssignmentKey, std::string("day-optimal|") + kEmptyAssignments);
  EXPECT_TRUE(request.metadata.isDayOptimal());
  EXPECT_TRUE(request.hasMapOverlay);
  EXPECT_TRUE(markersAsked);
  EXPECT_TRUE(request.cornerMarkers.empty());
  EXPECT_TRUE(request.audioSnapshots.empty());  // no audio runtime installed
  EXPECT_EQ(request.destination, session_video::SessionVideoExportDestination::file);
}

TEST(VideoExportRequestBuilderTest, AudioAndPicturePartsHashWhatTheyStandFor) {
  // With no snapshots the part is an empty string, without even the "audio-" label, so exports
  // without audio keep a shorter key.
  Json snapshots = Json::object();
  EXPECT_EQ(VideoExportRequestBuilder::audioKeyPartFor(snapshots), "");
  // Inserting k2 before k1 makes the order visible: sorted keys would give a different text and so
  // a different digest.
  snapshots["k2"] = Json{{"version", 1}};
  snapshots["k1"] = Json{{"version", 1}, {"owner", "local"}};
  // Compact JSON in the order the snapshots were taken.
  EXPECT_EQ(VideoExportRequestBuilder::audioKeyPartFor(snapshots),
            "audio-" + sha256Of(R"({"k2":{"version":1},"k1":{"version":1,"owner":"local"}})") + ":");

  // With cuts, one pair per cut: the layout's own mirror against each cut's picture.
  auto clips = testing::recordingOf("G1", 0, 60'000, 1);
  clips[0].mirrorImage = true;
  SessionVideoLayoutDocument layout;
  layout.mainCameraSourceId = "G1";
  layout.mainCameraMirrorImage = false;  // the layout mirrored against a mirrored clip: its own mirror is true
  SessionVideoStitchedCut upright;
  SessionVideoStitchedCut turned;
  turned.picture = {.mirror = true, .quarterTurns = 2};
  // The layout's flag (false) differs from the clip's (true), so its own mirror is true. Each cut
  // then combines that with its own flag: the upright cut stays mirrored and gives "0_true", while
  // the turned cut's mirror cancels it and gives "2_false". The pairs are joined with a comma
  // before hashing.
  EXPECT_EQ(VideoExportRequestBuilder::pictureKeyFor({upright, turned}, layout, clips),
            "picture-" + sha256Of("0_true,2_false") + ":");
  layout.mainCameraMirrorImage = true;
  // Layout and clip flags now agree, so the layout's own mirror is false. An upright cut then has
  // no turn and no mirror, and an unchanged picture adds nothing to the key.
  EXPECT_EQ(VideoExportRequestBuilder::pictureKeyFor({upright}, layout, clips), "");
}

TEST(VideoExportRequestBuilderTest, TheExportedLayoutAlwaysCarriesAWatermark) {
  // Has to exist before the layout is resolved so that the message checked below is captured.
  testing::ScopedAppLogging logging;
  const VideoExportRequestBuilder builder(true, nullptr);
  SessionVideoLayoutDocument layout;
  layout.id = "mine";
  layout.widgets = {widgetOf(OverlayWidgetType::speedGauge, 4), widgetOf(OverlayWidgetType::lapTimeLog, 7)};
  // The final argument asks for an intro title. Two widgets of the layout's own, the watermark and
  // the title make four.
  const auto resolved = builder.resolveExportLayout({}, layout, *playbackWith({}, true), true);
  ASSERT_EQ(resolved.widgets.size(), 4u);
  const auto& watermark = resolved.widgets[2];
  EXPECT_EQ(watermark.type, OverlayWidgetType::watermark);
  EXPECT_TRUE(watermark.visible);
  EXPECT_TRUE(watermark.showLabel);
  // One above the highest zIndex in the layout, 7 + 1 = 8, not a number taken from the widget
  // count. The intro title follows the same rule and lands on 9.
  EXPECT_EQ(watermark.zIndex, 8);
  ASSERT_TRUE(overlay_layouts::boundsOf(watermark.placement));
  EXPECT_EQ(*overlay_layouts::boundsOf(watermark.placement), (OverlayBoundsPlacement{0.86, 0.03, 0.14, 0.06}));
  EXPECT_TRUE(watermark.background.visible);
  EXPECT_EQ(watermark.background.opacity, 0.58);
  EXPECT_EQ(watermark.background.cornerRadius, 0.16);
  // The intro title asked for goes on top of the watermark.
  EXPECT_EQ(resolved.widgets[3].type, OverlayWidgetType::introTitle);
  EXPECT_EQ(resolved.widgets[3].zIndex, 9);
  // The message counts the two widgets the layout had before anything was added.
  EXPECT_EQ(logging.recordsOf("video_export", "Mandatory watermark added to export layout missing branding: id=mine widgets=2.")
                .size(),
            1u);

  SessionVideoLayoutDocument empty;
  // With no widgets to look at, the highest zIndex counts as 0, so the watermark gets 1.
  ASSERT_EQ(VideoExportRequestBuilder::widgetsWithMandatoryWatermark(empty).size(), 1u);
  EXPECT_EQ(VideoExportRequestBuilder::widgetsWithMandatoryWatermark(empty)[0].zIndex, 1);

  SessionVideoLayoutDocument hiddenMark;
  hiddenMark.widgets = {widgetOf(OverlayWidgetType::watermark, 3, false)};
  // A hidden watermark still counts as present: no second one is added and it stays hidden.
  // Passing no intro choice adds no title either.
  const auto kept = builder.resolveExportLayout({}, hiddenMark, *playbackWith({}, true), std::nullopt);
  ASSERT_EQ(kept.widgets.size(), 1u);
  EXPECT_FALSE(kept.widgets[0].visible);
}

TEST(VideoExportRequestBuilderTest, WidgetsThisSessionOrHostCannotFeedAreHidden) {
  SessionVideoLayoutDocument layout;
  layout.id = "L";
  // The checks below go by position, so keep this order. The second graph starts hidden to show
  // that resolving never reveals a widget, and the watermark is there so that none gets appended.
  layout.widgets = {widgetOf(OverlayWidgetType::heartRateGraph), widgetOf(OverlayWidgetType::heartRateGraph, 0, false),
                    widgetOf(OverlayWidgetType::mapboxChaseMap), widgetOf(OverlayWidgetType::camera),
                    widgetOf(OverlayWidgetType::watermark)};
  struct Case {
    const char* what;
    bool canRenderChaseMap;
    bool heartRate;
    bool heartRateShown;
    bool chaseShown;
  };
  const Case cases[] = {
      {"a host without chase frames, a session without heart rate", false, false, false, false},
      {"everything available", true, true, true, true},
  };
  for (const auto& c : cases) {
    // Created anew for each case, so messages from an earlier case do not add to the counts.
    testing::ScopedAppLogging logging;
    const VideoExportRequestBuilder builder(c.canRenderChaseMap, nullptr);
    const auto resolved = builder.resolveExportLayout({}, layout, *playbackWith({}, c.heartRate), std::nullopt);
    EXPECT_EQ(resolved.widgets[0].visible, c.heartRateShown) << c.what;
    EXPECT_FALSE(resolved.widgets[1].visible) << c.what;
    EXPECT_EQ(resolved.widgets[2].visible, c.chaseShown) << c.what;
    EXPECT_FALSE(resolved.widgets[3].visible) << c.what << ": a camera widget without footage";
    // The layout has two heart-rate graphs, but one message is expected, since only one of them
    // was visible to begin with.
    EXPECT_EQ(logging.recordsOf("video_export",
                                "Heart-rate overlay hidden from export: session has no heart-rate samples (id=L).")
                  .size(),
              c.heartRateShown ? 0u : 1u)
        << c.what;
    EXPECT_EQ(logging.recordsOf("video_export",
                                "Chase-map overlay hidden from export: this host cannot render the chase map (id=L).")
                  .size(),
              c.chaseShown ? 0u : 1u)
        << c.what;
    // Asked of the resolved layout, so a chase map that was just hidden no longer counts although
    // its widget is still in the list.
    EXPECT_EQ(VideoExportRequestBuilder::hasChaseMapWidget(resolved), c.chaseShown) << c.what;
  }
}

TEST(VideoExportRequestBuilderTest, TheMainCameraTakesTheBackgroundClipsFraming) {
  const VideoExportRequestBuilder builder(true, nullptr);
  struct Case {
    const char* what;
    double zoom;
    std::int64_t turns;
    double expectedZoom;
    int expectedTurns;
  };
  // Zoom is clamped to the range 1 to 8, so 0.5 becomes 1.0 and 12 becomes 8.0. Quarter turns wrap
  // at four, so 5 becomes 1.
  const Case cases[] = {
      {"zoomed out below 1", 0.5, 0, 1.0, 0},
      {"zoomed past 8", 12, 5, 8.0, 1},
      {"in range", 2.5, 3, 2.5, 3},
  };
  for (const auto& c : cases) {
    auto clips = testing::recordingOf("G1", 0, 60'000, 1);
    clips[0].zoomScale = c.zoom;
    clips[0].rotationQuarterTurns = c.turns;
    clips[0].mirrorImage = true;
    clips[0].panX = 0.2;
    SessionVideoLayoutDocument layout;
    layout.mainCameraMirrorImage = true;
    // The clip's zoom replaces this value and is not multiplied with it: the in-range case expects
    // 2.5, not 7.5.
    layout.mainCameraZoomScale = 3;
    const auto resolved = builder.resolveExportLayout({}, layout, *playbackWith(clips), std::nullopt);
    EXPECT_EQ(resolved.mainCameraSourceId, "G1") << c.what;
    EXPECT_EQ(resolved.mainCameraZoomScale, c.expectedZoom) << c.what;
    EXPECT_EQ(resolved.mainCameraRotationQuarterTurns, c.expectedTurns) << c.what;
    EXPECT_EQ(resolved.mainCameraPanX, 0.2) << c.what;
    // Mirror is the one setting that is combined and not replaced: layout and clip are both
    // mirrored, and the two cancel out.
    EXPECT_FALSE(resolved.mainCameraMirrorImage) << c.what << ": mirrored twice";
  }
  // No background clip: the layout's own source, identity framing, its own mirror.
  SessionVideoLayoutDocument layout;
  layout.mainCameraSourceId = "insta360";
  layout.mainCameraMirrorImage = true;
  layout.mainCameraZoomScale = 2;
  layout.mainCameraRotationQuarterTurns = 2;
  // Without a clip, the layout's zoom of 2 and its two quarter turns are still discarded, for 1.0
  // and 0. Only its source and mirror flag are kept.
  const auto resolved = builder.resolveExportLayout({}, layout, *playbackWith(), std::nullopt);
  EXPECT_EQ(resolved.mainCameraSourceId, "insta360");
  EXPECT_EQ(resolved.mainCameraZoomScale, 1.0);
  EXPECT_EQ(resolved.mainCameraRotationQuarterTurns, 0);
  EXPECT_TRUE(resolved.mainCameraMirrorImage);
}

}  // namespace
}  // namespace quorvane::video_export
