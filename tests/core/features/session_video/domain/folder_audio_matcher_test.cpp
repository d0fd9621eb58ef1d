#include "core/features/session_video/domain/folder_audio_matcher.h"

#include <gtest/gtest.h>

#include "tests/support/session_span.h"

namespace quorvane::session_video {
namespace {

const DateTime kStart = DateTime::utc(2024, 5, 1, 10);

SessionRecordingSummary sessionOf(std::int64_t lengthMs) { return testing::sessionSpanning(kStart, lengthMs); }

ImportMediaFile recording(std::string name, std::int64_t startMinutes, std::optional<std::int64_t> durationMs,
                          std::string folder = "REC") {
  ImportMediaFile file;
  file.folder = std::move(folder);
  file.name = std::move(name);
  file.createdAt = kStart.plusMilliseconds(startMinutes * 60'000);
  file.durationMs = durationMs;
  file.sizeBytes = 100;
  return file;
}

TEST(FolderAudioMatcherTest, ARecordingSplitIntoFilesIsOneMatchOfItsFilesOverTheSession) {
  // Three 10-minute files back to back from 20 minutes before a 20-minute session: only the last overlaps
  // it, for half of it.
  auto session = sessionOf(20 * 60'000);
  const auto ranked = FolderAudioMatcher().rankMatches(
      {recording("A1.WAV", -20, 600'000), recording("A2.WAV", -10, 600'000), recording("A3.WAV", 0, 600'000),
       recording("video.mp4", 0, 600'000)},
      session);
  ASSERT_EQ(ranked.size(), 3u);
  ASSERT_EQ(ranked[0].files.size(), 1u);
  EXPECT_EQ(ranked[0].files[0].name, "A3.WAV");
  EXPECT_EQ(ranked[0].files[0].path, "REC/A3.WAV");
  EXPECT_DOUBLE_EQ(ranked[0].score, 0.5);
  EXPECT_EQ(ranked[0].overlapMs, 600'000);
  // The chained files outside the session come back only as leftovers, nearest first.
  EXPECT_EQ(ranked[1].files[0].name, "A2.WAV");
  EXPECT_EQ(ranked[1].score, 0);
  EXPECT_EQ(ranked[2].files[0].name, "A1.WAV");
}

TEST(FolderAudioMatcherTest, RecordingsBesideTheSessionScoreByHowNearTheyLie) {
  const auto session = sessionOf(20 * 60'000);
  struct Case {
    std::int64_t startMinutes;
    double score;  // -1: not ranked, only a leftover
  };
  // 1-minute recordings: ending 9 or 11 minutes before, starting 4 or 6 minutes after the end, 15 h away.
  for (const auto c : {Case{-10, 0.2}, Case{-12, 0.08}, Case{24, 0.2}, Case{26, 0.08}, Case{-15 * 60, -1}}) {
    const auto ranked = FolderAudioMatcher().rankMatches({recording("r.wav", c.startMinutes, 60'000)}, session);
    ASSERT_EQ(ranked.size(), 1u) << c.startMinutes;
    EXPECT_DOUBLE_EQ(ranked[0].score, c.score < 0 ? 0 : c.score) << c.startMinutes;
  }
  // Without any time: a match of its own at 0.1.
  ImportMediaFile untimed;
  untimed.folder = "REC";
  untimed.name = "x.m4a";
  const auto ranked = FolderAudioMatcher().rankMatches({untimed}, session);
  ASSERT_EQ(ranked.size(), 1u);
  EXPECT_DOUBLE_EQ(ranked[0].score, 0.1);
}

}  // namespace
}  // namespace quorvane::session_video
