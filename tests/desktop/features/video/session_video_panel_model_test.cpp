/*
 * Runs a SessionVideoPanelModel against scripted fakes and reads the result from counters,
 * messages and log records. The fixture's open() wires the resolver, import service, controller
 * and screen callbacks into a new model, whose first load open() waits out unless the resolver is
 * gated. A test therefore scripts the resolver before open(), then acts on the model or the
 * service and compares call counts. The fakes outlive each model, so their counts run on through a
 * test and are often compared with a value taken just before the step.
 */
#include "desktop/features/video/session_video_panel_model.h"

#include <gtest/gtest.h>

#include <deque>
#include <stdexcept>

#include "tests/support/fake_session_import.h"
#include "tests/support/scripted_clip_resolver.h"
#include "tests/support/main_loop.h"
#include "tests/support/scoped_app_logging.h"

namespace quorvane::desktop {
namespace {

using testing::await;
using testing::drainEvents;
using testing::FakeSessionImport;
using testing::ScriptedResolver;

SessionVideoClip playable(std::string group = "g1") {
  SessionVideoClip clip;
  clip.file = "/footage/" + group + ".mp4";
  // Moved last, because the path above still reads the group name.
  clip.groupId = std::move(group);
  return clip;
}

// withClips(2) gives groups g0 and g1 with both counts at 2: footage held only as managed copies,
// with no link and nothing unavailable.
SessionVideoResolution withClips(int count) {
  SessionVideoResolution resolution;
  for (int i = 0; i < count; ++i) resolution.clips.push_back(playable("g" + std::to_string(i)));
  resolution.segmentCount = count;
  resolution.managedCount = count;
  return resolution;
}

// One linked segment whose file is gone. There are no clips, and the path must be the same in the
// list and in the reasons, which are keyed by it.
SessionVideoResolution missingLink(const std::string& path = "/media/me/CARD/a.mp4") {
  SessionVideoResolution resolution;
  resolution.segmentCount = 1;
  resolution.externalCount = 1;
  resolution.unavailablePaths = {path};
  resolution.unavailableReasons = {{path, LinkedFootageUnavailableReason::fileMissing}};
  return resolution;
}

// Each task finishes at once and each query answers empty. Only release() leaves a trace, so its
// count shows whether a change or a deletion let go of the stage.
class FakeStage final : public SessionVideoPanelStage {
 public:
  int releases = 0;
  QCoro::Task<void> seekTelemetryForAlignment(StageDuration) override { co_return; }
  QCoro::Task<void> seekTelemetryKeepingPlayback(StageDuration) override { co_return; }
  QCoro::Task<void> ensureStartedPaused() override { co_return; }
  QCoro::Task<void> release() override {
    ++releases;
    co_return;
  }
  SharedFuture<void> preserveCurrentFrameOnNextSyncOffsetChange() override { return SharedFuture<void>::completed(); }
  std::optional<StageDuration> telemetryForFrozenFrame(std::int64_t, std::optional<std::int64_t>) const override {
    return std::nullopt;
  }
  QCoro::Task<void> previewVideoOffset(StageDuration, std::int64_t, std::optional<std::int64_t>) override { co_return; }
  std::optional<StageDuration> playheadFilePosition() const override { return std::nullopt; }
  session_video::SessionVideoStageSnapshot currentStageSnapshot() const override { return {}; }
  session_video::SessionVideoPlayheadSnapshot currentPlayheadSnapshot() const override { return {}; }
};

class SessionVideoPanelModelTest : public ::testing::Test {
 protected:
  testing::ScopedAppLogging logging_;
  // Shared with the model through its inputs, so a test can change the answers, the gate or the
  // failure after the model exists.
  std::shared_ptr<ScriptedResolver> resolver_ = std::make_shared<ScriptedResolver>();
  FakeSessionImport service_;
  SessionVideoPanelController controller_;
  FakeStage stage_;
  bool stagePlaying_ = false;
  std::vector<std::string> messages_;
  // One answer is taken from the front for each question; an empty queue answers no.
  std::deque<bool> deleteAnswers_;
  std::vector<SessionVideoDeleteKind> deleteAsked_;
  int deletes_ = 0;
  bool deleteFails_ = false;
  // Declared last so that the fixture's reference goes first on destruction, while the service,
  // controller and stage that the model was given by address still exist.
  std::shared_ptr<SessionVideoPanelModel> model_;

  void SetUp() override {}
  // A test may already have disposed its model, so dispose() has to bear a second call.
  void TearDown() override {
    if (model_) model_->dispose();
  }

