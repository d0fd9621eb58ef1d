/*
 * Checks clips that are stitched from several telemetry ranges, as an optimal lap is. Targets from
 * optimalLap go through stitchedClipFor, whose cuts are then examined directly or passed to
 * joinTransitionsForCuts, while other tests call the context lookup and the joinability check on
 * their own. The tests share one piece of global state, the function debugRunUpChapterExists,
 * which decides whether an earlier chapter may supply run-up. RunUpFiles replaces it for a scope,
 * so it has to be created before the clip is resolved.
 */
#include "core/features/video_export/data/spliced_source_contexts.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fstream>

#include "core/features/session_video/domain/session_video_export_job_snapshot.h"
#include "tests/support/export_footage.h"
#include "tests/support/scoped_app_logging.h"

namespace quorvane::video_export {
namespace {

using session_video::SessionVideoExportFailure;
using session_video::SessionVideoExportSegment;
using session_video::SessionVideoExportTarget;
using session_video::SessionVideoExportTargetType;
using session_video::SessionVideoSegment;
using session_video::VideoMediaFormat;
using testing::chapterOf;
using testing::clipInputsOf;
using testing::recordingOf;

constexpr std::int64_t kSessionMs = 1'000'000;

// Each segment holds a start, an end and a lap number. The 4,000 ms defaults add run-up before the
// first segment and run-out after the last; tests that examine only the joins pass 0 for both.
SessionVideoExportTarget optimalLap(std::vector<SessionVideoExportSegment> segments, std::int64_t leadIn = 4'000,
                                    std::int64_t trailOut = 4'000) {
  return {.type = SessionVideoExportTargetType::optimalLap,
          .segments = std::move(segments),
          .leadInMs = leadIn,
          .trailOutMs = trailOut};
}

// Replaces the run-up file check for one test.
class RunUpFiles {
 public:
  // std::exchange installs the new check and keeps the old one in a single step. The hook is
  // global, so without the restore in the destructor a replaced check would leak into later tests.
  explicit RunUpFiles(std::function<bool(const std::filesystem::path&)> check)
      : saved_(std::exchange(debugRunUpChapterExists, std::move(check))) {}
  ~RunUpFiles() { debugRunUpChapterExists = saved_; }

