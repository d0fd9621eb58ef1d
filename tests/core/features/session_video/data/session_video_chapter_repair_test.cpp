#include "core/features/session_video/data/session_video_chapter_repair.h"

#include <gtest/gtest.h>

#include "tests/support/scoped_app_logging.h"

namespace quorvane::session_video {
namespace {

const std::string kScope = "session_video_link_store";
const std::string kReunited = "Reunited split camera chapters linked as separate clips";
const std::string kRebuilt = "Rebuilt video chapter timeline from persisted media durations";
const DateTime kCapture = DateTime::utc(2024, 5, 1, 10);

SessionRecordingSummary hourLongSession() {
  SessionRecordingSummary session;
  session.id = "s1";
  session.startedAt = DateTime::utc(2024, 5, 1, 10);
  session.stoppedAt = DateTime::utc(2024, 5, 1, 11);
  return session;
}

// A file linked on its own: its name is its group, placed where older imports put it.
SessionVideoSegment loneFile(std::string name, std::int64_t startMs, std::int64_t captureOffsetMs,
                             std::string folder = "100GOPRO", std::string source = "gopro") {
  SessionVideoSegment segment{.localPath = "/v/" + folder + "/" + name, .sourceId = std::move(source),
                              .groupId = "group-" + name, .chapterIndex = 1, .sourceFileName = name,
                              .sessionStartMs = startMs, .sessionEndMs = startMs + 60'000};
  segment.sourceFolder = std::move(folder);
  segment.durationMs = 60'000;
  segment.captureStartedAt = kCapture.plusMilliseconds(captureOffsetMs);
  segment.captureEndedAt = kCapture.plusMilliseconds(captureOffsetMs + 60'000);
  return segment;
}

std::string fieldsOf(const DiagnosticLogEntry& entry) { return entry.toJson()["fields"].dump(); }

struct GroupAndChapter {
  std::string groupId;
  std::int64_t chapterIndex;
  bool operator==(const GroupAndChapter&) const = default;
};

std::vector<GroupAndChapter> groupsOf(const std::vector<SessionVideoSegment>& segments) {
  std::vector<GroupAndChapter> out;
  for (const auto& segment : segments) out.push_back({segment.groupId, segment.chapterIndex});
  return out;
}

TEST(SessionVideoChapterRepairTest, SingleFileGroupsOfOneRecordingAreReunited) {
  struct Case {
    const char* name;
    std::vector<SessionVideoSegment> segments;
    std::vector<GroupAndChapter> expected;
  };
  const Case cases[] = {
      {"three chapters back to back, listed out of order",
       {loneFile("GP020042.MP4", 120'000, 120'000), loneFile("GOPR0042.MP4", 0, 0), loneFile("GP010042.MP4", 60'000, 60'000)},
       {{"group-GOPR0042.MP4", 3}, {"group-GOPR0042.MP4", 1}, {"group-GOPR0042.MP4", 2}}},
      {"the middle chapter missing",
       {loneFile("GOPR0042.MP4", 0, 0), loneFile("GP020042.MP4", 120'000, 120'000)},
       {{"group-GOPR0042.MP4", 1}, {"group-GP020042.MP4", 1}}},
      {"the next capture starts 10 minutes after the first ends",
       {loneFile("GX010042.MP4", 0, 0), loneFile("GX020042.MP4", 60'000, 660'000)},
       {{"group-GX010042.MP4", 1}, {"group-GX020042.MP4", 1}}},
      {"two cameras with the same recording number",
       {loneFile("GX010042.MP4", 0, 0), loneFile("GX020042.MP4", 60'000, 60'000, "100GOPRO", "bleSecondary")},
       {{"group-GX010042.MP4", 1}, {"group-GX020042.MP4", 1}}},
      {"two folders", {loneFile("GX010042.MP4", 0, 0), loneFile("GX020042.MP4", 60'000, 60'000, "101GOPRO")},
       {{"group-GX010042.MP4", 1}, {"group-GX020042.MP4", 1}}},
      {"names of no camera pattern", {loneFile("IMG_0001.MOV", 0, 0), loneFile("IMG_0002.MOV", 60'000, 60'000)},
       {{"group-IMG_0001.MOV", 1}, {"group-IMG_0002.MOV", 1}}},
      {"a run stops at its first gap", 
       {loneFile("GX010042.MP4", 0, 0), loneFile("GX020042.MP4", 60'000, 60'000), loneFile("GX040042.MP4", 180'000, 180'000),
        loneFile("GX050042.MP4", 240'000, 240'000)},
       {{"group-GX010042.MP4", 1}, {"group-GX010042.MP4", 2}, {"group-GX040042.MP4", 1}, {"group-GX050042.MP4", 1}}},
      {"a chaptered DJI recording, names taken from the path",
       {[] {
          auto s = loneFile("DJI_0007_001.MOV", 0, 0);
          s.sourceFileName.reset();
          return s;
        }(),
        [] {
          auto s = loneFile("DJI_0007_002.MOV", 60'000, 60'000);
          s.sourceFileName.reset();
          return s;
        }()},
       {{"group-DJI_0007_001.MOV", 1}, {"group-DJI_0007_001.MOV", 2}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(groupsOf(reuniteSplitCameraChapters(hourLongSession(), c.segments)), c.expected);
  }
}

TEST(SessionVideoChapterRepairTest, GroupsOfSeveralFilesAreLeftAlone) {
  auto first = loneFile("GX010042.MP4", 0, 0);
  auto second = loneFile("GX020042.MP4", 60'000, 60'000);
  auto partner = loneFile("GX010099.MP4", 0, 0);
  partner.groupId = second.groupId;
  const std::vector<SessionVideoSegment> segments = {first, second, partner};
  EXPECT_EQ(reuniteSplitCameraChapters(hourLongSession(), segments), segments);
}

TEST(SessionVideoChapterRepairTest, AReunitedRecordingTakesOneCalibrationFromItsFirstCalibratedChapter) {
  testing::ScopedAppLogging logging;
  auto first = loneFile("GX010042.MP4", 0, 0);
  first.summaryAlignmentId = "alignment-of-chapter-1";
  auto second = loneFile("GX020042.MP4", 60'000, 60'000);
  second.syncOffsetMs = 1'500;
  second.syncSource = "chirp";
  second.summaryAlignmentId = "alignment-of-chapter-2";
  auto third = loneFile("GX030042.MP4", 120'000, 120'000);
  third.durationMs.reset();  // laid out by its stored length
  third.autoSyncOffsetMs = 700;
  third.autoSyncSource = "rpm";
  third.syncSource = "manual";

  const auto joined = reuniteSplitCameraChapters(hourLongSession(), {first, second, third});
  ASSERT_EQ(joined.size(), 3u);
  for (const auto& segment : joined) {
    SCOPED_TRACE(segment.chapterIndex);
    EXPECT_EQ(segment.groupId, "group-GX010042.MP4");
    EXPECT_EQ(segment.syncOffsetMs, 61'500);
    EXPECT_EQ(segment.syncSource, "chirp");
    EXPECT_EQ(segment.autoSyncOffsetMs, 120'700);
    EXPECT_EQ(segment.autoSyncSource, "rpm");
    EXPECT_EQ(segment.summaryAlignmentId, std::nullopt) << "the offset was not measured on the first chapter";
  }
  EXPECT_EQ(joined[1].sessionStartMs, 60'000) << "placements stay for the timeline repair";
  const auto logged = logging.recordsOf(kScope, kReunited);
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(fieldsOf(logged[0]), R"({"sessionId":"s1","groupCount":1,"chapterCount":3})");

  // Calibrated on its first chapter, the recording keeps that chapter's alignment; a chapter without its
  // own source takes the first one any chapter has.
  first.syncOffsetMs = -200;
  first.syncSource.reset();
  second.syncOffsetMs.reset();
  const auto fromFirst = reuniteSplitCameraChapters(hourLongSession(), {first, second, third});
  EXPECT_EQ(fromFirst[2].syncOffsetMs, -200);
  EXPECT_EQ(fromFirst[2].syncSource, "chirp");
  EXPECT_EQ(fromFirst[2].summaryAlignmentId, "alignment-of-chapter-1");
}

TEST(SessionVideoChapterRepairTest, ChaptersAreLaidEndToEndFromTheirDurations) {
  const auto chapter = [](std::int64_t index, std::int64_t start, std::int64_t end, std::optional<std::int64_t> duration) {
    SessionVideoSegment segment{.localPath = "/v/c" + std::to_string(index), .sourceId = "gopro", .groupId = "rec",
                                .chapterIndex = index, .sessionStartMs = start, .sessionEndMs = end};
    segment.durationMs = duration;
    return segment;
  };
  struct Case {
    const char* name;
    std::vector<SessionVideoSegment> segments;
    std::vector<std::pair<std::int64_t, std::int64_t>> expected;
    std::string loggedFields;  // empty: nothing logged
  };
  const Case cases[] = {
      {"overlaps and gaps close",
       {chapter(1, 0, 59'000, 60'000), chapter(2, 61'000, 121'000, 60'000), chapter(3, 121'500, 133'000, 11'500)},
       {{0, 60'000}, {60'000, 120'000}, {120'000, 131'500}},
       R"({"sessionId":"s1","groupCount":1,"chapterCount":3})"},
      {"a missing chapter starts a new run",
       {chapter(4, 500'000, 510'000, 60'000), chapter(2, 70'000, 80'000, 60'000), chapter(1, 10'000, 20'000, 60'000)},
       {{500'000, 560'000}, {70'000, 130'000}, {10'000, 70'000}},
       R"({"sessionId":"s1","groupCount":1,"chapterCount":3})"},
      {"a chapter without a duration keeps its stored length",
       {chapter(1, 0, 60'000, 60'000), chapter(2, 65'000, 70'000, std::nullopt)},
       {{0, 60'000}, {60'000, 65'000}},
       R"({"sessionId":"s1","groupCount":1,"chapterCount":1})"},
      {"a recording past the session's end is not cut",
       {chapter(1, 3'590'000, 3'650'000, 60'000), chapter(2, 3'650'000, 3'710'000, 60'000)},
       {{3'590'000, 3'650'000}, {3'650'000, 3'710'000}},
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ScopedAppLogging logging;
    const auto laid = normalizeChapterTimeline(hourLongSession(), c.segments);
    std::vector<std::pair<std::int64_t, std::int64_t>> places;
    for (const auto& segment : laid) places.emplace_back(segment.sessionStartMs, segment.sessionEndMs);
    EXPECT_EQ(places, c.expected);
    const auto logged = logging.recordsOf(kScope, kRebuilt);
    ASSERT_EQ(logged.size(), c.loggedFields.empty() ? 0u : 1u);
    if (!logged.empty()) {
      EXPECT_EQ(fieldsOf(logged[0]), c.loggedFields);
    }
  }
}

TEST(SessionVideoChapterRepairTest, ASingleClipIsCutBackToTheSessionsLength) {
  const auto single = [](std::string group, std::int64_t start, std::int64_t end) {
    return SessionVideoSegment{.localPath = "/v/" + group, .sourceId = "gopro", .groupId = std::move(group),
                               .chapterIndex = 1, .sessionStartMs = start, .sessionEndMs = end};
  };
  testing::ScopedAppLogging logging;
  const auto trimmed = normalizeChapterTimeline(
      hourLongSession(), {single("long", 5'000, 9'000'000), single("afterTheEnd", 4'000'000, 4'100'000),
                          single("fits", 0, 3'600'000), single("inside", 1'000, 2'000)});
  std::vector<std::pair<std::int64_t, std::int64_t>> places;
  for (const auto& segment : trimmed) places.emplace_back(segment.sessionStartMs, segment.sessionEndMs);
  EXPECT_EQ(places, (std::vector<std::pair<std::int64_t, std::int64_t>>{
                        {5'000, 3'600'000}, {4'000'000, 4'100'000}, {0, 3'600'000}, {1'000, 2'000}}));
  EXPECT_TRUE(logging.recordsOf(kScope, kRebuilt).empty()) << "trims are not counted";
}

TEST(SessionVideoChapterRepairTest, SessionLengthComesFromTheRecordsInstants) {
  auto session = hourLongSession();
  EXPECT_EQ(sessionLengthMs(session), 3'600'000);
  session.stoppedAt = session.startedAt.plusMilliseconds(-5);
  EXPECT_EQ(sessionLengthMs(session), 0);
  session.startedAt = DateTime::local(2024, 5, 1, 10);
  session.stoppedAt = DateTime::local(2024, 5, 1, 10, 30);
  session.recordedUtcOffsetMinutes = 120;
  EXPECT_EQ(sessionLengthMs(session), 1'800'000);
}

}  // namespace
}  // namespace quorvane::session_video
