// The coordinated stage on real libmpv players over ffmpeg-made chapter files (2 s each).

#include "desktop/features/video/coordinated_session_video_stage_state.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "core/platform/media/video_media_resource_arbiter.h"
#include "desktop/features/video/desktop_session_video_player_adapter.h"
#include "tests/support/headless_mpv_player.h"
#include "tests/support/main_loop.h"
#include "tests/support/media_clips.h"
#include "tests/support/scoped_app_logging.h"
#include "tests/support/virtual_clock.h"

namespace quorvane::desktop {
namespace {

using namespace std::chrono_literals;
using Phase = session_video::SessionVideoStagePhase;
using quorvane::testing::await;
using quorvane::testing::runLoopUntil;

class CoordinatedStagePlaybackTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new QTemporaryDir;
    for (int i = 1; i <= 3; ++i) {
      testing::makeGeneratedVideoClip(chapterFile(i), {.withAudio = false});
    }
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static std::filesystem::path chapterFile(int i) {
    return std::filesystem::path(dir_->path().toStdString()) / ("GX0" + std::to_string(i) + "0001.MP4");
  }
  // The three chapters as the manifest lists them; `recordedMs` is each one's recorded length.
  static std::shared_ptr<const std::vector<SessionVideoClip>> recording(std::int64_t recordedMs = 2000) {
    auto clips = std::make_shared<std::vector<SessionVideoClip>>();
    for (int i = 0; i < 3; ++i) {
      SessionVideoClip clip;
      clip.groupId = "cam";
      clip.chapterIndex = i + 1;
      clip.file = chapterFile(i + 1);
      clip.sessionStartMs = i * recordedMs;
      clip.sessionEndMs = (i + 1) * recordedMs;
      clip.durationMs = recordedMs;
      clips->push_back(clip);
    }
    return clips;
  }

  void start(std::shared_ptr<const std::vector<SessionVideoClip>> clips) {
    CoordinatedStageConfig config;
    config.summary.id = "s1";
    config.clips = std::move(clips);
    config.playerFactory = desktopSessionVideoPlayerFactory(testing::headlessMpvPlayer);
    config.compositionPlayerFactory = desktopSessionVideoCompositionPlayerFactory(testing::headlessMpvPlayer);
    config.companionPlayerFactory = desktopSessionVideoPlayerFactory(testing::headlessMpvPlayer);
    config.arbiter = &arbiter_;
    config.hooks.clock = clock_;
    config.hooks.frameBarrier = [](std::function<void()> work) { work(); };
    config.controller = &controller_;
    state_ = CoordinatedSessionVideoStageState::create(std::move(config));
    ASSERT_TRUE(runLoopUntil([&] { return phase() == Phase::ready; }, 30s));
  }
  void TearDown() override {
    if (!state_) return;
    state_->dispose();
    runLoopUntil([&] { return state_.use_count() == 1; }, 10s);
  }
  Phase phase() const { return state_->coordinator().lifecycle().value().phase; }
  const session_video::SessionVideoPlayheadSnapshot& playhead() const { return state_->coordinator().playhead().value(); }

  // Waits on the loop while the stage's clock moves on in steps past its playhead interval.
  bool waitOnStage(const std::function<bool()>& done, std::chrono::seconds limit = 20s) {
    return runLoopUntil([&] {
      clock_->advance(150ms);
      return done();
    }, limit);
  }

