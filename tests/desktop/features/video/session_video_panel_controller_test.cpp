#include "desktop/features/video/session_video_panel_controller.h"

#include <gtest/gtest.h>

#include "tests/support/main_loop.h"

namespace quorvane::desktop {
namespace {

using session_video::msDuration;
using testing::await;

class RecordingStage final : public SessionVideoPanelStage {
 public:
  std::vector<std::string> calls;
  session_video::SessionVideoStageSnapshot stage{};
  session_video::SessionVideoPlayheadSnapshot playhead{};
  std::optional<StageDuration> filePosition;

  QCoro::Task<void> seekTelemetryForAlignment(StageDuration) override {
    calls.push_back("alignment");
    co_return;
  }
  QCoro::Task<void> seekTelemetryKeepingPlayback(StageDuration) override {
    calls.push_back("keeping");
    co_return;
  }
  QCoro::Task<void> ensureStartedPaused() override { co_return; }
  QCoro::Task<void> release() override { co_return; }
  SharedFuture<void> preserveCurrentFrameOnNextSyncOffsetChange() override { return hold.future(); }
  std::optional<StageDuration> telemetryForFrozenFrame(std::int64_t, std::optional<std::int64_t>) const override {
    return msDuration(7);
  }
  QCoro::Task<void> previewVideoOffset(StageDuration, std::int64_t, std::optional<std::int64_t>) override { co_return; }
  std::optional<StageDuration> playheadFilePosition() const override { return filePosition; }
  session_video::SessionVideoStageSnapshot currentStageSnapshot() const override { return stage; }
  session_video::SessionVideoPlayheadSnapshot currentPlayheadSnapshot() const override { return playhead; }
  Completer<void> hold;
};

class StaticPanel final : public SessionVideoPanelLoader {
 public:
  bool loadingNow = false;
  std::vector<SessionVideoClip> found;
  SessionVideoResolution resolutionFound;
  QCoro::Task<void> load() override { co_return; }
  QCoro::Task<void> makeAvailableOffline(std::optional<std::set<std::string>>) override { co_return; }
  bool loadingOrFailed() const override { return loadingNow; }
  bool resolved() const override { return !loadingNow; }
  std::vector<SessionVideoClip> clips() const override { return found; }
  SessionVideoResolution resolution() const override { return resolutionFound; }
};

TEST(SessionVideoPanelControllerTest, WithoutAStageOrPanelEveryOperationIsANoOp) {
  SessionVideoPanelController controller;
  await(controller.seekTelemetry(msDuration(5)));
  await(controller.ensureStartedPaused());
  await(controller.release());
  await(controller.previewVideoOffset(msDuration(5), 100));
  await(controller.reload());
  EXPECT_FALSE(controller.telemetryForFrozenFrame(100).has_value());
  EXPECT_TRUE(controller.preserveCurrentFrameOnNextSyncOffsetChange().isReady());
  EXPECT_EQ(controller.stageFilePosition(), StageDuration{0});
  EXPECT_FALSE(controller.footageUnavailabilityFor({"/media/x/a.mp4"}).has_value());
}

TEST(SessionVideoPanelControllerTest, ForwardsToTheAttachedStageAndKeepsItsLastPublicationAfterItLeaves) {
  SessionVideoPanelController controller;
  RecordingStage stage;
  stage.stage.phase = session_video::SessionVideoStagePhase::ready;
  stage.playhead.filePosition = msDuration(1500);
  controller.attach(&stage);
  EXPECT_EQ(controller.lifecycle().value().phase, session_video::SessionVideoStagePhase::ready);
  await(controller.seekTelemetry(msDuration(5)));
  await(controller.seekTelemetry(msDuration(5), false));
  EXPECT_EQ(stage.calls, (std::vector<std::string>{"alignment", "keeping"}));
  EXPECT_EQ(controller.telemetryForFrozenFrame(0), msDuration(7));
  EXPECT_FALSE(controller.preserveCurrentFrameOnNextSyncOffsetChange().isReady());
  stage.filePosition = msDuration(900);
  EXPECT_EQ(controller.stageFilePosition(), msDuration(900));
  controller.detach(&stage);
  EXPECT_EQ(controller.lifecycle().value().phase, session_video::SessionVideoStagePhase::ready);
  EXPECT_EQ(controller.stageFilePosition(), msDuration(1500));
}

TEST(SessionVideoPanelControllerTest, PublishesAPanelsClipsOnlyOnceItsLoadFinished) {
  SessionVideoPanelController controller;
  StaticPanel loading;
  loading.loadingNow = true;
  loading.found = {SessionVideoClip{}};
  controller.attachPanel(&loading);
  EXPECT_FALSE(controller.clipsResolved());
  EXPECT_TRUE(controller.resolvedClips().value().empty());

  StaticPanel loaded;
  loaded.found = {SessionVideoClip{}};
  loaded.resolutionFound.unavailablePaths = {"/media/me/CARD/a.mp4"};
  loaded.resolutionFound.unavailableReasons = {{"/media/me/CARD/a.mp4", LinkedFootageUnavailableReason::volumeMissing}};
  controller.attachPanel(&loaded);  // replaces the first panel
  EXPECT_TRUE(controller.clipsResolved());
  EXPECT_EQ(controller.resolvedClips().value().size(), 1u);
  ASSERT_TRUE(controller.footageUnavailabilityFor({"/media/me/CARD/a.mp4"}).has_value());

  controller.detachPanel(&loading);  // no longer attached: ignored
  EXPECT_TRUE(controller.clipsResolved());
  controller.detachPanel(&loaded);
  EXPECT_FALSE(controller.clipsResolved());
  EXPECT_FALSE(controller.footageUnavailabilityFor({"/media/me/CARD/a.mp4"}).has_value());
}

TEST(SessionVideoPanelControllerTest, EqualRepublicationsNotifyNobodyAndDisposalEndsPublishing) {
  SessionVideoPanelController controller;
  int notified = 0;
  controller.resolvedClips().addListener([&] { ++notified; });
  controller.publishResolvedClips({SessionVideoClip{}}, true);
  controller.publishResolvedClips({SessionVideoClip{}}, true);
  EXPECT_EQ(notified, 1);
  // The same clips with their resolution known or not are not equal: the listeners read clipsResolved().
  controller.publishResolvedClips({}, false);
  EXPECT_EQ(notified, 2);
  controller.publishResolvedClips({}, true);
  EXPECT_EQ(notified, 3);
  EXPECT_TRUE(controller.clipsResolved());
  controller.dispose();
  controller.dispose();
  controller.publishResolvedClips({}, false);
  RecordingStage stage;
  controller.attach(&stage);
  EXPECT_EQ(controller.attachedStage(), nullptr);
  EXPECT_TRUE(controller.clipsResolved());
}

}  // namespace
}  // namespace quorvane::desktop
