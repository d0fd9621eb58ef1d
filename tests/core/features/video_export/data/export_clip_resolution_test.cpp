/*
 * Checks how an export target, such as a lap, a lap range, an optimal lap or the whole video,
 * becomes a clip over linked footage. Most tests build chapters with recordingOf or chapterOf,
 * wrap them with clipInputsOf and hand them with a target to clipFor. Two clocks run side by side:
 * telemetry milliseconds of the session and milliseconds inside a video. Refusals arrive as
 * SessionVideoExportFailure, and tests that read log records create a ScopedAppLogging before the
 * first call. The remaining tests ask which stretches no camera films, where cameras hand over and
 * where a chapter's footage ends.
 */
#include "core/features/video_export/data/export_clip_resolution.h"

#include <gtest/gtest.h>

#include "core/features/session_video/domain/session_video_export_job_snapshot.h"
#include "tests/support/export_footage.h"
#include "tests/support/scoped_app_logging.h"

namespace quorvane::video_export {
namespace {

using session_video::SessionVideoExportFailure;
using session_video::SessionVideoExportFailureReason;
using session_video::SessionVideoExportLapRange;
using session_video::SessionVideoExportPrimarySource;
using session_video::SessionVideoExportTarget;
using session_video::SessionVideoExportTargetType;
using session_video::SessionVideoSegment;
using testing::chapterOf;
using testing::clipInputsOf;
using testing::recordingOf;

// The session outlasts threeChapters(), whose footage stops at 910,000, so where the two are
// paired it is the footage and not the session end that limits a window.
constexpr std::int64_t kSessionMs = 1'000'000;

// One camera recording in three chapters: 10,000-310,000, 310,000-610,000, 610,000-910,000.
std::vector<SessionVideoSegment> threeChapters() { return recordingOf("G1", 10'000, 300'000, 3); }

// The bounds are those of the lap alone. clipFor adds 4,000 ms on each side itself, so a lap from
// 100,000 to 160,000 is expected to give telemetry 96,000 to 164,000.
SessionVideoExportTarget lapWindow(std::int64_t start, std::int64_t end) {
  return {.type = SessionVideoExportTargetType::lap, .lapNumber = 2, .lapStartedAtMs = start, .lapEndedAtMs = end};
}

// Turns the thrown failure into a value that a table of cases can compare. Another exception type
// is not caught here and would end the test.
SessionVideoExportFailureReason failureOf(const ExportClipInputs& inputs, const SessionVideoExportTarget& target) {
  try {
    clipFor(inputs, target);
  } catch (const SessionVideoExportFailure& failure) {
    return failure.reason();
  }
  // Reached only when clipFor did not throw. ADD_FAILURE marks the test failed but lets it go on,
  // and the reason returned next is one that no case expects, so the caller's comparison fails as
  // well and prints the case's name.
  ADD_FAILURE() << "the clip was resolved";
  return SessionVideoExportFailureReason::exportFailed;
}

TEST(ExportClipResolutionTest, LapWindowsWithRunUpAndRunOutOnAChapteredRecording) {
  testing::ScopedAppLogging logging;
  const auto inputs = clipInputsOf(threeChapters(), kSessionMs);
  struct Case {
    const char* what;
    SessionVideoExportTarget target;
    std::int64_t telemetryStart, telemetryEnd, clipStart, clipEnd;
    std::string path;
    std::vector<SessionVideoExportPrimarySource> plan;
  };
  // includeInAndOutLaps is false here, which without a lap range selects the window of the timed
  // laps. The case expects the range to win: 400,000 to 420,000 plus 4,000 ms on each side, and
  // nothing wider.
  SessionVideoExportTarget range;
  range.lapRange = SessionVideoExportLapRange::of(3, 4, 400'000, 420'000);
  range.includeInAndOutLaps = false;
  // Clip positions count from the start of the chapter the clip opens in. The lap range begins at
  // telemetry 396,000 in the second chapter, which starts at 310,000, hence 86,000. The plan stays
  // empty while one chapter holds the whole clip. When the window crosses 310,000, each entry
  // gives its stretch of the clip and then the same stretch inside its own file, so the second
  // file starts again at 0 and runs to 24,000.
  const Case cases[] = {
      {"inside the first chapter", lapWindow(100'000, 160'000), 96'000, 164'000, 86'000, 154'000, "/footage/G1-1.mp4", {}},
      {"crossing into the second chapter", lapWindow(300'000, 330'000), 296'000, 334'000, 286'000, 324'000,
       "/footage/G1-1.mp4",
       {{"/footage/G1-1.mp4", 286'000, 300'000, 286'000, 300'000}, {"/footage/G1-2.mp4", 300'000, 324'000, 0, 24'000}}},
      {"run-up before the footage opens on its first frame", lapWindow(12'000, 40'000), 10'000, 44'000, 0, 34'000,
       "/footage/G1-1.mp4", {}},
      {"a lap range is strict whatever the in- and out-laps say", range, 396'000, 424'000, 86'000, 114'000,
       "/footage/G1-2.mp4", {}},
      {"the run-out stops at the footage's end", lapWindow(880'000, 908'000), 876'000, 910'000, 266'000, 300'000,
       "/footage/G1-3.mp4", {}},
  };
  for (const auto& c : cases) {
    const auto clip = clipFor(inputs, c.target);
    EXPECT_EQ(clip.telemetryStartMs, c.telemetryStart) << c.what;
    EXPECT_EQ(clip.telemetryEndMs, c.telemetryEnd) << c.what;
    EXPECT_EQ(clip.clipStartMs, c.clipStart) << c.what;
    EXPECT_EQ(clip.clipEndMs, c.clipEnd) << c.what;
    EXPECT_EQ(clip.sourceVideoPath, c.path) << c.what;
    EXPECT_EQ(clip.primarySources, c.plan) << c.what;
    EXPECT_EQ(clip.backgroundGroupKey, "G1") << c.what;
    // The mapping from telemetry to video must agree with the clip's own start, also where the
    // run-up was shortened: telemetry 10,000 has to give position 0.
    EXPECT_EQ(clip.sourceVideoPositionMsFor(c.telemetryStart), c.clipStart) << c.what;
  }
  // Of the five cases only the lap at 12,000 asks for run-up from before the footage (8,000
  // against a first frame at 10,000), so exactly one record is due for the whole loop.
  EXPECT_EQ(logging.recordsOf("video_export", "clip opens on the background's first frame").size(), 1u);
}

TEST(ExportClipResolutionTest, FootageThatDoesNotCoverTheWindowIsRefusedWithoutTolerance) {
  testing::ScopedAppLogging logging;
  // Two chapters of one recording with a 1 ms gap at 100,000.
  const std::vector<SessionVideoSegment> gap{chapterOf({.group = "GAP", .index = 1, .startMs = 0, .endMs = 100'000}),
                                             chapterOf({.group = "GAP", .index = 2, .startMs = 100'001, .endMs = 200'000})};
  struct Case {
    const char* what;
    ExportClipInputs inputs;
    SessionVideoExportTarget target;
    SessionVideoExportFailureReason reason;
  };
  // The lap itself must be filmed in full, while the added run-up and run-out may be cut short. A
  // lap starting at 5,000 is therefore refused although one starting at 12,000 is accepted with
  // 2,000 ms of run-up. The reason also tells two situations apart: footage that exists but does
  // not cover the lap, and no footage at all.
  const Case cases[] = {
      {"window starts before the footage", clipInputsOf(threeChapters(), kSessionMs), lapWindow(5'000, 40'000),
       SessionVideoExportFailureReason::lapVideoUnavailable},
      {"window ends after the footage", clipInputsOf(threeChapters(), kSessionMs), lapWindow(905'000, 915'000),
       SessionVideoExportFailureReason::lapVideoUnavailable},
      {"a 1 ms gap inside the window", clipInputsOf(gap, kSessionMs), lapWindow(90'000, 110'000),
       SessionVideoExportFailureReason::lapVideoUnavailable},
      {"neither chapters nor a video file", clipInputsOf({}, kSessionMs), lapWindow(90'000, 110'000),
       SessionVideoExportFailureReason::sourceVideoMissing},
      {"an optimal lap of empty segments", clipInputsOf(threeChapters(), kSessionMs),
       {.type = SessionVideoExportTargetType::optimalLap, .segments = {{100'000, 100'000, 1}}},
       SessionVideoExportFailureReason::lapVideoUnavailable},
  };
  for (const auto& c : cases) EXPECT_EQ(failureOf(c.inputs, c.target), c.reason) << c.what;
  // Wrapping what() in std::string makes this compare the text. Two C strings given to EXPECT_EQ
  // would be compared by address.
  EXPECT_EQ(std::string(SessionVideoExportFailure(SessionVideoExportFailureReason::lapVideoUnavailable).what()),
            "This lap is not exportable because the footage does not cover it.");
}

TEST(ExportClipResolutionTest, RefusalLogNamesEveryChapterRange) {
  testing::ScopedAppLogging logging;
  auto segments = threeChapters();
  segments.push_back(chapterOf({.group = "D1", .source = "dji", .startMs = 0, .endMs = 50'000}));
  const auto inputs = clipInputsOf(segments, kSessionMs);
  // Calls the lookup directly, with a window from 950,000 to 960,000 that lies past both
  // recordings. The refusal must still throw while it logs, and the caller's refusalLogFields have
  // to turn up in the same record.
  EXPECT_THROW(sourceForClip(inputs.alignment, std::nullopt, 0, inputs.footage,
                             {.requiredStartMs = 950'000,
                              .requiredEndMs = 960'000,
                              .clipStartMs = 950'000,
                              .clipEndMs = 960'000,
                              .refusalLogFields = {{"sessionId", "s1"}},
                              .warnOnRefusal = true}),
               SessionVideoExportFailure);
  const auto refused = logging.recordsOf("video_export", "no linked clip covers the requested export range");
  // ASSERT rather than EXPECT, because front() on an empty list is undefined behaviour.
  ASSERT_EQ(refused.size(), 1u);
  // Chapters of one recording are joined by commas and recordings are separated by a bar, so the
  // log shows which ranges belong together.
  EXPECT_EQ(refused.front().fields->find("chapterRanges")->toText(),
            "10000-310000,310000-610000,610000-910000 | 0-50000");
  EXPECT_EQ(refused.front().fields->find("sessionId")->toText(), "s1");
}

TEST(ExportClipResolutionTest, OverlappingChaptersEndAtTheNextChaptersStart) {
  const std::vector<SessionVideoSegment> overlapping{
      chapterOf({.group = "O", .index = 1, .startMs = 0, .endMs = 100'500}),
      chapterOf({.group = "O", .index = 2, .startMs = 100'000, .endMs = 200'000})};
  const auto clip = clipFor(clipInputsOf(overlapping, kSessionMs), lapWindow(90'000, 110'000));
  // The first chapter runs 500 ms past the start of the second. The shared stretch is taken from
  // the second file: the first stops at 100,000 instead of 100,500, and the second is read from
  // its position 0. Otherwise those 500 ms would play twice.
  const std::vector<SessionVideoExportPrimarySource> plan{{"/footage/O-1.mp4", 86'000, 100'000, 86'000, 100'000},
                                                          {"/footage/O-2.mp4", 100'000, 114'000, 0, 14'000}};
  EXPECT_EQ(clip.primarySources, plan);
}

TEST(ExportClipResolutionTest, BackgroundRecordingFollowsTheMainCameraWhenItCovers) {
  testing::ScopedAppLogging logging;
  auto segments = threeChapters();
  segments.push_back(chapterOf({.group = "D1", .source = "dji", .startMs = 0, .endMs = 50'000}));
  segments.push_back(chapterOf({.group = "PH1", .source = "phoneRear", .startMs = 0, .endMs = 600'000,
                                .syncOffsetMs = 20'000}));
  segments.push_back(chapterOf({.group = "PH2", .source = "phoneFront", .startMs = 0, .endMs = 600'000}));
  struct Case {
    std::string mainCamera;
    std::optional<std::string> clipMainCamera;
    std::string backgroundKey;
    std::int64_t clipStart;
    std::string alignment;
  };
  // The padded lap starts at telemetry 96,000, and the expected clip start depends on the
  // recording chosen. G1 begins at 10,000, which gives 86,000. PH1 begins at 0 but carries a sync
  // offset of 20,000, which gives 116,000. PH2 begins at 0 with no offset set, so the position
  // equals the telemetry time. For dji the clip names no main camera, since the background comes
  // from another source.
  const Case cases[] = {
      {"gopro", "gopro", "G1", 86'000, "reference"},
      {"dji", std::nullopt, "G1", 86'000, "reference"},  // dji covers only the first 50 s
      {"phoneRear", "phoneRear", "PH1", 116'000, "clip"},
      {"phoneFront", "phoneFront", "PH2", 96'000, "native"},
  };
  for (const auto& c : cases) {
    const auto clip = clipFor(clipInputsOf(segments, kSessionMs, c.mainCamera), lapWindow(100'000, 160'000));
    EXPECT_EQ(clip.mainCameraSourceId, c.clipMainCamera) << c.mainCamera;
    EXPECT_EQ(clip.backgroundGroupKey, c.backgroundKey) << c.mainCamera;
    EXPECT_EQ(clip.clipStartMs, c.clipStart) << c.mainCamera;
    EXPECT_EQ(clip.primaryAlignment, c.alignment) << c.mainCamera;
  }
  const auto warned = logging.recordsOf(
      "video_export",
      "main camera source dji has no covering segment for the clip; using the first covering source as the background "
      "instead.");
  // Only the dji case falls back to another source, so a second warning would mean that a covering
  // main camera was passed over.
  EXPECT_EQ(warned.size(), 1u);
}

// What no camera films of a lap or lap range, the recordings taken together, each placed by its own mapping.
TEST(ExportClipResolutionTest, UnfilmedStretchesOfALapAreWhatNoCameraFilms) {
  // G1 films 10-110 s in two chapters, D1 120-200 s and D2 160-240 s.
  auto segments = recordingOf("G1", 10'000, 50'000, 2);
  segments.push_back(chapterOf({.group = "D1", .source = "dji", .startMs = 120'000, .endMs = 200'000}));
  segments.push_back(chapterOf({.group = "D2", .source = "dji", .startMs = 160'000, .endMs = 240'000}));
  const auto inputs = clipInputsOf(segments, kSessionMs, "gopro");
  struct Case {
    const char* what;
    SessionVideoExportTarget target;
    std::vector<TelemetrySpan> unfilmed;
  };
  // The lap is measured by its own bounds, without the 4,000 ms of padding: for 0 to 300,000 the
  // last stretch ends at 300,000 and not at 304,000. D1 and D2 overlap from 160,000 to 200,000,
  // which must not produce a stretch. A whole video gives an empty list even though the session
  // runs on long after the last camera stops.
  const Case cases[] = {
      {"filmed by one camera", lapWindow(20'000, 100'000), {}},
      {"the cameras together but for 10 s", lapWindow(60'000, 240'000), {{110'000, 120'000}}},
      {"from before the first camera to past the last",
       lapWindow(0, 300'000),
       {{0, 10'000}, {110'000, 120'000}, {240'000, 300'000}}},
      {"a lap range",
       {.lapRange = SessionVideoExportLapRange{.startedAtMs = 100'000, .endedAtMs = 130'000},
        .type = SessionVideoExportTargetType::wholeVideo},
       {{110'000, 120'000}}},
      {"a whole video", {.type = SessionVideoExportTargetType::wholeVideo, .includeInAndOutLaps = true}, {}},
  };
  // Comparing rendered text needs no equality operator on TelemetrySpan, and a failed case prints
  // its spans in readable form, such as 110000-120000.
  const auto text = [](const std::vector<TelemetrySpan>& spans) {
    std::string out;
    for (const auto& span : spans) out += " " + std::to_string(span.startMs) + "-" + std::to_string(span.endMs);
    return out;
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text(unfilmedSpansOf(inputs, c.target)), text(c.unfilmed)) << c.what;
  }
  EXPECT_TRUE(unfilmedSpansOf(clipInputsOf({}, kSessionMs, std::nullopt, "/video/only.mp4"), lapWindow(0, 50'000)).empty())
      << "a single video file has no chapters to measure";
}

// A lap every instant of which some camera films, but no one camera all of it, is what the export refuses without an
// unfilmed stretch to name: where each camera stops and the next films on says why.
TEST(ExportClipResolutionTest, ALapTheCamerasFilmOnlyTogetherNamesWhereEachStops) {
  // D1 films 120-200 s and D2 160-240 s.
  std::vector<SessionVideoSegment> segments{
      chapterOf({.group = "D1", .source = "dji", .startMs = 120'000, .endMs = 200'000}),
      chapterOf({.group = "D2", .source = "dji", .startMs = 160'000, .endMs = 240'000})};
  const auto inputs = clipInputsOf(segments, kSessionMs, "dji");
  using Handover = session_video::SessionVideoCameraHandover;
  // D1 lacks 200,000 to 220,000 and D2 lacks 130,000 to 160,000, so neither holds the lap alone.
  // The handover pairs the moment D1 stops with the moment D2 starts, which is the earlier of the
  // two because they overlap.
  EXPECT_EQ(cameraHandoversOf(inputs, lapWindow(130'000, 220'000)), (std::vector<Handover>{{"D1", 200'000, "D2", 160'000}}));
  EXPECT_THROW(clipFor(inputs, lapWindow(130'000, 220'000)), SessionVideoExportFailure);
  EXPECT_TRUE(unfilmedSpansOf(inputs, lapWindow(130'000, 220'000)).empty());
  // One camera films it: nothing to tell; a moment no camera films: the unfilmed stretch tells it instead.
  EXPECT_TRUE(cameraHandoversOf(inputs, lapWindow(130'000, 190'000)).empty());
  // Nothing films 100,000 to 120,000, and a lap with such a stretch yields no handovers, so the
  // two explanations do not appear together.
  EXPECT_TRUE(cameraHandoversOf(inputs, lapWindow(100'000, 220'000)).empty());
}

TEST(ExportClipResolutionTest, WholeVideosWithoutAndWithTheTimedLapsWindow) {
  // No window: the whole session, and the footage tail past the session's end stays reachable.
  const auto whole = clipFor(clipInputsOf(threeChapters(), 500'000), SessionVideoExportTarget{});
  EXPECT_EQ(whole.clipStartMs, 0);
  EXPECT_EQ(whole.telemetryStartMs, 10'000);
  EXPECT_EQ(whole.telemetryEndMs, 500'000);
  EXPECT_EQ(whole.clipEndMs, std::nullopt);
  EXPECT_EQ(whole.sourceVideoEndMs, 900'000);
  EXPECT_EQ(whole.shownTelemetryEndMs(), 910'000);

  // Timed laps from 100,000 to 300,000; the only recording overlaps them but starts at 150,000.
  auto inputs = clipInputsOf({chapterOf({.group = "P", .startMs = 150'000, .endMs = 400'000})}, kSessionMs);
  inputs.laps = {SessionLapSummary{.number = 1, .startedAtMs = 100'000, .endedAtMs = 200'000, .durationMs = 100'000},
                 SessionLapSummary{.number = 2, .startedAtMs = 200'000, .endedAtMs = 300'000, .durationMs = 100'000}};
  SessionVideoExportTarget timed;
  // Without in- and out-laps the window comes from the lap list: 100,000 to 300,000, padded to
  // 96,000 and 304,000. Unlike a single lap, this window accepts a recording that covers only part
  // of it. The clip opens with the footage at 150,000 and ends at 304,000, which is 154,000 into
  // the file.
  timed.includeInAndOutLaps = false;
  const auto best = clipFor(inputs, timed);
  EXPECT_EQ(best.backgroundGroupKey, "P");
  EXPECT_EQ(best.telemetryStartMs, 150'000);
  EXPECT_EQ(best.telemetryEndMs, 304'000);
  EXPECT_EQ(best.clipEndMs, 154'000);
}

TEST(ExportClipResolutionTest, SingleVideoFileWithoutChapters) {
  // With no chapters there is no recording start to subtract, so video positions equal telemetry
  // times. The gopro preference finds no chapter to match, which is why the clip is expected to
  // name neither a main camera nor a background group.
  const auto clip = clipFor(clipInputsOf({}, 300'000, "gopro", "/footage/session.mp4"), lapWindow(100'000, 160'000));
  EXPECT_EQ(clip.sourceVideoPath, "/footage/session.mp4");
  EXPECT_EQ(clip.primaryAlignment, "reference");
  EXPECT_EQ(clip.backgroundGroupKey, std::nullopt);
  EXPECT_EQ(clip.mainCameraSourceId, std::nullopt);
  EXPECT_TRUE(clip.primarySources.empty());
  EXPECT_EQ(clip.clipStartMs, 96'000);
  EXPECT_EQ(clip.clipEndMs, 164'000);
}

TEST(ExportClipResolutionTest, ReachableCoverageEndStopsAtTheNextChapter) {
  // The chapters are deliberately out of order: the later chapter of O comes first in the list, so
  // the next chapter cannot be found by list position. X starts inside the first chapter of O but
  // belongs to another recording and must not shorten it.
  const ExportFootage footage{{chapterOf({.group = "O", .index = 2, .startMs = 100'000, .endMs = 200'000}),
                               chapterOf({.group = "O", .index = 1, .startMs = 0, .endMs = 100'500}),
                               chapterOf({.group = "X", .index = 1, .startMs = 50'000, .endMs = 60'000})}};
  EXPECT_EQ(reachableCoverageEndMs(footage, footage.segments[1]), 100'000);
  EXPECT_EQ(reachableCoverageEndMs(footage, footage.segments[0]), 200'000);
}

}  // namespace
}  // namespace quorvane::video_export