  testing::ScopedAppLogging logging_;
  std::shared_ptr<testing::VirtualClock> clock_ = std::make_shared<testing::VirtualClock>();
  FifoVideoMediaResourceArbiter arbiter_;
  SessionVideoPanelController controller_;
  std::shared_ptr<CoordinatedSessionVideoStageState> state_;
  static inline QTemporaryDir* dir_ = nullptr;
};

TEST_F(CoordinatedStagePlaybackTest, ChaptersPlayAsOneCompositionSeekAndReplayFromTheStart) {
  start(recording());
  ASSERT_TRUE(state_->playsInstalledComposition());
  EXPECT_EQ(logging_.recordsOf("desktop.video.coordinated_stage", "A chaptered recording plays longer or shorter than its recorded chapter lengths.").size(), 0u);

  // A seek by telemetry lands in the second chapter.
  await(controller_.seekTelemetry(3000ms));
  ASSERT_TRUE(waitOnStage([&] { return playhead().entryKey && playhead().entryKey->chapterIndex == 2; }, 10s));
  EXPECT_EQ(state_->chapterIndex(), 1u);
  EXPECT_NEAR(std::chrono::duration<double>(controller_.stageFilePosition()).count(), 1.0, 0.15);

  // A seek by chapter position lands in the third file.
  state_->seekChapterPosition({"cam", 3}, 500ms);
  ASSERT_TRUE(waitOnStage([&] { return state_->chapterIndex() == 2; }, 10s));
  EXPECT_NEAR(std::chrono::duration<double>(*state_->playheadFilePosition()).count(), 0.5, 0.15);

  // Played to the end, the transport starts again at chapter 0. The replay is waited on until the stage's playhead
  // is in the first chapter, its clock stepped as it plays: the stage's own chapter and phase say so before the
  // player has moved, and a playhead waited on with the clock still stays where it was while the player plays.
  state_->seekFilePosition(1800ms);
  await(state_->play());
  ASSERT_TRUE(runLoopUntil([&] { return state_->coordinator().activeFileCompleted(); }, 20s));
  ASSERT_TRUE(runLoopUntil([&] { return !state_->coordinator().lifecycle().value().isPlaying; }, 10s));
  await(state_->play());
  EXPECT_EQ(logging_.recordsOf("desktop.video.coordinated_stage", "Replaying a finished chaptered recording from its start.").size(), 1u);
  EXPECT_LT(playhead().telemetry, 1000ms) << "the replay is ready where it ended, not at its start";
  ASSERT_TRUE(waitOnStage([&] {
    return state_->chapterIndex() == 0 && phase() == Phase::ready && playhead().entryKey &&
           playhead().entryKey->chapterIndex == 1;
  }, 10s));
}

TEST_F(CoordinatedStagePlaybackTest, ACompositionLongerThanItsRecordedChaptersFallsBackToChapterFiles) {
  // The manifest says 1.2 s per chapter; the files hold 2 s each.
  start(recording(1200));
  ASSERT_TRUE(runLoopUntil([&] { return state_->chapterFileGroups().contains("cam"); }, 20s));
  ASSERT_TRUE(runLoopUntil([&] { return phase() == Phase::ready && !state_->hasComposition(); }, 20s));
  EXPECT_EQ(logging_.recordsOf("desktop.video.coordinated_stage", "A chaptered recording plays longer or shorter than its recorded chapter lengths.").size(), 1u);
  EXPECT_FALSE(state_->playsInstalledComposition());
}

TEST_F(CoordinatedStagePlaybackTest, AnOffsetChangeWithAFrameHoldKeepsTheFrameAndPreviewsSeek) {
  start(recording());
  await(controller_.seekTelemetry(2500ms));
  auto hold = controller_.preserveCurrentFrameOnNextSyncOffsetChange();
  EXPECT_FALSE(hold.isReady());
  auto next = state_->config();
  next.referenceOffsetMs = 300;
  state_->update(next);
  ASSERT_TRUE(runLoopUntil([&] { return hold.isReady(); }, 10s));
  const auto frozen = controller_.telemetryForFrozenFrame(300);
  ASSERT_TRUE(frozen.has_value());
  await(controller_.previewVideoOffset(1000ms, 300));
  ASSERT_TRUE(runLoopUntil([&] { return phase() == Phase::ready; }, 10s));
}

}  // namespace
}  // namespace quorvane::desktop