 private:
  std::function<bool(const std::filesystem::path&)> saved_;
};

TEST(StitchedClipTest, SegmentsOfOneRecordingLaidEndToEndWithLeadInAndTrailOut) {
  RunUpFiles none([](const auto&) { return false; });
  const auto inputs = clipInputsOf(recordingOf("G1", 10'000, 300'000, 3), kSessionMs);
  // The segments last 20,000, 25,000 and 30,000 ms, which makes a lap of 75,000 and, with 4,000 at
  // either end, an output of 83,000. The pieces between them are skipped, so telemetry spans
  // 96,000 to 379,000 although the output is much shorter.
  const auto clip = stitchedClipFor(
      inputs, optimalLap({{100'000, 120'000, 2}, {220'000, 245'000, 3}, {345'000, 375'000, 4}}));
  EXPECT_EQ(clip.stitchedRunUpMs, 4'000);
  EXPECT_EQ(clip.stitchedLapDurationMs, 75'000);
  EXPECT_EQ(clip.clipEndMs, 83'000);
  EXPECT_EQ(clip.clipStartMs, 0);
  EXPECT_EQ(clip.telemetryStartMs, 96'000);
  EXPECT_EQ(clip.telemetryEndMs, 379'000);
  // The lap clock stands at 0 during the run-up, then counts output time less 4,000, and stops at
  // the lap's duration: 81,000 would give 77,000 but is held at 75,000.
  EXPECT_EQ(clip.stitchedLapElapsedMsAt(2'000), 0);
  EXPECT_EQ(clip.stitchedLapElapsedMsAt(14'000), 10'000);
  EXPECT_EQ(clip.stitchedLapElapsedMsAt(81'000), 75'000);
  ASSERT_EQ(clip.cuts.size(), 3u);
  EXPECT_EQ(clip.primarySources.size(), 3u);
  EXPECT_EQ(clip.cutFootageKeys, (std::vector<std::string>{"G1", "G1", "G1"}));
  // Cuts must meet exactly in the output, since a gap or an overlap here would shift everything
  // that follows.
  for (std::size_t i = 1; i < clip.cuts.size(); ++i) EXPECT_EQ(clip.cuts[i].outputStartMs, clip.cuts[i - 1].outputEndMs());
  EXPECT_EQ(clip.stitchedSegments[1].outputStartMs, 24'000);
  // The second segment begins at telemetry 220,000 and output 24,000, so 230,000 lies 10,000 ms
  // into it.
  EXPECT_EQ(clip.sourceVideoPositionMsFor(230'000), 34'000);
}

TEST(StitchedClipTest, CutsDissolvesAndRunUpOfSplices) {
  RunUpFiles none([](const auto&) { return false; });
  struct Splice {
    const char* what;
    std::vector<SessionVideoExportSegment> segments;
    std::size_t cuts;
    std::vector<std::int64_t> dissolves;
    std::int64_t runUp;
  };
  // Cuts and dissolves are counted apart because not every join is visible. A segment crossing
  // 310,000 is split between two files but plays on without a jump, so it gets no dissolve. A
  // dissolve normally lasts 120 ms, is limited to the length of a shorter outgoing cut, and drops
  // out when the outgoing chapter has no footage left after the cut, as at 310,000.
  const Splice splices[] = {
      {"two laps of one recording", {{100'000, 120'000, 2}, {200'000, 230'000, 3}}, 2, {120}, 0},
      {"a chapter boundary inside a segment", {{300'000, 320'000, 5}}, 2, {}, 0},
      {"an 80 ms cut", {{100'000, 100'080, 2}, {200'000, 220'000, 3}}, 2, {80}, 0},
      {"a segment ending at its chapter's end", {{290'000, 310'000, 5}, {500'000, 520'000, 6}}, 2, {}, 0},
  };
  const auto inputs = clipInputsOf(recordingOf("G1", 10'000, 300'000, 3), kSessionMs);
  for (const auto& s : splices) {
    const auto clip = stitchedClipFor(inputs, optimalLap(s.segments, 0, 0));
    EXPECT_EQ(clip.cuts.size(), s.cuts) << s.what;
    const auto transitions = joinTransitionsForCuts(clip.cuts, clip.cutFootageKeys, false);
    std::vector<std::int64_t> durations;
    for (const auto& t : transitions) durations.push_back(t.durationMs);
    EXPECT_EQ(durations, s.dissolves) << s.what;
    EXPECT_EQ(clip.stitchedRunUpMs, s.runUp) << s.what;
  }
  // The lead-in never reaches before the session start.
  const auto early = stitchedClipFor(clipInputsOf(recordingOf("E", 0, 500'000, 1), kSessionMs),
                                     optimalLap({{1'000, 30'000, 1}}));
  EXPECT_EQ(early.stitchedRunUpMs, 1'000);
  // A lap target is not stitched, so it yields an empty list of cuts rather than a failure.
  EXPECT_TRUE(stitchedCutsForTarget(inputs, {.type = SessionVideoExportTargetType::lap}).empty());
}

TEST(StitchedClipTest, RunUpUsesAnEarlierChapterOnlyWhenItsFileExists) {
  QTemporaryDir dir;
  const std::string folder = dir.path().toStdString();
  const auto inputs = clipInputsOf(recordingOf("G1", 10'000, 300'000, 3, "gopro", folder), kSessionMs);
  struct Case {
    const char* what;
    bool firstChapterOnDisk;
    std::int64_t segmentStart;
    std::int64_t runUp;
  };
  // The second chapter starts at 310,000. A segment at 313,000 finds 3,000 ms of run-up there and
  // needs another 1,000 from the first chapter. At 313,800 only 200 ms would come from the first
  // chapter, and so short a piece is left out, giving 3,800. At 313,750 the piece is 250 ms, which
  // is just long enough to keep.
  const Case cases[] = {
      {"previous chapter on disk", true, 313'000, 4'000},
      {"previous chapter missing: only the footage inside the chosen chapter", false, 313'000, 3'000},
      {"a 200 ms sliver of the previous chapter is dropped", true, 313'800, 3'800},
      {"a 250 ms piece of the previous chapter stays", true, 313'750, 4'000},
  };
  for (const auto& c : cases) {
    const auto first = std::filesystem::path(folder) / "G1-1.mp4";
    // Removes what the previous case may have written, so that each case decides for itself
    // whether the file is there.
    std::filesystem::remove(first);
    // One byte is enough, as only the file's existence matters here. The temporary stream closes
    // at the end of the statement, before the clip is resolved.
    if (c.firstChapterOnDisk) std::ofstream(first).put('\0');
    const auto clip = stitchedClipFor(inputs, optimalLap({{c.segmentStart, c.segmentStart + 20'000, 1}}));
    EXPECT_EQ(clip.stitchedRunUpMs, c.runUp) << c.what;
    // A run-up longer than the segment's distance from 310,000 must begin in the first chapter. At
    // 313,800 the two are equal, so the first cut comes from the second file.
    EXPECT_EQ(clip.cuts.front().path, folder + (c.runUp > c.segmentStart - 310'000 ? "/G1-1.mp4" : "/G1-2.mp4"))
        << c.what;
  }

  std::ofstream(std::filesystem::path(folder) / "G1-1.mp4").put('\0');
  const auto alignment = testing::plainAlignmentOf(inputs.footage.segments);
  const auto context = splicedSourceContextFor(alignment, std::nullopt, inputs.footage, {}, {313'000, 333'000}, false);
  ASSERT_EQ(context->chapters.size(), 3u);
  // Chapter times in a context count from the start of the chosen chapter, so the one before it
  // runs from -300,000 to 0. The footage before 313,000 still reaches back to the recording's
  // start at 10,000, which makes 303,000.
  EXPECT_EQ(context->chapters.front().startMs, -300'000);
  EXPECT_EQ(context->chapters.front().endMs, 0);
  EXPECT_EQ(context->footageBeforeMs(313'000), 303'000);
  EXPECT_EQ(context->coverageEndMs, 600'000);
}

TEST(SplicedSourceContextsTest, OneRecordingSharesOneContextAndCamerasArePreferredByRangesHeld) {
  testing::ScopedAppLogging logging;
  RunUpFiles none([](const auto&) { return false; });
  const std::vector<ExportTelemetryRange> ranges{{110'000, 120'000, 1}, {200'000, 250'000, 2}};

  const auto single = clipInputsOf(recordingOf("G1", 10'000, 300'000, 3), kSessionMs);
  const auto shared = resolveSplicedSourceContexts(single.alignment, std::nullopt, single.footage, ranges, {}, false);
  ASSERT_EQ(shared.size(), 2u);
  // Compares the pointers themselves: ranges held by one recording must share a single context
  // object, not two equal ones.
  EXPECT_EQ(shared[0].get(), shared[1].get());

  // Camera A's first recording holds range 1, camera B's holds both (with a gap between them), camera A's
  // second recording holds range 2.
  const std::vector<SessionVideoSegment> mixed{
      chapterOf({.group = "A1", .source = "camA", .startMs = 100'000, .endMs = 130'000}),
      chapterOf({.group = "B", .source = "camB", .index = 1, .startMs = 100'000, .endMs = 130'000}),
      chapterOf({.group = "B", .source = "camB", .index = 2, .startMs = 190'000, .endMs = 260'000}),
      chapterOf({.group = "A2", .source = "camA", .startMs = 190'000, .endMs = 260'000})};
  const auto alignment = testing::plainAlignmentOf(mixed);
  const ExportFootage footage{mixed, std::nullopt};
  const auto keysOf = [](const std::vector<SplicedSourceContext::Ptr>& contexts) {
    std::vector<std::string> keys;
    for (const auto& context : contexts) keys.push_back(context->footageKey);
    return keys;
  };
  // Both cameras hold both ranges, camA through two recordings and camB through one with a gap
  // that neither range touches. With no main camera given, camA is expected for both ranges, and
  // the log has to name the choice and its rivals.
  EXPECT_EQ(keysOf(resolveSplicedSourceContexts(alignment, std::nullopt, footage, ranges, {}, true)),
            (std::vector<std::string>{"A1", "A2"}));
  const auto preferred = logging.recordsOf("video_export", "Splice ranges resolved to more than one camera");
  ASSERT_EQ(preferred.size(), 1u);
  EXPECT_EQ(preferred.front().fields->find("preferred")->toText(), "camA");
  EXPECT_EQ(preferred.front().fields->find("rangesOnPreferred")->toText(), "2");
  EXPECT_EQ(preferred.front().fields->find("cameras")->toText(), "camA,camB");

  EXPECT_EQ(keysOf(resolveSplicedSourceContexts(alignment, std::string("camB"), footage, ranges, {}, true)),
            (std::vector<std::string>{"B", "B"}));
  // The records accumulate over the whole test, so a count still at 1 shows that naming camB as
  // the main camera added no second message.
  EXPECT_EQ(logging.recordsOf("video_export", "Splice ranges resolved to more than one camera").size(), 1u);
}

SplicedSourceContext::Ptr contextOf(std::string path, std::optional<std::string> camera,
                                    std::optional<VideoMediaFormat> format) {
  SplicedSourceContext context;
  context.path = std::move(path);
  context.cameraSourceId = std::move(camera);
  context.format = std::move(format);
  return std::make_shared<const SplicedSourceContext>(std::move(context));
}

TEST(SplicedSourceContextsTest, SplicesOfFilesThatCannotBeJoinedAreRefused) {
  testing::ScopedAppLogging logging;
  const VideoMediaFormat hd{.displayWidth = 1920, .displayHeight = 1080, .videoCodec = "h264"};
  const VideoMediaFormat uhd{.displayWidth = 3840, .displayHeight = 2160, .videoCodec = "h264"};
  struct Case {
    const char* what;
    std::vector<SplicedSourceContext::Ptr> contexts;
    bool refused;
  };
  // Measured formats decide where they are known: different sizes are refused, while equal ones
  // pass even across cameras. Without measurements, two different cameras are refused, but an
  // imported file is let through. A path used twice passes whatever the formats say, because a
  // file can be joined to itself.
  const Case cases[] = {
      {"1920x1080 beside 3840x2160", {contextOf("a", "gopro", hd), contextOf("b", "gopro", uhd)}, true},
      {"two measured files alike", {contextOf("a", "gopro", hd), contextOf("b", "dji", hd)}, false},
      {"unmeasured files of two cameras", {contextOf("a", "gopro", std::nullopt), contextOf("b", "dji", std::nullopt)},
       true},
      {"an unmeasured imported file", {contextOf("a", "gopro", std::nullopt), contextOf("b", "imported", std::nullopt)},
       false},
      {"one file twice", {contextOf("a", "gopro", hd), contextOf("a", "dji", uhd)}, false},
  };
  for (const auto& c : cases) {
    if (c.refused) {
      EXPECT_THROW(refuseUnjoinableSplice(c.contexts, "Optimal-lap splice"), SessionVideoExportFailure) << c.what;
    } else {
      EXPECT_NO_THROW(refuseUnjoinableSplice(c.contexts, "Optimal-lap splice")) << c.what;
    }
  }
  const auto formatted =
      logging.recordsOf("video_export", "Optimal-lap splice refused: contributing clips are differently formatted");
  // Two cases are refused but only one record is expected, since this message belongs to files
  // whose measured formats differ.
  ASSERT_EQ(formatted.size(), 1u);
  EXPECT_EQ(formatted.front().fields->find("sourcePaths")->toText(), "a,b");

  // The same refusal reached from two recordings of a session's optimal lap.
  RunUpFiles none([](const auto&) { return false; });
  // H ends at 150,000 where U begins, and the two segments lie on either side. Neither recording
  // can supply both, so the clip has to mix formats and is refused.
  auto hdChapter = chapterOf({.group = "H", .startMs = 0, .endMs = 150'000});
  hdChapter.format = hd;
  auto uhdChapter = chapterOf({.group = "U", .source = "dji", .startMs = 150'000, .endMs = 400'000});
  uhdChapter.format = uhd;
  EXPECT_THROW(stitchedClipFor(clipInputsOf({hdChapter, uhdChapter}, kSessionMs),
                               optimalLap({{100'000, 120'000, 1}, {200'000, 220'000, 2}})),
               SessionVideoExportFailure);
}

}  // namespace
}  // namespace quorvane::video_export