  // Replaces model_. Tests that open more than one model dispose the earlier one first, since all
  // of them share one controller and one import service.
  void open(bool withImport = true) {
    SessionVideoPanelModel::Inputs inputs;
    inputs.summary.id = "s1";
    inputs.clipResolver = resolver_;
    if (withImport) inputs.sessionImport = &service_;
    inputs.controller = &controller_;
    inputs.onDelete = [this](SessionRecordingSummary) -> QCoro::Task<void> {
      // Counted before the throw, so a failed deletion counts as an attempt too.
      ++deletes_;
      if (deleteFails_) throw std::runtime_error("disk busy");
      co_return;
    };
    SessionVideoPanelModel::Screen screen;
    screen.confirmDelete = [this](SessionVideoDeleteKind kind) -> QCoro::Task<bool> {
      deleteAsked_.push_back(kind);
      const bool answer = !deleteAnswers_.empty() && deleteAnswers_.front();
      if (!deleteAnswers_.empty()) deleteAnswers_.pop_front();
      co_return answer;
    };
    screen.showMessage = [this](const std::string& key) { messages_.push_back(key); };
    screen.stage = [this]() -> SessionVideoPanelStage* { return &stage_; };
    screen.stageIsPlayingOrAboutTo = [this] { return stagePlaying_; };
    model_ = SessionVideoPanelModel::create(std::move(inputs), std::move(screen));
    // A gated load cannot end here, so waiting would only use up the five seconds. Gated tests
    // complete the gate and wait for themselves.
    if (!resolver_->gate) settle();
  }
  void settle() {
    // The result of the wait is not checked: a load that hangs shows up in the expectations that
    // follow.
    testing::runLoopUntil([&] { return !model_->loading(); }, std::chrono::seconds(5));
    drainEvents();
  }
  int records(std::string_view message) { return static_cast<int>(logging_.recordsOf("desktop.video.panel", message).size()); }
};

// The first answer names a new place for the lost file, the service reports one link changed, and
// that leads to the second load, hence two resolver calls. A model that relinked whenever a new
// place is listed would push relinkCalls past 1.
TEST_F(SessionVideoPanelModelTest, MovedFootageIsRelinkedOnceAndTheClipsArePublished) {
  auto moved = missingLink();
  moved.foundElsewhere = {{"/media/me/CARD/a.mp4", "/home/me/a.mp4"}};
  auto relinked = withClips(1);
  relinked.foundElsewhere = moved.foundElsewhere;  // still listed: no second relink follows
  resolver_->answers = {moved, relinked};
  service_.relinkAnswer = 1;
  open();
  EXPECT_EQ(service_.relinkCalls, 1);
  EXPECT_EQ(resolver_->calls, 2);
  EXPECT_EQ(model_->body(), SessionVideoPanelBody::stage);
  drainEvents();
  EXPECT_TRUE(controller_.clipsResolved());
  EXPECT_EQ(controller_.resolvedClips().value().size(), 1u);
}

TEST_F(SessionVideoPanelModelTest, BodyFollowsTheResolution) {
  struct Case {
    const char* name;
    SessionVideoResolution resolution;
    bool fails;
    SessionVideoPanelBody body;
    bool drawsFrame;
  };
  // One playable clip beside an unavailable path: a single clip is enough for the stage to win
  // over the missing-footage body.
  auto partial = missingLink();
  partial.clips.push_back(playable());
  // The first and last rows carry the same empty resolution. Only the failure tells them apart, so
  // a failed load must not pass for a session with nothing imported.
  const std::vector<Case> cases{
      {"nothing imported", {}, false, SessionVideoPanelBody::notImported, false},
      {"missing link", missingLink(), false, SessionVideoPanelBody::missingFootage, true},
      {"some footage plays", partial, false, SessionVideoPanelBody::stage, true},
      {"unreadable manifest", {}, true, SessionVideoPanelBody::loadFailed, true},
  };
  for (const auto& c : cases) {
    resolver_->answers = {c.resolution};
    resolver_->failNext = c.fails;
    open();
    EXPECT_EQ(model_->body(), c.body) << c.name;
    EXPECT_EQ(model_->bodyDrawsFrame(), c.drawsFrame) << c.name;
    model_->dispose();
  }
}

TEST_F(SessionVideoPanelModelTest, AFolderGrantDuringALoadIsActedOnOnceAfterIt) {
  resolver_->answers = {missingLink()};
  // Set before open(), so the first load is still waiting when the grants arrive.
  resolver_->gate.emplace();
  open();
  service_.grantFolder();
  service_.grantFolder();
  drainEvents();
  EXPECT_EQ(resolver_->calls, 1);
  // The copy completes the first load after the resolver's own gate is gone. With the gate left in
  // place, the follow-up load would meet it as well.
  auto gate = *resolver_->gate;
  resolver_->gate.reset();
  gate.complete();
  settle();
  // The grants seen while loading lead to one more load, which finds the footage still missing.
  EXPECT_EQ(resolver_->calls, 2);
  EXPECT_EQ(records("Looking for missing footage again after a folder was granted."), 1);

  // Not while the import service is busy for the session.
  service_.busy = true;
  service_.grantFolder();
  settle();
  EXPECT_EQ(resolver_->calls, 2);
}

TEST_F(SessionVideoPanelModelTest, AFolderGrantLeavesPlayableFootageAlone) {
  resolver_->answers = {withClips(1)};
  open();
  service_.grantFolder();
  settle();
  EXPECT_EQ(resolver_->calls, 1);
}

TEST_F(SessionVideoPanelModelTest, ImportOutcomesReloadOnlyTheirSessionAndNeverStopPlayback) {
  resolver_->answers = {withClips(1)};
  open();
  struct Case {
    const char* name;
    std::vector<std::string> sessions;
    DesktopImportOutcomeKind kind;
    bool playing;
    int reloads;
  };
  // The playing row names s1 among its sessions, so playback alone holds back that reload. The
  // last row shows that a failed import still reloads its session.
  const std::vector<Case> cases{
      {"another session", {"s2"}, DesktopImportOutcomeKind::completed, false, 0},
      {"cancelled", {"s1"}, DesktopImportOutcomeKind::cancelled, false, 0},
      {"while playing", {"s1", "s2"}, DesktopImportOutcomeKind::completed, true, 0},
      {"failed import of this session", {"s1"}, DesktopImportOutcomeKind::failed, false, 1},
  };
  for (const auto& c : cases) {
    // Taken anew for each row, because one model and one resolver serve all of them.
    const int before = resolver_->calls;
    stagePlaying_ = c.playing;
    service_.finishImport(c.sessions, c.kind);
    settle();
    EXPECT_EQ(resolver_->calls - before, c.reloads) << c.name;
  }
  EXPECT_EQ(records("Kept the playing session footage after an import ended."), 1);
}

TEST_F(SessionVideoPanelModelTest, FootageChangesAreAdmittedOneExclusiveOrSeveralQueuedAtATime) {
  resolver_->answers = {missingLink()};
  open();
  // An offline copy that has started copying (playback stopped) is running.
  auto copying = model_->makeAvailableOffline(std::nullopt);
  // The task runs as soon as it is called, up to its first real wait, so the service already holds
  // the callback. The copy itself stays open until copyJob completes below.
  ASSERT_TRUE(service_.lastStopPlayback);
  await(service_.lastStopPlayback());
  await(service_.lastStopPlayback());  // only the first call acts
  EXPECT_EQ(model_->runningMutations(), 1);
  // A copy counts as running but not as exclusive, which is what lets a second copy in while a
  // locate change is turned away.
  EXPECT_EQ(model_->exclusiveMutations(), 0);
  EXPECT_EQ(stage_.releases, 1);

  // A locate change does not queue: refused silently.
  await(model_->locateExternalVideo());
  EXPECT_EQ(service_.locateCalls, 0);
  EXPECT_TRUE(messages_.empty());

  // Another offline copy queues: admitted.
  service_.copyKind = DesktopOfflineCopyKind::alreadyQueued;
  const int loadsBefore = resolver_->calls;
  await(model_->makeAvailableOffline(std::set<std::string>{"g1"}));
  EXPECT_EQ(service_.copyCalls, 2);
  EXPECT_EQ(messages_, (std::vector<std::string>{"desktopVideoCopyAlreadyQueued"}));
  EXPECT_EQ(resolver_->calls, loadsBefore);  // a copy that was not queued reloads nothing

  // The copy ends: counters restored, one reload.
  service_.copyJob.complete(true);
  await(std::move(copying));
  EXPECT_EQ(model_->runningMutations(), 0);
  // The copy that was already queued added no load, so this one belongs to the first copy.
  EXPECT_EQ(resolver_->calls, loadsBefore + 1);
  EXPECT_EQ(records("Updated linked session footage."), 1);
}

// The reverse of the case above: the locate change counts as exclusive, so the copy is refused
// before the service is asked, and this refusal does show a message.
TEST_F(SessionVideoPanelModelTest, AnOfflineCopyAskedWhileALocateRunsIsRefusedWithAMessage) {
  resolver_->answers = {missingLink()};
  open();
  service_.locateGate.emplace();
  auto locating = model_->locateExternalVideo();
  drainEvents();
  ASSERT_EQ(service_.locateCalls, 1);
  EXPECT_EQ(model_->exclusiveMutations(), 1);
  await(model_->makeAvailableOffline(std::nullopt));
  EXPECT_EQ(service_.copyCalls, 0);
  EXPECT_EQ(messages_, (std::vector<std::string>{"desktopVideoCopyBusy"}));
  // A cancelled folder panel: "did not complete", counters back, and a reload.
  const int loadsBefore = resolver_->calls;
  service_.locateGate->complete(false);
  await(std::move(locating));
  EXPECT_EQ(model_->exclusiveMutations(), 0);
  EXPECT_EQ(records("Linked session footage update did not complete."), 1);
  EXPECT_EQ(resolver_->calls, loadsBefore + 1);
}

TEST_F(SessionVideoPanelModelTest, AThrowingChangeIsReportedAndStillReloads) {
  resolver_->answers = {missingLink()};
  open();
  const int loadsBefore = resolver_->calls;
  await(model_->runVideoMutation("locate_external_video", [](DesktopSessionImport::StopPlayback stop)
                                                              -> std::optional<QCoro::Task<bool>> {
    // The callback is passed as a parameter because a coroutine keeps its parameters in its own
    // frame. A capture would live in the temporary lambda, which is gone once this statement ends.
    return [](DesktopSessionImport::StopPlayback stop) -> QCoro::Task<bool> {
      co_await stop();
      // Thrown after the stop, so the error comes out of a change that is already under way, not
      // out of starting it.
      throw std::runtime_error("folder vanished");
    }(std::move(stop));
  }));
  EXPECT_EQ(model_->runningMutations(), 0);
  EXPECT_EQ(model_->exclusiveMutations(), 0);
  EXPECT_EQ(resolver_->calls, loadsBefore + 1);
}

TEST_F(SessionVideoPanelModelTest, DeletionAsksByTheFootageKindAndAFailureShowsTheLoadError) {
  struct Case {
    const char* name;
    int external;
    int managed;
    SessionVideoDeleteKind kind;
  };
  const std::vector<Case> cases{{"links only", 2, 0, SessionVideoDeleteKind::removeLink},
                                {"links and copies", 1, 1, SessionVideoDeleteKind::mixed},
                                {"copies only", 0, 2, SessionVideoDeleteKind::deleteCopies}};
  for (const auto& c : cases) {
    auto resolution = withClips(1);
    // Overwrites the counts from withClips(1). The segment count stays at 1, so only the split
    // between links and copies chooses the question: 2 and 0 removeLink, 1 and 1 mixed, 0 and 2
    // deleteCopies.
    resolution.externalCount = c.external;
    resolution.managedCount = c.managed;
    resolver_->answers = {resolution};
    open();
    deleteAnswers_ = {false};
    await(model_->confirmDelete());
    ASSERT_FALSE(deleteAsked_.empty());
    EXPECT_EQ(deleteAsked_.back(), c.kind) << c.name;
    EXPECT_EQ(deletes_, 0) << c.name;  // Cancel changes nothing
    model_->dispose();
  }

  resolver_->answers = {withClips(1)};
  open();
  deleteFails_ = true;
  deleteAnswers_ = {true};
  await(model_->confirmDelete());
  // The three refused questions released nothing. The stage is let go for a confirmed deletion,
  // even one that then fails.
  EXPECT_EQ(stage_.releases, 1);
  EXPECT_EQ(model_->body(), SessionVideoPanelBody::loadFailed);
  EXPECT_FALSE(model_->deleting());

  deleteFails_ = false;
  deleteAnswers_ = {true};
  const int loadsBefore = resolver_->calls;
  await(model_->confirmDelete());
  // The failed attempt and the one that went through.
  EXPECT_EQ(deletes_, 2);
  EXPECT_EQ(resolver_->calls, loadsBefore + 1);
  EXPECT_EQ(records("Deleted session footage."), 1);
}

// Both models get an onDelete, so the resolution alone makes the difference: a missing link has a
// segment but no clip and can still be deleted.
TEST_F(SessionVideoPanelModelTest, TheDeleteButtonNeedsFootageAndPermission) {
  resolver_->answers = {SessionVideoResolution{}};
  open();
  EXPECT_FALSE(model_->canOfferDelete());  // no segments, no clips
  model_->dispose();
  resolver_->answers = {missingLink()};
  open();
  EXPECT_TRUE(model_->canOfferDelete());
}

TEST_F(SessionVideoPanelModelTest, DisposingDuringALoadLeavesTheControllerUnresolved) {
  resolver_->answers = {withClips(1)};
  resolver_->gate.emplace();
  open();
  model_->dispose();
  // The answer arrives after dispose(), so it must be dropped and not published to the controller,
  // which outlives the model.
  resolver_->gate->complete();
  drainEvents();
  EXPECT_FALSE(controller_.clipsResolved());
  EXPECT_TRUE(controller_.resolvedClips().value().empty());
  EXPECT_EQ(records("Dropped a stale session-video resolution."), 1);
}

}  // namespace
}  // namespace quorvane::desktop
