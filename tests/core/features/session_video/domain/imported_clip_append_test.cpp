/*
 * Checks how imported clips are added to a session that already holds video. Imports that continue
 * a linked recording are split off first and take over its group, timeline and settings. The
 * others are appended as recordings of their own, with group ids that are still free and chapters
 * counted from 1. A third function picks a group id for an import from the linked groups of the
 * same family, and where two recordings fit equally well the clips stay separate and the log says
 * so.
 */
#include "core/features/session_video/domain/imported_clip_append.h"

#include <gtest/gtest.h>

#include "tests/support/scoped_app_logging.h"

namespace quorvane::session_video {
namespace {

const DateTime kLinkedStart = DateTime::utc(2026, 5, 1, 10);
// The log checks look records up by this text, so it has to match the logged message.
constexpr auto kAmbiguous = "Left imported chapters separate: more than one recording continues";

// A linked chapter of GoPro recording 0042, synchronised by its sound slate and framed.
SessionVideoSegment linkedChapter(std::string group = "g", std::string name = "GX010042.MP4") {
  // The stored index 3 differs from the chapter 01 in the file name, which lets the tests tell the
  // two apart. The path has to come before sourceFileName, because the initialisers run in order
  // and the latter moves the name away.
  return {.localPath = "/s/video/" + name, .sourceId = "gopro", .groupId = std::move(group), .chapterIndex = 3,
          .sourceFileName = std::move(name), .sessionStartMs = 1'000, .sessionEndMs = 601'000,
          .sourceFolder = "DCIM/100GOPRO", .captureStartedAt = kLinkedStart,
          .captureEndedAt = kLinkedStart.plusMilliseconds(600'000), .durationMs = 600'000, .syncOffsetMs = -250,
          .syncSource = "chirp", .summaryAlignmentId = "al-1", .rotationQuarterTurns = 2, .zoomScale = 1.5,
          .mirrorImage = true, .boxAspect = "landscape"};
}

// The capture offset counts from the end of the linked chapter, 600 s after kLinkedStart, so 0
// follows on directly and negative values reach back before that end. The session range starts at
// 0 and is only provisional, as joining replaces it.
SessionVideoSegment importedChapter(std::string name, std::int64_t captureAfterLinkedEndMs, std::string group = "new",
                                    std::int64_t durationMs = 300'000) {
  return {.localPath = "/s/video/" + name, .sourceId = "imported", .groupId = std::move(group),
          .sourceFileName = std::move(name), .sessionStartMs = 0, .sessionEndMs = durationMs,
          .sourceFolder = "DCIM/100GOPRO",
          .captureStartedAt = kLinkedStart.plusMilliseconds(600'000 + captureAfterLinkedEndMs),
          .durationMs = durationMs, .fileSizeBytes = 1'000};
}

TEST(ImportedClipAppendTest, NextChapterJoinsTheLinkedRecording) {
  testing::ScopedAppLogging logging;
  const auto split = continueLinkedRecordings({linkedChapter()}, {importedChapter("GX020042.MP4", 30'000)});
  ASSERT_EQ(split.continuations.size(), 1u);
  EXPECT_TRUE(split.remaining.empty());
  const auto& joined = split.continuations.front();
  EXPECT_EQ(joined.groupId, "g");
  EXPECT_EQ(joined.sourceId, "gopro");
  // The index goes on from the linked clip's stored 3, not from the 02 in the file name.
  EXPECT_EQ(joined.chapterIndex, 4);
  // The chapter starts at the linked one's session end, and the 30 s between the two captures
  // leave no gap. Its own 300,000 ms then give the end, 901,000.
  EXPECT_EQ(joined.sessionStartMs, 601'000);
  EXPECT_EQ(joined.sessionEndMs, 901'000);
  EXPECT_EQ(joined.syncOffsetMs, -250);
  EXPECT_EQ(joined.syncSource, "chirp");
  // The linked chapter sets only syncSource and syncOffsetMs. The joined one carries the same
  // values as its automatic sync too.
  EXPECT_EQ(joined.autoSyncSource, "chirp");
  EXPECT_EQ(joined.autoSyncOffsetMs, -250);
  EXPECT_EQ(joined.summaryAlignmentId, "al-1");
  EXPECT_EQ(joined.rotationQuarterTurns, 2);
  EXPECT_EQ(joined.zoomScale, 1.5);
  EXPECT_TRUE(joined.mirrorImage);
  EXPECT_EQ(joined.boxAspect, "landscape");
  // Size and file name describe the imported file itself, so they are not taken from the linked
  // chapter.
  EXPECT_EQ(joined.fileSizeBytes, 1'000);
  EXPECT_EQ(joined.sourceFileName, "GX020042.MP4");
  ASSERT_EQ(logging.recordsOf("video_import", "Joined imported chapters onto a recording the session already holds").size(), 1u);
}

// A join needs the next chapter number of the same recording, a capture time within 120 s, and a
// linked group whose files all belong to that one recording. Each row that stays separate breaks
// one of these. For the start, 600 s less 721 s is 121 s before the linked chapter began.
TEST(ImportedClipAppendTest, WhatStaysSeparate) {
  const auto linked = linkedChapter();
  auto mixed = linkedChapter("g", "GX010099.MP4");
  auto unnamed = linkedChapter("g", "clip.mp4");
  const struct {
    const char* label;
    std::vector<SessionVideoSegment> linked;
    SessionVideoSegment imported;
    bool joins;
  } cases[] = {
      {"120 s after the end", {linked}, importedChapter("GX020042.MP4", 120'000), true},
      {"121 s after the end", {linked}, importedChapter("GX020042.MP4", 121'000), false},
      {"121 s before the start", {linked}, importedChapter("GX020042.MP4", -721'000), false},
      {"chapter 3 after chapter 1", {linked}, importedChapter("GX030042.MP4", 0), false},
      {"another recording", {linked}, importedChapter("GX020043.MP4", 0), false},
      {"linked group of two recordings", {linked, mixed}, importedChapter("GX020042.MP4", 0), false},
      {"linked file without a chapter name", {linked, unnamed}, importedChapter("GX020042.MP4", 0), false},
  };
  for (const auto& c : cases) {
    const auto split = continueLinkedRecordings(c.linked, {c.imported});
    EXPECT_EQ(split.continuations.size(), c.joins ? 1u : 0u) << c.label;
    // A clip that does not join has to turn up in the remaining list, so that no import is lost.
    EXPECT_EQ(split.remaining.size(), c.joins ? 0u : 1u) << c.label;
  }
}

// Groups g and h hold the same chapter name with the same times, so GX020042.MP4 fits both, and
// only folder and group id can decide.
TEST(ImportedClipAppendTest, TwoFittingRecordingsAreAmbiguousUnlessFolderAndGroupSingleOneOut) {
  testing::ScopedAppLogging logging;
  auto other = linkedChapter("h");
  other.sourceFolder = "DCIM/101GOPRO";
  const std::vector<SessionVideoSegment> linked = {linkedChapter(), other};
  auto imported = importedChapter("GX020042.MP4", 0, "x");
  // The folder matches group g, but the import's group "x" matches neither, and a folder alone
  // does not decide.
  EXPECT_TRUE(continueLinkedRecordings(linked, {imported}).continuations.empty());
  EXPECT_EQ(logging.recordsOf("video_import", kAmbiguous).size(), 1u);

  imported.groupId = "h";
  imported.sourceFolder = "DCIM/101GOPRO";
  const auto split = continueLinkedRecordings(linked, {imported});
  ASSERT_EQ(split.continuations.size(), 1u);
  EXPECT_EQ(split.continuations.front().groupId, "h");

  // The group id still says h, but without the folder it is not enough either: both have to point
  // to the same recording.
  imported.sourceFolder = "imported";
  EXPECT_TRUE(continueLinkedRecordings(linked, {imported}).continuations.empty());
}

// The imports use the id g, which is taken, as is g-2, so the whole recording moves to g-3. Group
// k is free and keeps its id.
TEST(ImportedClipAppendTest, AppendingGivesFreeIdsAndNumbersEachRecordingsChaptersFromOne) {
  auto g2 = linkedChapter("g-2", "clip2.mp4");
  const std::vector<SessionVideoSegment> linked = {linkedChapter("g", "clip1.mp4"), g2};
  auto b = importedChapter("b.mp4", 0, "g");
  b.chapterIndex = 2;
  auto a = importedChapter("a.mp4", 0, "g");
  // Both a and b claim chapter 2. The tie is settled by name, and the recording is then renumbered
  // 1, 2, 3, so no number is used twice.
  a.chapterIndex = 2;
  auto first = importedChapter("z.mp4", 0, "g");
  first.chapterIndex = 1;
  auto other = importedChapter("o.mp4", 0, "k");
  const auto result = appendImportedVideoClips(linked, {b, other, a, first});
  ASSERT_EQ(result.size(), 6u);
  std::vector<std::tuple<std::string, std::string, std::int64_t>> appended;
  // The two linked clips stay at the front of the result, so the appended ones begin at index 2.
  // Recordings follow the order in which they first appear in the import: g, then k.
  for (std::size_t i = 2; i < result.size(); ++i) {
    appended.emplace_back(result[i].groupId, result[i].localPath, result[i].chapterIndex);
  }
  EXPECT_EQ(appended, (std::vector<std::tuple<std::string, std::string, std::int64_t>>{
                          {"g-3", "/s/video/z.mp4", 1},
                          {"g-3", "/s/video/a.mp4", 2},
                          {"g-3", "/s/video/b.mp4", 3},
                          {"k", "/s/video/o.mp4", 1}}));

  // Each appended recording counts its own chapters from 1, with or without clips already linked.
  EXPECT_EQ(appendImportedVideoClips({}, {other}).front().chapterIndex, 1);
  EXPECT_EQ(appendImportedVideoClips(linked, {other}).back().chapterIndex, 1);
}

// A length of zero counts as 1 ms, so that no two chapters share a start. The linked chapter
// starts at 1,000, the next runs from 1,001 to 1,002 and the third begins at 1,002.
TEST(ImportedClipAppendTest, ZeroLengthChapterStillAdvancesTheTimeline) {
  auto tail = linkedChapter();
  tail.durationMs = 0;
  tail.sessionEndMs = tail.sessionStartMs;
  auto next = importedChapter("GX020042.MP4", 0, "new", 0);
  next.sessionEndMs = 0;
  auto third = importedChapter("GX030042.MP4", 0, "new", 5'000);
  // The chapters are passed in reverse, so they have to be put in order first: chapter 3 can only
  // join once chapter 2 has.
  const auto split = continueLinkedRecordings({tail}, {third, next});
  ASSERT_EQ(split.continuations.size(), 2u);
  EXPECT_EQ(split.continuations[0].sessionStartMs, 1'001);
  EXPECT_EQ(split.continuations[0].sessionEndMs, 1'002);
  EXPECT_EQ(split.continuations[1].sessionStartMs, 1'002);
  EXPECT_EQ(split.continuations[1].chapterIndex, 5);
}

// A group belongs to the family of the planned id "g" if it is g itself or g with a number from 2
// up, such as g-2. Among these, a group that already holds the import's chapter is ruled out, and
// one that the import continues closely is preferred. In the case with one close group, g ends at
// 60 s and g-2 at 100 s, exactly the time in the last argument, so g-2 is chosen.
TEST(ImportedClipAppendTest, GroupIdBesideLinkedClips) {
  testing::ScopedAppLogging logging;
  const auto at = [](std::int64_t ms) { return std::optional<DateTime>(kLinkedStart.plusMilliseconds(ms)); };
  auto chapter = [](std::string group, std::int64_t index, std::int64_t startMs) {
    // Each chapter lasts 60 s, so one that starts at 0 ends at 60,000. The path reads the group
    // before the next initialiser moves it.
    SessionVideoSegment s{.localPath = "/v/" + group + std::to_string(index), .groupId = std::move(group),
                          .chapterIndex = index, .captureStartedAt = kLinkedStart.plusMilliseconds(startMs),
                          .durationMs = 60'000};
    return s;
  };
  // No family group: the planned id.
  EXPECT_EQ(groupIdBesideLinkedClips({2}, at(120'000), "g", {chapter("other", 1, 0)}, at(60'000)), "g");
  // The import follows chapter 1 of g directly.
  EXPECT_EQ(groupIdBesideLinkedClips({2}, at(120'000), "g", {chapter("g", 1, 0)}, at(60'000)), "g");
  // g already holds chapter 2: skipped, and a free id of the family is chosen.
  EXPECT_EQ(groupIdBesideLinkedClips({2}, at(120'000), "g", {chapter("g", 2, 0), chapter("g-2", 2, 0)}, at(60'000)),
            "g-3");
  // Two continuing groups, one of them close: the close one.
  EXPECT_EQ(groupIdBesideLinkedClips({2}, at(160'000), "g", {chapter("g", 1, 0), chapter("g-2", 1, 40'000)},
                                     at(100'000)),
            "g-2");
  // Two close groups: ambiguous, a free id, and the log says so.
  EXPECT_EQ(groupIdBesideLinkedClips({2}, at(120'000), "g", {chapter("g", 1, 0), chapter("g-2", 1, 0)}, at(60'000)),
            "g-3");
  // All the calls above share one log, so a count of 1 shows that only the case with two close
  // groups was reported as ambiguous.
  EXPECT_EQ(logging.recordsOf("video_import", kAmbiguous).size(), 1u);
  // "g-1" and "gx" are not of the family.
  EXPECT_EQ(groupIdBesideLinkedClips({2}, at(120'000), "g", {chapter("g-1", 2, 0), chapter("gx", 2, 0)}, at(60'000)),
            "g");
}

}  // namespace
}  // namespace quorvane::session_video
