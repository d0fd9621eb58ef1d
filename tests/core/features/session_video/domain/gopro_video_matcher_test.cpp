/*
 * Checks how a camera's clips are ranked as the video of a session. Clips are grouped into
 * recordings and placed on the session's timeline by their times, and each candidate gets a
 * confidence and a score, best first. When the camera's clock cannot be right, a stored clock
 * error or the length of the acknowledged capture places the clip instead. The tests share a
 * session of 60 minutes that starts at kStart.
 */
#include "core/features/session_video/domain/gopro_video_matcher.h"

#include <gtest/gtest.h>

#include "tests/support/session_span.h"

namespace quorvane::session_video {
namespace {

const DateTime kStart = DateTime::utc(2024, 5, 1, 10);
constexpr std::int64_t kMinute = 60'000;

// Minutes from the session start; negative values lie before it.
DateTime at(double minutes) { return kStart.plusMilliseconds(static_cast<std::int64_t>(minutes * kMinute)); }

// The default size matters to the scores: a known size adds 0.01.
ImportMediaFile clip(std::string name, std::optional<DateTime> createdAt, std::optional<std::int64_t> durationMs,
                     std::optional<std::int64_t> size = 1000, std::string folder = "100GOPRO") {
  return ImportMediaFile{.folder = std::move(folder), .name = std::move(name), .sizeBytes = size,
                         .createdAt = createdAt, .durationMs = durationMs};
}

SessionRecordingSummary hourSession() { return testing::sessionSpanning(kStart, 60 * kMinute); }

TEST(GoProVideoMatcherTest, ScoreTable) {
  const GoProVideoMatcher matcher;
  const auto twoChapters = std::vector{clip("GX010042.MP4", at(5), 10 * kMinute), clip("GX020042.MP4", std::nullopt, 10 * kMinute)};
  auto acknowledged = hourSession();
  acknowledged.videoCaptureWindow.startAcknowledgedAt = at(0);
  acknowledged.videoCaptureWindow.stopAcknowledgedAt = at(25);

  const struct {
    const char* name;
    std::vector<ImportMediaFile> files;
    SessionRecordingSummary session;
    // Confidence from the clock is 0.75 times the covered share of the session: 20 of 60 minutes
    // give 0.25, and 30 give 0.375. The acknowledged window lifts the two chapters by 0.20.
    double confidence;
    // The score starts from the confidence and adjusts it for ranking. A clip that ended one hour
    // before the start loses 1/24; one two days away, or one without times, loses 0.18. With one
    // chapter and no known size nothing is added, so the two values are equal.
    double score;
  } cases[] = {
      {"two chapters by the clock", twoChapters, hourSession(), 0.25, 0.29},
      {"with an acknowledged window", twoChapters, acknowledged, 0.45, 0.49},
      {"ended an hour before", {clip("GX010001.MP4", at(-70), 10 * kMinute)}, hourSession(), 0.10, 0.11 - 1.0 / 24},
      {"two days away", {clip("GX010001.MP4", at(-2 * 24 * 60), kMinute)}, hourSession(), 0.10, 0.10 - 0.18 + 0.01},
      {"no times at all", {clip("GX010001.MP4", std::nullopt, std::nullopt)}, hourSession(), 0.05, 0.05 - 0.18 + 0.01},
      {"no size known", {clip("GX010001.MP4", at(0), 30 * kMinute, std::nullopt)}, hourSession(), 0.375, 0.375},
  };
  for (const auto& c : cases) {
    const auto matches = matcher.rankMatches("cam", c.files, c.session);
    ASSERT_FALSE(matches.empty()) << c.name;
    // The expected values are sums of fractions that a double cannot hold exactly, hence the
    // tolerance.
    EXPECT_NEAR(matches[0].confidence, c.confidence, 1e-9) << c.name;
    EXPECT_NEAR(matches[0].score, c.score, 1e-9) << c.name;
  }

  const auto placed = matcher.rankMatches("cam", twoChapters, hourSession());
  ASSERT_EQ(placed[0].segments.size(), 2u);
  EXPECT_EQ(placed[0].segments[0].placedFromSessionMs, 5 * kMinute);
  EXPECT_EQ(placed[0].segments[0].sessionEndMs, 15 * kMinute);
  // The second chapter has no creation time, so it is placed where the first one ends, at 15 min,
  // and runs for its own 10 min.
  EXPECT_EQ(placed[0].segments[1].placedFromSessionMs, 15 * kMinute);
  EXPECT_EQ(placed[0].segments[1].sessionEndMs, 25 * kMinute);
  EXPECT_EQ(placed[0].segments[0].groupId, placed[0].segments[1].groupId);
  EXPECT_EQ(placed[0].overlapMs, 20 * kMinute);
  EXPECT_EQ(placed[0].totalSizeBytes, 2000);
}

// Covers clips that touch no part of the session, that lack a creation time, or that are not
// videos to import.
TEST(GoProVideoMatcherTest, PlacementEdges) {
  const GoProVideoMatcher matcher;
  // Wholly before the start, though near: its end clamps to 0, so it is only a last resort.
  const auto before = matcher.rankMatches("cam", {clip("GX010001.MP4", at(-15), 10 * kMinute)}, hourSession());
  ASSERT_EQ(before.size(), 1u);
  EXPECT_DOUBLE_EQ(before[0].confidence, 0.10);
  EXPECT_EQ(before[0].overlapMs, 0);

  // No creation time: placed from 0 to its modification time.
  ImportMediaFile modifiedOnly = clip("GX010002.MP4", std::nullopt, std::nullopt);
  modifiedOnly.modifiedAt = at(12);
  const auto byEnd = matcher.rankMatches("cam", {modifiedOnly}, hourSession());
  ASSERT_EQ(byEnd[0].segments.size(), 1u);
  // The modification time serves as the end of the clip, and with no duration known the start
  // falls back to the session start.
  EXPECT_EQ(byEnd[0].segments[0].placedFromSessionMs, 0);
  EXPECT_EQ(byEnd[0].segments[0].sessionEndMs, 12 * kMinute);

  // Photos, thumbnails and proxies are never candidates.
  EXPECT_TRUE(matcher.rankMatches("cam", {clip("GOPR0001.JPG", at(1), 1), clip("GX010001.THM", at(1), 1),
                                          clip("GL010001.LRV", at(1), 1)},
                                  hourSession())
                  .empty());
  EXPECT_TRUE(matcher.rankMatches("cam", {}, hourSession()).empty());
}

TEST(GoProVideoMatcherTest, TwoRecordingsInTheSessionAlsoGiveACombinedMatch) {
  const GoProVideoMatcher matcher;
  const auto matches = matcher.rankMatches(
      "cam", {clip("GX010001.MP4", at(0), 20 * kMinute), clip("GX010002.MP4", at(30), 20 * kMinute)}, hourSession());
  // Each recording is offered alone, and both together make the third match. The combined one
  // covers 40 of 60 minutes, so its confidence is 0.5 and it ranks ahead of the single ones at
  // 0.25.
  ASSERT_EQ(matches.size(), 3u);
  EXPECT_EQ(matches[0].segments.size(), 2u);
  EXPECT_NEAR(matches[0].confidence, 0.5, 1e-9);
  EXPECT_NEAR(matches[0].score, 0.5 + 0.06 + 0.01, 1e-9);
  EXPECT_EQ(matches[0].overlapMs, 40 * kMinute);
}

TEST(GoProVideoMatcherTest, AnUntrustworthyClockFallsBackToTheClockErrorOrTheCaptureLength) {
  const GoProVideoMatcher matcher;
  auto session = hourSession();
  // The acknowledged capture runs from minute 2 to minute 32, which gives the 30 minutes that a
  // clip's length is compared with.
  session.videoCaptureWindow.startAcknowledgedAt = at(2);
  session.videoCaptureWindow.stopAcknowledgedAt = at(32);

  // Three days off: its 30-minute length matches the acknowledged capture.
  const auto byLength = matcher.rankMatches("cam", {clip("GX010001.MP4", at(-3 * 24 * 60), 30 * kMinute)}, session);
  ASSERT_EQ(byLength.size(), 1u);
  EXPECT_TRUE(byLength[0].identifiedByLength);
  // However well the length fits, the confidence stays below one half, as length alone is weak
  // evidence.
  EXPECT_LE(byLength[0].confidence, 0.49);
  EXPECT_EQ(byLength[0].segments[0].placedFromSessionMs, 0);  // at the acknowledgement, the anchor
  // Only the placement in the session changes; the capture time stays as the camera recorded it.
  EXPECT_EQ(byLength[0].segments[0].captureStartedAt, at(-3 * 24 * 60));

  // Thirteen hours off is a plausible zone error: not placed by length, only as a last resort.
  const auto plausible = matcher.rankMatches("cam", {clip("GX010001.MP4", at(-13 * 60), 30 * kMinute)}, session);
  ASSERT_EQ(plausible.size(), 1u);
  EXPECT_FALSE(plausible[0].identifiedByLength);
  EXPECT_DOUBLE_EQ(plausible[0].confidence, 0.10);

  // A clock error the session kept for this camera places it, capped below automatic use.
  auto withError = hourSession();
  // The error is taken off the clip's time: minute 120 less 2 h is minute 0. The clip then covers
  // 30 of 60 minutes, which gives 0.375, whereas its own time lies an hour after the session's
  // end.
  withError.videoCaptureWindow.cameraClockErrorMs = 2 * 60 * kMinute;
  // The same id is passed to rankMatches, which ties the stored error to this camera.
  withError.cameraRemoteId = "cam";
  const auto byError = matcher.rankMatches("cam", {clip("GX010001.MP4", at(120), 30 * kMinute)}, withError);
  ASSERT_FALSE(byError.empty());
  EXPECT_NEAR(byError[0].confidence, 0.375, 1e-9);
  EXPECT_EQ(byError[0].segments[0].captureStartedAt, at(120));
}

}  // namespace
}  // namespace quorvane::session_video
