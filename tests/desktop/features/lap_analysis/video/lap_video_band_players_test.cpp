#include <gtest/gtest.h>

#include <QImage>
#include <QOpenGLContext>

#include <cstdlib>
#include <functional>
#include <map>
#include <optional>

#include "core/features/playback/presentation/session_playback_controller.h"
#include "desktop/features/lap_analysis/video/lap_video_band_engine.h"
#include "desktop/features/lap_analysis/video/lap_video_band_view.h"
#include "desktop/features/lap_analysis/video/lap_video_tile.h"
#include "desktop/features/video/desktop_video_surface.h"
#include "desktop/features/video/desktop_session_video_player_adapter.h"
#include "tests/support/headless_mpv_player.h"
#include "tests/support/main_loop.h"
#include "tests/support/media_clips.h"
#include "tests/desktop/features/lap_analysis/video/lap_video_band_rig.h"

namespace quorvane::desktop {
namespace {

using namespace std::chrono_literals;

class LapVideoBandPlayersTest : public testing::MediaClipsTest {};

// A player that shows its picture on the tiles' surfaces, sound into /dev/null.
std::unique_ptr<MpvPlayer> drawingMpvPlayer() {
  MpvPlayerOptions options;
  options.audioOutput = "pcm";
  options.extraOptions = {{"ao-pcm-file", "/dev/null"}};
  return std::make_unique<MpvPlayer>(options);
}

// Lap 3 of one recording and lap 4 of another on one band, aligned lap start to lap start (both laps start
// 1 s into their files), each tile's player made by `player`; the band's clock stands at the analysed lap.
struct TwoRecordingBand {
  TwoRecordingBand(const std::filesystem::path& first, const std::filesystem::path& second,
                   std::function<std::unique_ptr<MpvPlayer>()> player) {
    SessionVideoClip a;
    a.file = first;
    a.groupId = "A";
    a.sessionEndMs = 12'000;
    SessionVideoClip b = a;
    b.file = second;
    b.groupId = "B";
    b.sessionStartMs = 20'000;
    b.sessionEndMs = 32'000;
    b.alignedOffsetMs = -20'000;
    resolver->answers = {testing::bandResolution({a, b})};
    clock.configureSession(std::chrono::minutes(1));
    clock.selectLap(analysed);
    in.session.id = "S";
    in.analyzedLap = analysed;
    in.entries = {testing::bandEntry(analysed), testing::bandEntry(other)};
    in.clock = &clock;
    in.clipResolver = resolver;
    in.alignTelemetryMs = [this](const lap_analysis::LapVideoEntry& entry, std::int64_t t) {
      return std::optional<std::int64_t>(entry.lap.startedAtMs + (t - analysed.startedAtMs));
    };
    services.playerFactory = [player](const lap_analysis::LapVideoClip& clip) {
      return desktopSessionVideoPlayerFactory(player)(
          {clip.file, static_cast<std::int64_t>(std::filesystem::file_size(clip.file)), 0});
    };
    services.companionPlayerFactory = desktopSessionVideoPlayerFactory(testing::headlessMpvPlayer);
    services.phoneClockLagMs = [](const SessionRecordingSummary&) { return std::int64_t{0}; };
    band = std::make_unique<LapVideoBandEngine>(in, services);
  }

  static std::string id(const SessionLapSummary& lap) { return lap_analysis::lapVideoEntryIdOf(lap); }
  // The picture of the lap's tile in the band's view; none before the tile shows footage.
  static DesktopVideoSurface* surfaceOf(LapVideoBandView& view, const SessionLapSummary& lap) {
    auto* tile = view.tile(id(lap));
    return tile ? tile->findChild<DesktopVideoSurface*>(QStringLiteral("lap-video-surface")) : nullptr;
  }
  // Both tiles' players have opened their files.
  bool playersReady() const {
    for (const auto& lap : {analysed, other}) {
      const auto side = band->side(id(lap));
      if (!side || !side->player || side->opening || !side->player->isInitialized()) return false;
    }
    return true;
  }

