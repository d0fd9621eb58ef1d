#include "core/features/session_video/domain/audio_import_planning.h"

#include <gtest/gtest.h>

namespace quorvane::session_video {
namespace {

using session_audio::SessionAudioKind;
using session_audio::SessionAudioTrack;
using Chains = std::vector<std::vector<std::size_t>>;

TEST(AudioImportPlanningTest, AudioPathsAndPartition) {
  const struct {
    const char* path;
    bool audio;
  } cases[] = {
      {"/rec/ZOOM0001.WAV", true}, {"C:\\rec\\take.M4a", true}, {"a.mp3", true}, {"a.aac", true},
      {"a.flac", false}, {"wav", false}, {"a.", false}, {"/x.wav/readme", false}, {"dir.wav\\file", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isSupportedSessionAudioFilePath(c.path), c.audio) << c.path;

  EXPECT_EQ(partitionSessionMediaPaths({"a.wav", "b.MP4", "notes.txt", "c.m4a", "d.mov"}),
            (SessionMediaPaths{{"a.wav", "c.m4a"}, {"b.MP4", "d.mov"}}));
}

AudioChunkDescription chunk(std::optional<DateTime> start, std::optional<std::int64_t> durationMs,
                            std::string folder = "/rec", bool timecoded = false) {
  return {.durationMs = durationMs, .folder = std::move(folder), .startedAt = start, .timecoded = timecoded};
}

TEST(AudioImportPlanningTest, ChainsRecorderChunks) {
  const auto at = [](int h, int m, int s) { return DateTime::utc(2026, 5, 1, h, m, s); };
  const auto chains = [](const std::vector<AudioChunkDescription>& chunks) { return chainRecordingChunks(chunks); };
  // 3 s late, 6 s late, 3 s early.
  EXPECT_EQ(chains({chunk(at(10, 0, 0), 600'000), chunk(at(10, 10, 3), 600'000)}), (Chains{{0, 1}}));
  EXPECT_EQ(chains({chunk(at(10, 0, 0), 600'000), chunk(at(10, 10, 6), 600'000)}), (Chains{{0}, {1}}));
  EXPECT_EQ(chains({chunk(at(10, 9, 57), 600'000), chunk(at(10, 0, 0), 600'000)}), (Chains{{1, 0}}));
  // A short successor chains only when both chunks are timecoded.
  EXPECT_EQ(chains({chunk(at(10, 0, 0), 60'000), chunk(at(10, 1, 0), 9'000)}), (Chains{{0}, {1}}));
  EXPECT_EQ(chains({chunk(at(10, 0, 0), 60'000, "/rec", true), chunk(at(10, 1, 0), 9'000, "/rec", true)}),
            (Chains{{0, 1}}));
  // Different folders never chain.
  EXPECT_EQ(chains({chunk(at(10, 0, 0), 60'000, "/a"), chunk(at(10, 1, 0), 60'000, "/b")}), (Chains{{0}, {1}}));
  // Two predecessors compete for one successor: the smaller gap wins.
  EXPECT_EQ(chains({chunk(at(10, 0, 0), 58'000), chunk(at(10, 0, 1), 58'500), chunk(at(10, 1, 0), 60'000)}),
            (Chains{{0}, {1, 2}}));
  // Untimed chunks come last, one chain each, in input order.
  EXPECT_EQ(chains({chunk(std::nullopt, 60'000), chunk(at(10, 5, 0), 60'000), chunk(std::nullopt, std::nullopt)}),
            (Chains{{1}, {0}, {2}}));
}

SessionAudioTrack recordingTrack(std::string label, std::int64_t durationUs) {
  return {.id = "t-" + label, .label = std::move(label), .fingerprint = "f", .durationUs = durationUs};
}

TEST(AudioImportPlanningTest, WithoutHeldAudioDropsWhatTheSessionPlays) {
  const auto sessionStart = DateTime::utc(2026, 5, 1, 10);
  AudioImportMatch match;
  match.files = {
      {.path = "/r/a.wav", .name = "a.wav", .recordingStartedAt = sessionStart, .durationMs = 300'000},
      {.path = "/r/b.wav", .name = "b.wav", .recordingStartedAt = sessionStart.plusMilliseconds(300'000),
       .durationMs = 300'000},
  };
  match.coveredFraction = 1.0;
  match.overlapMs = 600'000;

  // No recording track: the match itself.
  auto videoTrack = recordingTrack("a.wav", 300'000'000);
  videoTrack.kind = SessionAudioKind::video;
  EXPECT_EQ(withoutHeldAudio(match, {videoTrack}, 600'000, sessionStart), match);

  // a.wav held by its recorded start within 2 s: b.wav remains, covering half the session.
  auto heldA = recordingTrack("a.wav", 300'500'000);
  heldA.recordingStartedAtMs = sessionStart.millisecondsSinceEpoch() + 2'000;
  const auto reduced = withoutHeldAudio(match, {heldA}, 600'000, sessionStart);
  ASSERT_TRUE(reduced);
  ASSERT_EQ(reduced->files.size(), 1u);
  EXPECT_EQ(reduced->files.front().name, "b.wav");
  EXPECT_DOUBLE_EQ(reduced->coveredFraction, 1.0);
  EXPECT_EQ(reduced->overlapMs, 600'000);
  EXPECT_EQ(reduced->newFilesCoveredFraction, 0.5);

  // A recorded start 2.5 s away does not hold it, even though its placed start would match.
  auto nearlyA = heldA;
  nearlyA.recordingStartedAtMs = sessionStart.millisecondsSinceEpoch() + 2'500;
  nearlyA.syncSource = "chirp";
  EXPECT_EQ(withoutHeldAudio(match, {nearlyA}, 600'000, sessionStart), match);

  // Placed by a sync source within a minute; a duration 1.5 s off does not count.
  auto placedB = recordingTrack("b.wav", 300'000'000);
  placedB.syncSource = "chirp";
  placedB.mapping.offsetUs = -359'000'000;  // first sample at 359 s, 59 s after b.wav's start
  auto longA = recordingTrack("a.wav", 301'500'000);
  longA.recordingStartedAtMs = sessionStart.millisecondsSinceEpoch();
  EXPECT_EQ(withoutHeldAudio(match, {placedB, longA}, 600'000, sessionStart)->files.front().name, "a.wav");

  // Everything held: none. A zero-length session counts as 1 ms.
  EXPECT_EQ(withoutHeldAudio(match, {heldA, placedB}, 600'000, sessionStart), std::nullopt);
  EXPECT_EQ(withoutHeldAudio(match, {placedB}, 0, sessionStart)->newFilesCoveredFraction, 1.0);
}

}  // namespace
}  // namespace quorvane::session_video
