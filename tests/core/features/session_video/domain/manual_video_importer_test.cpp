/*
 * Checks how imported video files are turned into segments on a session's timeline. The helpers
 * build a session that starts at one fixed instant and clips whose placement evidence is either a
 * timestamp in the file name or a creation time in the metadata. Phone clips are placed by the
 * name and may be moved to the session's end; other recordings are grouped into chapters, sorted,
 * and placed relative to the first creation time, which also gives the initial sync offset.
 */
#include "core/features/session_video/domain/manual_video_importer.h"

#include <gtest/gtest.h>

namespace quorvane::session_video {
namespace {

const DateTime kStart = DateTime::utc(2024, 5, 1, 10);

SessionRecordingSummary sessionOf(std::int64_t lengthMs) {
  SessionRecordingSummary session;
  session.id = "s";
  session.startedAt = kStart;
  session.stoppedAt = kStart.plusMilliseconds(lengthMs);
  return session;
}

ImportedClipInput clip(std::string name, std::optional<std::int64_t> durationMs,
                       std::optional<DateTime> created = std::nullopt) {
  ImportedClipInput input;
  // The path must be built before the next line moves the name away; in the other order it would
  // be built from a moved-from string.
  input.path = "/v/imported/" + name;
  input.fileName = std::move(name);
  // Metadata holds microseconds while the tests speak in milliseconds, so 60'000 becomes
  // 60'000'000. An absent duration is left unset rather than stored as zero.
  if (durationMs) input.metadata.durationUs = *durationMs * 1000;
  input.metadata.creationTime = created;
  return input;
}

std::string phoneName(std::int64_t offsetMs) {
  return "phoneRear-" + std::to_string(kStart.millisecondsSinceEpoch() + offsetMs) + ".mp4";
}

TEST(ManualVideoImporterTest, APhoneClipLiesAtItsNamedStartOrEndsWithTheSession) {
  struct Case {
    std::int64_t sessionMs;
    std::int64_t start;
    std::int64_t end;
  };
  // The name puts the 60 s clip at 10–70 s. In the 75 s session that ends 5 s short, so the clip
  // is moved to 15–75 s; in the 100 s session it ends 30 s short, too far to be moved, and keeps
  // its named start.
  for (const auto& c : {Case{75'000, 15'000, 75'000}, Case{100'000, 10'000, 70'000}}) {
    const auto placed = placeImportedClips({clip(phoneName(10'000), 60'000)}, sessionOf(c.sessionMs));
    ASSERT_EQ(placed.segments.size(), 1u);
    const auto& segment = placed.segments[0];
    EXPECT_EQ(segment.sessionStartMs, c.start) << c.sessionMs;
    EXPECT_EQ(segment.sessionEndMs, c.end) << c.sessionMs;
    EXPECT_EQ(segment.sourceId, "phoneRear");
    // Without a header time the named start, moved with the clip, is the capture start.
    EXPECT_EQ(segment.captureStartedAt, kStart.plusMilliseconds(c.start)) << c.sessionMs;
    EXPECT_EQ(placed.initialSyncOffsetMs, 0);
  }
}

TEST(ManualVideoImporterTest, ThePhoneSpanSnapsOnlyWithinItsWindow) {
  const auto name = *PhoneCameraClipName::tryParse(phoneName(0));
  struct Case {
    std::optional<std::int64_t> duration;
    std::int64_t start;
    std::int64_t end;
  };
  // The clip is moved when its end falls short of the session's end by 150 ms up to 15 s, both
  // limits included. Without a duration the span runs to the session's end.
  const Case cases[] = {
      {99'850, 150, 100'000},   // 150 ms short: moved
      {99'851, 0, 99'851},      // 149 ms short: stays
      {85'000, 15'000, 100'000},  // 15 s short: moved
      {84'999, 0, 84'999},      // just over 15 s short: stays
      {std::nullopt, 0, 100'000},
      {200'000, 0, 100'000},    // clamped to the session
  };
  for (const auto& c : cases) {
    EXPECT_EQ(phoneCameraClipSpanMs(name, c.duration, 100'000, kStart), std::make_pair(c.start, c.end))
        << c.duration.value_or(-1);
  }
}

TEST(ManualVideoImporterTest, RecordingsAreGroupedAndPlacedFromTheFirstCreationTime) {
  std::vector<ImportedClipInput> inputs = {
      clip("a-2.mp4", 10'000, kStart.plusMilliseconds(90'000)),
      clip("a.mp4", 20'000, kStart.plusMilliseconds(30'000)),
      clip("GX010042.MP4", 60'000, kStart.plusMilliseconds(40'000)),
      clip("GX020042.MP4", 60'000, kStart.plusMilliseconds(100'000)),
      clip("GX030042.MP4", 60'000, kStart.plusMilliseconds(3'600'000)),  // far after chapter 2: a new run
  };
  // The expected indexes below follow the order after sorting and placing, which is not the input
  // order: "a", the three GX files, then "a-2".
  sortImportedClipInputs(inputs);
  const auto placed = placeImportedClips(inputs, sessionOf(600'000));
  ASSERT_EQ(placed.segments.size(), 5u);
  // The earliest clip, "a", was created 30 s into the session and becomes the origin, so each
  // later start is its creation offset less 30 s: 40 s gives 10 s, 100 s gives 70 s, and 90 s
  // gives 60 s.
  EXPECT_EQ(placed.initialSyncOffsetMs, -30'000);
  const auto& a = placed.segments[0];
  EXPECT_EQ(a.groupId, "a");
  EXPECT_EQ(a.sessionStartMs, 0);
  EXPECT_EQ(a.sessionEndMs, 20'000);
  EXPECT_EQ(a.sourceId, "imported");
  EXPECT_EQ(placed.segments[1].groupId, "imported/GX0042");
  EXPECT_EQ(placed.segments[1].sessionStartMs, 10'000);
  EXPECT_EQ(placed.segments[2].chapterIndex, 2);
  EXPECT_EQ(placed.segments[2].sessionStartMs, 70'000);
  EXPECT_EQ(placed.segments[3].groupId, "imported/GX0042#3");
  // Created after the session ended: anchored at its origin.
  EXPECT_EQ(placed.segments[3].sessionStartMs, 0);
  EXPECT_EQ(placed.segments[4].groupId, "a-2");
  EXPECT_EQ(placed.segments[4].sessionStartMs, 60'000);
}

}  // namespace
}  // namespace quorvane::session_video
