/*
 * Checks the plain calculations behind an export: file names, dissolves between cuts, run-up and
 * run-out limits, walking a range across chapters, and the mapping from telemetry to video. Inputs
 * are built by hand, so no footage or alignment has to be resolved first. The pieces follow the
 * path of a stitched clip: a range is walked into cuts, neighbouring cuts yield transitions, and
 * VideoExportClip translates times for the result. The naming tests stand apart and need only a
 * target and a text.
 */
#include "core/features/video_export/domain/video_export_clip.h"

#include <gtest/gtest.h>

#include "core/features/session_export/domain/export_file_name.h"
#include "core/features/session_video/domain/session_video_export_job_snapshot.h"
#include "core/features/video_export/domain/spliced_footage.h"
#include "core/platform/text/valid_utf8.h"
#include "tests/support/scoped_app_logging.h"

namespace quorvane::video_export {
namespace {

using session_video::SessionVideoExportFailure;
using session_video::SessionVideoExportLapRange;
using session_video::SessionVideoExportTarget;
using session_video::SessionVideoExportTargetType;

// Leaves the lap's start and end unset, because the file names use only its number.
SessionVideoExportTarget lapTarget(std::int64_t number) {
  return {.type = SessionVideoExportTargetType::lap, .lapNumber = number};
}

TEST(ExportFileNameTest, IdIsMadeSafeAndTheTargetNamesTheSuffix) {
  const std::string messy = "  Track day #3 / run 2 ";
  SessionVideoExportTarget timedOnly;
  timedOnly.includeInAndOutLaps = false;
  SessionVideoExportTarget range;
  range.lapRange = SessionVideoExportLapRange::of(3, 5, 1'000, 9'000);
  struct Case {
    std::string id;
    SessionVideoExportTarget target;
    bool dayOptimal;
    std::string expected;
  };
  // Each run of unsuitable characters becomes one underscore, and underscores at either end are
  // dropped, so a space followed by # leaves a single one. Dots and hyphens stay. Both bytes of an
  // accented letter fall into one run. If nothing usable remains, the name falls back to session,
  // and a long id is cut at 64 characters. The day-optimal flag outranks the lap number, and a lap
  // without a number is written as 0.
  const Case cases[] = {
      {messy, SessionVideoExportTarget{}, false, "quorvane-Track_day_3_run_2.mp4"},
      {messy, lapTarget(4), false, "quorvane-Track_day_3_run_2-lap-4.mp4"},
      {messy, {.type = SessionVideoExportTargetType::lap}, false, "quorvane-Track_day_3_run_2-lap-0.mp4"},
      {messy, {.type = SessionVideoExportTargetType::optimalLap}, false, "quorvane-Track_day_3_run_2-optimal-lap.mp4"},
      {messy, range, false, "quorvane-Track_day_3_run_2-laps-3-5.mp4"},
      {messy, timedOnly, false, "quorvane-Track_day_3_run_2-timed-laps.mp4"},
      {messy, lapTarget(4), true, "quorvane-Track_day_3_run_2-day-optimal-lap.mp4"},
      {"///", SessionVideoExportTarget{}, false, "quorvane-session.mp4"},
      {"", SessionVideoExportTarget{}, false, "quorvane-session.mp4"},
      {"__a__b__", SessionVideoExportTarget{}, false, "quorvane-a_b.mp4"},
      {"../../etc/passwd", SessionVideoExportTarget{}, false, "quorvane-.._.._etc_passwd.mp4"},
      {"caf\xC3\xA9-1", SessionVideoExportTarget{}, false, "quorvane-caf_-1.mp4"},
      {std::string(80, 'x'), SessionVideoExportTarget{}, false, "quorvane-" + std::string(64, 'x') + ".mp4"},
  };
  for (const auto& c : cases) EXPECT_EQ(session_export::exportFileName(c.id, c.target, c.dayOptimal), c.expected) << c.id;
}

TEST(ExportFileNameTest, SuggestedNamesReadTrackDateAndLapAndStayOneSafeFileName) {
  const DateTime started = DateTime::local(2026, 12, 19, 9, 30);
  SessionVideoExportTarget timedOnly;
  timedOnly.includeInAndOutLaps = false;
  SessionVideoExportTarget range;
  range.lapRange = SessionVideoExportLapRange::of(2, 5, 1'000, 9'000);
  struct Case {
    std::string track;
    SessionVideoExportTarget target;
    bool dayOptimal;
    std::string expected;
  };
  const std::string arabicTrack = "\xD8\xAD\xD9\x84\xD8\xA8\xD8\xA9";  // a track named in Arabic letters
  // Unlike the id-based names, these keep spaces and letters outside ASCII. Slashes and
  // backslashes turn into hyphens, and a run of control characters and spaces shrinks to one
  // space. Dots at the front are dropped, so ../../etc/passwd begins with the hyphen from its
  // first slash. Bytes that are not valid UTF-8 are each replaced by U+FFFD instead of being
  // passed on to the file system.
  const Case cases[] = {
      {"Brands Hatch", lapTarget(3), false, "Brands Hatch 2026-12-19 lap 3.mp4"},
      {"Brands Hatch", SessionVideoExportTarget{}, false, "Brands Hatch 2026-12-19.mp4"},
      {"Brands Hatch", timedOnly, false, "Brands Hatch 2026-12-19 timed laps.mp4"},
      {"Brands Hatch", range, false, "Brands Hatch 2026-12-19 laps 2-5.mp4"},
      {"Brands Hatch", {.type = SessionVideoExportTargetType::optimalLap}, false,
       "Brands Hatch 2026-12-19 optimal lap.mp4"},
      {"Brands Hatch", lapTarget(3), true, "Brands Hatch 2026-12-19 day optimal lap.mp4"},
      {"Caf\xC3\xA9 Ring", lapTarget(1), false, "Caf\xC3\xA9 Ring 2026-12-19 lap 1.mp4"},
      {arabicTrack, lapTarget(1), false, arabicTrack + " 2026-12-19 lap 1.mp4"},
      {"../../etc/passwd", lapTarget(1), false, "-..-etc-passwd 2026-12-19 lap 1.mp4"},
      {"North\\South", lapTarget(1), false, "North-South 2026-12-19 lap 1.mp4"},
      {"Ring\n\t\x7F\xC2\x85 Loop", lapTarget(1), false, "Ring Loop 2026-12-19 lap 1.mp4"},
      {"  .hidden  ", lapTarget(1), false, "hidden 2026-12-19 lap 1.mp4"},
      {"", lapTarget(1), false, "Session 2026-12-19 lap 1.mp4"},
      {"..", lapTarget(1), false, "Session 2026-12-19 lap 1.mp4"},
      {"\xFF\xFE", lapTarget(1), false, "\xEF\xBF\xBD\xEF\xBF\xBD 2026-12-19 lap 1.mp4"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(session_export::exportSuggestedFileName(c.track, started, c.target, c.dayOptimal), c.expected) << c.track;
  }

  // A long name is cut on a character boundary, never inside one.
  std::string long_track;
  while (long_track.size() < 200) long_track += "\xC3\xA9";
  // The leading one-byte letter makes every two-byte character start at an odd offset. A limit
  // with an even value would then fall inside a character, and the cut has to step back by one
  // byte, which is why one byte less than the limit is accepted too.
  const std::string safe = session_export::safeTrackFileName("a" + long_track);
  EXPECT_LE(safe.size(), session_export::kExportFileNameTrackLength);
  EXPECT_GE(safe.size(), session_export::kExportFileNameTrackLength - 1);
  // Text that toValidUtf8 leaves unchanged contains no broken character at its end.
  EXPECT_EQ(safe, toValidUtf8(safe));
}

// The output end is not passed in but follows from the source length. Leaving footageEnd out means
// that the end of the outgoing footage is unknown, and then it sets no limit on a dissolve.
SessionVideoStitchedCut cut(std::string path, std::int64_t sourceStart, std::int64_t sourceEnd, std::int64_t output,
                            std::int64_t telemetry, std::optional<std::int64_t> footageEnd = std::nullopt) {
  return {.path = std::move(path),
          .sourceStartMs = sourceStart,
          .sourceEndMs = sourceEnd,
          .outputStartMs = output,
          .telemetryStartMs = telemetry,
          .footageKey = "G",
          .sourceFootageEndMs = footageEnd};
}

TEST(JoinTransitionsTest, DissolveWhereFootageChangesOrTelemetryJumpsNeverPastTheOutgoingFootage) {
  using Keys = std::optional<std::vector<std::string>>;
  struct Case {
    const char* what;
    std::vector<SessionVideoStitchedCut> cuts;
    Keys keys;
    std::vector<std::int64_t> durations;  // one per transition
  };
  // A join counts as a jump when the next cut's telemetry does not carry on from the last. In the
  // first case 100,000 plus 20,000 ms gives 120,000, but the next cut starts at 190,000. In the
  // second case 300,000 plus 10,000 meets 310,000, so the change of file alone causes no dissolve.
  // Differing footage keys cause one even when the telemetry carries on. The length is 120 ms, or
  // less if the cut or the footage remaining after it is shorter.
  const Case cases[] = {
      {"telemetry jumps between two laps", {cut("a", 0, 20'000, 0, 100'000), cut("a", 90'000, 120'000, 20'000, 190'000)},
       std::nullopt, {120}},
      {"a recording continues into its next chapter",
       {cut("a", 290'000, 300'000, 0, 300'000), cut("b", 0, 10'000, 10'000, 310'000)}, std::nullopt, {}},
      {"same telemetry, other footage", {cut("a", 0, 5'000, 0, 0), cut("b", 5'000, 9'000, 5'000, 5'000)},
       Keys({"A", "B"}), {120}},
      {"an 80 ms cut", {cut("a", 0, 80, 0, 1'000), cut("a", 5'000, 25'000, 80, 6'000)}, std::nullopt, {80}},
      {"the outgoing cut ends 50 ms before its chapter's end",
       {cut("a", 0, 20'000, 0, 0, 20'050), cut("a", 40'000, 60'000, 20'000, 40'000)}, std::nullopt, {50}},
      {"the outgoing cut ends at its chapter's end",
       {cut("a", 0, 20'000, 0, 0, 20'000), cut("a", 40'000, 60'000, 20'000, 40'000)}, std::nullopt, {}},
  };
  for (const auto& c : cases) {
    const auto transitions = joinTransitionsForCuts(c.cuts, c.keys, false);
    // The sizes must match before the loop indexes the expected durations. When no footage
    // remains, the transition is absent altogether rather than present with length 0.
    ASSERT_EQ(transitions.size(), c.durations.size()) << c.what;
    for (std::size_t i = 0; i < transitions.size(); ++i) {
      EXPECT_EQ(transitions[i].durationMs, c.durations[i]) << c.what;
      // Using i for both lists works because every case has exactly two cuts and so one join at
      // most. With more cuts, a join without a dissolve would shift the transitions against the
      // cuts.
      EXPECT_EQ(transitions[i].outputStartMs, c.cuts[i + 1].outputStartMs) << c.what;
      EXPECT_EQ(transitions[i].fromPath, c.cuts[i].path) << c.what;
      // During the dissolve the outgoing file plays on from where its cut ended, which is why
      // footage beyond the cut is needed at all.
      EXPECT_EQ(transitions[i].fromSourceStartMs, c.cuts[i].sourceEndMs) << c.what;
    }
  }
}

TEST(JoinTransitionsTest, OutgoingPictureIsMirroredAgainstTheBackground) {
  auto first = cut("a", 0, 1'000, 0, 0);
  first.picture = {.mirror = true, .quarterTurns = 3};
  // Telemetry jumps from 1,000 to 5,000 at the join, so there is a transition for front() to
  // return.
  const std::vector<SessionVideoStitchedCut> cuts{first, cut("b", 0, 1'000, 1'000, 5'000)};
  EXPECT_TRUE(joinTransitionsForCuts(cuts, std::nullopt, false).front().fromOrientation.mirrorImage);
  // With the last argument true, the mirroring of the outgoing picture is flipped and true becomes
  // false, while its quarter turns are kept.
  const auto against = joinTransitionsForCuts(cuts, std::nullopt, true).front().fromOrientation;
  EXPECT_FALSE(against.mirrorImage);
  EXPECT_EQ(against.rotationQuarterTurns, 3);
  // An empty list counts as coming from whichever recording is asked about.
  EXPECT_TRUE(stitchedCutsAllFrom({}, "G"));
  EXPECT_TRUE(stitchedCutsAllFrom(cuts, "G"));
  EXPECT_FALSE(stitchedCutsAllFrom(cuts, "H"));
}

// A context whose chosen chapter starts at footage 10,000 and whose previous chapter (a run-up chapter)
// runs from 0 to 10,000; footage time equals telemetry time.
SplicedSourceContext twoChapterContext() {
  // Chapter times count from the start of the chosen chapter, so the earlier one lies at -10,000
  // to 0 and their boundary falls at telemetry 10,000.
  SplicedSourceContext context;
  context.offsetMs = -10'000;
  context.referenceSegmentStartMs = 10'000;
  context.chosenSegmentStartMs = 10'000;
  context.chapters = {{-10'000, 0, "ch1.mp4"}, {0, 300'000, "ch2.mp4"}};
  context.coverageEndMs = 300'000;
  return context;
}

TEST(SplicedFootageTest, RunUpDropsASliverShorterThan250MsOfAnEarlierChapter) {
  const auto context = twoChapterContext();
  struct Case {
    std::int64_t telemetryMs;
    std::int64_t runUpMs;
    std::int64_t expected;
  };
  // What counts is how much of the run-up lies before telemetry 10,000. From 13,800 it would start
  // at 9,800 and take 200 ms from the earlier chapter, so it is shortened to 3,800. At 10,000 with
  // a run-up of 200 ms all of it is such a sliver, and nothing is left.
  const Case cases[] = {
      {13'800, 4'000, 3'800},  // starts 200 ms before the boundary
      {13'750, 4'000, 4'000},  // 250 ms: kept
      {14'000, 4'000, 4'000},  // starts exactly on the boundary
      {20'000, 4'000, 4'000},  // wholly inside the chosen chapter
      {10'000, 200, 0},        // the boundary lies at t and the run-up is a sliver
      {10'000, 4'000, 4'000},  // wholly inside the earlier chapter
  };
  for (const auto& c : cases) {
    EXPECT_EQ(context.runUpWithoutSliverMs(c.telemetryMs, c.runUpMs), c.expected) << c.telemetryMs;
  }
  // The footage before a moment includes the earlier chapter: 3,000 ms in the chosen one and
  // 10,000 in the one before it.
  EXPECT_EQ(context.footageBeforeMs(13'000), 13'000);
}

TEST(SplicedFootageTest, LeadInAndTrailOutStayInsideSessionAndFootage) {
  // The lead-in is the smallest of the time since the session start, the footage available and the
  // length asked for, and it does not go below 0.
  EXPECT_EQ(splicedLeadInMs(1'500, 50'000, 4'000), 1'500);
  EXPECT_EQ(splicedLeadInMs(60'000, 3'000, 4'000), 3'000);
  EXPECT_EQ(splicedLeadInMs(60'000, 50'000, -5), 0);
  // Without a known footage end only the session limits the trail-out: 100,000 less 98,000. In the
  // next two calls the footage decides, with 500 ms left in one, and in the other an end already
  // passed, which gives 0 and not -1,000.
  EXPECT_EQ(splicedTrailOutMs(std::nullopt, 0, 98'000, 4'000, 100'000), 2'000);
  EXPECT_EQ(splicedTrailOutMs(10'500, 10'000, 50'000, 4'000, 100'000), 500);
  EXPECT_EQ(splicedTrailOutMs(9'000, 10'000, 50'000, 4'000, 100'000), 0);
}

TEST(SplicedFootageTest, WalkCutsAcrossChaptersAndRefusesAGap) {
  testing::ScopedAppLogging logging;
  std::vector<SessionVideoStitchedCut> cuts;
  const std::vector<ExportChapterRange> chapters{{0, 10'000, "a"}, {10'000, 20'000, "b"}, {20'001, 30'000, "c"}};
  // Source 8,000 to 14,000 takes 2,000 ms from a and 4,000 from b. Output starts at 1,000, so the
  // cuts meet at 3,000 and the returned end is 7,000, where a following range would continue.
  const auto end = walkSplicedRangeAcrossChapters(chapters, {}, cuts, {50'000, 56'000, 3}, 8'000, 14'000, 1'000, "G");
  EXPECT_EQ(end, 7'000);
  ASSERT_EQ(cuts.size(), 2u);
  EXPECT_EQ(cuts[0].sourceStartMs, 8'000);
  EXPECT_EQ(cuts[0].outputEndMs(), cuts[1].outputStartMs);
  EXPECT_EQ(cuts[1].telemetryStartMs - cuts[0].telemetryStartMs, cuts[0].lengthMs());
  // The footage end is given in the file's own time: b spans 10,000 to 20,000 on the shared scale
  // but is 10,000 long.
  EXPECT_EQ(cuts[1].sourceFootageEndMs, 10'000);

  // Chapter b ends at 20,000 and c starts at 20,001. Even this 1 ms gap is refused, and the log
  // gives the last position that was covered.
  EXPECT_THROW(walkSplicedRangeAcrossChapters(chapters, {}, cuts, {60'000, 75'000, 7}, 15'000, 25'000, 0, "G"),
               SessionVideoExportFailure);
  const auto refused = logging.recordsOf("video_export", "spliced export range not covered by its source");
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused.front().fields->find("lapNumber")->toText(), "7");
  EXPECT_EQ(refused.front().fields->find("coveredUntilLogicalMs")->toText(), "20000");
}

TEST(VideoExportClipTest, StitchedMappingAndLapClock) {
  VideoExportClip clip;
  clip.stitchedSegments = {{96'000, 120'000, 0}, {200'000, 230'000, 24'000}};
  clip.stitchedRunUpMs = 4'000;
  clip.stitchedLapDurationMs = 50'000;
  EXPECT_EQ(clip.sourceVideoPositionMsFor(210'000), 34'000);
  // A moment between segments is measured from the first one, as 150,000 less 96,000, even though
  // that position shows other telemetry.
  EXPECT_EQ(clip.sourceVideoPositionMsFor(150'000), 54'000);  // in no segment: from the first
  // The result may be negative: 90,000 lies 6,000 ms before the first segment.
  EXPECT_EQ(clip.runUpVideoMsFor(90'000), -6'000);
  EXPECT_EQ(clip.stitchedLapElapsedMsAt(1'000), 0);
  EXPECT_EQ(clip.stitchedLapElapsedMsAt(30'000), 26'000);
  // 58,000 less the run-up would be 54,000, but the clock stops at the lap's duration.
  EXPECT_EQ(clip.stitchedLapElapsedMsAt(58'000), 50'000);

  VideoExportClip open{.telemetryEndMs = 60'000, .offsetMs = -5'000, .referenceSegmentStartMs = 5'000};
  open.sourceVideoEndMs = 90'000;
  // While the clip has no end of its own, the shown telemetry follows the footage to 90,000, past
  // the session's 60,000. Setting clipEndMs brings it back to telemetryEndMs.
  EXPECT_EQ(open.shownTelemetryEndMs(), 90'000);
  open.clipEndMs = 60'000;
  EXPECT_EQ(open.shownTelemetryEndMs(), 60'000);
}

}  // namespace
}  // namespace quorvane::video_export
