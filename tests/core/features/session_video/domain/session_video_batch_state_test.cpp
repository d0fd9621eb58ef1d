#include "core/features/session_video/domain/session_video_batch_state.h"

#include <gtest/gtest.h>

namespace quorvane::session_video {
namespace {

SessionRecordingSummary sessionAt(std::string id, int hour) {
  SessionRecordingSummary session;
  session.id = std::move(id);
  session.startedAt = DateTime::utc(2026, 5, 1, hour);
  session.stoppedAt = DateTime::utc(2026, 5, 1, hour, 30);
  return session;
}

VideoImportMatch matchOf(std::vector<std::string> names, double coverage) {
  VideoImportMatch match;
  for (auto& name : names) {
    match.segments.push_back({.file = {.folder = "DCIM/100GOPRO", .name = std::move(name), .sizeBytes = 10}});
  }
  match.confidence = coverage;
  return match;
}

std::vector<std::string> chosenNames(const SessionVideoBatchEntry& entry) {
  std::vector<std::string> names;
  for (const auto& match : entry.selectedMatches) {
    for (const auto& segment : match.segments) names.push_back(segment.file.name);
  }
  return names;
}

TEST(SessionVideoBatchPlanTest, EachFileGoesToOneSession) {
  using Names = std::vector<std::string>;
  // The later session without linked video wins the shared file over the earlier one that has video.
  SessionVideoMatchSet withVideo{.session = sessionAt("a", 9), .matches = {matchOf({"GX01.MP4"}, 0.9)},
                                 .hasLinkedVideo = true};
  SessionVideoMatchSet without{.session = sessionAt("b", 11), .matches = {matchOf({"GX01.MP4"}, 0.6)}};
  auto entries = planSessionVideoBatch({withVideo, without});
  EXPECT_EQ(chosenNames(entries[0]), Names{});
  EXPECT_EQ(chosenNames(entries[1]), Names{"GX01.MP4"});
  EXPECT_FALSE(entries[0].isChecked);
  EXPECT_EQ(entries[0].result, SessionVideoBatchEntryResult::pending);

  // Between two sessions without video the earlier one wins, whatever the coverage.
  SessionVideoMatchSet early{.session = sessionAt("early", 9), .matches = {matchOf({"GX01.MP4"}, 0.5)}};
  SessionVideoMatchSet late{.session = sessionAt("late", 10), .matches = {matchOf({"GX01.MP4"}, 1.0)}};
  entries = planSessionVideoBatch({late, early});
  EXPECT_EQ(chosenNames(entries[0]), Names{});
  EXPECT_EQ(chosenNames(entries[1]), Names{"GX01.MP4"});

  // Second pass: other matches by coverage; one sharing a file with a chosen match is rejected whole, and
  // one under half coverage is never chosen.
  SessionVideoMatchSet many{.session = sessionAt("m", 9),
                            .matches = {matchOf({"A.MP4"}, 0.9), matchOf({"A.MP4", "B.MP4"}, 0.8),
                                        matchOf({"C.MP4"}, 0.49), matchOf({"D.MP4"}, 0.7)}};
  entries = planSessionVideoBatch({many});
  EXPECT_EQ(chosenNames(entries[0]), (Names{"A.MP4", "D.MP4"}));
  EXPECT_TRUE(entries[0].isChecked);
}

TEST(SessionVideoBatchPlanTest, HeldFootageAudioAndSkippedSessions) {
  // A session with video and nothing to offer is skipped and unchecked.
  auto entries = planSessionVideoBatch({{.session = sessionAt("s", 9), .hasLinkedVideo = true}});
  EXPECT_EQ(entries[0].result, SessionVideoBatchEntryResult::skipped);
  EXPECT_FALSE(entries[0].isChecked);
  EXPECT_EQ(entries[0].linkedVideo, SessionLinkedVideo::imported);

  // The only match covers a chapter the session links: it goes, and the entry says so.
  SessionVideoSegment linked{.localPath = "/v/GX01.MP4", .sourceId = "gopro", .groupId = "g",
                             .sourceFileName = "GX01.MP4", .sourceFolder = "DCIM/100GOPRO", .fileSizeBytes = 10};
  SessionVideoMatchSet held{.session = sessionAt("h", 9), .matches = {matchOf({"GX01.MP4"}, 0.9)},
                            .hasLinkedVideo = true, .linkedSegments = {linked}};
  entries = planSessionVideoBatch({held});
  EXPECT_TRUE(entries[0].matches.empty());
  EXPECT_TRUE(entries[0].footageAlreadyLinked);
  EXPECT_EQ(entries[0].result, SessionVideoBatchEntryResult::skipped);

  // Audio under half the session is listed but not chosen.
  AudioImportMatch low{.files = {{.path = "/a/low.wav", .name = "low.wav"}}, .coveredFraction = 0.49};
  AudioImportMatch good{.files = {{.path = "/a/good.wav", .name = "good.wav"}}, .coveredFraction = 0.5};
  entries = planSessionVideoBatch({{.session = sessionAt("a", 9), .audioMatches = {low, good}}});
  EXPECT_EQ(entries[0].audioMatches.size(), 2u);
  ASSERT_EQ(entries[0].selectedAudioMatches.size(), 1u);
  EXPECT_EQ(entries[0].selectedAudioMatches[0].files[0].name, "good.wav");
  EXPECT_TRUE(entries[0].isChecked);
}

TEST(SessionVideoBatchStateTest, UpdatersReplaceOneSessionsEntry) {
  const auto shared = matchOf({"A.MP4"}, 0.9);
  SessionVideoBatchState state;
  state.entries = planSessionVideoBatch({{.session = sessionAt("x", 9), .matches = {shared, matchOf({"B.MP4"}, 0.4)}},
                                         {.session = sessionAt("empty", 10)}});
  state.status = SessionVideoBatchStatus::ready;
  EXPECT_EQ(state.checkedCount(), 1);
  EXPECT_EQ(state.checkedVideoCount(), 1);
  EXPECT_TRUE(state.hasImportableSessions());

  // Ticking an entry without any match leaves it unticked.
  EXPECT_FALSE(state.withSessionChecked("empty", true).entries[1].isChecked);

  // Choosing two matches that share a file keeps the first only.
  auto chosen = state.withoutChosenVideo("x").withSessionChecked("x", false)
                    .withChosenMatches("x", {matchOf({"B.MP4", "A.MP4"}, 0.4), shared});
  EXPECT_EQ(chosenNames(chosen.entries[0]), (std::vector<std::string>{"B.MP4", "A.MP4"}));
  EXPECT_TRUE(chosen.entries[0].isChecked);
  EXPECT_EQ(chosen.status, SessionVideoBatchStatus::ready);

  auto imported = state.withImportedVideo("x", shared).withEntryResult("x", SessionVideoBatchEntryResult::imported);
  EXPECT_TRUE(imported.entries[0].selectedMatches.empty());
  EXPECT_EQ(imported.entries[0].linkedVideo, SessionLinkedVideo::imported);
  EXPECT_TRUE(imported.pendingImports().empty());

  const auto cleared = state.copyWith({.currentSessionId = "x"}).copyWith(
      {.currentSessionId = "y", .clearCurrentSessionId = true, .completedCount = 2});
  EXPECT_EQ(cleared.currentSessionId, std::nullopt);
  EXPECT_EQ(cleared.completedCount, 2);
  EXPECT_EQ(nameOf(SessionVideoBatchStatus::ready), "SessionVideoBatchStatus.ready");
}

}  // namespace
}  // namespace quorvane::session_video