  SessionLapSummary analysed = testing::bandLap(3, 1'000, 10'000);
  SessionLapSummary other = testing::bandLap(4, 21'000, 10'000);
  std::shared_ptr<testing::ScriptedResolver> resolver = std::make_shared<testing::ScriptedResolver>();
  playback::SessionPlaybackController clock;
  LapVideoBandInputs in;
  LapVideoBandServices services;
  std::unique_ptr<LapVideoBandEngine> band;
};

// Two real players on ffmpeg-made 320x180 clips at 30 frames a second (testsrc draws its own frame counter):
// lap 3 in the first recording, lap 4 in the second, aligned lap-start to lap-start.
TEST_F(LapVideoBandPlayersTest, TwoRealPlayersStandOnTheirTargetsAfterASeekAndPlay) {
  const QStringList source{"-f", "lavfi", "-i", "testsrc=size=320x180:rate=30:duration=12", "-pix_fmt", "yuv420p",
                           "-c:v", "libx264", "-g", "15"};
  const auto first = clips().make("lap3.mp4", source);
  const auto second = clips().make("lap4.mp4", source);
  auto resolver = std::make_shared<testing::ScriptedResolver>();
  SessionVideoClip a;
  a.file = first;
  a.groupId = "A";
  a.sessionStartMs = 0;
  a.sessionEndMs = 12'000;
  SessionVideoClip b = a;
  b.file = second;
  b.groupId = "B";
  b.sessionStartMs = 20'000;
  b.sessionEndMs = 32'000;
  b.alignedOffsetMs = -20'000;
  resolver->answers = {testing::bandResolution({a, b})};

  playback::SessionPlaybackController clock;
  clock.configureSession(std::chrono::minutes(1));
  const auto analysed = testing::bandLap(3, 1'000, 10'000);
  const auto other = testing::bandLap(4, 21'000, 10'000);
  clock.selectLap(analysed);
  LapVideoBandInputs in;
  in.session.id = "S";
  in.analyzedLap = analysed;
  in.entries = {testing::bandEntry(analysed), testing::bandEntry(other)};
  in.clock = &clock;
  in.clipResolver = resolver;
  in.alignTelemetryMs = [&](const lap_analysis::LapVideoEntry& entry, std::int64_t t) {
    return std::optional<std::int64_t>(entry.lap.startedAtMs + (t - analysed.startedAtMs));
  };
  LapVideoBandServices services;
  services.playerFactory = [](const lap_analysis::LapVideoClip& clip) {
    return desktopSessionVideoPlayerFactory(testing::headlessMpvPlayer)(
        {clip.file, static_cast<std::int64_t>(std::filesystem::file_size(clip.file)), 0});
  };
  services.companionPlayerFactory = desktopSessionVideoPlayerFactory(testing::headlessMpvPlayer);
  services.phoneClockLagMs = [](const SessionRecordingSummary&) { return std::int64_t{0}; };
  LapVideoBandEngine band(in, services);

  const auto id = [](const SessionLapSummary& lap) { return lap_analysis::lapVideoEntryIdOf(lap); };
  // Every tile stands within one frame (33 ms) of the same lap time, paused.
  const auto onTargets = [&] {
    const auto target = clock.position().count() / 1000 + 1'000;
    for (const auto& lap : {analysed, other}) {
      const auto side = band.side(id(lap));
      if (!side || !side->player || side->opening || side->player->isPlaying()) return false;
      if (std::llabs(side->player->position().count() / 1000 - target) > 33) return false;
    }
    return true;
  };
  clock.seekTo(2'000ms);
  ASSERT_TRUE(testing::runLoopUntil(onTargets));
  clock.play();
  ASSERT_TRUE(testing::runLoopUntil([&] { return clock.position() >= 7'000ms; }));
  EXPECT_TRUE(band.side(id(analysed))->player->isPlaying());
  EXPECT_TRUE(band.side(id(other))->player->isPlaying());
  clock.pause();
  ASSERT_TRUE(testing::runLoopUntil(onTargets));
  EXPECT_GE(clock.position(), 7'000ms);
}

// The frame number a clip made by `countingClip` shows: ten blocks across the picture, black or white, the
// lowest bit on the left; none while the picture is not one of its frames. `picture` is where the footage
// lies in the grabbed image.
std::optional<int> burntInFrame(const QImage& shown, const QRectF& picture) {
  int frame = 0;
  for (int bit = 0; bit < 10; ++bit) {
    const QPointF at(picture.left() + picture.width() * (bit + 0.5) / 10, picture.top() + picture.height() / 2);
    const int grey = qGray(shown.pixel(at.toPoint()));
    if (grey > 90 && grey < 165) return std::nullopt;  // between two frames, or not the footage at all
    if (grey >= 165) frame |= 1 << bit;
  }
  return frame;
}

// Two real players drawing under Xvfb (skipped where Qt has no OpenGL), on clips whose every frame carries its
// own number: while the lap plays, the picture each tile shows is the frame at the position its player
// reports, read as it plays, not after a pause.
TEST_F(LapVideoBandPlayersTest, WhilePlayingEachTileShowsTheFrameAtThePositionItsPlayerReports) {
  if (!QOpenGLContext().create()) GTEST_SKIP() << "no OpenGL on this display";
  constexpr int kRate = 30;
  const auto countingClip = [this](const char* name) {
    return clips().make(name, {"-f", "lavfi", "-i", QStringLiteral("color=c=black:size=320x180:rate=%1:duration=12").arg(kRate),
                               "-vf", "format=yuv420p,geq=lum='if(mod(floor(N/pow(2,floor(X/32))),2),235,16)':cb=128:cr=128",
                               "-pix_fmt", "yuv420p", "-c:v", "libx264", "-preset", "ultrafast", "-g", "15"});
  };
  TwoRecordingBand rig(countingClip("counted_a.mp4"), countingClip("counted_b.mp4"), drawingMpvPlayer);
  auto& band = *rig.band;
  auto& clock = rig.clock;
  const auto& analysed = rig.analysed;
  const auto& other = rig.other;
  const auto id = &TwoRecordingBand::id;
  clock.seekTo(2'000ms);
  ASSERT_TRUE(testing::runLoopUntil([&] { return rig.playersReady(); }, 30s));
  LapVideoBandViewInputs viewInputs;
  viewInputs.bandHeight = 260;
  LapVideoBandView view(&band, viewInputs);
  view.resize(800, 260);
  view.show();
  const auto surfaceOf = [&](const SessionLapSummary& lap) { return TwoRecordingBand::surfaceOf(view, lap); };
  ASSERT_TRUE(testing::runLoopUntil([&] {
    for (const auto& lap : {analysed, other}) {
      if (!surfaceOf(lap) || surfaceOf(lap)->framesDrawn() == 0) return false;
    }
    return true;
  }, 30s));

  // While the clock runs from 2 s to 7 s: every newly drawn picture beside the position its player reports
  // at that moment. Both are read on the loop that draws, so they lie at most a few frames apart however
  // busy the machine is.
  struct Sample {
    int frame;
    std::int64_t positionMs;
  };
  std::map<std::string, std::vector<Sample>> samples;
  std::map<std::string, int> seenDraws;
  clock.play();
  ASSERT_TRUE(testing::runLoopUntil([&] {
    for (const auto& lap : {analysed, other}) {
      const auto side = band.side(id(lap));
      auto* surface = surfaceOf(lap);
      if (!side || !side->player || !side->player->isPlaying() || !surface) continue;
      const int draws = static_cast<int>(surface->framesDrawn());
      if (seenDraws[id(lap)] == draws) continue;
      seenDraws[id(lap)] = draws;
      const std::int64_t positionMs = side->player->position().count() / 1000;
      const QImage shown = surface->grabFramebuffer();
      const QSizeF fitted = QSizeF(320, 180).scaled(QSizeF(shown.size()), Qt::KeepAspectRatio);
      const QRectF picture(QPointF((shown.width() - fitted.width()) / 2, (shown.height() - fitted.height()) / 2),
                           fitted);
      if (const auto frame = burntInFrame(shown, picture)) samples[id(lap)].push_back({*frame, positionMs});
    }
    return clock.position() >= 7'000ms;
  }, 60s));
  clock.pause();

  for (const auto& lap : {analysed, other}) {
    SCOPED_TRACE(id(lap));
    const auto& seen = samples[id(lap)];
    ASSERT_GE(seen.size(), 5u) << "too few pictures drawn while playing";
    for (const auto& sample : seen) {
      const std::int64_t frameMs = sample.frame * 1000 / kRate;
      EXPECT_NEAR(static_cast<double>(frameMs), static_cast<double>(sample.positionMs), 300.0)
          << "frame " << sample.frame << " shown at " << sample.positionMs << " ms";
    }
    // The picture moved on with the playing lap, from the seek target on.
    EXPECT_GE(seen.front().frame * 1000 / kRate, 3'000 - 100);
    EXPECT_GT(seen.back().frame, seen.front().frame + kRate) << "the frames did not advance while playing";
    for (std::size_t i = 1; i < seen.size(); ++i) {
      EXPECT_GE(seen[i].frame, seen[i - 1].frame) << "a frame went backwards at sample " << i;
    }
  }
}

// The band's tiles show their recordings on screen (libmpv drawing under Xvfb; skipped where Qt has no OpenGL):
// each tile's player opened its file before the tile made its picture, and a tile rebuilt for a new framing
// takes the picture over from the one it replaces. One recording is red, the other blue, neither has sound.
TEST_F(LapVideoBandPlayersTest, TheTilesDrawTheirFootageAndKeepDrawingWhenRebuilt) {
  if (!QOpenGLContext().create()) GTEST_SKIP() << "no OpenGL on this display";
  const auto solid = [this](const char* name, const char* colour) {
    return clips().make(name, {"-f", "lavfi", "-i", QStringLiteral("color=c=%1:size=320x180:rate=30:duration=12").arg(colour),
                               "-pix_fmt", "yuv420p", "-c:v", "libx264", "-preset", "ultrafast", "-g", "15"});
  };
  TwoRecordingBand rig(solid("red_lap.mp4", "red"), solid("blue_lap.mp4", "blue"), drawingMpvPlayer);
  auto& band = *rig.band;
  auto& in = rig.in;
  const auto& analysed = rig.analysed;
  const auto& other = rig.other;
  const auto id = &TwoRecordingBand::id;
  rig.clock.seekTo(2'000ms);
  ASSERT_TRUE(testing::runLoopUntil([&] { return rig.playersReady(); }, 30s));
  LapVideoBandViewInputs viewInputs;
  viewInputs.bandHeight = 260;
  LapVideoBandView view(&band, viewInputs);
  view.resize(800, 260);
  view.show();
  const auto surfaceOf = [&](const SessionLapSummary& lap) { return TwoRecordingBand::surfaceOf(view, lap); };
  const auto drawnColours = [&]() -> std::optional<std::pair<QColor, QColor>> {
    std::vector<QColor> colours;
    for (const auto& lap : {analysed, other}) {
      auto* surface = surfaceOf(lap);
      if (!surface || surface->framesDrawn() == 0) return std::nullopt;
      const QImage shown = surface->grabFramebuffer();
      colours.push_back(shown.pixelColor(shown.width() / 2, shown.height() / 2));
    }
    return std::pair{colours[0], colours[1]};
  };
  const auto expectFootage = [&](const char* when) {
    SCOPED_TRACE(when);
    // The first frames may come before the picture does: wait for the colours.
    const auto shown = [&] {
      const auto colours = drawnColours();
      return colours && colours->first.red() > 180 && colours->first.blue() < 80 && colours->second.blue() > 180 &&
             colours->second.red() < 80;
    };
    EXPECT_TRUE(testing::runLoopUntil(shown, 30s));
    for (const auto& lap : {analysed, other}) {
      EXPECT_EQ(view.tile(id(lap))->body(), QStringLiteral("footage"));
      EXPECT_FALSE(band.side(id(lap))->player->hasError());
    }
  };
  expectFootage("first shown");

  // A new framing of the session's recording makes the band build its tiles anew, with new pictures.
  QPointer<DesktopVideoSurface> before = surfaceOf(analysed);
  lap_analysis::LapVideoComposition composition;
  composition.stageGroupId = "A";
  composition.framing = {0, 0, 1.5};
  in.composition = composition;
  band.update(in);
  ASSERT_TRUE(testing::runLoopUntil([&] { return surfaceOf(analysed) && surfaceOf(analysed) != before; }));
  expectFootage("rebuilt");
}

// The session's stored framing of its stage recording reaches the lap tile's picture, and a new framing
// gives the tile a picture framed anew.
TEST_F(LapVideoBandPlayersTest, TheStoredFramingReachesTheTilesPicture) {
  SessionVideoClip clip;
  clip.file = clips().make("lap.mp4", {"-f", "lavfi", "-i", "testsrc=size=320x180:rate=30:duration=4", "-pix_fmt",
                                       "yuv420p", "-c:v", "libx264"});
  clip.groupId = "G";
  clip.sessionEndMs = 4'000;
  auto resolver = std::make_shared<testing::ScriptedResolver>();
  resolver->answers = {testing::bandResolution({clip})};
  playback::SessionPlaybackController clock;
  clock.configureSession(std::chrono::minutes(1));
  const auto lap = testing::bandLap(3, 500, 3'000);
  clock.selectLap(lap);
  const auto compositionFramed = [](lap_analysis::LapVideoFraming framing) {
    lap_analysis::LapVideoComposition composition;
    composition.stageGroupId = "G";
    composition.framing = framing;
    return composition;
  };
  LapVideoBandInputs in;
  in.session.id = "S";
  in.analyzedLap = lap;
  in.entries = {testing::bandEntry(lap)};
  in.clock = &clock;
  in.clipResolver = resolver;
  in.alignTelemetryMs = [](const lap_analysis::LapVideoEntry&, std::int64_t t) { return std::optional(t); };
  in.composition = compositionFramed({0.25, -0.1, 2.5});
  LapVideoBandServices services;
  services.playerFactory = [](const lap_analysis::LapVideoClip& c) {
    return desktopSessionVideoPlayerFactory(testing::headlessMpvPlayer)(
        {c.file, static_cast<std::int64_t>(std::filesystem::file_size(c.file)), 0});
  };
  services.companionPlayerFactory = desktopSessionVideoPlayerFactory(testing::headlessMpvPlayer);
  services.phoneClockLagMs = [](const SessionRecordingSummary&) { return std::int64_t{0}; };
  LapVideoBandEngine band(in, services);
  const auto id = lap_analysis::lapVideoEntryIdOf(lap);
  clock.seekTo(1'000ms);
  ASSERT_TRUE(testing::runLoopUntil([&] {
    const auto side = band.side(id);
    return side && side->player && !side->opening;
  }));

  LapVideoBandViewInputs viewInputs;
  viewInputs.bandHeight = 260;
  // Never shown: the offscreen platform has no OpenGL to draw the picture with.
  LapVideoBandView view(&band, viewInputs);
  view.resize(600, 260);
  const auto framingShown = [&]() -> std::optional<overlay_layouts::CameraTileFraming> {
    auto* tile = view.tile(id);
    auto* surface = tile ? tile->findChild<DesktopVideoSurface*>(QStringLiteral("lap-video-surface")) : nullptr;
    if (!surface) return std::nullopt;
    return surface->pictureFraming();
  };
  ASSERT_TRUE(testing::runLoopUntil([&] { return framingShown().has_value(); }));
  EXPECT_EQ(*framingShown(), (overlay_layouts::CameraTileFraming{0.25, -0.1, 2.5}));

  in.composition = compositionFramed({0, 0.3, 4});
  band.update(in);
  ASSERT_TRUE(testing::runLoopUntil(
      [&] { return framingShown() == overlay_layouts::CameraTileFraming{0, 0.3, 4}; }));
}

}  // namespace
}  // namespace quorvane::desktop
