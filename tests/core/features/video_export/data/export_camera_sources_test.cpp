/*
 * Checks how the camera tiles of a layout are matched to recorded footage for an export clip. The
 * placement cases build a layout from camera widgets, derive a clip from a lap window or the whole
 * video over two fixed recordings, and pass both to cameraSourcesFor. The results say which part
 * of each chapter is shown and how it is shifted against the clip. Cameras left out are checked
 * through captured log records, so the capture has to exist before the call.
 */
#include "core/features/video_export/data/export_camera_sources.h"

#include <gtest/gtest.h>

#include "tests/support/export_footage.h"
#include "tests/support/scoped_app_logging.h"

namespace quorvane::video_export {
namespace {

using overlay_layouts::OverlayWidgetType;
using overlay_layouts::SessionVideoLayoutDocument;
using overlay_layouts::SessionVideoLayoutWidget;
using session_video::SessionVideoExportSourceChapter;
using session_video::SessionVideoExportTarget;
using session_video::SessionVideoExportTargetType;
using session_video::SessionVideoSegment;
using testing::clipInputsOf;
using testing::recordingOf;

SessionVideoLayoutWidget cameraWidget(const std::string& sourceId, bool visible = true) {
  SessionVideoLayoutWidget widget;
  widget.type = OverlayWidgetType::camera;
  widget.visible = visible;
  widget.cameraConfig.sourceId = sourceId;
  return widget;
}

SessionVideoLayoutDocument layoutOf(std::vector<SessionVideoLayoutWidget> widgets, std::string mainCamera = "gopro") {
  SessionVideoLayoutDocument layout;
  layout.widgets = std::move(widgets);
  layout.mainCameraSourceId = std::move(mainCamera);
  return layout;
}

// The background camera in three chapters from 10,000 and a second camera in three from 0.
std::vector<SessionVideoSegment> twoCameras() {
  // The background chapters run 300 s each, from 10,000 to 910,000 ms; those of the second camera
  // start at 0, 200,000 and 400,000 and end at 600,000.
  auto segments = recordingOf("G1", 10'000, 300'000, 3);
  const auto dji = recordingOf("D", 0, 200'000, 3, "dji");
  segments.insert(segments.end(), dji.begin(), dji.end());
  return segments;
}

SessionVideoExportTarget lapWindow(std::int64_t start, std::int64_t end) {
  return {.type = SessionVideoExportTargetType::lap, .lapNumber = 1, .lapStartedAtMs = start, .lapEndedAtMs = end};
}

std::vector<session_video::SessionVideoExportSource> sourcesFor(const SessionVideoLayoutDocument& layout,
                                                                const SessionVideoExportTarget& target) {
  // The clip inputs take the layout's own main camera, so the clip and the sources agree on which
  // recording is the background.
  const auto inputs = clipInputsOf(twoCameras(), 1'000'000, layout.mainCameraSourceId);
  return cameraSourcesFor(clipFor(inputs, target), layout, inputs.alignment, inputs.footage);
}

TEST(ExportCameraSourcesTest, ChaptersOfTheTileFollowTheClip) {
  const auto layout = layoutOf({cameraWidget("dji")});
  struct Case {
    const char* what;
    SessionVideoExportTarget target;
    // The offset is the clip's start minus the chapter's start. The lap from 250,000 to 300,000
    // becomes a clip from 246,000 to 304,000, so the chapter starting at 200,000 has offset 46,000
    // and is shown until 104,000 in its own time.
    std::int64_t offset, visibleStart;
    std::optional<std::int64_t> visibleEnd;
    // Expected empty when a single chapter takes part; otherwise the source's own times match
    // those of the first chapter. A negative offset means the chapter starts after the clip does:
    // 376,000 - 400,000 = -24,000, so it is shown from its own 0.
    std::vector<SessionVideoExportSourceChapter> chapters;
  };
  const Case cases[] = {
      {"clip inside the second chapter; the third starts after the clip's end", lapWindow(250'000, 300'000), 46'000,
       46'000, 104'000, {}},
      {"clip starting in the second chapter and ending in the third", lapWindow(380'000, 420'000), 176'000, 176'000,
       200'000,
       {{"/footage/D-2.mp4", 176'000, 176'000, 200'000}, {"/footage/D-3.mp4", -24'000, 0, 24'000}}},
      {"whole video with an open end", SessionVideoExportTarget{}, 10'000, 10'000, 200'000,
       {{"/footage/D-1.mp4", 10'000, 10'000, 200'000},
        {"/footage/D-2.mp4", -190'000, 0, 200'000},
        {"/footage/D-3.mp4", -390'000, 0, std::nullopt}}},
  };
  for (const auto& c : cases) {
    const auto sources = sourcesFor(layout, c.target);
    ASSERT_EQ(sources.size(), 1u) << c.what;
    EXPECT_EQ(sources[0].sourceId, "dji") << c.what;
    EXPECT_EQ(sources[0].timingOffsetMs, c.offset) << c.what;
    EXPECT_EQ(sources[0].visibleStartMs, c.visibleStart) << c.what;
    EXPECT_EQ(sources[0].visibleEndMs, c.visibleEnd) << c.what;
    EXPECT_EQ(sources[0].chapters, c.chapters) << c.what;
  }
}

TEST(ExportCameraSourcesTest, CamerasThatCannotBePlacedAreLeftOutWithTheirReason) {
  // Captures records across the whole loop, so the counts below cover the five cases together.
  testing::ScopedAppLogging logging;
  const auto target = lapWindow(250'000, 300'000);
  struct Case {
    const char* what;
    SessionVideoLayoutDocument layout;
    std::vector<std::string> sourceIds;
  };
  const Case cases[] = {
      {"the main camera is the background", layoutOf({cameraWidget("gopro")}), {}},
      {"one source per id; hidden widgets take no part",
       layoutOf({cameraWidget("dji"), cameraWidget("dji"), cameraWidget("insta", false)}), {"dji"}},
      {"the background recording by its group id", layoutOf({cameraWidget("G1")}), {}},
      {"the background recording found by camera id is not the background key", layoutOf({cameraWidget("gopro")}, "G1"),
       {"gopro"}},
      {"no footage of the camera", layoutOf({cameraWidget("insta")}), {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> ids;
    for (const auto& source : sourcesFor(c.layout, target)) ids.push_back(source.sourceId);
    EXPECT_EQ(ids, c.sourceIds) << c.what;
  }
  EXPECT_EQ(logging.recordsOf("video_export", "camera source omitted: sourceId=gopro is the full-frame background.").size(),
            1u);
  EXPECT_EQ(logging
                .recordsOf("video_export",
                           "camera source omitted: sourceId=G1 is the recording drawn full-frame as the background.")
                .size(),
            1u);
  // The one record comes from the last case; the hidden insta widget of the second case is not
  // reported.
  const auto missing = logging.recordsOf("video_export", "camera source omitted: no covering segment");
  ASSERT_EQ(missing.size(), 1u);
  EXPECT_EQ(missing.front().fields->find("sourceId")->toText(), "insta");
  // The lap's end at 300,000 plus the 4,000 ms the clip runs on after it.
  EXPECT_EQ(missing.front().fields->find("coverageEndTelemetryMs")->toText(), "304000");
}

TEST(ExportCameraSourcesTest, SplicedExportPlacesNoTile) {
  testing::ScopedAppLogging logging;
  VideoExportClip stitched;
  stitched.stitchedSegments = {{100'000, 120'000, 0}};
  const auto layout = layoutOf({cameraWidget("dji"), cameraWidget("insta", false)});
  const auto inputs = clipInputsOf(twoCameras(), 1'000'000);
  EXPECT_TRUE(cameraSourcesFor(stitched, layout, inputs.alignment, inputs.footage).empty());
  const auto omitted =
      logging.recordsOf("video_export", "camera sources omitted: spliced export cannot place a camera tile");
  ASSERT_EQ(omitted.size(), 1u);
  // The hidden insta widget is counted here too, although hidden widgets take no part in placing
  // tiles.
  EXPECT_EQ(omitted.front().fields->find("cameraWidgets")->toText(), "2");
}

}  // namespace
}  // namespace quorvane::video_export
