/*
 * Checks where audio lands on a session's video time line and how much of that video it covers.
 * The helpers take session times in milliseconds and build tracks in microseconds, and both tests
 * share the same two chapters and the same alignment. The first test places the sound embedded in
 * video chapters; the second measures recordings against the whole video and looks for stretches
 * where nothing is heard.
 */
#include "core/features/session_audio/domain/session_audio_coverage.h"

#include <gtest/gtest.h>

namespace quorvane::session_audio {
namespace {

using session_video::SessionVideoSegment;

// No offsets: a group's first chapter starts at session time 0, later ones follow at their distance from it.
class PlainAlignment final : public session_video::SessionVideoAlignment {
 public:
  std::int64_t clipOffsetMs(const SessionVideoSegment&) const override { return 0; }
  std::int64_t anchorStartMsOf(const std::string&, std::int64_t fallbackMs) const override { return fallbackMs; }
};

SessionVideoSegment chapter(std::int64_t index, std::int64_t startMs, std::int64_t endMs) {
  return {.localPath = "/v/" + std::to_string(index) + ".mp4", .groupId = "g", .chapterIndex = index,
          .sessionStartMs = startMs, .sessionEndMs = endMs};
}

// The offset is added to a session position to get the file position, so it is the negated start:
// a recording that starts at 1'200 ms gets -1'200'000 µs. A start of -10'000 ms gives a positive
// offset, so session position 0 already lies 10 s into the file.
SessionAudioTrack recording(std::string id, std::int64_t startMs, std::int64_t lengthMs) {
  return SessionAudioTrack::checked({.id = std::move(id), .label = "", .fingerprint = "f",
                                     .durationUs = lengthMs * 1000, .enabled = true, .mapping = {-startMs * 1000}});
}

// The mapping stays at its default, so an offset seen later must come from
// mapEmbeddedSessionAudio.
SessionAudioTrack embedded(std::int64_t index, std::int64_t durationUs) {
  return SessionAudioTrack::checked({.id = "v" + std::to_string(index), .label = "", .fingerprint = "f",
                                     .durationUs = durationUs, .kind = SessionAudioKind::video, .enabled = true,
                                     .videoGroupId = "g", .videoChapterIndex = index});
}

const PlainAlignment alignment;
const std::vector<SessionVideoSegment> chapters = {chapter(1, 10'000, 310'000), chapter(2, 310'000, 400'000)};

TEST(SessionAudioPlacementTest, ChaptersAreCutAtTheirSuccessorAndPlacedAtTheirStart) {
  // The next chapter starts 300 s after this one, so the last 10 s of the 310 s file are cut from
  // the played length, while the third value keeps the full file length.
  EXPECT_EQ(embeddedSessionAudioPlacement(chapters[0], chapters, alignment, 310'000'000),
            (EmbeddedSessionAudioPlacement{300'000'000, 0, 310'000'000}));
  // No successor cuts the last chapter, so all 95 s stay although its session span is 90 s. It
  // starts 310'000 - 10'000 = 300'000 ms after the group's first chapter, hence the negative
  // offset.
  EXPECT_EQ(embeddedSessionAudioPlacement(chapters[1], chapters, alignment, 95'000'000),
            (EmbeddedSessionAudioPlacement{95'000'000, -300'000'000, 95'000'000}));

  const SessionAudioTrack placed = mapEmbeddedSessionAudio(embedded(2, 95'000'000), std::nullopt, chapters, alignment);
  EXPECT_EQ(placed.mapping.offsetUs, -300'000'000);
  EXPECT_EQ(placed.sourceDurationUs, 95'000'000);
  // Chapter index 9 matches nothing, so the path alone has to find chapter 2. With an unknown path
  // as well, or with a track that is no video sound, the track comes back unchanged.
  const SessionAudioTrack byPath = mapEmbeddedSessionAudio(embedded(9, 5), "/v/2.mp4", chapters, alignment);
  EXPECT_EQ(byPath.mapping.offsetUs, -300'000'000);
  EXPECT_EQ(mapEmbeddedSessionAudio(embedded(9, 5), "/v/9.mp4", chapters, alignment), embedded(9, 5));
  EXPECT_EQ(mapEmbeddedSessionAudio(recording("r", 0, 1), "/v/1.mp4", chapters, alignment), recording("r", 0, 1));
}

TEST(SessionAudioCoverageTest, PartialRecordingsAndGaps) {
  auto all = [](const SessionAudioTrack&) { return true; };
  auto none = [](const SessionAudioTrack&) { return false; };
  auto noPath = [](const SessionAudioTrack&) { return std::optional<std::string>(); };
  const std::vector<SessionAudioTrack> tracks = {
      recording("close", 800, 389'200), recording("late", 1'200, 388'800), recording("before", -10'000, 5'000),
      recording("middle", 100'000, 50'000)};
  const auto coverage = sessionAudioCoverage(alignment, false, all, noPath, chapters[0], chapters, tracks);
  ASSERT_TRUE(coverage.has_value());
  // The video runs from the first chapter's start to the last one's end: 400'000 - 10'000. A track
  // that starts 800 ms late still covers it, one 1'200 ms late is partial with its range, and one
  // that ends before the video starts is partial without a range.
  EXPECT_EQ(coverage->videoMs, 390'000);
  EXPECT_TRUE(coverage->coversWholeVideo("close"));
  EXPECT_EQ(coverage->partial.at("late"), (SessionAudioCoverageRange{1'200, 390'000}));
  EXPECT_EQ(coverage->partial.at("before"), std::nullopt);
  EXPECT_FALSE(coverage->coversWholeVideo("before"));
  EXPECT_TRUE(coverage->gaps.empty());

  const auto silent = sessionAudioCoverage(alignment, true, none, noPath, chapters[0], chapters, tracks);
  EXPECT_EQ(silent->gaps, (std::vector<SessionAudioCoverageRange>{{0, 390'000}}));

  // Gaps of exactly 1000 ms are not reported, 1001 ms are; touching spans merge.
  const std::vector<SessionAudioTrack> heard = {recording("a", 1'000, 100'000), recording("b", 101'000, 100'000),
                                                recording("c", 202'001, 100'000)};
  // The spans run from 1'000 to 101'000, 101'000 to 201'000 and 202'001 to 302'001, which leaves
  // 1'001 ms before the third and the tail after it.
  const auto gaps = sessionAudioCoverage(alignment, true, all, noPath, chapters[0], chapters, heard);
  EXPECT_EQ(gaps->gaps, (std::vector<SessionAudioCoverageRange>{{201'000, 202'001}, {302'001, 390'000}}));

  // Without a chosen chapter or without chapters there is no video to measure, so the result is
  // empty rather than a coverage of length 0.
  EXPECT_FALSE(sessionAudioCoverage(alignment, true, all, noPath, std::nullopt, chapters, tracks).has_value());
  EXPECT_FALSE(sessionAudioCoverage(alignment, true, all, noPath, chapters[0], {}, tracks).has_value());
}

}  // namespace
}  // namespace quorvane::session_audio
