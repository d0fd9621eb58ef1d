#include "core/features/session_video/domain/folder_video_matcher.h"

#include <gtest/gtest.h>

#include "tests/support/scoped_time_zone.h"
#include "tests/support/session_span.h"

namespace quorvane::session_video {
namespace {

const DateTime kStart = DateTime::utc(2024, 5, 1, 10);

SessionRecordingSummary sessionOf(std::int64_t lengthMs) { return testing::sessionSpanning(kStart, lengthMs); }

ImportMediaFile clip(std::string folder, std::string name, std::optional<std::int64_t> durationMs,
                     std::optional<DateTime> createdAt = std::nullopt, std::optional<std::int64_t> size = 1000) {
  ImportMediaFile file;
  file.folder = std::move(folder);
  file.name = std::move(name);
  file.durationMs = durationMs;
  file.createdAt = createdAt;
  file.sizeBytes = size;
  return file;
}

DateTime minutesFromStart(double minutes) {
  return kStart.plusMilliseconds(static_cast<std::int64_t>(minutes * 60'000));
}

TEST(FolderVideoMatcherTest, ScoresARecordingByItsOverlapAndItsNearnessToTheSession) {
  const FolderVideoMatcher matcher;
  // One 10-minute file wholly inside a 20-minute session.
  auto match = matcher.rankMatches({clip("100GOPRO", "GX010001.MP4", 600'000, minutesFromStart(5))},
                                   sessionOf(1'200'000));
  ASSERT_EQ(match.size(), 1u);
  EXPECT_EQ(match[0].overlapMs, 600'000);
  EXPECT_NEAR(match[0].confidence, 0.65, 1e-9);
  EXPECT_NEAR(match[0].score, 0.66, 1e-9);
  EXPECT_EQ(match[0].segments[0].placedFromSessionMs, 300'000);
  EXPECT_EQ(match[0].segments[0].sessionEndMs, 900'000);
  EXPECT_EQ(match[0].segments[0].groupId, "100GOPRO/GX0001");

  // Without any time the clip lies at the start; a known size adds 0.01 to the score only.
  struct TimelessCase {
    std::optional<std::int64_t> size;
    double score;
  };
  for (const auto c : {TimelessCase{std::nullopt, 0.1}, TimelessCase{5, 0.11}}) {
    match = matcher.rankMatches({clip("A", "clip.mp4", 60'000, std::nullopt, c.size)}, sessionOf(1'200'000));
    EXPECT_NEAR(match[0].confidence, 0.1, 1e-9);
    EXPECT_NEAR(match[0].score, c.score, 1e-9);
    EXPECT_EQ(match[0].segments[0].placedFromSessionMs, 0);
    EXPECT_EQ(match[0].segments[0].sessionEndMs, 60'000);
  }

  // A 1-minute recording that misses the 20-minute session: near (0.2) only strictly inside the slack.
  struct NearCase {
    double startMinutes;
    double value;
  };
  for (const auto c : {NearCase{-9, 0.2}, NearCase{-11, 0.08}, NearCase{24, 0.2}, NearCase{26, 0.08}}) {
    match = matcher.rankMatches({clip("A", "c.mp4", 60'000, minutesFromStart(c.startMinutes), std::nullopt)},
                                sessionOf(1'200'000));
    EXPECT_EQ(match[0].overlapMs, 0) << c.startMinutes;
    EXPECT_NEAR(match[0].score, c.value, 1e-9) << c.startMinutes;
  }
}

TEST(FolderVideoMatcherTest, IncompleteRecordingsAreCappedBelowTakingWithoutAsking) {
  const FolderVideoMatcher matcher;
  const auto session = sessionOf(1'200'000);
  // Two chapters, one without a duration: the recording is taken as long as the session.
  auto match = matcher.rankMatches({clip("100GOPRO", "GX010007.MP4", 600'000, kStart),
                                    clip("100GOPRO", "GX020007.MP4", std::nullopt)},
                                   session);
  ASSERT_EQ(match.size(), 1u);
  ASSERT_EQ(match[0].segments.size(), 2u);
  EXPECT_LE(match[0].confidence, 0.49);
  EXPECT_EQ(match[0].segments[1].placedFromSessionMs, 600'000);
  EXPECT_EQ(match[0].segments[1].sessionEndMs, 1'200'000);  // half the session

  // Chapters 1 and 3 only: a gap in the chapters caps it too, although every length is known.
  match = matcher.rankMatches({clip("100GOPRO", "GX010008.MP4", 300'000, kStart),
                               clip("100GOPRO", "GX030008.MP4", 300'000)},
                              session);
  EXPECT_LE(match[0].confidence, 0.49);
  EXPECT_GT(match[0].overlapMs, 0);
}

TEST(FolderVideoMatcherTest, ALongRecordingIsTrimmedToTheChaptersOverTheSession) {
  const FolderVideoMatcher matcher;
  // Four 10-minute chapters from 20 minutes before a 5-minute session: only chapters 2 and 3 come within
  // 5 minutes of it.
  std::vector<ImportMediaFile> files;
  for (int i = 1; i <= 4; ++i) {
    files.push_back(clip("100GOPRO", "GX0" + std::to_string(i) + "0009.MP4", 600'000,
                         i == 1 ? std::optional(minutesFromStart(-20)) : std::nullopt));
  }
  const auto match = matcher.rankMatches(files, sessionOf(300'000));
  ASSERT_EQ(match.size(), 1u);
  ASSERT_EQ(match[0].segments.size(), 2u);
  EXPECT_EQ(match[0].segments[0].chapterIndex, 2);
  EXPECT_EQ(match[0].segments[0].placedFromSessionMs, 0);
  EXPECT_EQ(match[0].segments[0].sessionEndMs, 600'000);
  EXPECT_EQ(match[0].segments[1].placedFromSessionMs, 600'000);
  EXPECT_EQ(match[0].segments[0].captureStartedAt, minutesFromStart(-10));
  EXPECT_EQ(match[0].totalSizeBytes, 2000);
  EXPECT_NEAR(match[0].confidence, 0.7 + 0.3 * 300'000.0 / 1'200'000.0, 1e-9);
}

TEST(FolderVideoMatcherTest, EqualScoresWithoutOverlapRankTheNearerRecordingFirst) {
  const FolderVideoMatcher matcher;
  const auto session = sessionOf(600'000);
  const auto far = clip("A", "far.mp4", 60'000, minutesFromStart(-120));
  const auto near = clip("B", "near.mp4", 60'000, minutesFromStart(-60));
  auto ranked = matcher.rankMatches({far, near}, session);
  ASSERT_EQ(ranked.size(), 2u);
  EXPECT_EQ(ranked[0].segments[0].file.name, "near.mp4");
  // Equal gaps keep the input order.
  const auto twin = clip("C", "twin.mp4", 60'000, minutesFromStart(-120));
  ranked = matcher.rankMatches({far, twin}, session);
  EXPECT_EQ(ranked[0].segments[0].file.name, "far.mp4");
}

TEST(FolderVideoMatcherTest, PhoneClipsThatStartedWithTheSessionArePlacedByTheirName) {
  const FolderVideoMatcher matcher;
  const auto phoneName = [](std::int64_t offsetMs) {
    return "phoneRear-" + std::to_string(kStart.millisecondsSinceEpoch() + offsetMs) + ".mp4";
  };
  // 10 s after the start in a 75 s session: the 60 s clip is moved to end with the session.
  auto match = matcher.rankMatches({clip("DCIM", phoneName(10'000), 60'000)}, sessionOf(75'000));
  EXPECT_EQ(match[0].segments[0].placedFromSessionMs, 15'000);
  EXPECT_EQ(folderMediaSourceIdFor(phoneName(10'000), kStart), "phoneRear");
  // 40 s after: an ordinary clip placed by its name's time, not snapped.
  match = matcher.rankMatches({clip("DCIM", phoneName(40'000), 60'000)}, sessionOf(110'000));
  EXPECT_EQ(match[0].segments[0].placedFromSessionMs, 40'000);
  EXPECT_EQ(folderMediaSourceIdFor(phoneName(40'000), kStart), "imported");
  EXPECT_EQ(folderMediaSourceIdFor("DJI_20240501120005_0001_D.MP4", kStart), "dji");
}

TEST(DjiFileNameClockTest, LearnsTheCameraZoneFromClipsWithAHeaderTime) {
  const testing::ScopedTimeZone zone("UTC0");
  // Named 12:00:05 local with a header of 10:00:00Z: the camera runs 2 h ahead.
  const auto anchor = clip("100MEDIA", "DJI_20240501120005_0001_D.MP4", 60'000, kStart);
  const auto sibling = clip("100MEDIA", "DJI_20240501121000_0002_D.MP4", 60'000);
  auto clock = DjiFileNameClock::learn({anchor, sibling});
  ASSERT_TRUE(clock.hasOffset());
  EXPECT_EQ(clock.offsetsMinutes(), std::vector<std::int64_t>{120});
  EXPECT_EQ(clock.fileNameOnlyClips(), 1);
  EXPECT_EQ(clock.startedAtUtc(sibling, *DjiClipName::tryParse(sibling.name)), DateTime::utc(2024, 5, 1, 10, 10));

  // The header-less sibling is then ranked at its name less 2 h, inside a session at 10:00Z.
  const auto match = FolderVideoMatcher().rankMatches({anchor, sibling}, sessionOf(1'200'000));
  ASSERT_EQ(match.size(), 2u);
  const auto& siblingMatch = match[0].segments[0].file.name == sibling.name ? match[0] : match[1];
  EXPECT_EQ(siblingMatch.segments[0].placedFromSessionMs, 600'000);
  EXPECT_EQ(siblingMatch.overlapMs, 60'000);

  struct Case {
    std::string name;
    bool anchors;
  };
  const Case cases[] = {
      {"DJI_20240501120200_0001_D.MP4", false},  // 2 h 02: more than 60 s from a quarter hour
      {"DJI_20240502000000_0001_D.MP4", true},   // +14 h, the last kept
      {"DJI_20240502001500_0001_D.MP4", false},  // +14 h 15
      {"DJI_20240430220000_0001_D.MP4", true},   // −12 h
  };
  for (const auto& c : cases) {
    clock = DjiFileNameClock::learn({clip("F", c.name, 60'000, kStart)});
    EXPECT_EQ(clock.hasOffset(), c.anchors) << c.name;
    EXPECT_EQ(clock.fileNameOnlyClips(), 0) << c.name;
  }
  // A later chapter with a header time anchors nothing and is not file-name-only either.
  clock = DjiFileNameClock::learn({clip("F", "DJI_0007_002.MOV", 60'000, kStart)});
  EXPECT_FALSE(clock.hasOffset());
  EXPECT_EQ(clock.fileNameOnlyClips(), 0);
}

TEST(DjiFileNameClockTest, ANameReadsTheAnchorOfItsOwnFolderNearestInTime) {
  const testing::ScopedTimeZone zone("UTC0");
  const auto plusTwo = clip("A", "DJI_20240501120000_0001_D.MP4", 1, kStart);
  const auto plusOne = clip("B", "DJI_20240501110000_0001_D.MP4", 1, kStart);
  const auto plusThree = clip("B", "DJI_20240503130000_0001_D.MP4", 1, DateTime::utc(2024, 5, 3, 10));
  const auto clock = DjiFileNameClock::learn({plusTwo, plusOne, plusThree});
  const auto read = [&](const std::string& folder, const std::string& name) {
    return clock.startedAtUtc(clip(folder, name, 1), *DjiClipName::tryParse(name));
  };
  EXPECT_EQ(read("A", "DJI_20240503130000_0009_D.MP4"), DateTime::utc(2024, 5, 3, 11));  // its folder's only
  EXPECT_EQ(read("B", "DJI_20240501130000_0009_D.MP4"), DateTime::utc(2024, 5, 1, 12));  // nearest in B
  EXPECT_EQ(read("B", "DJI_20240503120000_0009_D.MP4"), DateTime::utc(2024, 5, 3, 9));
  // Another folder reads every anchor; of two equally near, the first.
  EXPECT_EQ(read("C", "DJI_20240501113000_0009_D.MP4"), DateTime::utc(2024, 5, 1, 9, 30));
}

// A session whose camera start and stop were both acknowledged: a 10-minute capture from its start.
SessionRecordingSummary sessionWithCapture() {
  auto session = sessionOf(1'200'000);
  session.videoCaptureWindow.startAcknowledgedAt = kStart;
  session.videoCaptureWindow.stopAcknowledgedAt = kStart.plusMilliseconds(600'000);
  return session;
}

TEST(FolderVideoMatcherTest, ACaptureLengthPlacesOnlyARecordingWhoseOwnClockIsFarOff) {
  const FolderVideoMatcher matcher;
  struct Case {
    double hoursOff;
    bool identified;
  };
  for (const auto c : {Case{13, false}, Case{15, true}}) {
    const DateTime own = minutesFromStart(-60 * c.hoursOff);
    const auto match = matcher.rankMatches({clip("100GOPRO", "GX010003.MP4", 600'000, own)}, sessionWithCapture());
    ASSERT_EQ(match.size(), 1u);
    EXPECT_EQ(match[0].identifiedByLength, c.identified) << c.hoursOff;
    if (c.identified) {
      EXPECT_EQ(match[0].overlapMs, 600'000);
      EXPECT_LE(match[0].confidence, 0.49);
      EXPECT_EQ(match[0].segments[0].placedFromSessionMs, 0);
      EXPECT_EQ(match[0].segments[0].captureStartedAt, own);  // camera time from its own clock
    } else {
      EXPECT_EQ(match[0].overlapMs, 0) << c.hoursOff;
    }
  }
}

// A camera on the venue's local time that writes it as UTC: its header lies the venue's zone offset after the
// instant. Such a recording is offered where that zone puts it, with the zone as its camera clock error, and
// never preselected; any other distance stays a recording of another time.
TEST(FolderVideoMatcherTest, AHeaderTimeTheSessionsTimeZoneAwayIsOfferedAsACameraClockError) {
  const FolderVideoMatcher matcher;
  struct Case {
    const char* name;
    std::optional<int> sessionUtcOffsetMinutes;
    std::int64_t headerFromStartMs;
    std::optional<std::int64_t> zoneErrorMs;  // none: not placed in the session
  };
  constexpr std::int64_t kHour = 3'600'000;
  for (const auto& c : {
           Case{"eight hours and ten seconds at UTC+8", 480, 8 * kHour + 10'000, 8 * kHour},
           Case{"half-hour zone", 330, 5 * kHour + 30 * 60'000 + 10'000, 5 * kHour + 30 * 60'000},
           Case{"a zone behind UTC", -300, -5 * kHour + 10'000, -5 * kHour},
           Case{"another hour than the venue's zone", 480, 7 * kHour + 10'000, std::nullopt},
           Case{"a venue at UTC", 0, 8 * kHour + 10'000, std::nullopt},
           Case{"no recorded zone", std::nullopt, 8 * kHour + 10'000, std::nullopt},
       }) {
    SCOPED_TRACE(c.name);
    auto session = sessionOf(600'000);
    session.recordedUtcOffsetMinutes = c.sessionUtcOffsetMinutes;
    const DateTime header = kStart.plusMilliseconds(c.headerFromStartMs);
    const auto match = matcher.rankMatches({clip("100GOPRO", "GX010001.MP4", 120'000, header)}, session);
    ASSERT_EQ(match.size(), 1u);
    if (!c.zoneErrorMs) {
      EXPECT_FALSE(match[0].cameraClockError.has_value());
      EXPECT_EQ(match[0].overlapMs, 0);
      continue;
    }
    ASSERT_TRUE(match[0].cameraClockError.has_value());
    EXPECT_EQ(match[0].cameraClockError->offsetMs, *c.zoneErrorMs);
    EXPECT_EQ(match[0].cameraClockError->kind, SessionVideoClockErrorKind::timeZone);
    EXPECT_EQ(match[0].overlapMs, 120'000);
    EXPECT_EQ(match[0].segments[0].placedFromSessionMs, 10'000);
    EXPECT_EQ(match[0].segments[0].captureStartedAt, kStart.plusMilliseconds(10'000));
    EXPECT_LT(match[0].confidence, 0.5) << "offered, not taken without asking";
  }
}

TEST(FolderVideoMatcherTest, TheLengthProbePlanIsRefusedWholeAboveFortyRecordings) {
  const FolderVideoMatcher matcher;
  const auto session = sessionWithCapture();
  for (const int count : {40, 41}) {
    std::vector<ImportMediaFile> files;
    for (int i = 0; i < count; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "GX01%04d.MP4", i);
      files.push_back(clip("100GOPRO", name, std::nullopt));  // no clock, no length
    }
    const auto plan = matcher.captureLengthProbePlan(files, {session}, {});
    EXPECT_EQ(plan.recordings, count);
    EXPECT_EQ(plan.refused, count > 40);
    EXPECT_EQ(plan.keys.size(), count > 40 ? 0u : static_cast<std::size_t>(count));
  }
  // Already probed keys, a folder holding a clip near the session and a session without an acknowledged
  // capture each leave nothing to probe.
  const auto unknown = clip("100GOPRO", "GX010001.MP4", std::nullopt);
  EXPECT_EQ(matcher.captureLengthProbePlan({unknown}, {session}, {unknown.key()}).recordings, 0);
  EXPECT_EQ(matcher.captureLengthProbePlan({unknown, clip("100GOPRO", "x.mp4", 1, kStart)}, {session}, {}).recordings,
            0);
  EXPECT_EQ(matcher.captureLengthProbePlan({unknown}, {sessionOf(1'000)}, {}).recordings, 0);
}

TEST(FolderVideoMatcherTest, PlausibleSourcesTakeEveryChapterOfARecordingNearASession) {
  const FolderVideoMatcher matcher;
  const auto session = sessionOf(600'000);
  ImportMediaFile ended = clip("100GOPRO", "GX020004.MP4", std::nullopt);
  ended.modifiedAt = minutesFromStart(10 + 5 + 120);  // end only: up to two hours beyond the late slack
  ImportMediaFile tooLate = clip("200GOPRO", "GX010005.MP4", std::nullopt);
  tooLate.modifiedAt = minutesFromStart(10 + 5 + 120 + 1);
  const auto keys = matcher.plausibleSourcePaths(
      {clip("100GOPRO", "GX010004.MP4", std::nullopt), ended, tooLate, clip("300GOPRO", "GX010006.MP4", 1)},
      {session});
  EXPECT_EQ(keys, (std::set<std::string>{"100GOPRO/GX010004.MP4", "100GOPRO/GX020004.MP4"}));
}

}  // namespace
}  // namespace quorvane::session_video
