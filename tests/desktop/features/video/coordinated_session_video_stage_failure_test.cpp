// A clip the stage truly cannot play: the stage says why beside its Retry button and waits for the driver;
// it never opens the clip again by itself, however long it is left. Retry plays the clip once it became
// readable. Runs under an X server with Mesa (the footage display run); skipped where Qt has no OpenGL.

#include "desktop/features/video/coordinated_session_video_stage.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QOpenGLContext>
#include <QPushButton>
#include <fstream>

#include "core/features/session_video/data/mp4_cut_short.h"
#include "core/platform/media/video_media_resource_arbiter.h"
#include "desktop/features/video/desktop_video_surface.h"
#include "desktop/features/video/mpv_player.h"
#include "desktop/features/video/session_video_panel_controller.h"
#include "desktop/widgets/bidi_isolate.h"
#include "l10n/localization_scope.h"
#include "tests/support/headless_mpv_player.h"
#include "tests/support/main_loop.h"
#include "tests/support/media_clips.h"
#include "tests/support/virtual_clock.h"

namespace quorvane::desktop {
namespace {

using namespace std::chrono_literals;
using quorvane::testing::runLoopUntil;

template <typename W>
W* shownIn(QWidget* within, const char* name) {
  for (auto* widget : within->findChildren<W*>(QString::fromLatin1(name))) {
    if (widget->isVisible()) return widget;
  }
  return nullptr;
}

class CoordinatedStageFailureTest : public quorvane::testing::MediaClipsTest {};

TEST_F(CoordinatedStageFailureTest, AClipThatCannotPlaySaysWhyWaitsForRetryAndRetryPlaysItOnceReadable) {
  {
    QOpenGLContext probe;
    if (!probe.create()) GTEST_SKIP() << "no OpenGL on this display";
  }
  // Bytes of no container at all, under a camera's file name.
  const auto file = clips().folder() / "GX010001.MP4";
  {
    std::ofstream out(file, std::ios::binary);
    for (int i = 0; i < 64 * 1024; ++i) out.put(static_cast<char>((i * 7919) % 251));
  }
  SessionVideoClip clip;
  clip.file = file;
  clip.groupId = "cam";
  clip.chapterIndex = 1;
  clip.durationMs = 2000;
  clip.sessionEndMs = 2000;

  auto clock = std::make_shared<quorvane::testing::VirtualClock>();
  FifoVideoMediaResourceArbiter arbiter;
  SessionVideoPanelController controller;
  int opens = 0;
  CoordinatedStageConfig config;
  config.summary.id = "s1";
  config.clips = std::make_shared<const std::vector<SessionVideoClip>>(std::vector<SessionVideoClip>{clip});
  config.stagePlayerCreator = [&opens] {
    ++opens;
    return quorvane::testing::silentMpvPlayer();
  };
  config.arbiter = &arbiter;
  config.controller = &controller;
  config.hooks.clock = clock;
  config.frameHeight = 240;
  auto stage = std::make_unique<CoordinatedSessionVideoStage>(std::move(config));
  stage->resize(400, 300);
  stage->show();

  // The stage opens the clip on its own once, fails, and offers Retry with the reason: the clip named in words,
  // as the export names a damaged clip, never libmpv's or FFmpeg's own text.
  QPushButton* retry = nullptr;
  ASSERT_TRUE(runLoopUntil([&] { return (retry = shownIn<QPushButton>(stage.get(), "desktop-video-retry")); }, 30s));
  QLabel* reason = nullptr;
  ASSERT_TRUE(runLoopUntil([&] { return (reason = shownIn<QLabel>(stage.get(), "desktop-video-failure-reason")); }));
  const auto texts = l10n::appLocalizationsOrSystem(stage.get());
  EXPECT_EQ(reason->text().toStdString(), texts->desktopSessionVideoClipDamaged(leftToRightIsolate(std::string("GX010001.MP4"))));
  const int failedOpens = opens;
  EXPECT_GE(failedOpens, 1);

  // Ten minutes on the stage's clock, in steps, with the loop running between: no open of its own.
  for (int step = 0; step < 120; ++step) {
    clock->advance(5s);
    quorvane::testing::drainEvents();
  }
  runLoopUntil([] { return false; }, 500ms);
  EXPECT_EQ(opens, failedOpens) << "the stage opened a clip that cannot play again by itself";
  EXPECT_NE(shownIn<QPushButton>(stage.get(), "desktop-video-retry"), nullptr);

  // The file is readable now: Retry opens it and the picture is drawn.
  std::filesystem::remove(file);
  quorvane::testing::makeGeneratedVideoClip(file, {.withAudio = false});
  retry = shownIn<QPushButton>(stage.get(), "desktop-video-retry");
  ASSERT_NE(retry, nullptr);
  retry->click();
  DesktopVideoSurface* surface = nullptr;
  ASSERT_TRUE(runLoopUntil([&] {
    clock->advance(50ms);
    for (auto* candidate : stage->findChildren<DesktopVideoSurface*>()) {
      if (candidate->isVisible() && candidate->width() > 2 && candidate->framesDrawn() > 0) surface = candidate;
    }
    return surface != nullptr;
  }, 30s));
  EXPECT_GT(opens, failedOpens);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(shownIn<QPushButton>(stage.get(), "desktop-video-retry"), nullptr);
  EXPECT_EQ(shownIn<QLabel>(stage.get(), "desktop-video-failure-reason"), nullptr);

  stage.reset();
  runLoopUntil([] { return false; }, 300ms);
}

// Two recordings, the first of which cannot play: once it failed (Retry and its reason on the stage), putting the
// other recording on the stage opens that one and draws it, with no failure of the first left behind.
TEST_F(CoordinatedStageFailureTest, AnotherRecordingPutOnTheStageAfterAFailureOpensWithoutTheFirstsFailure) {
  {
    QOpenGLContext probe;
    if (!probe.create()) GTEST_SKIP() << "no OpenGL on this display";
  }
  const auto broken = clips().folder() / "GX010003.MP4";
  {
    std::ofstream out(broken, std::ios::binary);
    for (int i = 0; i < 64 * 1024; ++i) out.put(static_cast<char>((i * 7919) % 251));
  }
  const auto playable = clips().folder() / "GX010004.MP4";
  quorvane::testing::makeGeneratedVideoClip(playable, {.withAudio = false});
  const auto clipOf = [](const std::filesystem::path& file, const char* group) {
    SessionVideoClip clip;
    clip.file = file;
    clip.groupId = group;
    clip.chapterIndex = 1;
    clip.durationMs = 2000;
    clip.sessionEndMs = 2000;
    return clip;
  };
  auto clock = std::make_shared<quorvane::testing::VirtualClock>();
  FifoVideoMediaResourceArbiter arbiter;
  SessionVideoPanelController controller;
  CoordinatedStageConfig config;
  config.summary.id = "s1";
  config.clips = std::make_shared<const std::vector<SessionVideoClip>>(
      std::vector<SessionVideoClip>{clipOf(broken, "front"), clipOf(playable, "rear")});
  config.stageGroupId = "front";
  config.stagePlayerCreator = [] { return quorvane::testing::silentMpvPlayer(); };
  config.arbiter = &arbiter;
  config.controller = &controller;
  config.hooks.clock = clock;
  config.frameHeight = 240;
  auto next = config;
  auto stage = std::make_unique<CoordinatedSessionVideoStage>(std::move(config));
  stage->resize(400, 300);
  stage->show();
  ASSERT_TRUE(runLoopUntil([&] {
    return shownIn<QPushButton>(stage.get(), "desktop-video-retry") &&
           shownIn<QLabel>(stage.get(), "desktop-video-failure-reason");
  }, 30s)) << "the broken recording did not fail";

  next.stageGroupId = "rear";
  stage->setConfig(std::move(next));
  DesktopVideoSurface* surface = nullptr;
  ASSERT_TRUE(runLoopUntil([&] {
    clock->advance(50ms);
    surface = nullptr;
    for (auto* candidate : stage->findChildren<DesktopVideoSurface*>()) {
      if (candidate->isVisible() && candidate->width() > 2 && candidate->framesDrawn() > 0) surface = candidate;
    }
    return surface != nullptr;
  }, 30s)) << "the playable recording never drew after the broken one failed";
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(shownIn<QPushButton>(stage.get(), "desktop-video-retry"), nullptr);
  EXPECT_EQ(shownIn<QLabel>(stage.get(), "desktop-video-failure-reason"), nullptr);
  stage.reset();
  runLoopUntil([] { return false; }, 300ms);
}

// A copy cut short after it came in: 10 s written with its movie box first and cut to 40 % of its bytes, placed
// for the footage it holds. Shown near its cut, FFmpeg's demuxer meets the samples past the file's end: the
// stage keeps the picture, offers no Retry and shows no text of the player's own, and spans what the file holds.
TEST_F(CoordinatedStageFailureTest, AClipCutShortShowsWhatItHoldsUpToItsCutWithoutFailing) {
  {
    QOpenGLContext probe;
    if (!probe.create()) GTEST_SKIP() << "no OpenGL on this display";
  }
  const auto whole = clips().make("whole.mp4", {"-f", "lavfi", "-i", "testsrc2=size=160x90:rate=10", "-t", "10",
                                                "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
                                                "-g", "10", "-movflags", "+faststart"});
  const auto file = clips().folder() / "GX010005.MP4";
  std::filesystem::copy_file(whole, file);
  std::filesystem::resize_file(file, std::filesystem::file_size(whole) * 4 / 10);
  const auto cut = session_video::mp4CutShort(file);
  ASSERT_TRUE(cut.has_value());
  const std::int64_t heldMs = cut->presentUs / 1000;
  ASSERT_GT(heldMs, 1'500);
  SessionVideoClip clip;
  clip.file = file;
  clip.groupId = "cam";
  clip.chapterIndex = 1;
  clip.sourceFileName = "GX010005.MP4";
  clip.durationMs = heldMs;
  clip.listedDurationMs = 10'000;
  clip.sessionEndMs = heldMs;

  auto clock = std::make_shared<quorvane::testing::VirtualClock>();
  FifoVideoMediaResourceArbiter arbiter;
  SessionVideoPanelController controller;
  CoordinatedStageConfig config;
  config.summary.id = "s1";
  config.clips = std::make_shared<const std::vector<SessionVideoClip>>(std::vector<SessionVideoClip>{clip});
  config.stagePlayerCreator = [] { return quorvane::testing::silentMpvPlayer(); };
  config.arbiter = &arbiter;
  config.controller = &controller;
  config.hooks.clock = clock;
  config.frameHeight = 240;
  auto stage = std::make_unique<CoordinatedSessionVideoStage>(std::move(config));
  stage->resize(400, 300);
  stage->show();
  const auto drawn = [&]() -> DesktopVideoSurface* {
    for (auto* candidate : stage->findChildren<DesktopVideoSurface*>()) {
      if (candidate->isVisible() && candidate->width() > 2 && candidate->framesDrawn() > 0) return candidate;
    }
    return nullptr;
  };
  const auto failedText = [&]() -> std::string {
    if (auto* reason = shownIn<QLabel>(stage.get(), "desktop-video-failure-reason")) return reason->text().toStdString();
    return shownIn<QPushButton>(stage.get(), "desktop-video-retry") ? "(Retry)" : "";
  };
  ASSERT_TRUE(runLoopUntil([&] {
    clock->advance(50ms);
    return drawn() != nullptr || !failedText().empty();
  }, 30s));
  ASSERT_EQ(failedText(), "") << "the clip failed before it was shown";

  // Half a second before its cut, paused: the player reads on to the cut.
  quorvane::testing::await(controller.seekTelemetry(std::chrono::milliseconds(heldMs - 500)));
  runLoopUntil([&] {
    clock->advance(50ms);
    return !failedText().empty();
  }, 3s);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(failedText(), "") << "the stage failed at the clip's cut";
  EXPECT_NE(drawn(), nullptr);
  // The stage spans the footage the file holds, not its index's 10 s.
  const auto playhead = stage->state().currentPlayheadSnapshot();
  EXPECT_EQ(session_video::wholeMs(playhead.fileDuration), heldMs);
  EXPECT_LE(session_video::wholeMs(playhead.filePosition), heldMs);
  stage.reset();
  runLoopUntil([] { return false; }, 300ms);
}

}  // namespace
}  // namespace quorvane::desktop
