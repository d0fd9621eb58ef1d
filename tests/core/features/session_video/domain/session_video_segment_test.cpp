/*
 * Tests a video clip placed on a session's timeline: copying it with changes, its zoom and pan,
 * its length and aspect, and its sync status. The clip is a plain value whose derived answers are
 * computed from its current fields, so the tests change a field and ask again. Table cases carry a
 * trace that names the failing row.
 */
#include "core/features/session_video/domain/session_video_segment.h"

#include <cmath>
#include <gtest/gtest.h>

namespace quorvane::session_video {
namespace {

// Fills the sync, alignment, footage and format fields, so that a copy which lost one of them
// would no longer equal the original.
SessionVideoSegment calibratedClip() {
  SessionVideoSegment segment{.localPath = "/v/GX010042.MP4", .sourceId = "gopro", .groupId = "g", .chapterIndex = 1,
                              .sourceFileName = "GX010042.MP4", .sessionStartMs = 0, .sessionEndMs = 60'000};
  segment.syncOffsetMs = 250;
  segment.syncSource = "chirp";
  segment.summaryAlignmentId = "align-1";
  segment.footageStart = "opaque";
  segment.durationMs = 60'000;
  segment.format = VideoMediaFormat{.displayWidth = 1920, .displayHeight = 1080};
  return segment;
}

TEST(SessionVideoSegmentTest, CopiesKeepWhatIsNotGivenAndClearOnlyByFlag) {
  const SessionVideoSegment original = calibratedClip();

  EXPECT_EQ(original.copyWith({}), original);

  // A field that is not named in the changes keeps its value. An unset optional therefore can't
  // mean "clear", which is why clearing needs flags of its own.
  const auto moved = original.copyWith({.sessionStartMs = 5'000, .sessionEndMs = 65'000, .zoomScale = 2.0});
  EXPECT_EQ(moved.sessionStartMs, 5'000);
  EXPECT_EQ(moved.sessionEndMs, 65'000);
  EXPECT_EQ(moved.zoomScale, 2.0);
  EXPECT_EQ(moved.syncOffsetMs, 250);
  EXPECT_EQ(moved.footageStart, "opaque");

  const auto cleared = original.copyWith({.syncOffsetMs = 500, .clearSyncOffset = true});
  EXPECT_EQ(cleared.syncOffsetMs, std::nullopt) << "the flag wins over a value given with it";
  // The clear flags are independent: dropping the sync offset leaves the alignment id, and the
  // reverse holds below.
  EXPECT_EQ(cleared.summaryAlignmentId, "align-1");

  const auto unaligned = original.copyWith({.clearSummaryAlignmentId = true, .clearFootageStart = true});
  EXPECT_EQ(unaligned.summaryAlignmentId, std::nullopt);
  EXPECT_EQ(unaligned.footageStart, std::nullopt);
  EXPECT_EQ(unaligned.syncOffsetMs, 250);
}

TEST(SessionVideoSegmentTest, FramingUsesTheClampedZoom) {
  struct Case {
    const char* name;
    double zoom;
    double panX;
    double panY;
    double effectiveZoom;
    bool framing;
  };
  // NaN compares unequal to zero, so a pan holding it counts as framing.
  const double nan = std::nan("");
  const Case cases[] = {
      {"defaults", 1.0, 0.0, 0.0, 1.0, false},
      {"zoom below 1 is 1", 0.5, 0.0, 0.0, 1.0, false},
      {"zoom above 8 is 8", 12.0, 0.0, 0.0, 8.0, true},
      {"the smallest zoom in", 1.0000001, 0.0, 0.0, 1.0000001, true},
      {"panned", 1.0, 0.0, -0.25, 1.0, true},
      {"a pan that is not a number", 1.0, nan, 0.0, 1.0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SessionVideoSegment segment;
    segment.zoomScale = c.zoom;
    segment.panX = c.panX;
    segment.panY = c.panY;
    EXPECT_EQ(segment.effectiveZoomScale(), c.effectiveZoom);
    EXPECT_EQ(segment.hasFraming(), c.framing);
  }
}

TEST(SessionVideoSegmentTest, DerivedLengthAndAspect) {
  SessionVideoSegment segment = calibratedClip();
  EXPECT_EQ(segment.sessionDuration(), std::chrono::milliseconds(60'000));
  // The start now lies 10000 ms past the end of 60000, and the length stops at zero rather than
  // going negative.
  segment.sessionStartMs = 70'000;
  EXPECT_EQ(segment.sessionDuration(), std::chrono::milliseconds(0));

  EXPECT_DOUBLE_EQ(*segment.frameAspect(), 1920.0 / 1080.0);
  // Three quarter turns lay the picture on its side, so width and height swap: 1080 / 1920 instead
  // of 1920 / 1080.
  segment.rotationQuarterTurns = 3;
  EXPECT_DOUBLE_EQ(*segment.frameAspect(), 1080.0 / 1920.0);
  // A width without a height gives no aspect, just as a missing format does.
  segment.format = VideoMediaFormat{.displayWidth = 1920};
  EXPECT_EQ(segment.frameAspect(), std::nullopt);
  segment.format = std::nullopt;
  EXPECT_EQ(segment.frameAspect(), std::nullopt);
}

TEST(SessionVideoSegmentTest, SyncStatusFollowsTheSourceThenTheRestorableSourceThenTheCamera) {
  struct Case {
    std::optional<std::string> syncSource;
    std::optional<std::string> autoSyncSource;
    std::string camera;
    SessionVideoClipSyncStatus status;
    std::optional<std::string> restorable;
  };
  using S = SessionVideoClipSyncStatus;
  // A known sync source decides first. An unknown one such as "soundMatch" is passed over for the
  // auto source, and then for the camera, where the phone cameras count as natively aligned. The
  // restorable source is looked up separately: "manual" with "chirp" behind it stays manual but
  // can return to "chirp". An auto source is handed back even when its name is unknown, whereas an
  // unknown sync source is not.
  const Case cases[] = {
      {"chirp", std::nullopt, "gopro", S::autoMeasured, "chirp"},
      {"goproGps", std::nullopt, "gopro", S::autoMeasured, "goproGps"},
      {"rpm", std::nullopt, "gopro", S::autoMeasured, "rpm"},
      {"manual", "chirp", "gopro", S::manual, "chirp"},
      {"captureWindow", std::nullopt, "dji", S::estimated, "captureWindow"},
      {"phoneClock", std::nullopt, "gopro", S::nativelyAligned, std::nullopt},
      {"soundMatch", "rpm", "gopro", S::autoMeasured, "rpm"},
      {"soundMatch", std::nullopt, "gopro", S::unsynced, std::nullopt},
      {"manual", std::nullopt, "gopro", S::manual, std::nullopt},
      {std::nullopt, "captureWindow", "gopro", S::estimated, "captureWindow"},
      {std::nullopt, "soundMatch", "phoneFront", S::nativelyAligned, "soundMatch"},
      {std::nullopt, std::nullopt, "phoneRear", S::nativelyAligned, std::nullopt},
      {std::nullopt, std::nullopt, "gopro", S::unsynced, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.syncSource.value_or("-") + " / " + c.autoSyncSource.value_or("-") + " / " + c.camera);
    SessionVideoSegment segment;
    segment.syncSource = c.syncSource;
    segment.autoSyncSource = c.autoSyncSource;
    segment.sourceId = c.camera;
    EXPECT_EQ(segment.clipSyncStatus(), c.status);
    EXPECT_EQ(segment.restorableAutoSyncSource(), c.restorable);
  }
}

}  // namespace
}  // namespace quorvane::session_video
