#include "desktop/features/video/mpv_player.h"

#include <gtest/gtest.h>

#include <QHostAddress>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <fstream>
#include <iterator>
#include <malloc.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include "desktop/platform/live_media_players.h"
#include "tests/support/captured_standard_error.h"
#include "tests/support/ffmpeg_packet_read.h"
#include "tests/support/main_loop.h"
#include "tests/support/media_clips.h"
#include "tests/support/scoped_app_logging.h"

namespace quorvane::desktop {
namespace {

using namespace std::chrono_literals;
using quorvane::testing::await;
using quorvane::testing::runLoopUntil;
using Mix = session_audio::SessionAudioChannelMix;

MpvPlayerOptions headless(DesktopPlaybackRole role = DesktopPlaybackRole::stage) {
  MpvPlayerOptions options;
  options.role = role;
  options.videoOutput = "null";
  // A file output: the null output reports a paused start as an error.
  options.audioOutput = "pcm";
  options.extraOptions = {{"ao-pcm-file", "/dev/null"}};
  return options;
}

// Polls until the player stands settled at `target`, between state changes; the bound only ends a wait
// that would never finish.
bool settlesAt(MpvPlayer& player, std::chrono::microseconds target) {
  for (int attempt = 0; attempt < 600; ++attempt) {
    if (await(player.isSettledAt(target))) return true;
    QSignalSpy changes(&player, &MpvPlayer::stateChanged);
    changes.wait(100);
  }
  return false;
}

class MpvPlayerTest : public quorvane::testing::MediaClipsTest {
 protected:
  // A 4 s 320x180 clip with a 1 kHz stereo tone, keyframes every half second.
  static std::filesystem::path chapter(const std::string& name) {
    return clips().make(name, {"-f", "lavfi", "-i", "testsrc2=size=320x180:rate=30:duration=4", "-f", "lavfi", "-i",
                               "sine=frequency=1000:sample_rate=48000:duration=4", "-ac", "2", "-c:v", "libx264",
                               "-preset", "ultrafast", "-g", "15", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest"});
  }

  static bool near(std::chrono::microseconds value, std::chrono::microseconds expected) {
    return std::abs((value - expected).count()) <= 150'000;
  }
};

TEST_F(MpvPlayerTest, OpensAFilePausedAndReportsItsSizeAndDuration) {
  const auto liveBefore = LiveMediaPlayers::byRole()["stage"];
  MpvPlayer player(headless());
  EXPECT_EQ(LiveMediaPlayers::byRole()["stage"], liveBefore + 1);
  await(player.open(chapter("plain.mp4")));
  EXPECT_TRUE(player.state().isReady);
  EXPECT_FALSE(player.state().hasError);
  EXPECT_FALSE(player.state().isPlaying);
  EXPECT_TRUE(near(player.state().duration, 4s)) << player.state().duration.count();
  ASSERT_TRUE(runLoopUntil([&] { return player.state().size.has_value(); }));
  EXPECT_EQ(*player.state().size, (DesktopPixelSize{320, 180}));
  // The first open writes the tempo part of the chain before the medium loads.
  EXPECT_EQ(player.appliedFilterChain(), "format=format=float,scaletempo");
  await(player.dispose());
  EXPECT_EQ(LiveMediaPlayers::byRole()["stage"], liveBefore);
}

TEST_F(MpvPlayerTest, ReportsTheSizeAfterTheClipsOwnRotation) {
  const auto file = clips().folder() / "rotated.mp4";
  quorvane::testing::makeGeneratedVideoClip(file, {.withAudio = false, .rotate90 = true});
  MpvPlayer player(headless());
  await(player.open(file));
  ASSERT_TRUE(runLoopUntil([&] { return player.state().size.has_value(); }));
  EXPECT_EQ(*player.state().size, (DesktopPixelSize{90, 160}));
}

TEST_F(MpvPlayerTest, ChaptersPlayAsOneSequenceAcrossTheirJoins) {
  // Names with the EDL's separators and a multibyte character.
  const std::vector<std::string> names{"one;a.mp4", "two,b.mp4", "thr%ee\xc3\xa9.mp4"};
  std::vector<DesktopVideoSequencePart> parts;
  for (const auto& name : names) parts.push_back({chapter(name).string(), 0us, std::nullopt});
  MpvPlayer player(headless());
  await(player.openSequence(parts));
  ASSERT_TRUE(player.state().isReady);
  EXPECT_FALSE(player.state().hasError);
  EXPECT_TRUE(near(player.state().duration, 12s)) << player.state().duration.count();

  // Seek just before each join and play over it.
  for (const auto join : {4s, 8s}) {
    const std::chrono::microseconds before = join - 300ms;
    await(player.seek(before));
    ASSERT_TRUE(settlesAt(player, before));
    await(player.play());
    ASSERT_TRUE(runLoopUntil([&] { return player.state().position > join + 200ms || player.state().hasError; }));
    EXPECT_FALSE(player.state().hasError);
    await(player.pause());
  }
  // Playing to the end completes and keeps the last frame.
  await(player.seek(11'800ms));
  await(player.play());
  ASSERT_TRUE(runLoopUntil([&] { return player.state().isCompleted; }));
  EXPECT_FALSE(player.state().hasError);
}

TEST_F(MpvPlayerTest, EveryChannelMixChainIsAcceptedWhilePlaying) {
  const Mix mixes[] = {Mix::identity(),
                       {0.5, 0, 0, 1, false, false},
                       {0.25, 0.5, 0.25, 0.5, false, false},
                       Mix::identityWithRumbleCut(),
                       {1, 0, 0, 1, true, false},
                       {0, 0, 0, 1, false, false}};
  MpvPlayer::resetRefusalsForTest();
  MpvPlayer player(headless());
  QSignalSpy errors(&player, &MpvPlayer::errorMessage);
  await(player.open(chapter("mix.mp4")));
  await(player.setRate(1.5));
  for (const auto& mix : mixes) {
    await(player.setChannelMix(mix));
    await(player.seek(500ms));
    await(player.play());
    ASSERT_TRUE(runLoopUntil([&] { return player.state().position > 800ms || player.state().hasError; }));
    await(player.pause());
    EXPECT_FALSE(player.state().hasError) << mix.toString() << " "
                                          << (errors.isEmpty() ? "" : errors.last().at(0).toString().toStdString());
  }
  EXPECT_FALSE(MpvPlayer::channelMixRefused());
  EXPECT_FALSE(MpvPlayer::tempoFilterRefused());
}

TEST_F(MpvPlayerTest, SettlesOnlyNearTheSeekTarget) {
  MpvPlayer player(headless());
  await(player.open(chapter("seek.mp4")));
  await(player.seek(2'345ms));
  EXPECT_TRUE(settlesAt(player, 2'345ms));
  EXPECT_FALSE(await(player.isSettledAt(2'500ms)));
  ASSERT_TRUE(runLoopUntil([&] { return near(player.state().position, 2'345ms); }));
}

// Playlists, stream descriptions and pages named like clips open as nothing: the player reads the one file it
// was given and follows none of the addresses inside it (a loopback listener sees no connection at all).
TEST_F(MpvPlayerTest, ATextNamedLikeAClipIsNeverFollowedAnywhere) {
  QTcpServer listener;
  ASSERT_TRUE(listener.listen(QHostAddress::LocalHost));
  int connections = 0;
  QObject::connect(&listener, &QTcpServer::newConnection, [&] {
    while (QTcpSocket* socket = listener.nextPendingConnection()) {
      ++connections;
      socket->deleteLater();
    }
  });
  const std::string base = "http://127.0.0.1:" + std::to_string(listener.serverPort());
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"m3u.mp4", "#EXTM3U\n#EXTINF:10,lap\n" + base + "/a.mp4\n"},
      {"bare-list.mp4", base + "/b.mp4\n"},
      {"pls.mov", "[playlist]\nFile1=" + base + "/c.mp4\nLength1=10\nNumberOfEntries=1\nVersion=2\n"},
      {"hls.MOV", "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:10\n#EXTINF:10.0,\n" + base +
                      "/d.ts\n#EXT-X-ENDLIST\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path file = clips().folder() / c.name;
    std::ofstream(file, std::ios::binary) << c.text;
    MpvPlayer player(headless());
    await(player.open(file));
    ASSERT_TRUE(runLoopUntil([&] { return connections > 0 || player.state().hasError; }));
    EXPECT_EQ(connections, 0);
    EXPECT_TRUE(player.state().hasError);
    EXPECT_FALSE(player.state().isReady);
  }
}

// libmpv reads a movie box as FFmpeg does: a size table claiming 8 M samples of one byte over a clip of a few
// kilobytes fails the open before libmpv is handed the file, alone or as a chapter of a sequence.
TEST_F(MpvPlayerTest, AMovieBoxWhoseTablesCannotBeTrueFailsTheOpenBeforeLibmpvSeesIt) {
  const auto honest = chapter("bomb_source.mp4");
  std::ifstream in(honest, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  const auto at = bytes.find("stsz");
  ASSERT_NE(at, std::string::npos);
  bytes.replace(at + 8, 8, std::string("\0\0\0\x01\0\x7A\x12\0", 8));
  const auto bomb = clips().folder() / "bomb.mp4";
  std::ofstream(bomb, std::ios::binary) << bytes;
  {
    MpvPlayer player(headless());
    QSignalSpy errors(&player, &MpvPlayer::errorMessage);
    await(player.open(bomb));
    EXPECT_TRUE(player.state().hasError);
    EXPECT_FALSE(player.state().isReady);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors.front().front().toString(), QStringLiteral("a sample table claims more media than the file holds"));
    await(player.dispose());
  }
  {
    MpvPlayer player(headless());
    await(player.openSequence({{honest.string(), 0s, 4s}, {bomb.string(), 0s, 4s}}));
    EXPECT_TRUE(player.state().hasError);
    await(player.dispose());
  }
}

TEST_F(MpvPlayerTest, AMachineWithoutASoundDeviceStillPlaysThePicture) {
  // An audio output that cannot start, as on a machine with no sound device.
  auto options = headless();
  options.extraOptions = {{"ao-pcm-file", (clips().folder() / "no-such-folder" / "out.wav").string()}};
  MpvPlayer player(options);
  QSignalSpy errors(&player, &MpvPlayer::errorMessage);
  await(player.open(chapter("silent-machine.mp4")));
  EXPECT_TRUE(player.state().isReady);
  EXPECT_FALSE(player.state().hasError);
  await(player.play());
  ASSERT_TRUE(runLoopUntil([&] { return player.state().position > 1s || player.state().hasError; }));
  EXPECT_FALSE(player.state().hasError);
  EXPECT_EQ(errors.count(), 0);
  await(player.dispose());
}

// A clip of sound alone (an AAC-only .MP4, a recording) has no picture to play on with: without a sound output
// libmpv ended it with "audio output initialization failed". It opens and runs on the null output instead, on
// the stage as in a voice player.
TEST_F(MpvPlayerTest, AMachineWithoutASoundDeviceStillOpensAndRunsSoundAlone) {
  const auto soundAlone = clips().make("VOICE.MP4", {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=4",
                                                     "-ac", "2", "-c:a", "aac"});
  for (const auto role : {DesktopPlaybackRole::stage, DesktopPlaybackRole::audio}) {
    SCOPED_TRACE(desktopPlaybackRoleName(role));
    auto options = headless(role);
    options.extraOptions = {{"ao-pcm-file", (clips().folder() / "no-such-folder" / "out.wav").string()}};
    MpvPlayer player(options);
    QSignalSpy errors(&player, &MpvPlayer::errorMessage);
    await(player.open(soundAlone));
    EXPECT_TRUE(player.state().isReady);
    EXPECT_FALSE(player.state().hasError);
    await(player.play());
    ASSERT_TRUE(runLoopUntil([&] { return player.state().position > 1s || player.state().hasError; }));
    EXPECT_FALSE(player.state().hasError);
    EXPECT_EQ(errors.count(), 0) << (errors.isEmpty() ? std::string() : errors.front().front().toString().toStdString());
    await(player.dispose());
  }
}

// Each stage opening makes players of its own; a machine without sound is told of it once a run, not at each.
TEST_F(MpvPlayerTest, AMachineWithoutSoundIsToldOfItOnceARun) {
  quorvane::testing::ScopedAppLogging logging;
  MpvPlayer::resetSoundOutputNoticeForTest();
  auto options = headless();
  options.extraOptions = {{"ao-pcm-file", (clips().folder() / "no-such-folder" / "out.wav").string()}};
  const auto clip = chapter("silent-run.mp4");
  for (int opening = 0; opening < 2; ++opening) {
    MpvPlayer player(options);
    await(player.open(clip));
    await(player.play());
    ASSERT_TRUE(runLoopUntil([&] { return player.state().position > 500ms || player.state().hasError; }));
    EXPECT_FALSE(player.state().hasError);
    await(player.dispose());
  }
  EXPECT_EQ(logging.recordsOf("desktop.video.playback", "Playing without sound: no audio output.").size(), 1u);
}

// The sound outputs libmpv tries by default on a machine without a sound device or sound server (as this one):
// the sound libraries' own account of each failed start never reaches standard error, neither ALSA's ("ALSA lib
// confmisc.c:855:(parse_card) cannot find card '0'") nor PipeWire's ("pw.conf … can't load config client.conf").
TEST_F(MpvPlayerTest, TheSoundLibrarysOwnLinesStayOffStandardError) {
  const auto clip = chapter("sound-run.mp4");
  for (const char* output : {"alsa", "pipewire", ""}) {
    SCOPED_TRACE(output);
    MpvPlayerOptions options;
    options.videoOutput = "null";
    options.audioOutput = output;
    testing::CapturedStandardError captured;
    ASSERT_TRUE(captured.capturing());
    bool played = false;
    for (int opening = 0; opening < 2; ++opening) {
      MpvPlayer player(options);
      await(player.open(clip));
      await(player.play());
      played = runLoopUntil([&] { return player.state().position > 500ms || player.state().hasError; });
      await(player.dispose());
    }
    const QByteArray printed = captured.text();
    EXPECT_TRUE(played);
    for (const char* line : {"ALSA lib", "pw.conf", "client.conf"}) {
      EXPECT_FALSE(printed.contains(line)) << printed.toStdString();
    }
  }
}

// FFmpeg reads footage outside the players too: the export, the proxies. libmpv takes FFmpeg's lines into the
// log of the first player that starts and, once that player ends, lets them fall to standard error again at
// the level it left ("stream 1, sample 62, dts 1301333" for each sample an export reads). After the players,
// the first to start ending first, a clip read to its end and a file that is no movie leave standard error
// empty, and FFmpeg's error is in the app log.
TEST_F(MpvPlayerTest, FfmpegsLinesAfterThePlayersEndedGoToTheAppLogNotStandardError) {
  quorvane::testing::ScopedAppLogging logging;
  const auto clip = chapter("read-after-players.mp4");
  const auto noMovie = clips().folder() / "no-movie.mp4";
  std::ofstream(noMovie) << std::string(4096, 'x');
  quorvane::testing::CapturedStandardError captured;
  ASSERT_TRUE(captured.capturing());
  {
    auto first = std::make_unique<MpvPlayer>(headless());
    MpvPlayer second(headless());
    await(first->open(clip));
    await(second.open(clip));
    await(first->dispose());
    first.reset();
    await(second.dispose());
  }
  EXPECT_GT(quorvane::testing::readEveryPacketWithFfmpeg(clip), 0);
  EXPECT_LE(quorvane::testing::readEveryPacketWithFfmpeg(noMovie, "mov"), 0);
  const QByteArray printed = captured.text();
  EXPECT_TRUE(printed.isEmpty()) << printed.left(2000).toStdString();
  quorvane::testing::drainEvents();
  bool kept = false;
  for (const auto& entry : logging.recordsOf("ffmpeg", "FFmpeg reported an error.")) {
    kept = kept || entry.formatted().find("moov atom not found") != std::string::npos;
  }
  EXPECT_TRUE(kept) << "FFmpeg's error is not in the app log";
  // Nor does the log take a line for each sample read, whatever level libmpv left FFmpeg at.
  for (const auto& entry : logging.recordsOf("ffmpeg", "FFmpeg reported.")) {
    EXPECT_EQ(entry.formatted().find(", dts "), std::string::npos) << entry.formatted();
  }
}

// libmpv hands every FFmpeg line of the program to the log of one player, the first to start. Another reader
// meeting a file cut short on disk (a camera tile's, an export's: "stream 1, offset 0x…: partial file") failed
// that player, whatever it played: the session's stage went black over a whole clip. Now the player plays on
// and FFmpeg's error is in the app log.
TEST_F(MpvPlayerTest, FfmpegsLinesAboutAnotherFileNeverFailAPlayer) {
  quorvane::testing::ScopedAppLogging logging;
  const auto whole = clips().make("cut-elsewhere.mp4",
                                  {"-f", "lavfi", "-i", "testsrc2=size=320x180:rate=30:duration=4", "-f", "lavfi", "-i",
                                   "sine=frequency=1000:sample_rate=48000:duration=4", "-c:v", "libx264", "-preset",
                                   "ultrafast", "-g", "15", "-pix_fmt", "yuv420p", "-c:a", "aac", "-movflags",
                                   "+faststart"});
  const auto cut = clips().folder() / "failsrc.mp4";
  std::filesystem::copy_file(whole, cut, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::resize_file(cut, std::filesystem::file_size(whole) * 2 / 5);

  MpvPlayer player(headless());
  await(player.open(chapter("played-beside-a-cut-file.mp4")));
  ASSERT_TRUE(player.state().isReady);
  ASSERT_FALSE(player.state().hasError);
  QSignalSpy errors(&player, &MpvPlayer::errorMessage);
  await(player.play());

  // Another reader in the program reads the cut file to its end.
  ASSERT_GT(quorvane::testing::readEveryPacketWithFfmpeg(cut, "mov"), 0);

  // The player's log is read on its next events: it plays on past them.
  const auto from = player.state().position;
  EXPECT_TRUE(runLoopUntil([&] { return player.state().position > from + 500ms || player.state().hasError; }));
  EXPECT_FALSE(player.state().hasError);
  EXPECT_EQ(errors.count(), 0) << (errors.isEmpty() ? std::string() : errors.front().front().toString().toStdString());
  bool kept = false;
  for (const auto& entry : logging.recordsOf("ffmpeg", "FFmpeg reported an error.")) {
    kept = kept || entry.formatted().find("partial file") != std::string::npos;
  }
  EXPECT_TRUE(kept) << "FFmpeg's error is not in the app log";
  await(player.dispose());
}

TEST_F(MpvPlayerTest, BadMediaEndsOnTheErrorStreamAndDisposeMakesEverythingANoOp) {
  {
    MpvPlayer player(headless());
    await(player.open(clips().folder() / "missing.mp4"));
    EXPECT_TRUE(player.state().hasError);
    EXPECT_FALSE(player.state().isReady);
  }
  {
    // A clip without sound still opens with its filter chain.
    MpvPlayer player(headless());
    await(player.open(clips().videoWithoutAudio()));
    EXPECT_TRUE(player.state().isReady);
    await(player.setChannelMix({0.5, 0, 0, 1, false, false}));
    await(player.play());
    ASSERT_TRUE(runLoopUntil([&] { return player.state().isCompleted || player.state().hasError; }));
  }
  {
    MpvPlayer player(headless(DesktopPlaybackRole::audio));
    auto opening = player.open(chapter("disposed.mp4"));
    await(player.dispose());
    await(std::move(opening));  // completes without failure
    await(player.seek(1s));
    await(player.play());
    EXPECT_FALSE(await(player.isSettledAt(0s)));
    EXPECT_EQ(player.handle(), nullptr);
    await(player.dispose());
  }
}

// A voice whose opening is no longer wanted when the clip opens (its sound switched on and off again in Manage
// while it was opening) is let go of at once: the player is disposed and deleted by the opening it resumes from
// inside its own state change, and nothing of it is used after. Freed memory is overwritten meanwhile, so a use of
// the deleted player reads garbage rather than what it held.
TEST_F(MpvPlayerTest, AnOpeningThatLetsGoOfItsPlayerAtOnceLeavesNothingUsingIt) {
  const auto file = chapter("let-go.mp4");
  const auto liveBefore = LiveMediaPlayers::byRole()["audio"];
  mallopt(M_PERTURB, 0xa5);
  for (int round = 0; round < 3; ++round) {
    auto player = std::make_unique<MpvPlayer>(headless(DesktopPlaybackRole::audio));
    bool released = false;
    auto opening = [](std::unique_ptr<MpvPlayer>& held, std::filesystem::path path, bool& done) -> QCoro::Task<void> {
      co_await held->open(path);
      co_await held->dispose();
      held.reset();
      done = true;
    }(player, file, released);
    EXPECT_TRUE(runLoopUntil([&] { return released; })) << "round " << round;
    testing::drainEvents();
  }
  mallopt(M_PERTURB, 0);
  EXPECT_EQ(LiveMediaPlayers::byRole()["audio"], liveBefore);
}

}  // namespace
}  // namespace quorvane::desktop

namespace quorvane::desktop {
namespace {

TEST_F(MpvPlayerTest, ExitDetachesEveryLiveHandleAndAPlayedRunIsLoggedWithRealCounters) {
  testing::ScopedAppLogging logging;
  const auto before = MpvPlayer::liveHandleCount();
  MpvPlayer stage(headless());
  MpvPlayer voice(headless(DesktopPlaybackRole::audio));
  EXPECT_EQ(MpvPlayer::liveHandleCount(), before + 2);

  await(stage.open(chapter("run.mp4")));
  await(stage.play());
  ASSERT_TRUE(runLoopUntil([&] { return stage.state().position >= 1'100ms; }));
  await(stage.dispose());
  const auto runs = logging.recordsOf("desktop.video.playback", "Session clip playback run ended.");
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(*runs[0].fields->find("trigger"), LogValue("close"));
  EXPECT_NE(*runs[0].fields->find("droppedFrames"), LogValue()) << "libmpv answered the counters";
  EXPECT_EQ(logging.recordsOf("desktop.video.playback", "Session clip decoding.").size(), 1u);

  EXPECT_EQ(MpvPlayer::detachAllForExit(), before + 1);
  MpvPlayer::resumeAfterExitForTest();
}

}  // namespace
}  // namespace quorvane::desktop
