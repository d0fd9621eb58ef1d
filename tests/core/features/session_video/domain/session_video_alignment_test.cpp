/*
 * Checks that recorded clips are placed on the telemetry timeline where the stage shows them. Each
 * case resolves an alignment from its segments, places them with a clock lag and unsaved offsets,
 * and compares the result with fixed numbers. It then builds a stage mapping plan for each segment
 * and asks it for the time of the first frame, so the two calculations cannot drift apart
 * unnoticed.
 */
#include "core/features/session_video/domain/session_video_alignment.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/features/session_video/domain/session_video_mapping_plan.h"
#include "tests/support/session_video_stage_fixtures.h"

namespace quorvane::session_video {
namespace {

SessionVideoSegment chapterOf(const std::string& group, std::int64_t chapter, std::int64_t startMs, std::int64_t endMs,
                              std::optional<std::int64_t> syncOffsetMs = std::nullopt) {
  // The sync source is set along with an offset and left empty without one, so a segment never
  // claims a manual sync that it does not have.
  return SessionVideoSegment{.localPath = "/v/" + group + std::to_string(chapter) + ".MP4", .sourceId = "gopro",
                             .groupId = group, .chapterIndex = chapter, .sessionStartMs = startMs,
                             .sessionEndMs = endMs, .syncOffsetMs = syncOffsetMs, .syncSource = syncOffsetMs ?
                                 std::optional<std::string>("manual") : std::nullopt};
}

// Where the stage shows the first frame of `segment`: the telemetry time of file position 0 in the plan the
// stage builds for its recording.
std::int64_t stageStartOf(const SessionVideoAlignment& alignment, const SessionVideoSegment& segment, std::int64_t lagMs,
                          std::optional<std::int64_t> offsetMs = std::nullopt) {
  auto entry = testing::footageChapter(segment.groupId, segment.chapterIndex, segment.sessionStartMs, segment.sessionEndMs);
  // An offset given by the caller wins; otherwise the alignment supplies the one for this clip,
  // which also covers segments that store none.
  entry.syncOffsetMs = offsetMs.value_or(alignment.clipOffsetMs(segment));
  // The anchor belongs to the recording, not to the chapter. A second chapter is therefore
  // measured from its recording's start and keeps its distance to the first.
  entry.anchorStartMs = alignment.anchorStartMsOf(sessionVideoRecordingKey(segment), segment.sessionStartMs);
  const SessionVideoTimelineMappingPlan plan({entry}, lagMs, 0, 0);
  return wholeMs(plan.telemetryFor({entry.identity, StageDuration(0)}));
}

// A recording's stored start and end are its camera's clock; its place on the telemetry timeline is where its
// sync put it, which is where the stage shows its frames. Coverage reads the placed segments.
TEST(SessionVideoSegmentsOnTelemetryTest, EachSegmentLiesWhereItsSyncAndTheStagePutIt) {
  struct Case {
    const char* name;
    std::vector<SessionVideoSegment> segments;
    std::int64_t lagMs;
    // Unsaved offsets are keyed by group id, so one entry applies to the whole recording.
    std::map<std::string, std::int64_t> overrides;
    std::vector<std::pair<std::int64_t, std::int64_t>> placed;
  };
  // A negative offset moves a clip later: -20'000 puts A's first frame at 20'000. B without an
  // offset follows the reference, so its stored 10'000 becomes 30'000. With its own offset B's
  // stored start no longer counts: -50'000 puts its first frame at 50'000, not 60'000. The lag is
  // added on top, so 20'000 with a lag of 300 gives 20'300.
  const std::vector<Case> cases{
      {"a clip synced 20 s into the session", {chapterOf("A", 1, 0, 120'000, -20'000)}, 0, {}, {{20'000, 140'000}}},
      {"a clip that began 30 s before the session, both chapters",
       {chapterOf("A", 1, 0, 60'000, 30'000), chapterOf("A", 2, 60'000, 120'000, 30'000)},
       0,
       {},
       {{-30'000, 30'000}, {30'000, 90'000}}},
      {"a clip without an offset keeps its place beside the synced reference",
       {chapterOf("A", 1, 0, 120'000, -20'000), chapterOf("B", 1, 10'000, 70'000)},
       0,
       {},
       {{20'000, 140'000}, {30'000, 90'000}}},
      {"the phone-clock lag moves every clip", {chapterOf("A", 1, 0, 120'000, -20'000)}, 300, {}, {{20'300, 140'300}}},
      {"an offset not saved yet stands in for the stored one",
       {chapterOf("A", 1, 0, 120'000, -20'000), chapterOf("B", 1, 10'000, 70'000, -5'000)},
       0,
       {{"B", -50'000}},
       {{20'000, 140'000}, {50'000, 110'000}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The first segment of each case is the reference, which is why A's offset also moves an
    // unsynced B.
    const auto alignment = SessionVideoAlignment::resolve(&c.segments.front(), c.segments, std::nullopt, std::nullopt, 0);
    const auto placed = sessionVideoSegmentsOnTelemetry(alignment, c.segments, c.lagMs, c.overrides);
    ASSERT_EQ(placed.size(), c.placed.size());
    for (std::size_t i = 0; i < placed.size(); ++i) {
      EXPECT_EQ(placed[i].groupId, c.segments[i].groupId);
      EXPECT_EQ(placed[i].chapterIndex, c.segments[i].chapterIndex);
      EXPECT_EQ(std::make_pair(placed[i].sessionStartMs, placed[i].sessionEndMs), c.placed[i]) << "segment " << i;
      const auto overridden = c.overrides.find(c.segments[i].groupId);
      // Without an override the helper gets no offset and takes the alignment's own, the same
      // choice the placing function has to make.
      EXPECT_EQ(placed[i].sessionStartMs,
                stageStartOf(alignment, c.segments[i], c.lagMs,
                             overridden == c.overrides.end() ? std::nullopt : std::optional(overridden->second)))
          << "segment " << i << " against the stage";
    }
  }
}

}  // namespace
}  // namespace quorvane::session_video
