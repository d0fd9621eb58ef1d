#include <gtest/gtest.h>

#include <cstdlib>

#include "core/features/session/presentation/session_playback_controller.h"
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

  session::SessionPlaybackController clock;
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
  session::SessionPlaybackController clock;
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
