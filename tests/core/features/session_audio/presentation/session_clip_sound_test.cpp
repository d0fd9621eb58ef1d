/*
 * Turns the stored settings of a camera clip's audio track into the volume and channel mix the
 * clip is played with. Most tests call the pure functions on tracks built by hand: one converts
 * settings, the other picks the track that speaks for a chapter of a video group. The last test
 * goes the whole way, importing a file into a repository, changing its gain and resolving the
 * sound through the runtime, with playback as recorded as the fallback.
 */
#include "core/features/session_audio/presentation/session_clip_sound.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <filesystem>
#include <fstream>

#include "core/features/session_audio/data/session_audio_runtime.h"
#include "core/platform/async/worker_pool.h"
#include "tests/support/fake_session_audio_decoder.h"
#include "tests/support/main_loop.h"

namespace quorvane::session_audio {
namespace {

namespace fs = std::filesystem;
using session_audio::SessionAudioKind;
using session_audio::SessionAudioTrack;
using testing::await;

// Chapter and stream go into the id, so tests can tell by id which track was picked. The group is
// always "g".
SessionAudioTrack clipTrack(std::int64_t chapter, std::int64_t stream, bool enabled, std::int64_t channels = 2) {
  return SessionAudioTrack::checked({.id = "video-g-" + std::to_string(chapter) + "-" + std::to_string(stream),
                                     .label = "clip.mp4",
                                     .fingerprint = "size:10",
                                     .durationUs = 1'000'000,
                                     .kind = SessionAudioKind::video,
                                     .streamIndex = stream,
                                     .channels = channels,
                                     .enabled = enabled,
                                     .videoGroupId = "g",
                                     .videoChapterIndex = chapter});
}

TEST(SessionClipSoundTest, TrackSettingsBecomeVolumeAndMix) {
  struct Case {
    const char* name;
    double gainDb, leftDb, rightDb;
    bool blend;
    std::int64_t channels;
    bool leftCut, rightCut;
    double volume;
    // Order: left from left, left from right, right from left, right from right; {1, 0, 0, 1}
    // leaves the channels as they are.
    std::array<double, 4> matrix;
    bool mixLeftCut, mixRightCut;
  };
  const Case cases[] = {
      {"gain -6", -6.0, 0, 0, false, 2, false, false, 0.501, {1, 0, 0, 1}, false, false},
      {"gain +6 never louder", 6.0, 0, 0, false, 2, false, false, 1.0, {1, 0, 0, 1}, false, false},
      {"left -6", 0, -6.0, 0, false, 2, false, false, 1.0, {0.501, 0, 0, 1}, false, false},
      {"left -6 blended", 0, -6.0, 0, true, 2, false, false, 1.0, {0.251, 0.5, 0.251, 0.5}, false, false},
      {"mono with right cut", 0, -6.0, 0, false, 1, false, true, 1.0, {1, 0, 0, 1}, true, true},
  };
  // With blending, both outputs take half of each input after its gain: the left at −6 dB gives
  // 0.501 × 0.5 = 0.251, the right 0.5. For a mono track the left gain has no effect, and a rumble
  // cut set on the right alone applies to both sides.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SessionAudioTrack track = clipTrack(0, 0, true, c.channels);
    track.gainDb = c.gainDb;
    track.leftGainDb = c.leftDb;
    track.rightGainDb = c.rightDb;
    track.blendChannels = c.blend;
    track.leftRumbleCut = c.leftCut;
    track.rightRumbleCut = c.rightCut;
    const SessionClipSound sound = sessionClipSoundOf(track);
    EXPECT_NEAR(sound.volume, c.volume, 0.001);
    EXPECT_NEAR(sound.mix.leftFromLeft, c.matrix[0], 0.001);
    EXPECT_NEAR(sound.mix.leftFromRight, c.matrix[1], 0.001);
    EXPECT_NEAR(sound.mix.rightFromLeft, c.matrix[2], 0.001);
    EXPECT_NEAR(sound.mix.rightFromRight, c.matrix[3], 0.001);
    EXPECT_EQ(sound.mix.leftRumbleCut, c.mixLeftCut);
    EXPECT_EQ(sound.mix.rightRumbleCut, c.mixRightCut);
  }
}

TEST(SessionClipSoundTest, EqualSettingsCompareAndHashAlikeAndOneRumbleFlagDiffers) {
  SessionAudioTrack track = clipTrack(0, 0, true);
  track.leftGainDb = -3;
  const SessionClipSound a = sessionClipSoundOf(track);
  const SessionClipSound b = sessionClipSoundOf(track);
  EXPECT_EQ(a, b);
  // Equal values must hash alike, or hashed containers would treat the same sound as two.
  EXPECT_EQ(std::hash<SessionClipSound>{}(a), std::hash<SessionClipSound>{}(b));
  track.rightRumbleCut = true;
  EXPECT_NE(sessionClipSoundOf(track), a);
  // A track with untouched settings gives the same value as the fallback, so callers can compare
  // against it.
  EXPECT_EQ(sessionClipSoundOf(clipTrack(0, 0, true)), SessionClipSound::asRecorded());
}

TEST(SessionClipSoundTest, AChapterIsCarriedByItsFirstEnabledStream) {
  SessionAudioTrack stream0 = clipTrack(1, 0, false);
  SessionAudioTrack stream1 = clipTrack(1, 1, true);
  // The vector holds copies, so switching stream1 off below does not change it; the next lookup
  // therefore gets a list of its own.
  const std::vector<SessionAudioTrack> tracks{clipTrack(0, 0, true), stream0, stream1};
  EXPECT_EQ(sessionClipSoundTrack(tracks, 1, "g")->id, stream1.id);
  stream1.enabled = false;
  // Stream 1 comes first in this list, yet stream 0 is chosen, so the stream index decides and not
  // the position.
  EXPECT_EQ(sessionClipSoundTrack({stream1, stream0}, 1, "g")->id, stream0.id);  // all off: the first stream
  EXPECT_FALSE(sessionClipSoundTrack(tracks, 2, "g"));
  EXPECT_FALSE(sessionClipSoundTrack(tracks, 0, "other"));
}

TEST(SessionClipSoundTest, ResolvingPlaysAsRecordedUntilTheMixIsExplicit) {
  // Without a runtime there are no settings to read, and the clip plays as recorded.
  EXPECT_EQ(await(resolveSessionClipSound(nullptr, {}, 0, "g")), SessionClipSound::asRecorded());

  QTemporaryDir dir;
  const fs::path root = dir.path().toStdString();
  const fs::path clip = root / "clip.mp4";
  std::ofstream(clip) << std::string(10, 'v');
  auto decoder = std::make_shared<testing::FakeSessionAudioDecoder>();
  // The decoder must know the stream before the import below asks for it.
  decoder->giveStreams(clip.string(), {{.index = 0, .durationUs = 1'000'000, .channels = 2}});
  WorkerPool pool{"test-hashing", 1};
  session_audio::SessionAudioRuntime runtime{[] { return std::optional<std::string>(); }, decoder, root,
                                             std::make_shared<session_audio::SessionAudioFingerprints>(pool)};
  SessionRecordingSummary session;
  session.id = "s1";
  auto repository = runtime.repository(session);
  // The clip has a single stream, so the first track of the result is the one to change.
  SessionAudioTrack imported =
      await(repository->importFile(clip, false, {}, "clip.mp4",
                                   {.kind = SessionAudioKind::video, .videoChapterIndex = 0, .videoGroupId = "g"}))[0];
  imported.gainDb = -6.0;
  // Only a stored change can be seen by the resolver, which reads through the runtime and not from
  // this local track.
  await(repository->update(imported));
  const SessionClipSound sound = await(resolveSessionClipSound(&runtime, session, 0, "g"));
  EXPECT_NEAR(sound.volume, 0.501, 0.001);
  // The group is known but has no chapter 3, so the −6 dB of chapter 0 must not carry over to it.
  EXPECT_EQ(await(resolveSessionClipSound(&runtime, session, 3, "g")), SessionClipSound::asRecorded());
}

}  // namespace
}  // namespace quorvane::session_audio
