/*
 * Covers the values that carry a camera file from an import plan to a linked clip, and the rules
 * that keep footage from being offered twice. A planned segment turns into a linked one once it
 * has a local path and a size. Linked clips are then compared with planned chapters, to take those
 * already present out of a match. A last filter drops matches that reuse a file of an earlier
 * match.
 */
#include "core/features/session_video/domain/video_import_match.h"

#include <gtest/gtest.h>

namespace quorvane::session_video {
namespace {

const DateTime kCapture = DateTime::utc(2024, 5, 1, 10);

// Apart from name, size and folder, every segment from here is alike, including group, capture
// times and its 60000 ms length. Tests that compare segments therefore differ only in what they
// change themselves.
VideoImportSegment planned(std::string name, std::optional<std::int64_t> size, std::string folder = "100GOPRO") {
  VideoImportSegment segment;
  segment.file = ImportMediaFile{.folder = std::move(folder), .name = std::move(name), .sizeBytes = size,
                                 .durationMs = 60'000};
  segment.groupId = "100GOPRO/GX0042";
  segment.chapterIndex = 1;
  segment.placedFromSessionMs = 1'000;
  segment.sessionEndMs = 61'000;
  segment.captureStartedAt = kCapture;
  segment.captureEndedAt = kCapture.plusMilliseconds(60'000);
  return segment;
}

TEST(ImportMediaValuesTest, ADownloadBecomesAGoproSegmentAtItsPlannedPlace) {
  // The size passed in (999999) replaces the planned 1000000, while placement, capture times and
  // duration come from the plan.
  const auto segment = planned("GX010042.MP4", 1'000'000).toLinkedSegment(999'999, "/root/sessions/k/video/a.mp4");
  SessionVideoSegment expected{.localPath = "/root/sessions/k/video/a.mp4", .sourceId = "gopro",
                               .groupId = "100GOPRO/GX0042", .chapterIndex = 1, .sourceFileName = "GX010042.MP4",
                               .sessionStartMs = 1'000, .sessionEndMs = 61'000};
  expected.sourceFolder = "100GOPRO";
  expected.captureStartedAt = kCapture;
  expected.captureEndedAt = kCapture.plusMilliseconds(60'000);
  expected.durationMs = 60'000;
  expected.fileSizeBytes = 999'999;
  EXPECT_EQ(segment, expected);
}

TEST(ImportMediaValuesTest, MediaFileCopiesKeepFolderAndNameAndTheirTexts) {
  const ImportMediaFile file{.folder = "DCIM", .name = "clip.MOV"};
  const auto copy = file.copyWith({.durationMs = 5, .sizeBytes = 10});
  EXPECT_EQ(copy.key(), "DCIM/clip.MOV");
  EXPECT_EQ(copy.durationMs, 5);
  EXPECT_EQ(copy.sizeBytes, 10);
  // Copying can set a duration or size but not remove one, since an unset field means "keep".
  EXPECT_EQ(copy.copyWith({}).sizeBytes, 10) << "nothing is cleared";
  EXPECT_TRUE(copy.isOriginalVideo());
  EXPECT_FALSE((ImportMediaFile{.folder = "DCIM", .name = "clip.THM"}).isOriginalVideo());
  EXPECT_EQ(nameOf(VideoImportStage::saving), "VideoImportStage.saving");
  EXPECT_EQ(nameOf(VideoImportStage::loadingMedia), "VideoImportStage.loadingMedia");
  EXPECT_EQ(nameOf(VideoImportTransport::wifi), "VideoImportTransport.wifi");
}

TEST(ImportMediaValuesTest, ALinkedSegmentHoldsTheSameChapter) {
  const auto offered = planned("GX010042.MP4", 1'000'000);
  // The size is set after linking because toLinkedSegment is given a plain number, while the cases
  // also need a clip whose size is unknown.
  const auto linked = [&](std::optional<std::int64_t> size) {
    auto segment = offered.toLinkedSegment(0, "/v/GX010042.MP4");
    segment.fileSizeBytes = size;
    return segment;
  };
  struct Case {
    const char* name;
    SessionVideoSegment linkedSegment;
    VideoImportSegment offered;
    bool same;
  };
  // Takes the segment by value, so each case changes its own copy.
  const auto with = [](SessionVideoSegment segment, auto change) {
    change(segment);
    return segment;
  };
  // The name must match first, and equal sizes then settle it whatever the folder. Otherwise
  // folder, capture start, duration and size can each rule the pair out, and values unknown on one
  // side are skipped. The limits are inclusive: 2000 ms apart still matches and 2001 does not. The
  // time cases leave the linked size unknown, as equal sizes would answer true before any time was
  // compared.
  const Case cases[] = {
      {"another name", with(linked(1'000'000), [](auto& s) { s.sourceFileName = "GX020042.MP4"; }), offered, false},
      {"no name on the linked side", with(linked(1'000'000), [](auto& s) { s.sourceFileName.reset(); }), offered,
       false},
      {"equal sizes decide before the folder", with(linked(1'000'000), [](auto& s) { s.sourceFolder = "101GOPRO"; }),
       offered, true},
      {"another folder", with(linked(2'000'000), [](auto& s) { s.sourceFolder = "101GOPRO"; }), offered, false},
      {"capture starts 2 s apart",
       with(linked(std::nullopt), [](auto& s) { s.captureStartedAt = kCapture.plusMilliseconds(2'000); }), offered,
       true},
      {"capture starts 2.001 s apart",
       with(linked(std::nullopt), [](auto& s) { s.captureStartedAt = kCapture.plusMilliseconds(-2'001); }), offered,
       false},
      {"durations 2,000 ms apart", with(linked(std::nullopt), [](auto& s) { s.durationMs = 62'000; }), offered, true},
      {"durations 2,001 ms apart", with(linked(std::nullopt), [](auto& s) { s.durationMs = 57'999; }), offered,
       false},
      {"sizes 1 % apart", linked(1'010'000), offered, true},
      {"sizes 2 % apart", linked(1'020'000), offered, false},
      {"size unknown on the offered side", linked(5), planned("GX010042.MP4", std::nullopt), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(linkedSegmentHoldsImportChapter(c.linkedSegment, c.offered), c.same);
  }
}

TEST(ImportMediaValuesTest, MatchesLoseTheChaptersAlreadyLinked) {
  VideoImportMatch match;
  // The sizes are 1000, unknown and 300, which makes the total of 1300 set below.
  match.segments = {planned("GX010042.MP4", 1'000), planned("GX020042.MP4", std::nullopt),
                    planned("GX030042.MP4", 300)};
  match.score = 0.9;
  match.confidence = 0.7;
  match.overlapMs = 50'000;
  match.totalSizeBytes = 1'300;
  match.identifiedByLength = true;

  EXPECT_EQ(withoutLinkedChapters(match, {}), match);
  const auto other = planned("GX010099.MP4", 1'000).toLinkedSegment(1'000, "/v/x.mp4");
  EXPECT_EQ(withoutLinkedChapters(match, {other}), match);

  const auto first = match.segments[0].toLinkedSegment(1'000, "/v/1.mp4");
  // The unrelated clip comes first in the list, so the search has to go past it. Removing the
  // first chapter leaves unknown plus 300, and the total is worked out again, while confidence and
  // overlap carry over unchanged.
  const auto reduced = withoutLinkedChapters(match, {other, first});
  ASSERT_TRUE(reduced);
  ASSERT_EQ(reduced->segments.size(), 2u);
  EXPECT_EQ(reduced->segments[0].file.name, "GX020042.MP4");
  EXPECT_EQ(reduced->totalSizeBytes, 300) << "an unknown size counts 0";
  EXPECT_EQ(reduced->confidence, 0.7);
  EXPECT_EQ(reduced->overlapMs, 50'000);
  EXPECT_TRUE(reduced->identifiedByLength);

  std::vector<SessionVideoSegment> all;
  for (const auto& segment : match.segments) all.push_back(segment.toLinkedSegment(segment.file.sizeBytes.value_or(0), "/v/y.mp4"));
  // Once no chapter is left the match itself goes, so callers don't get one with an empty segment
  // list.
  EXPECT_EQ(withoutLinkedChapters(match, all), std::nullopt);
}

TEST(ImportMediaValuesTest, MatchesSharingAFileWithAnEarlierOneAreDropped) {
  const auto matchOf = [](std::vector<VideoImportSegment> segments) {
    VideoImportMatch match;
    match.segments = std::move(segments);
    return match;
  };
  const auto a = matchOf({planned("GX010042.MP4", 1), planned("GX020042.MP4", 1)});
  const auto b = matchOf({planned("GX020042.MP4", 1)});                  // shares a file with a
  const auto c = matchOf({planned("GX020042.MP4", 1, "101GOPRO")});      // same name, other folder
  const auto d = matchOf({planned("GX010077.MP4", 1), planned("GX020042.MP4", 1, "101GOPRO")});  // shares with c
  // Files are told apart by folder and name together, so c survives although a holds the same name
  // in another folder. One shared file is enough to drop a whole match: d goes because of c, even
  // though its GX010077.MP4 appears nowhere else. Order matters, as the earlier match wins.
  EXPECT_EQ(withoutSharedFootage({a, b, c, d}), (std::vector<VideoImportMatch>{a, c}));
  EXPECT_TRUE(withoutSharedFootage({}).empty());
}

}  // namespace
}  // namespace quorvane::session_video
