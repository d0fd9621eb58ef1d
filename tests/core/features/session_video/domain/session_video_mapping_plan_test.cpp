/*
 * Checks the translation between telemetry time and positions in video files. A timeline plan maps
 * to the separate chapter files, while a composition plan is built on top of a timeline plan and
 * maps to one joined stage with the gaps removed. The tests go through both directions, the
 * chapter boundaries, gaps and error cases. The recording timeline at the end is a separate clock
 * that lays chapters end to end by length and estimates the lengths it does not know.
 */
#include "core/features/session_video/domain/session_video_mapping_plan.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "core/features/session_video/domain/session_video_recording_timeline.h"
#include "tests/support/session_video_stage_fixtures.h"

namespace quorvane::session_video {
namespace {

using testing::footageChapter;
using testing::footageFile;
using testing::footagePlan;

// The timeline must contain at least one file with a length, since the composition is dereferenced
// unchecked. The same timeline goes into both steps because the plan rejects a composition built
// from another one.
std::shared_ptr<const SessionVideoCompositionMappingPlan> composedPlan(
    std::shared_ptr<const SessionVideoTimelineMappingPlan> timeline) {
  auto composition = buildSessionVideoStageComposition({"stage", timeline});
  return std::make_shared<SessionVideoCompositionMappingPlan>(
      std::make_shared<const SessionVideoStageComposition>(*composition), timeline);
}

TEST(SessionVideoMappingPlanTest, ReferenceOffsetPlacesAClipWithoutItsOwnOffset) {
  auto entry = footageChapter("cam", 1, 10'000, 70'000);
  // The arguments after the entries are the phone clock lag, the reference anchor and the
  // reference offset. File position 0 maps to 10,000 + 0 - (10,000 + 2,000) = -2,000 ms, so
  // telemetry 0 lies 2,000 ms into the file.
  const SessionVideoTimelineMappingPlan plan({entry}, 0, 10'000, 2'000);
  EXPECT_EQ(plan.telemetryFor({entry.identity, StageDuration(0)}), msDuration(-2'000));
  const auto target = plan.resolve(StageDuration(0));
  EXPECT_EQ(target.identity, entry.identity);
  EXPECT_EQ(target.position, msDuration(2'000));
  EXPECT_EQ(target.entryKey, (SessionVideoMappingEntryKey{"cam", 1}));

  // A clip's own offset counts from its anchor chapter; the phone clock lag moves every telemetry time.
  entry.syncOffsetMs = 500;
  entry.anchorStartMs = 10'000;
  const SessionVideoTimelineMappingPlan own({entry}, 300, 10'000, 2'000);
  // This gives -200 ms. The clip's own anchor and offset replace the reference pair entirely, so
  // the 2,000 no longer counts.
  EXPECT_EQ(own.telemetryFor({entry.identity, StageDuration(0)}), msDuration(10'000 + 300 - 10'500));
  // Going to the file and back must return the starting time: telemetry 1,234 is file position
  // 1,434, which maps to 1,234 again.
  EXPECT_EQ(own.telemetryFor({entry.identity, own.resolve(msDuration(1'234)).position}), msDuration(1'234));
}

TEST(SessionVideoMappingPlanTest, ChaptersHandOverAtTheirBoundary) {
  const auto plan = footagePlan("cam", {{0, 60'000}, {60'000, 120'000}});
  const auto second = plan->entries()[1].identity;
  // The shared instant belongs to the later chapter, at its position 0. The end of the last
  // chapter has no successor and is not covered at all.
  EXPECT_EQ(plan->resolve(msDuration(60'000)).identity, second);
  EXPECT_EQ(plan->resolve(msDuration(60'000)).position, StageDuration(0));
  EXPECT_EQ(plan->nextChapterTelemetryAfter({plan->entries()[0].identity, StageDuration(0)}), msDuration(60'000));
  EXPECT_EQ(plan->nextChapterTelemetryAfter({second, StageDuration(0)}), std::nullopt);
  EXPECT_TRUE(plan->covers(msDuration(0)));
  EXPECT_FALSE(plan->covers(msDuration(120'000)));
}

TEST(SessionVideoMappingPlanTest, GapsBetweenChapters) {
  const auto timeline = footagePlan("cam", {{0, 60'000}, {65'000, 125'000}});
  const auto first = timeline->entries()[0].identity;
  EXPECT_FALSE(timeline->covers(msDuration(62'000)));
  // A time inside the gap moves to the start of the next chapter, a covered time is returned
  // unchanged, and past the last chapter there is nothing left to find.
  EXPECT_EQ(timeline->firstCoveredAfter(msDuration(62'000)), msDuration(65'000));
  EXPECT_EQ(timeline->firstCoveredAfter(msDuration(30'000)), msDuration(30'000));
  EXPECT_EQ(timeline->firstCoveredAfter(msDuration(125'000)), std::nullopt);
  // The timeline plan points beyond the end of the file before the gap; callers clamp.
  EXPECT_EQ(timeline->resolve(msDuration(62'000)).identity, first);
  EXPECT_EQ(timeline->resolve(msDuration(62'000)).position, msDuration(62'000));
  EXPECT_EQ(timeline->resolve(msDuration(-5'000)).position, msDuration(-5'000));

  // The composition squeezes the gap out and never points outside a file.
  const auto composed = composedPlan(timeline);
  const auto& composition = *composed->composition();
  ASSERT_EQ(composition.windows().size(), 2u);
  // The second window starts at stage time 60,000 although its telemetry starts at 65,000, so the
  // stage lasts 120,000 ms, the sum of both chapters.
  EXPECT_EQ(composition.windows()[1].stageOffsetMs, 60'000);
  EXPECT_EQ(composition.durationMs(), 120'000);
  EXPECT_EQ(composed->resolve(msDuration(62'000)).identity, composition.identity());
  // A time in the gap stays on the last millisecond before it, since 60,000 would already be the
  // first frame of the next chapter.
  EXPECT_EQ(composed->resolve(msDuration(62'000)).position, msDuration(59'999));
  EXPECT_EQ(composed->resolve(msDuration(-5'000)).position, StageDuration(0));
  // Telemetry 70,000 is 5,000 ms into the second chapter, hence 60,000 + 5,000. Times past the end
  // stop at 119,999, again one below the duration.
  EXPECT_EQ(composed->resolve(msDuration(70'000)).position, msDuration(65'000));
  EXPECT_EQ(composed->resolve(msDuration(500'000)).position, msDuration(119'999));
  EXPECT_EQ(composed->telemetryFor({composition.identity(), msDuration(65'000)}), msDuration(70'000));
  EXPECT_EQ(composed->entryKeyAt(msDuration(65'000)), (SessionVideoMappingEntryKey{"cam", 2}));
  // Removing the gap from the stage does not make its telemetry covered.
  EXPECT_FALSE(composed->covers(msDuration(62'000)));
  // All chapters play as one joined file, so no later file is left to hand over to.
  EXPECT_EQ(composed->nextChapterTelemetryAfter({composition.identity(), StageDuration(0)}), std::nullopt);
}

TEST(SessionVideoMappingPlanTest, CoversIsHalfOpen) {
  const auto plan = footagePlan("cam", {{1'000, 2'000}});
  // With the end excluded, two adjacent chapters never both claim the instant between them.
  EXPECT_TRUE(plan->covers(msDuration(1'000)));
  EXPECT_FALSE(plan->covers(msDuration(2'000)));
  EXPECT_FALSE(plan->covers(msDuration(999)));
}

TEST(SessionVideoMappingPlanTest, QuestionsAboutForeignFilesAndEmptyPlansAreStateErrors) {
  const auto timeline = footagePlan("cam", {{0, 60'000}});
  const SessionVideoFilePosition foreign{footageFile("other"), StageDuration(0)};
  // The inner try checks the message and throws again, so the outer macro can still check that the
  // call threw and with which type.
  EXPECT_THROW(
      {
        try {
          timeline->telemetryFor(foreign);
        } catch (const std::logic_error& error) {
          EXPECT_STREQ(error.what(), "The file is outside this mapping plan.");
          throw;
        }
      },
      std::logic_error);
  try {
    timeline->nextChapterTelemetryAfter(foreign);
    FAIL();
  } catch (const std::logic_error& error) {
    EXPECT_STREQ(error.what(), "The completed file is outside this mapping plan.");
  }
  const auto composed = composedPlan(timeline);
  EXPECT_THROW(composed->telemetryFor(foreign), std::logic_error);
  EXPECT_THROW(composed->nextChapterTelemetryAfter(foreign), std::logic_error);
  // An empty plan can be constructed; it throws only when asked for a position.
  EXPECT_THROW(SessionVideoTimelineMappingPlan({}, 0, 0, 0).resolve(StageDuration(0)), std::logic_error);

  const auto other = footagePlan("cam", {{0, 60'000}, {60'000, 90'000}});
  try {
    // The composition covers one chapter and this plan has two, so the constructor must refuse the
    // pair; window positions would otherwise not match the plan's files.
    SessionVideoCompositionMappingPlan(composed->sharedComposition(), other);
    FAIL();
  } catch (const std::invalid_argument& error) {
    EXPECT_STREQ(error.what(), "The composition was not built from this stage plan.");
  }
}

TEST(SessionVideoMappingPlanTest, SpansSkipFilesWithoutLengthAndSortByStart) {
  // The entries are out of order on purpose. Chapter 3 starts where it ends and chapter 4 is given
  // a negative last argument; both drop out, leaving chapters 1 and 2 sorted by start.
  std::vector<SessionVideoTimelineEntry> entries{footageChapter("cam", 2, 60'000, 90'000),
                                                 footageChapter("cam", 1, 0, 60'000),
                                                 footageChapter("cam", 3, 90'000, 90'000),
                                                 footageChapter("cam", 4, 90'000, 100'000, -5)};
  const SessionVideoTimelineMappingPlan plan(entries, 0, 0, 0);
  const auto spans = sessionVideoFileSpansFor(plan);
  ASSERT_TRUE(spans);
  ASSERT_EQ(spans->size(), 2u);
  EXPECT_EQ((*spans)[0].entryKey.chapterIndex, 1);
  EXPECT_EQ((*spans)[1].telemetryStartMs, 60'000);
  EXPECT_EQ((*spans)[1].telemetryEndMs, 90'000);
  // When no file has a length there is no composition at all, so callers must test the result
  // before using it.
  EXPECT_FALSE(buildSessionVideoStageComposition({"stage", footagePlan("cam", {{5, 5}})}));
}

TEST(SessionVideoMappingPlanTest, EqualCompositionsShareAnIdentity) {
  const auto a = buildSessionVideoStageComposition({"stage", footagePlan("cam", {{0, 1'000}, {1'000, 3'000}})});
  const auto b = buildSessionVideoStageComposition({"stage", footagePlan("cam", {{0, 1'000}, {1'000, 3'000}})});
  // Only the end of the last chapter differs, which is enough to give another identity.
  const auto c = buildSessionVideoStageComposition({"stage", footagePlan("cam", {{0, 1'000}, {1'000, 4'000}})});
  EXPECT_EQ(*a, *b);
  EXPECT_EQ(a->identity(), b->identity());
  EXPECT_NE(a->identity(), c->identity());
  // Searching backwards from index 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(a->identity().path.rfind("quorvane-composition:", 0), 0u);
  EXPECT_EQ(a->identity().sizeBytes, 2'000'000);
  EXPECT_EQ(a->identity().modifiedMs, 0);
}

SessionVideoRecordingTimeline threeChapters() {
  // The middle chapter has length 0, which stands for an unknown length and not for an empty file.
  return SessionVideoRecordingTimeline({{{"cam", 1}, msDuration(60'000)},
                                        {{"cam", 2}, StageDuration(0)},
                                        {{"cam", 3}, msDuration(30'000)}});
}

TEST(SessionVideoRecordingTimelineTest, UnknownChapterCountsAsTheAverage) {
  const auto timeline = threeChapters();
  // The average covers known lengths only: (60,000 + 30,000) / 2 = 45,000. The total is then
  // 135,000, and 10,000 into chapter 3 is 60,000 + 45,000 + 10,000 = 115,000.
  EXPECT_EQ(timeline.typicalLengthMs(), 45'000);
  SessionVideoPlayheadSnapshot playhead;
  playhead.entryKey = SessionVideoMappingEntryKey{"cam", 3};
  playhead.filePosition = msDuration(10'000);
  const auto [duration, position] = timeline.clockFor(playhead);
  EXPECT_EQ(duration, msDuration(135'000));
  EXPECT_EQ(position, msDuration(115'000));
  // The playing chapter counts as long as its player says.
  playhead.entryKey = SessionVideoMappingEntryKey{"cam", 2};
  playhead.fileDuration = msDuration(50'000);
  playhead.filePosition = msDuration(70'000);
  // The player's 50,000 replaces the estimate, so the total is 140,000. The position 70,000 is cut
  // to that length, giving 60,000 + 50,000 = 110,000.
  EXPECT_EQ(timeline.clockFor(playhead), std::make_pair(msDuration(140'000), msDuration(110'000)));
  EXPECT_EQ(timeline.clockFor(SessionVideoPlayheadSnapshot{}).second, StageDuration(0));
}

TEST(SessionVideoRecordingTimelineTest, LocateNeverLeavesTheChapterList) {
  const auto timeline = threeChapters();
  const SessionVideoPlayheadSnapshot none;
  struct Case {
    std::int64_t atMs;
    std::int64_t chapter;
    std::int64_t fileMs;
  };
  // Chapter 2 runs from 60,000 to 105,000 with the estimated 45,000, and each boundary opens the
  // next chapter. Times before 0 land on the first chapter's start. The last chapter includes its
  // own end, so 135,000 and anything later give 30,000.
  for (const auto& c : std::vector<Case>{{-500, 1, 0}, {0, 1, 0}, {59'999, 1, 59'999}, {60'000, 2, 0},
                                         {104'999, 2, 44'999}, {105'000, 3, 0}, {135'000, 3, 30'000},
                                         {900'000, 3, 30'000}}) {
    const auto located = timeline.locate(msDuration(c.atMs), none);
    ASSERT_TRUE(located) << c.atMs;
    EXPECT_EQ(located->first.chapterIndex, c.chapter) << c.atMs;
    EXPECT_EQ(located->second, msDuration(c.fileMs)) << c.atMs;
  }
  // Only an empty chapter list yields no location.
  EXPECT_FALSE(SessionVideoRecordingTimeline({}).locate(StageDuration(0), none));
  // No chapter with a known length: every length is 0 and everything lands on the last chapter at 0.
  const SessionVideoRecordingTimeline unknown({{{"cam", 1}, StageDuration(0)}, {{"cam", 2}, msDuration(-4)}});
  EXPECT_EQ(unknown.locate(msDuration(5'000), none)->first.chapterIndex, 2);
  EXPECT_EQ(unknown.locate(msDuration(5'000), none)->second, StageDuration(0));
}

}  // namespace
}  // namespace quorvane::session_video
